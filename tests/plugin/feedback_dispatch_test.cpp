// The feedback rows of IQORELInterface::CallFunc over a scripted engine object
// (scripted_engine.h): what each row needs (input, output, engine object, in that order) with its
// answer and entry, the routing to its operation with the record the operation receives, the
// special steps of IDs 0, 5, 39106 and 0x22500005, the client feedback data and the unknown IDs.
#include "QOREL_Interface.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "scripted_engine.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;
using plugin_test::PrintTo;
using scripted_engine::Script;

// The log helpers below build the entries CallFunc is expected to write. Every call starts with
// this entry; Leave takes the result already as hex text, so a test states the exact digits.
ExpectedEntry Enter() { return {kTrace, kInterfaceSource, u"==> IQORELInterface::CallFunc,"}; }
ExpectedEntry Leave(const std::u16string& result) {
  return {kTrace, kInterfaceSource, u"<== IQORELInterface::CallFunc,nRet=" + result};
}
ExpectedEntry Error(const std::u16string& text) { return {kError, kInterfaceSource, text}; }

// The request data of a client command, destroyed with the object.
class Items {
 public:
  Items() { VEXA_Msg_CreateDataHandle(0, &handle_); }
  ~Items() { VEXA_Msg_DestroyDataHandle(&handle_); }
  Items(const Items&) = delete;
  Items& operator=(const Items&) = delete;
  Items& Schema(const std::string& text) {
    VEXA_Msg_PutString(handle_, VEXA_ITEM_FEEDBACK_SCHEMA_ID, text.c_str(),
                       static_cast<uint32_t>(text.size()));
    return *this;
  }
  Items& Data(const std::string& bytes) {
    VEXA_Msg_PutBinary(handle_, VEXA_ITEM_FEEDBACK_DATA, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return *this;
  }
  Items& Size(uint64_t size) {
    VEXA_Msg_PutBinary(handle_, VEXA_ITEM_FEEDBACK_DATA_SIZE, &size, sizeof size);
    return *this;
  }
  Items& NotAText() {
    const uint8_t bytes[] = {'n', 0, 'o', 0};
    VEXA_Msg_PutBinary(handle_, VEXA_ITEM_FEEDBACK_FILE_PATHS, bytes, sizeof bytes);
    return *this;
  }
  Items& Path(const std::u16string& path) {
    VEXA_Msg_PutWString(handle_, VEXA_ITEM_FEEDBACK_FILE_PATHS, path.c_str(),
                        static_cast<uint32_t>(path.size()));
    return *this;
  }
  VEXA_DataHandle handle() const { return handle_; }

 private:
  VEXA_DataHandle handle_{};
};

// Every record a feedback row can take, filled with recognisable values.
struct Records {
  const char16_t* olderFile = u"a.bin";
  _VEXA_FeedbackData older{};
  // ex.ppwszFiles points at this array inside the same object, so a Records must stay where it was
  // built. The Items member, which cannot be copied, keeps the whole struct from being copied.
  const char16_t* files[2] = {u"f1", u"f2"};
  _VEXA_FeedbackDataEx ex{};
  _VEXA_FeedbackMemoryDump dump{};
  _VEXA_FeedbackFileless fileless{};
  KV_FB_SIZE_LIMIT limit{};
  Items items;
  VEXA_Command command{};

  Records() {
    older.nSchemaType = 7;
    older.pbData = reinterpret_cast<const uint8_t*>("xy");
    // Counts the two letters without the literal's terminator; the scripted engine prints exactly
    // this many bytes, so data=xy.
    older.cbData = 2;
    older.pszSchemaId = "old";
    older.pwszFile = olderFile;
    // Version 2 is the layout that has pvHandle. The field stays null from the value
    // initialisation, which is why the expected calls say handle=0.
    ex.nVersion = 2;
    ex.nSchemaType = 9;
    ex.pbData = reinterpret_cast<const uint8_t*>("abc");
    ex.cbData = 3;
    ex.pszSchemaId = "ex";
    ex.nFileCount = 2;
    ex.ppwszFiles = files;
    dump.pszSchemaId = "md";
    fileless.pszSchemaId = "fl";
    // The size matches the five letters of "block". With a smaller number the expected call would
    // show a cut block, and with no size item an empty one.
    items.Schema("PASKO").Data("block").Size(5).Path(u"p1");
    command.hRequestData = items.handle();
  }
};

// Names the record a row's input pointer has to point at. kAny is for the size-limit row, where
// the tests only need a pointer that is not null.
enum class Input { kOlder, kEx, kDump, kFileless, kAny, kCommand };

// The pointer leads into records, so records must outlive the CallFunc it is handed to.
void* InputOf(Records& records, Input input) {
  switch (input) {
    case Input::kOlder:
      return &records.older;
    case Input::kEx:
      return &records.ex;
    case Input::kDump:
      return &records.dump;
    case Input::kFileless:
      return &records.fileless;
    case Input::kAny:
      return &records.limit;
    case Input::kCommand:
      return &records.command;
  }
  // Reached only by a value outside the enumeration; each enumerator returns above.
  return nullptr;
}

// One command ID with what it needs and answers. Every FeedbackRowTest below runs once for each of
// these, so a new row in the table is covered by all of them without further code.
struct FeedbackRowCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  uint32_t funcId;
  Input input;
  bool needsOutput;
  int32_t missingPointer;                // null input (or output)
  const char16_t* missingEntry;          // its error entry, null for none
  int32_t missingEngine;                 // no engine object
  // The calls are compared as a whole list, so order counts and an extra call fails the test.
  std::vector<std::string> engineCalls;  // with every pointer given
};

// How the scripted engine prints Records::ex. It has to be defined before the table, because
// objects of one source file are initialised in order and the table's strings are built from it.
const std::string kExRecord = "v2 schema=ex type=9 data=abc files=f1,f2 handle=0";

const FeedbackRowCase kFeedbackRows[] = {
    {"SendOlderRecord",
     VEXA_QOREL_SEND_DATA_OLD,
     Input::kOlder,
     false,
     vexa::kResultInvalidParameter,
     u"VEXA_QOREL_SEND_DATA Invalid parameter.",
     vexa::kResultEngineObjectMissing,
     {"SendFeedbackData(v2 schema=old type=7 data=xy files=a.bin handle=0)"}},
    {"SendFileless",
     VEXA_QOREL_SEND_DATA_FILELESS,
     Input::kFileless,
     false,
     vexa::kResultUnknownFunction,
     u"VEXA_QOREL_SEND_DATA_FILELESS null Input.",
     vexa::kResultEngineObjectMissing,
     {"AddFeedbackFileless(schema=fl)", "SendAddedDataFile(handle=1)"}},
    {"SendRecord",
     VEXA_QOREL_SEND_DATA,
     Input::kEx,
     false,
     vexa::kResultInvalidParameter,
     u"VEXA_QOREL_SEND_DATA Invalid parameter.",
     vexa::kResultEngineObjectMissing,
     {"SendFeedbackData(" + kExRecord + ")"}},
    {"AddData",
     VEXA_QOREL_ADD_DATA,
     Input::kEx,
     false,
     vexa::kResultUnknownFunction,
     nullptr,
     vexa::kResultUnknownFunction,
     {"AddFeedbackData(" + kExRecord + ")"}},
    {"AddFiles",
     VEXA_QOREL_ADD_FILES,
     Input::kEx,
     false,
     vexa::kResultUnknownFunction,
     nullptr,
     vexa::kResultUnknownFunction,
     {"AddFeedbackFile(" + kExRecord + ")"}},
    {"SendAddedData",
     VEXA_QOREL_SEND_ADDED_DATA,
     Input::kEx,
     false,
     vexa::kResultUnknownFunction,
     nullptr,
     vexa::kResultUnknownFunction,
     {"SendAddedDataFile(handle=0)"}},
    {"DestroyHandle",
     VEXA_QOREL_DESTROY_HANDLE,
     Input::kEx,
     false,
     vexa::kResultUnknownFunction,
     nullptr,
     vexa::kResultUnknownFunction,
     {"DestroyHandle(" + kExRecord + ")"}},
    {"SendMemoryDump",
     VEXA_QOREL_SEND_MEMORY_DUMP,
     Input::kDump,
     false,
     vexa::kResultUnknownFunction,
     nullptr,
     vexa::kResultUnknownFunction,
     {"SendFeedbackMemoryDump(schema=md)"}},
    {"GetSizeLimit",
     VEXA_QOREL_GET_SIZE_LIMIT,
     Input::kAny,
     true,
     vexa::kResultUnknownFunction,
     nullptr,
     vexa::kResultUnknownFunction,
     {"GetFeedbackSizeLimit(out=1)"}},
    {"AddFileless",
     VEXA_QOREL_ADD_DATA_FILELESS,
     Input::kFileless,
     false,
     vexa::kResultUnknownFunction,
     nullptr,
     vexa::kResultUnknownFunction,
     {"AddFeedbackFileless(schema=fl)"}},
    {"MultiFileFeedback",
     CMD_QOREL_DO_FEEDBACK_MULTI_FILE,
     Input::kCommand,
     false,
     vexa::kResultInvalidParameter,
     u"CMD_QOREL_DO_FEEDBACK_MULTI_FILE Invalid parameter.",
     vexa::kResultEngineObjectMissing,
     {"SendFeedbackData(v2 schema=PASKO type=21 data=block files=p1 handle=0)"}},
};

// The script and the recorded calls of the scripted engine are global, so every test starts from a
// default script and takes its interface object from Object, which leaves calls and log empty.
class FeedbackDispatchTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    scripted_engine::Set(Script{});
  }

  // An interface object over an engine object that answers `script`; calls and log forgotten.
  std::unique_ptr<IQORELInterface> Object(const Script& script = Script{}) {
    // The script must be in force before the constructor runs, because failConstruction acts
    // there.
    scripted_engine::Set(script);
    auto object = std::make_unique<IQORELInterface>(organizer());
    // Setting it again drops the calls recorded during construction, so Calls() later holds only
    // what the test itself caused.
    scripted_engine::Set(script);
    ClearLog();
    return object;
  }
  // Keeps only the plugin's own entries, so lines from other sources in the host log do not
  // disturb the exact comparisons.
  std::vector<std::string> Logged() const { return PluginEntries(LogEntries()); }
  // Writes a code as CallFunc logs it: lower-case digits without leading zeros. The digits come
  // out lowest first and are put in front, so 0xe0ff0002 begins with "2" and ends as "0xe0ff0002".
  // The codes passed here are never zero, which would give no digits.
  static std::u16string Hex(int32_t code) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string text;
    // The cast to unsigned makes the shift bring in zeros. Error codes are negative as int32_t,
    // and shifting those would keep the sign bits and never reach zero.
    for (uint32_t bits = static_cast<uint32_t>(code); bits != 0; bits >>= 4)
      text.insert(text.begin(), digits[bits & 15]);
    return u"0x" + text;
  }
};

class FeedbackRowTest : public FeedbackDispatchTest, public ::testing::WithParamInterface<FeedbackRowCase> {};

// Every pointer is given and the engine answers 0x20ff0000. That value is not negative, so it
// counts as success and lets the file-less row go on from its add to its send. Since the log is
// compared whole, an error entry on this good path would fail the test.
TEST_P(FeedbackRowTest, RoutesToItsOperationAndPassesTheAnswerUp) {
  const FeedbackRowCase& c = GetParam();
  Script script;
  script.feedback = vexa::kResultDoneCommon;  // a success code that only the operation answers
  auto object = Object(script);
  Records records;
  KV_FB_SIZE_LIMIT out{};
  EXPECT_EQ(object->CallFunc(c.funcId, InputOf(records, c.input), &out), vexa::kResultDoneCommon);
  EXPECT_EQ(scripted_engine::Calls(), c.engineCalls);
  EXPECT_EQ(Logged(), Lines({Enter(), Leave(u"0x20ff0000")}));
}

TEST_P(FeedbackRowTest, ANullInputIsAnsweredWithTheRowsCodeAndEntry) {
  const FeedbackRowCase& c = GetParam();
  auto object = Object();
  // The output is given, so the null input is the only thing the row can object to.
  KV_FB_SIZE_LIMIT out{};
  EXPECT_EQ(object->CallFunc(c.funcId, nullptr, &out), c.missingPointer);
  EXPECT_TRUE(scripted_engine::Calls().empty());
  std::vector<ExpectedEntry> expected{Enter()};
  // Where a row has an error entry, it stands between the entry and leave traces.
  if (c.missingEntry != nullptr) expected.push_back(Error(c.missingEntry));
  expected.push_back(Leave(Hex(c.missingPointer)));
  EXPECT_EQ(Logged(), Lines(expected));
}

// The output is the only pointer left out. A row that needs it answers the same code as for a null
// input; the others must still make all their engine calls.
TEST_P(FeedbackRowTest, ANullOutputMattersOnlyWhereTheRowNeedsOne) {
  const FeedbackRowCase& c = GetParam();
  auto object = Object();
  Records records;
  const int32_t result = object->CallFunc(c.funcId, InputOf(records, c.input), nullptr);
  if (c.needsOutput) {
    EXPECT_EQ(result, c.missingPointer);
    EXPECT_TRUE(scripted_engine::Calls().empty());
  } else {
    // The default script's exact answer does not matter here, only that it is a success.
    EXPECT_GE(result, 0);
    EXPECT_EQ(scripted_engine::Calls(), c.engineCalls);
  }
}

// Input first: without an engine object a null input still gets the input's answer.
TEST_P(FeedbackRowTest, WithoutAnEngineObjectNothingIsCalled) {
  const FeedbackRowCase& c = GetParam();
  Script script;
  // The interface object is still created; it merely holds no engine object.
  script.failConstruction = true;
  auto object = Object(script);
  Records records;
  KV_FB_SIZE_LIMIT out{};
  EXPECT_EQ(object->CallFunc(c.funcId, InputOf(records, c.input), &out), c.missingEngine);
  // The order of the two tests shows in rows whose codes differ: SendRecord answers
  // kResultEngineObjectMissing above but kResultInvalidParameter here.
  EXPECT_EQ(object->CallFunc(c.funcId, nullptr, &out), c.missingPointer);
  EXPECT_TRUE(scripted_engine::Calls().empty());
}

TEST_P(FeedbackRowTest, AfterTheShutdownFlagNothingIsCalled) {
  const FeedbackRowCase& c = GetParam();
  auto object = Object();
  // Set after construction, so an engine object does exist and the refusal comes from the flag
  // alone.
  object->SetShutdownFlag();
  Records records;
  KV_FB_SIZE_LIMIT out{};
  EXPECT_EQ(object->CallFunc(c.funcId, InputOf(records, c.input), &out), vexa::kResultNotReady);
  EXPECT_TRUE(scripted_engine::Calls().empty());
  // The flag is looked at after the entry trace, and the call returns without a leave trace,
  // unlike the other refusals.
  EXPECT_EQ(Logged(), Lines({Enter()}));
}

INSTANTIATE_TEST_SUITE_P(Rows, FeedbackRowTest, ::testing::ValuesIn(kFeedbackRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- unknown IDs ---------------------------------------------------------------------------------

class UnknownIdTest : public FeedbackDispatchTest, public ::testing::WithParamInterface<uint32_t> {};

// Input and output are both given, so the answer can only come from the ID. No error entry is
// written, just the two traces.
TEST_P(UnknownIdTest, AnswersUnrecognisedAndCallsNothing) {
  auto object = Object();
  Records records;
  KV_FB_SIZE_LIMIT out{};
  EXPECT_EQ(object->CallFunc(GetParam(), &records.ex, &out), vexa::kResultUnknownFunction);
  EXPECT_TRUE(scripted_engine::Calls().empty());
  EXPECT_EQ(Logged(), Lines({Enter(), Leave(u"0xe0ff0002")}));
}

// Most values sit right beside handled IDs, such as 39105 and 39107 around 39106, to catch a range
// written too wide. The names print the ID in decimal, so 0x22500000 runs as Id575668224.
INSTANTIATE_TEST_SUITE_P(Ids, UnknownIdTest,
                         ::testing::Values(1u, 4u, 6u, 39105u, 39107u, 39114u, 39115u, 39116u, 39118u,
                                           0x22500000u, 0x22500006u),
                         [](const auto& info) { return "Id" + std::to_string(info.param); });

// ---- special steps -------------------------------------------------------------------------------

TEST_F(FeedbackDispatchTest, FilelessSendWaitsForAReadyEngine) {
  Script script;
  // The engine object exists but its library is not ready. The command does not block; it returns
  // a code different from that of a missing engine object, before even the add is tried.
  script.dllReady = false;
  auto object = Object(script);
  Records records;
  EXPECT_EQ(object->CallFunc(VEXA_QOREL_SEND_DATA_FILELESS, &records.fileless, nullptr),
            vexa::kResultNoEngineOrHandle);
  EXPECT_TRUE(scripted_engine::Calls().empty());
}

// A send destroys the handle: the record's handle field is 0 after it.
TEST_F(FeedbackDispatchTest, SendsLeaveNoHandleInTheRecord) {
  auto object = Object();
  Records records;
  EXPECT_GE(object->CallFunc(VEXA_QOREL_SEND_DATA_FILELESS, &records.fileless, nullptr), 0);
  EXPECT_EQ(records.fileless.pvHandle, nullptr);
  records.ex.pvHandle = scripted_engine::kHandle;
  EXPECT_GE(object->CallFunc(VEXA_QOREL_SEND_ADDED_DATA, &records.ex, nullptr), 0);
  EXPECT_EQ(records.ex.pvHandle, nullptr);
  EXPECT_EQ(scripted_engine::Calls(),
            (std::vector<std::string>{"AddFeedbackFileless(schema=fl)", "SendAddedDataFile(handle=1)",
                                      "SendAddedDataFile(handle=1)"}));
}

TEST_F(FeedbackDispatchTest, AFailedFilelessAddIsAnsweredAndNothingIsSent) {
  Script script;
  // The script gives this answer to both operations, so the result alone would not tell which one
  // failed. The call list does: it ends after the add.
  script.feedback = vexa::kResultAddFileFailed;
  auto object = Object(script);
  Records records;
  EXPECT_EQ(object->CallFunc(VEXA_QOREL_SEND_DATA_FILELESS, &records.fileless, nullptr),
            vexa::kResultAddFileFailed);
  EXPECT_EQ(scripted_engine::Calls(), std::vector<std::string>{"AddFeedbackFileless(schema=fl)"});
}

TEST_F(FeedbackDispatchTest, OlderRecordWithoutAFileGivesNoList) {
  auto object = Object();
  Records records;
  // The older record carries a single path instead of a list. Null must become an empty list, seen
  // as files= with nothing after it, not a list with one null entry.
  records.older.pwszFile = nullptr;
  EXPECT_GE(object->CallFunc(VEXA_QOREL_SEND_DATA_OLD, &records.older, nullptr), 0);
  EXPECT_EQ(scripted_engine::Calls(),
            std::vector<std::string>{"SendFeedbackData(v2 schema=old type=7 data=xy files= handle=0)"});
}

// A version-1 record is its first 64 bytes only: it lies in a buffer of exactly that size here,
// so a read past it fails the sanitizer build; the engine object gets a version-2 copy.
TEST_F(FeedbackDispatchTest, VersionOneRecordIsSentAsALocalVersionTwoCopy) {
  auto object = Object();
  Records records;
  records.ex.nVersion = 1;
  auto v1 = std::make_unique<uint8_t[]>(VEXA_FEEDBACK_DATA_EX_V1_SIZE);
  // Copies only the part both versions share, so the buffer ends before pvHandle.
  std::memcpy(v1.get(), &records.ex, VEXA_FEEDBACK_DATA_EX_V1_SIZE);
  EXPECT_GE(object->CallFunc(VEXA_QOREL_SEND_DATA, v1.get(), nullptr), 0);
  // Both v2 and handle=0 matter: the version was raised in the copy, and the handle there is null
  // instead of being read from behind the caller's buffer.
  EXPECT_EQ(scripted_engine::Calls(),
            std::vector<std::string>{"SendFeedbackData(v2 schema=ex type=9 data=abc files=f1,f2 handle=0)"});
  EXPECT_EQ(std::memcmp(v1.get(), &records.ex, VEXA_FEEDBACK_DATA_EX_V1_SIZE), 0)
      << "the caller's record is untouched";
}

class VersionOneRecordTest : public FeedbackDispatchTest, public ::testing::WithParamInterface<uint32_t> {};

// These rows read and write pvHandle, which a version-1 record does not have.
TEST_P(VersionOneRecordTest, IsRefusedWhereTheHandleFieldIsUsed) {
  auto object = Object();
  Records records;
  records.ex.nVersion = 1;
  auto v1 = std::make_unique<uint8_t[]>(VEXA_FEEDBACK_DATA_EX_V1_SIZE);
  std::memcpy(v1.get(), &records.ex, VEXA_FEEDBACK_DATA_EX_V1_SIZE);
  // The pointer is not null, so this is the answer to the version. A null input on the same rows
  // gives kResultUnknownFunction instead.
  EXPECT_EQ(object->CallFunc(GetParam(), v1.get(), nullptr), vexa::kResultInvalidParameter);
  EXPECT_TRUE(scripted_engine::Calls().empty());
}

// VEXA_QOREL_SEND_DATA is left out because it accepts version 1 by way of a copy, as the test
// above shows.
INSTANTIATE_TEST_SUITE_P(Ids, VersionOneRecordTest,
                         ::testing::Values(VEXA_QOREL_ADD_DATA, VEXA_QOREL_ADD_FILES,
                                           VEXA_QOREL_SEND_ADDED_DATA, VEXA_QOREL_DESTROY_HANDLE),
                         [](const auto& info) { return "Id" + std::to_string(info.param); });

// ---- client feedback data (0x22500005) -----------------------------------------------------------

struct ClientDataCase {
  const char* name;
  // A vector rather than a plain string, so that a case can leave the item out altogether, which
  // is not the same as putting an empty one.
  std::vector<std::string> schema;  // none or one item
  std::string data;
  std::vector<uint64_t> size;  // none or one item
  std::vector<std::u16string> paths;
  int32_t expected;
  // For an accepted request this is the only engine call. Empty also selects the other branch of
  // the test, which expects the notice in the log.
  std::string engineCall;  // empty: none
};

// 1507 characters, far beyond the classic Windows limit of 260, so a fixed path buffer on the way
// would show as a cut name. It must stand before the table that uses it.
const std::u16string kLongPath = u"C:\\" + std::u16string(1500, u'x') + u".bin";

// The schema passes when it starts with PASKO in either case, and it travels on as the client
// wrote it: "PASKO-2" passes, "PASK" is too short and "XPASKO" has the letters in the wrong place.
// The bytes sent are the smaller of the size item and the block: 1048576 against 3 gives 3, 2
// against 6 gives "ab", and no size item counts as 0.
const ClientDataCase kClientDataCases[] = {
    {"LowerCaseSchema",
     {"pasko"},
     "d",
     {1},
     {},
     vexa::kResultDone,
     "SendFeedbackData(v2 schema=pasko type=21 data=d files= handle=0)"},
    {"SchemaWithMoreCharacters",
     {"PASKO-2"},
     "d",
     {1},
     {u"a", u"b"},
     vexa::kResultDone,
     "SendFeedbackData(v2 schema=PASKO-2 type=21 data=d files=a,b handle=0)"},
    {"FourLettersOnly", {"PASK"}, "d", {1}, {}, vexa::kResultInvalidParameter, ""},
    {"NoSchemaItem", {}, "d", {1}, {}, vexa::kResultInvalidParameter, ""},
    {"OtherSchema", {"XPASKO"}, "d", {1}, {}, vexa::kResultInvalidParameter, ""},
    // The size item never takes the engine past the block; a smaller size is kept.
    {"SizeLargerThanTheBlockIsCut",
     {"PASKO"},
     "abc",
     {1u << 20},
     {},
     vexa::kResultDone,
     "SendFeedbackData(v2 schema=PASKO type=21 data=abc files= handle=0)"},
    {"SizeSmallerThanTheBlockIsKept",
     {"PASKO"},
     "abcdef",
     {2},
     {},
     vexa::kResultDone,
     "SendFeedbackData(v2 schema=PASKO type=21 data=ab files= handle=0)"},
    {"NoSizeItemSendsNothingOfTheBlock",
     {"PASKO"},
     "abc",
     {},
     {},
     vexa::kResultDone,
     "SendFeedbackData(v2 schema=PASKO type=21 data= files= handle=0)"},
    {"LongPathArrivesWhole",
     {"PASKO"},
     "",
     {0},
     {kLongPath},
     vexa::kResultDone,
     "SendFeedbackData(v2 schema=PASKO type=21 data= files=C:\\" + std::string(1500, 'x') + ".bin handle=0)"},
};

class ClientDataTest : public FeedbackDispatchTest, public ::testing::WithParamInterface<ClientDataCase> {};

// Builds the request from the items of the case alone, without Records, whose own schema, block
// and path would otherwise be in it.
TEST_P(ClientDataTest, PreparesTheRequestFromTheCommandItems) {
  const ClientDataCase& c = GetParam();
  auto object = Object();
  Items items;
  for (const std::string& schema : c.schema) items.Schema(schema);
  items.Data(c.data);
  for (uint64_t size : c.size) items.Size(size);
  for (const std::u16string& path : c.paths) items.Path(path);
  VEXA_Command command{};
  command.hRequestData = items.handle();
  EXPECT_EQ(object->CallFunc(CMD_QOREL_DO_FEEDBACK_MULTI_FILE, &command, nullptr), c.expected);
  const std::vector<std::string> calls = scripted_engine::Calls();
  if (c.engineCall.empty()) {
    EXPECT_TRUE(calls.empty());
    // A request without a schema item is logged like one with an empty schema: the notice ends
    // after the colon and space.
    const std::string schema = c.schema.empty() ? "" : c.schema[0];
    EXPECT_EQ(
        Logged(),
        Lines({Enter(),
               {kNotice, kInterfaceSource,
                u"Not supported schema id from client: " + std::u16string(schema.begin(), schema.end())},
               Leave(u"0xe0ff0007")}));
  } else {
    EXPECT_EQ(calls, std::vector<std::string>{c.engineCall});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientDataTest, ::testing::ValuesIn(kClientDataCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A path item that is not a wide text is handed on as a null entry, which the file add skips.
TEST_F(FeedbackDispatchTest, APathItemThatIsNotATextBecomesANullEntry) {
  auto object = Object();
  Items items;
  items.Schema("PASKO").Path(u"first").NotAText().Path(u"third");
  VEXA_Command command{};
  command.hRequestData = items.handle();
  EXPECT_GE(object->CallFunc(CMD_QOREL_DO_FEEDBACK_MULTI_FILE, &command, nullptr), 0);
  EXPECT_EQ(scripted_engine::Calls(),
            std::vector<std::string>{
                "SendFeedbackData(v2 schema=PASKO type=21 data= files=first,<null>,third handle=0)"});
}

// The preparation runs before the engine object is looked at.
TEST_F(FeedbackDispatchTest, MultiFileFeedbackTestsTheSchemaBeforeTheEngineObject) {
  Script script;
  script.failConstruction = true;
  auto object = Object(script);
  Records records;
  // The prepared schema is a supported one, so the call gets as far as the missing engine object.
  EXPECT_EQ(object->CallFunc(CMD_QOREL_DO_FEEDBACK_MULTI_FILE, &records.command, nullptr),
            vexa::kResultEngineObjectMissing);
  // The second request fails both tests, and the schema's answer must win. Swapping the handle in
  // the command leaks nothing, because records.items still owns the first one.
  Items unsupported;
  unsupported.Schema("other");
  records.command.hRequestData = unsupported.handle();
  EXPECT_EQ(object->CallFunc(CMD_QOREL_DO_FEEDBACK_MULTI_FILE, &records.command, nullptr),
            vexa::kResultInvalidParameter);
}

// The command only borrows the host's handle. Were it destroyed inside CallFunc, the host would go
// on with a dead handle and the Items destructor would destroy it again.
TEST_F(FeedbackDispatchTest, MultiFileFeedbackLeavesTheHostsRequestDataAlive) {
  auto object = Object();
  Records records;
  EXPECT_GE(object->CallFunc(CMD_QOREL_DO_FEEDBACK_MULTI_FILE, &records.command, nullptr), 0);
  uint32_t count = 0;
  EXPECT_EQ(VEXA_Msg_GetSizeOf(records.items.handle(), VEXA_ITEM_FEEDBACK_FILE_PATHS, &count), VEXA_MSG_OK);
  // The one path put by Records is still there, so the items were read and not taken out.
  EXPECT_EQ(count, 1u);
}

}  // namespace
