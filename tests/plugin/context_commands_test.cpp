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

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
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
  EXPECT_FALSE(std::filesystem::exists(ProductFolder(u"")));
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
