// The client GUID: CEngineQOREL::CreateGUID over the registry value "QOREL_GUID" in each of its
// states, with the engine stand-in making new GUIDs (and the ClientIdentity part with a scripted
// KV_FB_genGuid for the texts the stand-in never makes), the value read back with the vexareg
// tool, and WriteGuidToRegistry.
#include "ClientIdentity.h"
#include "QOREL_Implementation.h"
#include "engine_support.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "util/ResultCodes.h"
#include "util/utilCommon.h"
#include "util_test_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;
using plugin_test::PrintTo;

constexpr const char16_t* kGuidKey = u"SOFTWARE\\Kestrova\\VEXA";
constexpr const char16_t* kGuidValue = u"QOREL_GUID";
// What the repository step answers: the fixture's host runs the repository service, which
// takes the new GUID.
constexpr int32_t kRepositoryStepResult = vexa::kResultDoneCommon;

enum class GuidValue { kNoKey, kMissing, kEmpty, kFilled };

// The registry value as a test sets it up; the key is deleted again afterwards.
class ClientGuidTest : public PluginHostTest {
 protected:
  void TearDown() override {
    util_test::DeleteRegistryKey(kGuidKey);
    PluginHostTest::TearDown();
  }

  void SetGuidValue(GuidValue state, const std::u16string& text = {}) {
    util_test::DeleteRegistryKey(kGuidKey);
    if (state == GuidValue::kNoKey) return;
    platform::RegKeyHandle key = nullptr;
    ASSERT_EQ(
        platform::CreateRegistryKey(platform::HkeyLocalMachine(), kGuidKey, platform::kKeyAllAccess, &key),
        0);
    EXPECT_EQ(platform::CloseRegistryKey(key), 0);
    if (state == GuidValue::kMissing) return;
    std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    util_test::WriteRegistryValue(kGuidKey, kGuidValue, platform::kRegSz, bytes);
  }

  // The value's text, or nullopt when it cannot be read.
  static std::optional<std::u16string> StoredGuid() {
    util::RegKey key;
    if (key.Open(platform::HkeyLocalMachine(), kGuidKey, platform::kKeyRead) != 0) return std::nullopt;
    std::u16string text;
    if (key.QueryValue(kGuidValue, text) != 0) return std::nullopt;
    return text;
  }

  // An engine object whose library is loaded; journal and log start empty.
  std::unique_ptr<CEngineQOREL> ReadyEngine() {
    auto engine = std::make_unique<CEngineQOREL>(organizer());
    EXPECT_EQ(engine->Initialize(), vexa::kResultDone);
    EngineJournal(true);
    ClearLog();
    return engine;
  }

  std::vector<std::string> Logged() const { return PluginEntries(LogEntries()); }
};

std::vector<ExpectedEntry> CreateGuidEntries(const std::vector<std::u16string>& errors) {
  std::vector<ExpectedEntry> entries{EngineEnter(u"CreateGUID")};
  for (const auto& error : errors) entries.push_back(EngineError(error));
  entries.push_back(EngineLeave(u"CreateGUID"));
  return entries;
}

// ---- CreateGUID with the engine stand-in ---------------------------------------------------------

struct CreateCase {
  const char* name;
  GuidValue state;
  std::u16string stored;
  const char* failingGenGuidCall;  // "1": the size query, "2": the generation; null: none
  int32_t expected;
  std::vector<std::string> journal;
  std::vector<std::u16string> errors;
  // The GUID held afterwards: the stored text in UTF-8, a new one ("new"), or empty.
  std::string expectedGuid;
};

const CreateCase kCreateCases[] = {
    {"FilledValueIsReusedWithoutTheEngine",
     GuidValue::kFilled,
     u"7D1F3A52-0C4B-4E8A-9F21-5B6C7D8E9F00",
     nullptr,
     vexa::kResultDone,
     {},
     {},
     "7D1F3A52-0C4B-4E8A-9F21-5B6C7D8E9F00"},
    {"FilledNonAsciiValueIsHeldInUtf8",
     GuidValue::kFilled,
     u"guid-\u00e9\u4e2d\U0001F30D",
     nullptr,
     vexa::kResultDone,
     {},
     {},
     "guid-\xc3\xa9\xe4\xb8\xad\xf0\x9f\x8c\x8d"},
    {"EmptyValueIsGeneratedAndRecorded",
     GuidValue::kEmpty,
     u"",
     nullptr,
     kRepositoryStepResult,
     {"KV_FB_genGuid", "KV_FB_genGuid"},
     {},
     "new"},
    {"MissingValueFails",
     GuidValue::kMissing,
     u"",
     nullptr,
     vexa::kResultNotReady,
     {},
     {u"Query registry key value fail, windows error code:0x2"},
     ""},
    {"MissingKeyFails",
     GuidValue::kNoKey,
     u"",
     nullptr,
     vexa::kResultNotReady,
     {},
     {u"Open GUID Reg fail, Windows error code:0x2"},
     ""},
    {"SizeQueryAnswersNothing",
     GuidValue::kEmpty,
     u"",
     "1",
     vexa::kResultNotReady,
     {"KV_FB_genGuid"},
     {u"Fail to allocate GUID data buffer."},
     ""},
    {"GenerationFails",
     GuidValue::kEmpty,
     u"",
     "2",
     vexa::kResultNotReady,
     {"KV_FB_genGuid", "KV_FB_genGuid"},
     {u"Failed to generate GUID, QOREL error code: 0xfffffff1"},
     ""},
};

class CreateGuidTest : public ClientGuidTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateGuidTest, FollowsTheRegistryValue) {
  const CreateCase& c = GetParam();
  SetGuidValue(c.state, c.stored);
  auto engine = ReadyEngine();
  if (c.failingGenGuidCall != nullptr) {
    ASSERT_EQ(
        ModuleFolderEngine().failCall("KV_FB_genGuid", static_cast<uint32_t>(std::atoi(c.failingGenGuidCall)),
                                      QOREL_FAULT_ONCE, KV_FB_E_INTERNAL),
        0);
  }

  EXPECT_EQ(engine->CreateGUID(), c.expected);
  const auto journal = EngineJournal();
  EXPECT_EQ(engine_test::EntryPoints(journal), c.journal);
  EXPECT_EQ(Logged(), Lines(CreateGuidEntries(c.errors)));

  const std::string guid = engine->ClientGuid();
  if (c.expectedGuid == "new") {
    EXPECT_TRUE(
        std::regex_match(guid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << guid;
    // The size query, then the generation into a buffer of the size it gave.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].Arg("buf").number, 0u);
    EXPECT_EQ(journal[0].Arg("*size").number, 0u);
    EXPECT_EQ(journal[1].Arg("*size").number, static_cast<uint64_t>(KV_FB_GUID_SIZE));
    EXPECT_EQ(StoredGuid(), platform::Utf8ToUtf16(guid)) << "the registry holds the same text";
  } else {
    EXPECT_EQ(guid, c.expectedGuid);
    // Nothing is written: the value stays as it was.
    if (c.state == GuidValue::kNoKey || c.state == GuidValue::kMissing) {
      EXPECT_EQ(StoredGuid(), std::nullopt);
    } else {
      EXPECT_EQ(StoredGuid(), c.stored);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CreateGuidTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientGuidTest, AGeneratedGuidIsReusedByTheNextStart) {
  SetGuidValue(GuidValue::kEmpty);
  std::string first;
  {
    auto engine = ReadyEngine();
    ASSERT_EQ(engine->CreateGUID(), kRepositoryStepResult);
    first = engine->ClientGuid();
  }
  auto engine = ReadyEngine();
  EXPECT_EQ(engine->CreateGUID(), vexa::kResultDone);
  EXPECT_EQ(engine->ClientGuid(), first);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal()), std::vector<std::string>{});
}

// The generated value as the vexareg tool shows it: run in a child process, the way an
// administrator would look at it (on Linux against the fixture's emulated registry, which the
// child finds through $VEXA_REGISTRY_ROOT; under Wine against the prefix's registry).
TEST_F(ClientGuidTest, TheGeneratedValueReadsBackWithVexareg) {
  SetGuidValue(GuidValue::kEmpty);
  auto engine = ReadyEngine();
  ASSERT_EQ(engine->CreateGUID(), kRepositoryStepResult);
  const std::string guid = engine->ClientGuid();

  platform_test::TempDir scratch;
  const std::string output = platform::Utf16ToUtf8(scratch.wfile("query.txt"));
  const std::string program = platform::Utf16ToUtf8(engine_test::ProgramFolder()) + VEXAREG_FILE_NAME;
  // The program's path stays unquoted: Windows' command interpreter drops the first and the last
  // quote of a line that begins with one.
  const std::string command =
      program + " query \"HKLM\\SOFTWARE\\Kestrova\\VEXA\" /v QOREL_GUID > \"" + output + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(std::filesystem::path(scratch.wfile("query.txt")), std::ios::binary);
  std::string shown{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (std::string::size_type cr; (cr = shown.find('\r')) != std::string::npos;) shown.erase(cr, 1);
  EXPECT_EQ(shown,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrova\\VEXA\n    QOREL_GUID    REG_SZ    " + guid + "\n\n");
}

// ---- the client identity part with a scripted KV_FB_genGuid
// ----------------------------------------------------

// The scripted generator: answers `size` to the size query, then writes `bytes` (as they are, NUL
// or not) and reports `reportedSize`.
struct ScriptedGenerator {
  static inline uint32_t sizeAnswer = 0;
  static inline std::string bytes;
  static inline uint32_t reportedSize = 0;
  static int32_t GenGuid(char* buf, uint32_t* size) {
    if (buf == nullptr) {
      *size = sizeAnswer;
      return 0;
    }
    std::memcpy(buf, bytes.data(), std::min<size_t>(bytes.size(), *size));
    *size = reportedSize;
    return 0;
  }
};

struct ScriptedCase {
  const char* name;
  uint32_t sizeAnswer;
  std::string bytes;
  uint32_t reportedSize;
  std::string expectedGuid;
  std::u16string expectedStored;
};

const ScriptedCase kScriptedCases[] = {
    {"TextWithoutNulIsTakenWithinItsSize", 10, "0123456789", 10, "0123456789", u"0123456789"},
    {"TextIsTakenUpToItsNul", 12, std::string("ABCD\0EFGHIJK", 12), 12, "ABCD", u"ABCD"},
    {"TextIsCutToTheSizeGiven", 16, "ABCDEFGHIJKLMNOP", 4, "ABCD", u"ABCD"},
    {"ASizeBeyondTheBufferIsNotFollowed", 8, "12345678", 100, "12345678", u"12345678"},
    {"NonAsciiGuidIsUtf8InMemoryAndUtf16InTheRegistry", 16,
     std::string("gu\xc3\xaf"
                 "d-\xe4\xb8\xad\0",
                 10),
     10,
     "gu\xc3\xaf"
     "d-\xe4\xb8\xad",
     u"gu\u00efd-\u4e2d"},
};

class ScriptedGuidTest : public ClientGuidTest, public ::testing::WithParamInterface<ScriptedCase> {};

TEST_P(ScriptedGuidTest, TakesTheGuidWithinWhatTheEngineWrote) {
  const ScriptedCase& c = GetParam();
  SetGuidValue(GuidValue::kEmpty);
  ScriptedGenerator::sizeAnswer = c.sizeAnswer;
  ScriptedGenerator::bytes = c.bytes;
  ScriptedGenerator::reportedSize = c.reportedSize;

  qorel::ClientIdentity identity;
  std::string made;
  EXPECT_EQ(identity.Obtain(&ScriptedGenerator::GenGuid, made), qorel::ClientIdentity::Outcome::kMade);
  EXPECT_EQ(made, c.expectedGuid);
  EXPECT_EQ(identity.Guid(), c.expectedGuid);
  EXPECT_EQ(StoredGuid(), c.expectedStored);
  EXPECT_EQ(Logged(), Lines({})) << "a GUID made and written is no error";
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptedGuidTest, ::testing::ValuesIn(kScriptedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- WriteGuidToRegistry -------------------------------------------------------------------------

struct WriteCase {
  const char* name;
  GuidValue state;
  std::string guid;
  int32_t expected;
  std::optional<std::u16string> stored;
};

const WriteCase kWriteCases[] = {
    {"ReplacesTheValue", GuidValue::kFilled, "11111111-2222-4333-8444-555555555555", vexa::kResultDone,
     u"11111111-2222-4333-8444-555555555555"},
    {"FillsAnEmptyValue", GuidValue::kEmpty, "abc", vexa::kResultDone, u"abc"},
    {"CreatesAMissingValue", GuidValue::kMissing, "abc", vexa::kResultDone, u"abc"},
    {"NonAsciiTextIsStoredInUtf16", GuidValue::kEmpty, "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x8c\x8d",
     vexa::kResultDone, u"\u00e9\u4e2d\U0001F30D"},
    {"EmptyTextIsStored", GuidValue::kFilled, "", vexa::kResultDone, u""},
    {"MissingKeyFails", GuidValue::kNoKey, "abc", vexa::kResultNotReady, std::nullopt},
};

class WriteGuidTest : public ClientGuidTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteGuidTest, StoresTheTextAndLeavesTheHeldGuid) {
  const WriteCase& c = GetParam();
  SetGuidValue(c.state, u"previous");
  auto engine = ReadyEngine();
  engine->SetClientGuid("held");
  EXPECT_EQ(engine->WriteGuidToRegistry(c.guid), c.expected);
  EXPECT_EQ(StoredGuid(), c.stored);
  EXPECT_EQ(engine->ClientGuid(), "held");
  EXPECT_EQ(Logged(), std::vector<std::string>{});
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteGuidTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
