// The client commands that reach a product's engine context, through Plugin_Interface_CallFunc of
// the built module started with the engine stand-in, the host kit and the host's configuration
// repository: start and stop of a product's service (CMD_QOREL_CTX_STARTSERV / _STOPSERV), set and
// get of its options (CMD_QOREL_SETCONFIG / _GETCONFIG), the product IDs that get a context and
// those that get none, stored values reaching a product's first context after a restart of the
// plug-in and in a fresh host process, the pre-feedback function and the needs checks of the four
// commands. The engine journal and the captured log are the evidence.
#include "context_command_support.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/ConfigRepository.h"
#include "msg_test_support.h"
#include "platform/guarded_memory.h"
#include "platform/system.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iostream>
#include <optional>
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

// ---- stored values and the pre-feedback function ---------------------------------------------

// Runs a scenario in the child process of EXPECT_EXIT and ends the child: exit code 0 when no
// check of the scenario failed, otherwise 1 with every failure on the child's standard error,
// which the parent shows (a death test's child reports its failures nowhere else).
template <typename Scenario>
[[noreturn]] void RunInChild(Scenario scenario) {
  ::testing::TestPartResultArray results;
  {
    const ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    scenario();
  }
  int failures = 0;
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& result = results.GetTestPartResult(i);
    if (!result.failed()) continue;
    ++failures;
    std::cerr << (result.file_name() ? result.file_name() : "?") << ":" << result.line_number() << ": "
              << result.summary() << "\n";
  }
  std::exit(failures == 0 ? 0 : 1);
}

// What a set command stores for ProductA in the repository, and what a later context of the
// product gets from there.
constexpr uint32_t kStoredOption7 = 777;  // control 0x12570007, engine option 7 (default 300)
constexpr char kStoredText15[] = "stored fifteen";
constexpr char kStoredLangCode[] = "fr-CA";

// The engine options a new context got between its allocation and the next entry point that is
// not KV_FB_setCtxOpt, as (option, value) in journal order; the context in `context`.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> OptionsOfNewContext(
    const std::vector<engine_test::RecordedCall>& journal, uint64_t& context) {
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> options;
  context = 0;
  size_t i = 0;
  while (i < journal.size() && journal[i].entryPoint != "KV_FB_allocCtx") ++i;
  for (++i; i < journal.size() && journal[i].entryPoint == "KV_FB_setCtxOpt"; ++i) {
    if (context == 0) context = journal[i].Arg("ctx").number;
    if (journal[i].Arg("ctx").number == context)
      options.emplace_back(journal[i].Arg("optId").number, journal[i].Arg("value").data);
  }
  return options;
}

// What a context of ProductA gets when the repository holds the stored values: the client
// GUID, the eight numeric options (option 7 stored, the others their defaults), then option 15.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> OptionsFromTheStoredValues() {
  return {{2, Bytes(std::string(kGuid) + '\0')},
          {4, NumberBytes(10)},
          {5, NumberBytes(10)},
          {6, NumberBytes(10)},
          {7, NumberBytes(kStoredOption7)},
          {8, NumberBytes(100)},
          {9, NumberBytes(10240)},
          {13, NumberBytes(0)},
          {14, NumberBytes(0)},
          {15, Bytes(std::string(kStoredText15) + '\0')}};
}

class StoredValuesTest : public ContextCommandTest {
 protected:
  // Sets option 7, option 15 and the language code of ProductA through the module.
  void SetStoredValues() {
    RequestData number;
    number.PutUInt32(kItemControlId, 0x12570007);
    number.PutUInt32(133984, kStoredOption7);
    RequestData text;
    text.PutUInt32(kItemControlId, 0x1252000C);
    text.PutString(133989, kStoredText15);
    RequestData langCode;
    langCode.PutUInt32(kItemControlId, 0x1252000D);
    langCode.PutString(133993, kStoredLangCode);
    for (const RequestData* request : {&number, &text, &langCode}) {
      VEXA_CommandReply reply = EmptyReply();
      EXPECT_EQ(Call(CMD_QOREL_SETCONFIG, CommandFor(u"ProductA", {1, 0, 0, 0}, request->handle()), reply),
                vexa::kResultDoneCommon);
    }
  }

  // ProductA's language code as a get answers it (kept by the context's record, not the engine).
  std::optional<std::string> LangCode() {
    RequestData get;
    get.PutUInt32(kItemControlId, 0x1252000D);
    get.PutUInt32(kItemBufferSize, 64);
    VEXA_CommandReply answer = EmptyReply();
    if (Call(CMD_QOREL_GETCONFIG, CommandFor(u"ProductA", {1, 0, 0, 0}, get.handle()), answer) !=
        vexa::kResultDone)
      return std::nullopt;
    std::optional<std::string> text = hostkit_test::StringAt(answer.hReplyData, 133993);
    VEXA_Msg_DestroyDataHandle(&answer.hReplyData);
    return text;
  }
};

// The plug-in stopped and started again in the same process (a new engine object with an empty
// context table): the product's first start gives its new context the stored values.
TEST_F(StoredValuesTest, FirstStartAfterARestartOfThePluginGivesTheNewContextTheStoredValues) {
  SetStoredValues();
  ASSERT_EQ(StopModule(), vexa::kResultDone);
  ASSERT_TRUE(StartModule());

  VEXA_CommandReply reply = EmptyReply();
  ASSERT_EQ(Call(CMD_QOREL_CTX_STARTSERV, CommandFor(u"ProductA"), reply), vexa::kResultDone);
  const auto journal = EngineJournal(true);
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.front().entryPoint, "KV_FB_allocCtx");
  EXPECT_EQ(journal.back().entryPoint, "KV_FB_startService");
  uint64_t context = 0;
  EXPECT_EQ(OptionsOfNewContext(journal, context), OptionsFromTheStoredValues());
  EXPECT_EQ(journal.back().Arg("ctx").number, context);
  EXPECT_EQ(LangCode(), std::optional<std::string>(kStoredLangCode));
  // Only the seven options with no stored value are reported missing.
  EXPECT_EQ(CountContaining(Logged(), "fail, VEXA error code"), 7u);
}

// The host process started anew: this process sets the values through the module, a fresh one
// (this test run again in a child process up to EXPECT_EXIT) starts the module on the same
// database file and reads them back through a new context. The child finds the file's path in
// the environment and sets nothing.
TEST_F(StoredValuesTest, ValueSetInOneHostProcessIsReadBackByANewContextInTheNext) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char16_t kStoredDatabase[] = u"VEXA_TEST_CONTEXT_CONFIG_DB";
  const std::optional<std::u16string> inherited = platform::GetEnvironmentVariableText(kStoredDatabase);
  if (!inherited) {
    SetStoredValues();
    ASSERT_EQ(StopModule(), vexa::kResultDone);
  }
  const std::u16string database = inherited.value_or(databasePath());
  ScopedEnvironmentVariable carried(kStoredDatabase, database);
  EXPECT_EXIT(RunInChild([&] {
                StopModule();
                host().AddService(VEXA_CONFIG_REPOSITORY_SERVICE,
                                  std::make_shared<hostkit::ConfigRepositoryService>(database));
                ASSERT_TRUE(StartModule());
                RequestData get;
                get.PutUInt32(kItemControlId, 0x12570007);
                VEXA_CommandReply answer = EmptyReply();
                EXPECT_EQ(
                    Call(CMD_QOREL_GETCONFIG, CommandFor(u"ProductA", {1, 0, 0, 0}, get.handle()), answer),
                    vexa::kResultDone);
                EXPECT_EQ(hostkit_test::UInt32At(answer.hReplyData, 133984), kStoredOption7);
                VEXA_Msg_DestroyDataHandle(&answer.hReplyData);
                uint64_t context = 0;
                EXPECT_EQ(OptionsOfNewContext(EngineJournal(true), context), OptionsFromTheStoredValues());
                EXPECT_EQ(LangCode(), std::optional<std::string>(kStoredLangCode));
                StopModule();
              }),
              ::testing::ExitedWithCode(0), "");
}

// The Util COMMON entries (the thread priority helper's) among the captured ones.
std::vector<hostkit_test::CapturedEntry> PriorityEntries(
    const std::vector<hostkit_test::CapturedEntry>& entries) {
  std::vector<hostkit_test::CapturedEntry> found;
  for (const auto& entry : entries) {
    if (entry.module == u"Util COMMON" && entry.text.find(u"Priority") != std::u16string::npos)
      found.push_back(entry);
  }
  return found;
}

// The option 11 calls of a journal for a context.
size_t PreFeedbackInstalls(const std::vector<engine_test::RecordedCall>& journal, uint64_t context) {
  return static_cast<size_t>(std::count_if(journal.begin(), journal.end(), [&](const auto& call) {
    return call.entryPoint == "KV_FB_setCtxOpt" &&
           call.Arg("optId").number == KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC && call.Arg("ctx").number == context;
  }));
}

// Sends one package with one data item on the context and waits until the engine's worker has
// handled it.
void SendPackage(const engine_test::EngineApi& engine, uint64_t context) {
  void* handle = nullptr;
  ASSERT_EQ(engine.createHandle(reinterpret_cast<void*>(static_cast<uintptr_t>(context)), &handle), KV_FB_OK);
  const char data[] = "feedback";
  EXPECT_EQ(engine.addFbData(handle, KV_FB_DATA_BUFFER, data, sizeof(data)), KV_FB_OK);
  EXPECT_EQ(engine.sendFbData(handle, 0), KV_FB_OK);
  EXPECT_EQ(engine.destroyHandle(&handle), KV_FB_OK);
  EXPECT_EQ(engine.waitIdle(10000), 0);
}

// The pre-feedback function is installed by a set command on the context it allocated itself,
// as long as it has not run in the process; the engine calls it on its worker thread before each
// package, and only its first run lowers that thread's memory and I/O priorities. The flag is
// process-wide, so the scenario runs in a fresh process (this test again, in a child).
TEST_F(ContextCommandTest, PreFeedbackFunctionLowersTheEngineThreadsPrioritiesOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      RunInChild([&] {
        const engine_test::EngineApi& engine = ModuleFolderEngine();
        RequestData set;
        set.PutUInt32(kItemControlId, 0x12570004);
        set.PutUInt32(133981, 44);
        VEXA_CommandReply reply = EmptyReply();
        // A context allocated by a start, then set: no pre-feedback function.
        EXPECT_EQ(Call(CMD_QOREL_CTX_STARTSERV, CommandFor(u"Started"), reply), vexa::kResultDone);
        EXPECT_EQ(Call(CMD_QOREL_SETCONFIG, CommandFor(u"Started", {1, 0, 0, 0}, set.handle()), reply),
                  vexa::kResultDoneCommon);
        // A context allocated by the set command itself: the function's address, size 8, before the
        // option the command carries.
        EXPECT_EQ(Call(CMD_QOREL_SETCONFIG, CommandFor(u"SetFirst", {1, 0, 0, 0}, set.handle()), reply),
                  vexa::kResultDoneCommon);
        const auto journal = EngineJournal(true);
        const std::vector<uint64_t> contexts = NewContexts(journal);
        EXPECT_EQ(contexts.size(), 2u);
        if (contexts.size() == 2) {
          EXPECT_EQ(PreFeedbackInstalls(journal, contexts[0]), 0u);
          EXPECT_EQ(PreFeedbackInstalls(journal, contexts[1]), 1u);
          ASSERT_GE(journal.size(), 2u);
          const auto& install = journal[journal.size() - 2];
          EXPECT_EQ(install.Arg("optId").number, static_cast<uint64_t>(KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC));
          EXPECT_EQ(install.Arg("size").number, 8u);
          EXPECT_NE(install.Arg("value").number, 0u);
          EXPECT_EQ(journal.back().Arg("optId").number, 4u);
        }
        ASSERT_EQ(contexts.size(), 2u);
        EXPECT_EQ(Call(CMD_QOREL_CTX_STARTSERV, CommandFor(u"SetFirst"), reply), vexa::kResultDone);
        const auto before = LogEntries();
        ASSERT_FALSE(before.empty());
        const uint32_t commandThread = before.back().threadId;  // the trace of the start above
        EXPECT_EQ(PriorityEntries(before).size(), 0u);
        ClearLog();

        SendPackage(engine, contexts[1]);
        const auto first = PriorityEntries(LogEntries());
        // One entry for the memory (or page) priority, one for the I/O priority, both on the
        // engine's thread.
        EXPECT_EQ(first.size(), 2u);
        // The I/O priority asked for is 0 (very low), whether the system granted it or not.
        EXPECT_EQ(std::count_if(
                      first.begin(), first.end(),
                      [](const auto& entry) {
                        const std::u16string& text = entry.text;
                        return text == u"MySetInformationThread (ThreadIoPriority) success. IoPriority: 0" ||
                               text.rfind(
                                   u"MySetInformationThread (ThreadIoPriority) failed. IoPriority=0 gle=",
                                   0) == 0;
                      }),
                  1);
        for (const auto& entry : first) EXPECT_NE(entry.threadId, commandThread) << Utf8(entry.text);
        if (!first.empty()) {
          EXPECT_EQ(first.front().threadId, first.back().threadId);
        }

        ClearLog();
        SendPackage(engine, contexts[1]);
        SendPackage(engine, contexts[0]);  // a context without the function
        EXPECT_EQ(PriorityEntries(LogEntries()).size(), 0u);
        QOREL_Counters counters{};
        EXPECT_EQ(engine.getCounters(&counters), 0);
        EXPECT_EQ(counters.packagesWritten, 3u);

        // The function has run: a context that a set command allocates now does not get it.
        EngineJournal(true);
        EXPECT_EQ(Call(CMD_QOREL_SETCONFIG, CommandFor(u"SetLater", {1, 0, 0, 0}, set.handle()), reply),
                  vexa::kResultDoneCommon);
        const auto later = EngineJournal(true);
        const std::vector<uint64_t> laterContexts = NewContexts(later);
        EXPECT_EQ(laterContexts.size(), 1u);
        if (!laterContexts.empty()) {
          EXPECT_EQ(PreFeedbackInstalls(later, laterContexts[0]), 0u);
        }
        StopModule();
      }),
      ::testing::ExitedWithCode(0), "");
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
