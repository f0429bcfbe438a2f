// The client commands that reach a product's engine context, through Plugin_Interface_CallFunc of
// the built module started with the engine stand-in, the host kit and the host's configuration
// repository: start and stop of a product's service (CMD_QOREL_CTX_STARTSERV / _STOPSERV), set and
// get of its options (CMD_QOREL_SETCONFIG / _GETCONFIG), the product IDs that get a context and
// those that get none, the pre-feedback function and the needs checks of the four commands. The
// engine journal and the captured log are the evidence.
#include "context_command_support.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "msg_test_support.h"
#include "platform/guarded_memory.h"
#include "platform/system.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;
using namespace context_commands;
using plugin_test::PrintTo;

// ---- start and stop ---------------------------------------------------------------------------

TEST_F(ContextCommandTest, FirstStartAllocatesTheContextAndStartsItsService) {
  VEXA_CommandReply reply = EmptyReply();
  const VEXA_Command command = CommandFor(u"ProductA", {6, 5, 0, 1143});
  EXPECT_EQ(Call(CMD_QOREL_CTX_STARTSERV, command, reply), vexa::kResultDone);
  EXPECT_EQ(reply.nResult, vexa::kResultDone);
  EXPECT_TRUE(hostkit_test::IsNull(reply.hReplyData));

  EXPECT_TRUE(std::filesystem::is_directory(ProductFolder(u"ProductA")));
  const auto journal = EngineJournal();
  std::vector<std::string> expected = {"KV_FB_allocCtx", "KV_FB_setCtxOpt"};
  for (int i = 0; i < 8; ++i) expected.push_back("KV_FB_setCtxOpt");
  expected.push_back("KV_FB_startService");
  ASSERT_EQ(engine_test::EntryPoints(journal), expected);
  EXPECT_EQ(Utf16Of(journal[0].Arg("workFolder")), WorkingFolder(u"ProductA"));
  ASSERT_EQ(NewContexts(journal).size(), 1u);
  const uint64_t context = NewContexts(journal)[0];
  EXPECT_EQ(journal[1].Arg("optId").number, 2u);
  EXPECT_EQ(journal[1].Arg("value").data, Bytes(std::string(kGuid) + '\0'));
  // The empty repository gives the defaults of the eight numeric options.
  const uint32_t defaults[][2] = {{4, 10},  {5, 10},    {6, 10}, {7, 300},
                                  {8, 100}, {9, 10240}, {13, 0}, {14, 0}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(journal[2 + i].Arg("optId").number, defaults[i][0]);
    EXPECT_EQ(journal[2 + i].Arg("value").data, NumberBytes(defaults[i][1]));
  }
  for (size_t i = 1; i < journal.size(); ++i)
    EXPECT_EQ(journal[i].Arg("ctx").number, context) << journal[i].entryPoint;
  const auto logged = Logged();
  EXPECT_EQ(CountContaining(logged, "fail, VEXA error code"), 8u);
  EXPECT_EQ(CountContaining(logged, "==> CEngineQOREL::CtxStartService,"), 1u);
  EXPECT_EQ(CountContaining(logged, "<== CEngineQOREL::CtxStartService,"), 1u);
  EXPECT_EQ(CountContaining(logged, "<== IQORELInterface::CallFunc,nRet=0x20250001"), 1u);
}

TEST_F(ContextCommandTest, SecondStartReportsTheEnginesRefusal) {
  VEXA_CommandReply reply = EmptyReply();
  const VEXA_Command command = CommandFor(u"ProductA");
  ASSERT_EQ(Call(CMD_QOREL_CTX_STARTSERV, command, reply), vexa::kResultDone);
  EngineJournal(true);
  ClearLog();
  EXPECT_EQ(Call(CMD_QOREL_CTX_STARTSERV, command, reply), vexa::kResultServiceAlreadyStarted);
  EXPECT_EQ(reply.nResult, vexa::kResultServiceAlreadyStarted);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal()), std::vector<std::string>{"KV_FB_startService"});
  EXPECT_EQ(Errors(), Lines({EngineError(u"Start service error, QOREL error code:0xfffffed4")}));
}

TEST_F(ContextCommandTest, StopOfAnUnknownProductFindsNoContextAndAllocatesNone) {
  VEXA_CommandReply reply = EmptyReply();
  EXPECT_EQ(Call(CMD_QOREL_CTX_STOPSERV, CommandFor(u"NeverSeen"), reply), vexa::kResultContextAllocFailed);
  EXPECT_EQ(reply.nResult, vexa::kResultContextAllocFailed);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal()), std::vector<std::string>{});
  EXPECT_EQ(Errors(), Lines({EngineError(u"Stop service error, can't find context")}));
  EXPECT_FALSE(std::filesystem::exists(ProductFolder(u"NeverSeen")));
}

TEST_F(ContextCommandTest, StartStopStartUsesOneContext) {
  VEXA_CommandReply reply = EmptyReply();
  const VEXA_Command command = CommandFor(u"ProductA");
  ASSERT_EQ(Call(CMD_QOREL_CTX_STARTSERV, command, reply), vexa::kResultDone);
  const std::vector<uint64_t> contexts = NewContexts(EngineJournal(true));
  ASSERT_EQ(contexts.size(), 1u);
  EXPECT_EQ(Call(CMD_QOREL_CTX_STOPSERV, command, reply), vexa::kResultDone);
  EXPECT_EQ(reply.nResult, vexa::kResultDone);
  EXPECT_EQ(Call(CMD_QOREL_CTX_STARTSERV, command, reply), vexa::kResultDone);
  const auto journal = EngineJournal();
  ASSERT_EQ(engine_test::EntryPoints(journal),
            (std::vector<std::string>{"KV_FB_stopService", "KV_FB_startService"}));
  for (const auto& call : journal) EXPECT_EQ(call.Arg("ctx").number, contexts[0]);
  // A second stop finds the service stopped: only -301 maps to 0xE0250015.
  EXPECT_EQ(Call(CMD_QOREL_CTX_STOPSERV, command, reply), vexa::kResultDone);
  EXPECT_EQ(Call(CMD_QOREL_CTX_STOPSERV, command, reply), vexa::kResultServiceNotStarted);
}

TEST_F(ContextCommandTest, EngineFailuresOfStartAndStopMapOnlyTheirOwnCode) {
  VEXA_CommandReply reply = EmptyReply();
  const VEXA_Command command = CommandFor(u"ProductA");
  ASSERT_EQ(Call(CMD_QOREL_CTX_STARTSERV, command, reply), vexa::kResultDone);
  ModuleFolderEngine().failCall("KV_FB_stopService", 1, QOREL_FAULT_ONCE, -300);
  EXPECT_EQ(Call(CMD_QOREL_CTX_STOPSERV, command, reply), vexa::kResultStopServiceFailed);
  ModuleFolderEngine().failCall("KV_FB_startService", 1, QOREL_FAULT_ONCE, -301);
  EXPECT_EQ(Call(CMD_QOREL_CTX_STARTSERV, command, reply), vexa::kResultStartServiceFailed);
  ModuleFolderEngine().clearFaults();
}

TEST_F(ContextCommandTest, ProductIdsDifferingInCaseAndTheEmptyIdGetContextsOfTheirOwn) {
  VEXA_CommandReply reply = EmptyReply();
  for (const char16_t* productId : {u"product", u"PRODUCT", u""}) {
    SCOPED_TRACE(Utf8(productId));
    EXPECT_EQ(Call(CMD_QOREL_CTX_STARTSERV, CommandFor(productId), reply), vexa::kResultDone);
  }
  std::vector<std::u16string> folders;
  const auto journal = EngineJournal();
  for (const auto& call : journal) {
    if (call.entryPoint == "KV_FB_allocCtx") folders.push_back(Utf16Of(call.Arg("workFolder")));
  }
  const std::vector<uint64_t> contexts = NewContexts(journal);
  EXPECT_EQ(folders, (std::vector<std::u16string>{WorkingFolder(u"product"), WorkingFolder(u"PRODUCT"),
                                                  WorkingFolder(u"")}));
  ASSERT_EQ(contexts.size(), 3u);
  EXPECT_NE(contexts[0], contexts[1]);
  EXPECT_NE(contexts[1], contexts[2]);
  EXPECT_EQ(folders[2].substr(folders[2].size() - 7), u"QOREL\\\\");
}

struct UnfitIdCase {
  const char* name;
  std::u16string productId;
};

const UnfitIdCase kUnfitIdCases[] = {
    {"Backslash", u"a\\b"},
    {"Slash", u"a/b"},
    {"Colon", u"C:x"},
    {"SingleDot", u"."},
    {"DoubleDot", u".."},
    {"ParentPath", u"..\\..\\escape"},
    {"LongerThanTheRepositoryScope", std::u16string(128, u'p')},
};

class UnfitProductIdTest : public ContextCommandTest, public ::testing::WithParamInterface<UnfitIdCase> {};

TEST_P(UnfitProductIdTest, GetsNoContextAndCreatesNothing) {
  const UnfitIdCase& c = GetParam();
  VEXA_CommandReply reply = EmptyReply();
  const std::vector<std::string> before = ProductFolders();
  for (uint32_t command : {CMD_QOREL_CTX_STARTSERV, CMD_QOREL_SETCONFIG, CMD_QOREL_GETCONFIG}) {
    SCOPED_TRACE(command);
    RequestData request;
    request.PutUInt32(kItemControlId, 0x12570007);
    request.PutUInt32(133984, 500);
    EXPECT_EQ(Call(command, CommandFor(c.productId, {1, 0, 0, 0}, request.handle()), reply),
              vexa::kResultContextAllocFailed);
    EXPECT_EQ(reply.nResult, vexa::kResultContextAllocFailed);
  }
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal()), std::vector<std::string>{});
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  EXPECT_EQ(ProductFolders(), before);
  // The table stayed unchanged: a stop finds nothing.
  EXPECT_EQ(Call(CMD_QOREL_CTX_STOPSERV, CommandFor(c.productId), reply), vexa::kResultContextAllocFailed);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnfitProductIdTest, ::testing::ValuesIn(kUnfitIdCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContextCommandTest, TheLongestFitProductIdGetsAContext) {
  VEXA_CommandReply reply = EmptyReply();
  const std::u16string longest(127, u'q');
  EXPECT_EQ(Call(CMD_QOREL_CTX_STARTSERV, CommandFor(longest), reply), vexa::kResultDone);
  EXPECT_TRUE(std::filesystem::is_directory(ProductFolder(longest)));
}

// A product ID field without a NUL, in a record that ends where an unreadable page begins, and
// whose other bytes are not NUL either: a reader that looked for the NUL past the field would run
// off the record's end and fault. The ID is read within its field, all 130 units, and refused as
// over-long.
TEST_F(ContextCommandTest, ProductIdWithoutNulIsReadWithinItsFieldAndRefused) {
  platform::testing::GuardedBytes memory(sizeof(VEXA_Command));
  ASSERT_NE(memory.data(), nullptr);
  std::memset(memory.data(), 0x41, sizeof(VEXA_Command));
  auto* command = static_cast<VEXA_Command*>(memory.data());
  VEXA_CommandReply reply = EmptyReply();
  EXPECT_EQ(Call(CMD_QOREL_CTX_STARTSERV, *command, reply), vexa::kResultContextAllocFailed);
  EXPECT_EQ(Call(CMD_QOREL_CTX_STOPSERV, *command, reply), vexa::kResultContextAllocFailed);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal()), std::vector<std::string>{});
  EXPECT_EQ(Errors(), Lines({EngineError(u"Stop service error, can't find context")}));
}

// ---- options -------------------------------------------------------------------------------------

std::vector<uint8_t> Field(const std::string& text, size_t width) {
  std::vector<uint8_t> field(width, 0);
  std::memcpy(field.data(), text.data(), std::min(text.size(), width - 1));
  return field;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One item of a request or of a reply.
struct OptionItem {
  uint32_t item;
  enum Kind { kNumber, kText, kBytes } kind;
  uint32_t number = 0;
  std::vector<uint8_t> bytes = {};  // the text without NUL, or the bytes
};
OptionItem Num(uint32_t item, uint32_t value) { return {item, OptionItem::kNumber, value}; }
OptionItem Txt(uint32_t item, const std::string& text) { return {item, OptionItem::kText, 0, Bytes(text)}; }
OptionItem Bin(uint32_t item, std::vector<uint8_t> bytes) {
  return {item, OptionItem::kBytes, 0, std::move(bytes)};
}

struct OptionCase {
  const char* name;
  uint32_t controlId;
  std::vector<OptionItem> request;  // besides the control ID
  int engineOption;                 // -1: no engine call
  std::vector<uint8_t> value;       // what the engine gets
  std::vector<OptionItem> reply;    // of the get (with a buffer of 64 bytes), besides 133770
  uint32_t replySize;               // item 133770 of the get
};

const std::vector<uint8_t> kShort = {0x34, 0x12};
const OptionCase kOptionCases[] = {
    {"Option4", 0x12570004, {Num(133981, 41)}, 4, NumberBytes(41), {Num(133981, 41)}, 4},
    {"Option5", 0x12570005, {Num(133982, 51)}, 5, NumberBytes(51), {Num(133982, 51)}, 4},
    {"Option6", 0x12570006, {Num(133983, 61)}, 6, NumberBytes(61), {Num(133983, 61)}, 4},
    {"Option7", 0x12570007, {Num(133984, 500)}, 7, NumberBytes(500), {Num(133984, 500)}, 4},
    {"Option8", 0x12570008, {Num(133985, 250)}, 8, NumberBytes(250), {Num(133985, 250)}, 4},
    {"Option9", 0x12570009, {Num(133986, 2048)}, 9, NumberBytes(2048), {Num(133986, 2048)}, 4},
    {"Option13", 0x1257000A, {Num(133987, 13)}, 13, NumberBytes(13), {Num(133987, 13)}, 4},
    {"Option14", 0x1257000B, {Num(133988, 14)}, 14, NumberBytes(14), {Num(133988, 14)}, 4},
    {"NumberMissingIsZero", 0x12570004, {}, 4, NumberBytes(0), {Num(133981, 0)}, 4},
    {"Record0",
     0x12580001,
     {Bin(133973, Bytes("zero")), Bin(133974, kShort)},
     0,
     Concat({Field("zero", 257), {0}, kShort}),
     {Bin(133973, Field("zero", 257)), Bin(133974, kShort)},
     260},
    // Items longer and shorter than their fields are copied within them, zero-filled.
    {"Record0ItemsOfOtherWidths",
     0x12580001,
     {Bin(133973, Bytes(std::string(300, 'x'))), Bin(133974, {0x7f})},
     0,
     Concat({Field(std::string(300, 'x'), 257), {0}, {0x7f, 0}}),
     {Bin(133973, Field(std::string(300, 'x'), 257)), Bin(133974, {0x7f, 0})},
     260},
    {"Record3",
     0x12580003,
     {Num(133976, 7), Bin(133978, Bytes("first")), Bin(133977, kShort), Bin(133979, Bytes("second")),
      Bin(133980, Bytes("third"))},
     3,
     Concat(
         {NumberBytes(7), Field("first", 257), {0}, kShort, Field("second", 33), Field("third", 65), {0, 0}}),
     {Num(133976, 7), Bin(133978, Field("first", 257)), Bin(133977, kShort), Bin(133979, Field("second", 33)),
      Bin(133980, Field("third", 65))},
     364},
    {"Record3LongTexts",
     0x12580003,
     {Bin(133979, Bytes(std::string(40, 's'))), Bin(133980, Bytes(std::string(70, 't'))),
      Bin(133977, {1, 2, 3})},
     3,
     Concat({NumberBytes(0),
             Field("", 257),
             {0},
             {1, 2},
             Field(std::string(40, 's'), 33),
             Field(std::string(70, 't'), 65),
             {0, 0}}),
     {Num(133976, 0), Bin(133978, Field("", 257)), Bin(133977, {1, 2}),
      Bin(133979, Field(std::string(40, 's'), 33)), Bin(133980, Field(std::string(70, 't'), 65))},
     364},
    {"Text15",
     0x1252000C,
     {Txt(133989, "fifteen")},
     15,
     Bytes(std::string("fifteen") + '\0'),
     {Txt(133989, "fifteen")},
     8},
    {"ClientGuid",
     0x02520010,
     {Txt(133996, "NEW-GUID")},
     2,
     Bytes(std::string("NEW-GUID") + '\0'),
     {Txt(133996, "NEW-GUID")},
     9},
    {"LangCode", 0x1252000D, {Txt(133993, "de-DE")}, -1, {}, {Txt(133993, "de-DE")}, 64},
    {"IndustryCat", 0x1252000E, {Txt(133994, "retail")}, -1, {}, {Txt(133994, "retail")}, 64},
    {"XHeader", 0x1252000F, {Txt(133995, "X: 1")}, -1, {}, {Txt(133995, "X: 1")}, 64},
};

class OptionTest : public ContextCommandTest, public ::testing::WithParamInterface<OptionCase> {
 protected:
  void SetUp() override {
    ContextCommandTest::SetUp();
    VEXA_CommandReply reply = EmptyReply();
    ASSERT_EQ(Call(CMD_QOREL_CTX_STARTSERV, CommandFor(u"ProductA"), reply), vexa::kResultDone);
    EngineJournal(true);
    ClearLog();
  }
};

TEST_P(OptionTest, SetGivesTheEngineTheValueAndGetAnswersItsItems) {
  const OptionCase& c = GetParam();
  RequestData set;
  set.PutUInt32(kItemControlId, c.controlId);
  for (const OptionItem& item : c.request) {
    if (item.kind == OptionItem::kNumber) set.PutUInt32(item.item, item.number);
    if (item.kind == OptionItem::kText)
      set.PutString(item.item, std::string(item.bytes.begin(), item.bytes.end()));
    if (item.kind == OptionItem::kBytes) set.PutBinary(item.item, item.bytes);
  }
  VEXA_CommandReply reply = EmptyReply();
  const int32_t setResult =
      Call(CMD_QOREL_SETCONFIG, CommandFor(u"ProductA", {1, 0, 0, 0}, set.handle()), reply);
  EXPECT_EQ(setResult, vexa::kResultDoneCommon);  // the repository store's answer
  EXPECT_EQ(reply.nResult, setResult);
  EXPECT_TRUE(hostkit_test::IsNull(reply.hReplyData));
  const auto journal = EngineJournal(true);
  if (c.engineOption < 0) {
    EXPECT_EQ(engine_test::EntryPoints(journal), std::vector<std::string>{});
  } else {
    ASSERT_EQ(engine_test::EntryPoints(journal), std::vector<std::string>{"KV_FB_setCtxOpt"});
    EXPECT_EQ(journal[0].Arg("optId").number, static_cast<uint64_t>(c.engineOption));
    EXPECT_EQ(journal[0].Arg("value").data, c.value);
    EXPECT_EQ(journal[0].Arg("size").number, c.value.size());
  }

  RequestData get;
  get.PutUInt32(kItemControlId, c.controlId);
  get.PutUInt32(kItemBufferSize, 64);
  VEXA_CommandReply answer = EmptyReply();
  EXPECT_EQ(Call(CMD_QOREL_GETCONFIG, CommandFor(u"ProductA", {1, 0, 0, 0}, get.handle()), answer),
            vexa::kResultDone);
  EXPECT_EQ(answer.nResult, vexa::kResultDone);
  ASSERT_FALSE(hostkit_test::IsNull(answer.hReplyData));
  for (const OptionItem& item : c.reply) {
    SCOPED_TRACE(item.item);
    EXPECT_EQ(hostkit_test::SizeOf(answer.hReplyData, item.item), 1u);
    if (item.kind == OptionItem::kNumber) {
      EXPECT_EQ(hostkit_test::UInt32At(answer.hReplyData, item.item), item.number);
    }
    if (item.kind == OptionItem::kText) {
      EXPECT_EQ(hostkit_test::StringAt(answer.hReplyData, item.item),
                std::string(item.bytes.begin(), item.bytes.end()));
    }
    if (item.kind == OptionItem::kBytes) {
      EXPECT_EQ(hostkit_test::BinaryAt(answer.hReplyData, item.item), item.bytes);
    }
  }
  EXPECT_EQ(hostkit_test::SizeOf(answer.hReplyData, kItemBufferSize), 1u);
  EXPECT_EQ(hostkit_test::UInt32At(answer.hReplyData, kItemBufferSize), c.replySize);
  VEXA_Msg_DestroyDataHandle(&answer.hReplyData);
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Rows, OptionTest, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContextCommandTest, OptionOneIsSetButNotReadAndAnUnknownControlIdIsRefused) {
  RequestData set;
  set.PutUInt32(kItemControlId, 0x12580002);
  set.PutBinary(133975, {1, 2, 3});
  VEXA_CommandReply reply = EmptyReply();
  EXPECT_EQ(Call(CMD_QOREL_SETCONFIG, CommandFor(u"ProductA", {1, 0, 0, 0}, set.handle()), reply),
            vexa::kResultDoneCommon);
  const auto journal = EngineJournal(true);
  // A new context: the client GUID, the eight defaults, the pre-feedback function, then option 1.
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().Arg("optId").number, 1u);
  EXPECT_EQ(journal.back().Arg("value").data, (std::vector<uint8_t>{1, 2, 3}));
  for (uint32_t controlId : {0x12580002u, 0x12570003u, 0u}) {
    SCOPED_TRACE(controlId);
    ClearLog();
    RequestData get;
    get.PutUInt32(kItemControlId, controlId);
    get.PutUInt32(kItemBufferSize, 16);
    VEXA_CommandReply answer = EmptyReply();
    EXPECT_EQ(Call(CMD_QOREL_GETCONFIG, CommandFor(u"ProductA", {1, 0, 0, 0}, get.handle()), answer),
              vexa::kResultUnknownFunction);
    EXPECT_EQ(hostkit_test::UInt32At(answer.hReplyData, kItemBufferSize), 16u);
    EXPECT_EQ(Errors(), Lines({EngineError(u"GetContextOpt Invalid Control ID:")}));
    VEXA_Msg_DestroyDataHandle(&answer.hReplyData);
  }
  RequestData unknown;
  unknown.PutUInt32(kItemControlId, 0x12570003);
  EXPECT_EQ(Call(CMD_QOREL_SETCONFIG, CommandFor(u"ProductA", {1, 0, 0, 0}, unknown.handle()), reply),
            vexa::kResultUnknownFunction);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal()), std::vector<std::string>{});
}

// A text read the engine refuses for want of room: 0xE0250013, no text item, and item 133770
// with what the engine left in the size (the room it needs).
TEST_F(ContextCommandTest, TextReadIntoTooSmallABufferAnswersTheSizeNeeded) {
  VEXA_CommandReply reply = EmptyReply();
  ASSERT_EQ(Call(CMD_QOREL_CTX_STARTSERV, CommandFor(u"ProductA"), reply), vexa::kResultDone);
  ClearLog();
  RequestData get;
  get.PutUInt32(kItemControlId, 0x02520010);
  get.PutUInt32(kItemBufferSize, 4);
  VEXA_CommandReply answer = EmptyReply();
  EXPECT_EQ(Call(CMD_QOREL_GETCONFIG, CommandFor(u"ProductA", {1, 0, 0, 0}, get.handle()), answer),
            vexa::kResultGetContextOptionFailed);
  EXPECT_EQ(hostkit_test::SizeOf(answer.hReplyData, 133996), 0u);
  EXPECT_EQ(hostkit_test::UInt32At(answer.hReplyData, kItemBufferSize), sizeof(kGuid));
  EXPECT_EQ(Errors(),
            Lines({EngineError(u"Call KV_FB_getCtxOpt with Opt ID 0x2 fail. QOREL error code:0xfffffffa")}));
  VEXA_Msg_DestroyDataHandle(&answer.hReplyData);
}

// ---- the needs checks of the four commands -----------------------------------------------------

struct NeedsCase {
  const char* name;
  uint32_t command;
  const char16_t* entry;
};

const NeedsCase kNeedsCases[] = {
    {"GetConfig", CMD_QOREL_GETCONFIG, u"CMD_QOREL_GETCONFIG Invalid parameter."},
    {"SetConfig", CMD_QOREL_SETCONFIG, u"CMD_QOREL_SETCONFIG Invalid parameter."},
    {"StartService", CMD_QOREL_CTX_STARTSERV, u"CMD_QOREL_CTX_STARTSERV Invalid parameter."},
    {"StopService", CMD_QOREL_CTX_STOPSERV, u"CMD_QOREL_CTX_STOPSERV Invalid parameter."},
};

class NeedsCheckTest : public ContextCommandTest, public ::testing::WithParamInterface<NeedsCase> {};

TEST_P(NeedsCheckTest, NullInputOrOutputIsRefusedWithItsEntry) {
  const NeedsCase& c = GetParam();
  VEXA_Command command = CommandFor(u"ProductA");
  VEXA_CommandReply reply = EmptyReply();
  const std::vector<std::pair<void*, void*>> calls = {
      {nullptr, &reply}, {&command, nullptr}, {nullptr, nullptr}};
  for (const auto& [in, out] : calls) {
    ClearLog();
    EXPECT_EQ(plugin().callFunc(instance(), c.command, in, out), vexa::kResultInvalidParameter);
    EXPECT_EQ(Errors(), Lines({{kError, kInterfaceSource, c.entry}}));
    EXPECT_EQ(CountContaining(Logged(), "<== IQORELInterface::CallFunc,nRet=0xe0ff0007"), 1u);
  }
  EXPECT_EQ(reply.nResult, 0);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal()), std::vector<std::string>{});
}

TEST_P(NeedsCheckTest, AfterTheShutdownFlagEveryCommandIsRefused) {
  const NeedsCase& c = GetParam();
  VEXA_Command command = CommandFor(u"ProductA");
  VEXA_CommandReply reply = EmptyReply();
  ASSERT_EQ(plugin().onNotify(4105, nullptr, nullptr), vexa::kResultDone);
  ClearLog();
  EXPECT_EQ(plugin().callFunc(instance(), c.command, &command, &reply), vexa::kResultNotReady);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal()), std::vector<std::string>{});
  EXPECT_EQ(Logged(), Lines({{kTrace, kInterfaceSource, u"==> IQORELInterface::CallFunc,"}}));
}

INSTANTIATE_TEST_SUITE_P(Rows, NeedsCheckTest, ::testing::ValuesIn(kNeedsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
