// The engine object CEngineQOREL on its own: construction, the answers of an object that is not
// ready, the operating-system texts and the registration of the client commands with the host's
// command service. Loading, start-up and shutdown with the engine: engine_lifecycle_test.cpp.
#include "QOREL_Implementation.h"
#include "hostkit/HostServices.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/test_seams.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "util/ResultCodes.h"
#include "util/utilCommon.h"
#include "util_test_support.h"
#include "vexa/VEXA_HostRecords.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;
using plugin_test::PrintTo;

// The message text ends in a comma even when nothing follows it, so Enter(u"CreateGUID") expects
// "==> CEngineQOREL::CreateGUID,".
ExpectedEntry Enter(const std::u16string& member) {
  return {kTrace, kImplementationSource, u"==> CEngineQOREL::" + member + u","};
}
// What `more` holds follows the comma directly, without a blank: Leave(u"Initialize", u"iRet =
// 0xe0250003") expects "<== CEngineQOREL::Initialize,iRet = 0xe0250003".
ExpectedEntry Leave(const std::u16string& member, const std::u16string& more = {}) {
  return {kTrace, kImplementationSource, u"<== CEngineQOREL::" + member + u"," + more};
}

class EngineObjectTest : public PluginHostTest {
 protected:
  // The version override belongs to the process, not to the fixture, so it has to be cleared here
  // or the next test would still see it.
  void TearDown() override {
    platform::testing::ClearOsVersionOverride();
    PluginHostTest::TearDown();
  }
  std::vector<std::string> Logged() const { return PluginEntries(LogEntries()); }
};

TEST_F(EngineObjectTest, ConstructionMakesTheEngineLogFolder) {
  CEngineQOREL engine(organizer());
  // The expected text is built by hand because EngineLogFolder answers with backslashes and a
  // closing one on every system: an installation folder /tmp/x gives \tmp\x\Debug\10007\.
  std::u16string expected = installFolder().u16string();
  for (char16_t& c : expected) {
    if (c == u'/') c = u'\\';
  }
  expected += u"\\Debug\\10007\\";
  EXPECT_EQ(Utf8(CEngineQOREL::EngineLogFolder()), Utf8(expected));
  // The folder on disk is checked through a path built from its parts, since the backslash text
  // above does not name it where the separator is a slash.
  EXPECT_TRUE(std::filesystem::is_directory(installFolder() / "Debug" / "10007"));
  EXPECT_EQ(engine.Platform(), "5889");
  EXPECT_FALSE(engine.IsDllReady());
  // A successful construction writes no entry, so the exact log comparisons in the tests below
  // start with the first member call.
  EXPECT_EQ(Logged(), std::vector<std::string>{});
}

TEST_F(EngineObjectTest, AnInstallationFolderThatCannotBeCreatedDoesNotStopTheConstruction) {
  // A regular file stands where the installation folder should be, so no Debug folder can be made
  // beneath it, whatever rights the test runs with.
  const std::filesystem::path file = installFolder() / "occupied";
  { std::ofstream(file) << "a file where the folder would go"; }
  // Set before the engine object is built, because the constructor is what makes the log folder.
  // Being declared first, it also outlives the engine object.
  ScopedEnvironmentVariable installDir(u"VEXA_INSTALL_DIR", file.u16string());
  CEngineQOREL engine(organizer());
  EXPECT_EQ(engine.Platform(), "5889");
  EXPECT_FALSE(std::filesystem::is_directory(file / "Debug"));
}

// One row calls one member without arguments on a freshly constructed object. The member pointer
// lets a single test body serve all rows.
struct NotReadyCase {
  const char* name;
  int32_t (CEngineQOREL::*member)();
  std::u16string memberName;
  int32_t expected;
  // What follows the comma in the exit trace; empty when the member adds nothing.
  std::u16string exitText;
};

// CreateGUID and Uninitialize are called without an Initialize before them and answer different
// codes, so a caller can tell "not ready" from "nothing to stop". Initialize is the one that also
// writes its result into its exit trace.
const NotReadyCase kNotReadyCases[] = {
    {"InitializeCannotLoadTheLibrary", &CEngineQOREL::Initialize, u"Initialize", vexa::kResultEngineNotLoaded,
     u"iRet = 0xe0250003"},
    {"CreateGuidIsNotReady", &CEngineQOREL::CreateGUID, u"CreateGUID", vexa::kResultNotReady, u""},
    {"UninitializeHasNothingToStop", &CEngineQOREL::Uninitialize, u"Uninitialize",
     vexa::kResultNothingToUninitialize, u""},
};

// No engine lies in the module folder, so the library cannot be loaded.
class NotReadyTest : public EngineObjectTest, public ::testing::WithParamInterface<NotReadyCase> {
 protected:
  EngineInModuleFolder EngineChoice() const override { return EngineInModuleFolder::kNone; }
};

TEST_P(NotReadyTest, AnswersAsAnObjectWithoutEngine) {
  CEngineQOREL engine(organizer());
  EXPECT_EQ((engine.*GetParam().member)(), GetParam().expected);
  EXPECT_FALSE(engine.IsDllReady());
  EXPECT_EQ(Logged(),
            Lines({Enter(GetParam().memberName), Leave(GetParam().memberName, GetParam().exitText)}));
  // These answers are given from the object's own state: the host is not asked for a single
  // service, although an organizer is there.
  EXPECT_EQ(host().Counts().getInterfaceCalls, 0u);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique,
// which a new row's `name` has to respect.
INSTANTIATE_TEST_SUITE_P(Cases, NotReadyTest, ::testing::ValuesIn(kNotReadyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- InitFeedbackEngine on an object that is not ready --------------------------------------

constexpr const char16_t* kOsKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// One state of the registry and of the reported version, with the texts InitFeedbackEngine should
// make of it. The name is product name, blank, service pack; the version is major, dot, minor.
struct OsTextCase {
  const char* name;
  std::optional<std::u16string> productName;  // nullopt: value removed
  std::optional<std::u16string> servicePack;
  std::optional<std::pair<uint32_t, uint32_t>> reportedVersion;  // nullopt: GetVersionExW fails
  std::string expectedName;
  std::string expectedVersion;
  bool versionError;
};

// The blank after the product name is written even when the service pack is missing or empty,
// hence the trailing blanks. In the UTF-8 row U+00EA becomes C3 AA and U+4E2D becomes E4 B8 AD.
// The escape \xaa ends there only because 't' is no hex digit; a following letter a to f would be
// read as part of it.
const OsTextCase kOsTextCases[] = {
    {"NameAndServicePack", u"Windows Test", u"Service Pack 1", std::pair(6u, 2u),
     "Windows Test Service Pack 1", "6.2", false},
    {"NoServicePackKeepsTheBlank", u"Windows Test", std::nullopt, std::pair(10u, 0u), "Windows Test ", "10.0",
     false},
    {"NonAsciiNameInUtf8", u"Fen\u00eatres \u4e2d", u"", std::pair(6u, 3u), "Fen\xc3\xaatres \xe4\xb8\xad ",
     "6.3", false},
    {"VersionUnreadable", u"Windows Test", std::nullopt, std::nullopt, "Windows Test ", "", true},
};

class OsTextTest : public EngineObjectTest, public ::testing::WithParamInterface<OsTextCase> {};

TEST_P(OsTextTest, FillsTheTextsAndAnswersDoneWithoutTouchingTheEngine) {
  const OsTextCase& c = GetParam();
  // Both values have to be in place before InitFeedbackEngine runs, as it reads them from this key
  // during the call.
  util_test::SavedRegistryValue productName(kOsKey, u"ProductName");
  util_test::SavedRegistryValue servicePack(kOsKey, u"CSDVersion");
  c.productName ? productName.SetText(*c.productName) : productName.Remove();
  c.servicePack ? servicePack.SetText(*c.servicePack) : servicePack.Remove();
  if (c.reportedVersion) {
    platform::OsVersion version;
    version.major = c.reportedVersion->first;
    version.minor = c.reportedVersion->second;
    version.platformId = 2;
    platform::testing::OverrideOsVersion(version);
  } else {
    // This error code is 87, the 0x57 that the expected error entry below shows.
    platform::testing::OverrideOsVersion(std::nullopt, platform::kErrorInvalidParameter);
  }

  CEngineQOREL engine(organizer());
  // Done is the answer in every row, also with no engine loaded and with the version unreadable;
  // such a failure shows only in the log and in an empty version text.
  EXPECT_EQ(engine.InitFeedbackEngine(), vexa::kResultDone);
  EXPECT_EQ(engine.OsName(), c.expectedName);
  EXPECT_EQ(engine.OsVersion(), c.expectedVersion);
  // The log is compared as a whole and in order, so the version error has to stand between the
  // entry and exit traces.
  std::vector<ExpectedEntry> expected{Enter(u"InitFeedbackEngine")};
  if (c.versionError)
    expected.push_back({kError, kImplementationSource, u"GetVersionExW fail. GetLastError = 0x57"});
  expected.push_back(Leave(u"InitFeedbackEngine"));
  EXPECT_EQ(Logged(), Lines(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, OsTextTest, ::testing::ValuesIn(kOsTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineObjectTest, WithoutTheOsKeyBothTextsStayEmpty) {
  util::RegKey probe;
  // The test needs a registry without this key. Where the key can be opened, as on a real Windows,
  // that state cannot be had, so the test is skipped.
  if (probe.Open(platform::HkeyLocalMachine(), kOsKey, platform::kKeyRead) == 0) {
    GTEST_SKIP() << "this system's registry always has the key";
  }
  // Not even the version is asked for: a failing GetVersionExW writes no entry.
  platform::testing::OverrideOsVersion(std::nullopt);
  CEngineQOREL engine(organizer());
  EXPECT_EQ(engine.InitFeedbackEngine(), vexa::kResultDone);
  EXPECT_EQ(engine.OsName(), "");
  EXPECT_EQ(engine.OsVersion(), "");
  EXPECT_EQ(Logged(), Lines({Enter(u"InitFeedbackEngine"), Leave(u"InitFeedbackEngine")}));
}

// ---- RegisterHostCommands / UnregisterHostCommands -------------------------------------------

enum class CommandHost { kAnswers, kFails, kNoService, kNoOrganizer };

// One call of RegisterHostCommands (`registering` true) or UnregisterHostCommands (false) against
// one state of the host.
struct RegistrationCase {
  const char* name;
  bool registering;
  CommandHost commandHost;
  int32_t expected;
};

// The literal does not fit a signed 32-bit integer and is therefore unsigned; the cast gives the
// negative value that an int32_t result carries.
constexpr int32_t kHostFailure = static_cast<int32_t>(0xE0140004);

// Each host state appears once per direction. An answer of the command service comes back
// unchanged, good or bad; the engine object's own codes appear only when the service or the
// organizer is absent.
const RegistrationCase kRegistrationCases[] = {
    {"RegisterPassesTheHostsAnswer", true, CommandHost::kAnswers, hostkit::kHostOk},
    {"UnregisterPassesTheHostsAnswer", false, CommandHost::kAnswers, hostkit::kHostOk},
    {"RegisterPassesAHostFailure", true, CommandHost::kFails, kHostFailure},
    {"UnregisterPassesAHostFailure", false, CommandHost::kFails, kHostFailure},
    {"RegisterWithoutCommandService", true, CommandHost::kNoService, vexa::kResultServiceUnavailable},
    {"UnregisterWithoutCommandService", false, CommandHost::kNoService, vexa::kResultServiceUnavailable},
    {"RegisterWithoutOrganizer", true, CommandHost::kNoOrganizer, vexa::kResultNotReady},
    {"UnregisterWithoutOrganizer", false, CommandHost::kNoOrganizer, vexa::kResultNotReady},
};

class RegistrationTest : public EngineObjectTest, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationTest, AnnouncesTheFiveClientCommands) {
  const RegistrationCase& c = GetParam();
  const uint32_t functionId = c.registering ? 14099 : 14100;
  // Taken before the service is made unavailable, so that its call list can be read in every row,
  // also to show that it stayed empty.
  auto commands = host().Service<hostkit::CommandService>(VEXA_COMMAND_SERVICE);
  if (c.commandHost == CommandHost::kFails) commands->SetResult(functionId, kHostFailure);
  if (c.commandHost == CommandHost::kNoService) host().SetServiceAvailable(VEXA_COMMAND_SERVICE, false);
  CEngineQOREL engine(c.commandHost == CommandHost::kNoOrganizer ? nullptr : organizer());

  const int32_t result = c.registering ? engine.RegisterHostCommands() : engine.UnregisterHostCommands();
  EXPECT_EQ(result, c.expected);

  const auto calls = commands->Calls();
  const bool reached = c.commandHost == CommandHost::kAnswers || c.commandHost == CommandHost::kFails;
  // All five commands travel in one message, so a reached service sees exactly one call.
  ASSERT_EQ(calls.size(), reached ? 1u : 0u);
  if (reached) {
    EXPECT_EQ(calls[0].funcId, functionId);
    EXPECT_FALSE(calls[0].hadOutput);
    // Asserted, not just expected, because the next statement dereferences the pointer.
    ASSERT_NE(calls[0].data, nullptr);
    // Both directions send the same message: the five command ids under key 131372, then the
    // module id 10007 and the interface id 100071, which is also the id
    // Plugin_Interface_QueryInterface is asked for.
    ExpectItems(calls[0].data->Handle(),
                {S(131372, 0x22500002), S(131372, 0x22500001), S(131372, 0x22500003), S(131372, 0x22500004),
                 S(131372, 0x22500005), U(133073, 10007), U(133074, 100071)});
  }
  const hostkit::InterfaceCounts counts = host().Counts();
  // Without an organizer there is nobody to ask. An unavailable service still costs one lookup.
  EXPECT_EQ(counts.getInterfaceCalls, c.commandHost == CommandHost::kNoOrganizer ? 0u : 1u);
  // The engine object is still alive here, so the service has to be released within the call and
  // not left to the destructor.
  EXPECT_TRUE(counts.AllReleased());
  const std::u16string member = c.registering ? u"RegisterHostCommands" : u"UnregisterHostCommands";
  // The traces are the same in every row: a failure reaches the caller through the result alone.
  EXPECT_EQ(Logged(), Lines({Enter(member), Leave(member)}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistrationTest, ::testing::ValuesIn(kRegistrationCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
