// The instrumentation of the stand-in: the call journal, fault injection, the null sink and
// the reset.
#include "engine_support.h"
#include "platform/system.h"
#include "platform/text.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace engine_test {
namespace {

int32_t SinkForJournal(int32_t, const char*, const char*, uint32_t, const char*, int32_t, const char*,
                       int32_t) {
  return 0;
}
int32_t FilterForJournal(int32_t) { return 1; }
int32_t PreFeedbackForJournal(void*) { return 0; }

uint64_t ValueOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

class EngineJournal : public EngineTest {};

TEST_F(EngineJournal, RecordsEveryCallWithItsArguments) {
  const auto sink = &SinkForJournal;
  const auto filter = &FilterForJournal;
  const auto preFeedback = &PreFeedbackForJournal;
  ASSERT_EQ(api.initLog(1, sink, filter), KV_FB_OK);
  StartEngine();
  void* ctx = nullptr;
  const std::u16string folder = WorkFolder();
  ASSERT_EQ(api.allocCtx(folder.c_str(), &ctx), KV_FB_OK);
  ASSERT_EQ(api.setCtxOpt(ctx, KV_FB_CTX_OPT_CLIENT_GUID, "GUID", 5), KV_FB_OK);
  ASSERT_EQ(
      api.setCtxOpt(ctx, KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC, reinterpret_cast<const void*>(preFeedback), 8),
      KV_FB_OK);
  void* handle = NewHandle(ctx);
  ASSERT_EQ(api.setHandleProp(handle, KV_FB_HANDLE_PROP_SCHEMA_ID, "schema", 7), KV_FB_OK);
  const std::vector<uint8_t> data = Pattern(300);
  ASSERT_EQ(api.addFbData(handle, KV_FB_DATA_BUFFER, data.data(), 300), KV_FB_OK);
  char text[32];
  uint32_t size = sizeof text;
  ASSERT_EQ(api.getHandleProp(handle, KV_FB_HANDLE_PROP_SCHEMA_ID, text, &size), KV_FB_OK);
  void* const handleValue = handle;
  ASSERT_EQ(api.destroyHandle(&handle), KV_FB_OK);
  EXPECT_EQ(api.startService(handleValue), KV_FB_E_INVALID_CONTEXT);
  void* const ctxValue = ctx;
  ASSERT_EQ(api.freeCtx(&ctx), KV_FB_OK);

  const std::vector<RecordedCall> calls = ReadJournal(false);
  ASSERT_EQ(EntryPoints(calls),
            (std::vector<std::string>{"KV_FB_initLog", "KV_FB_initEng", "KV_FB_allocCtx", "KV_FB_setCtxOpt",
                                      "KV_FB_setCtxOpt", "KV_FB_createHandle", "KV_FB_setHandleProp",
                                      "KV_FB_addFbData", "KV_FB_getHandleProp", "KV_FB_destroyHandle",
                                      "KV_FB_startService", "KV_FB_freeCtx"}));
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].sequence, i + 1);
    EXPECT_EQ(calls[i].threadId, calls[0].threadId);
    EXPECT_FALSE(calls[i].injected);
  }

  EXPECT_EQ(calls[0].Arg("enable").number, 1u);
  EXPECT_EQ(calls[0].Arg("sink").type, QOREL_ARG_POINTER);
  EXPECT_EQ(calls[0].Arg("sink").number, ValueOf(reinterpret_cast<const void*>(sink)));
  EXPECT_EQ(calls[0].Arg("filter").number, ValueOf(reinterpret_cast<const void*>(filter)));
  EXPECT_EQ(calls[1].Arg("mode").number, 1u);
  EXPECT_EQ(calls[1].Arg("reserved").number, 0u);

  const RecordedArg& workFolder = calls[2].Arg("workFolder");
  EXPECT_EQ(workFolder.type, QOREL_ARG_WTEXT);
  EXPECT_EQ(workFolder.number, ValueOf(folder.c_str()));
  EXPECT_EQ(
      std::u16string(reinterpret_cast<const char16_t*>(workFolder.data.data()), workFolder.data.size() / 2),
      folder);
  EXPECT_EQ(calls[2].Arg("ctx").number, ValueOf(&ctx));

  EXPECT_EQ(calls[3].Arg("ctx").number, ValueOf(ctxValue));
  EXPECT_EQ(calls[3].Arg("optId").number, 2u);
  EXPECT_EQ(calls[3].Arg("value").type, QOREL_ARG_BYTES);
  EXPECT_EQ(calls[3].Arg("value").data, Bytes(std::string("GUID", 5)));
  EXPECT_EQ(calls[3].Arg("size").number, 5u);
  EXPECT_EQ(calls[4].Arg("value").type, QOREL_ARG_POINTER) << "the function's address is not read as bytes";
  EXPECT_FALSE(calls[4].Arg("value").hasData);
  EXPECT_EQ(calls[4].Arg("value").number, ValueOf(reinterpret_cast<const void*>(preFeedback)));

  EXPECT_EQ(calls[6].Arg("text").type, QOREL_ARG_TEXT);
  EXPECT_EQ(calls[6].Arg("text").data, Bytes(std::string("schema", 7)));
  EXPECT_EQ(calls[6].Arg("sizeWithNul").number, 7u);
  EXPECT_EQ(calls[7].Arg("kind").number, 1u);
  EXPECT_EQ(calls[7].Arg("buf").data, data);
  EXPECT_EQ(calls[8].Arg("*size").number, 32u) << "an in/out size is kept as it came in";
  EXPECT_EQ(calls[9].Arg("*handle").number, ValueOf(handleValue));
  EXPECT_EQ(calls[9].Arg("handle").number, ValueOf(&handle));
  EXPECT_EQ(calls[10].result, KV_FB_E_INVALID_CONTEXT) << "refused calls are recorded with their result";
  EXPECT_EQ(calls[11].Arg("*ctx").number, ValueOf(ctxValue));
}

TEST_F(EngineJournal, CopiesTheCallersBuffersAtTheCall) {
  StartEngine();
  void* handle = NewHandle(RunningContext());
  std::vector<uint8_t> buffer = Bytes("before");
  ASSERT_EQ(api.addFbData(handle, KV_FB_DATA_BUFFER, buffer.data(), 6), KV_FB_OK);
  buffer = Bytes("after!");
  const std::vector<RecordedCall> calls = ReadJournal(true);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().Arg("buf").data, Bytes("before"));
}

TEST_F(EngineJournal, NullPointersAreRecordedWithoutData) {
  StartEngine();
  void* handle = NewHandle(RunningContext());
  EXPECT_EQ(api.addFbData(handle, KV_FB_DATA_BUFFER, nullptr, 0), KV_FB_OK);
  EXPECT_EQ(api.getHandleProp(handle, 0, nullptr, nullptr), KV_FB_E_INVALID_PARAM);
  const std::vector<RecordedCall> calls = ReadJournal(true);
  ASSERT_GE(calls.size(), 2u);
  const RecordedCall& add = calls[calls.size() - 2];
  EXPECT_FALSE(add.Arg("buf").hasData);
  EXPECT_EQ(add.Arg("buf").number, 0u);
  EXPECT_FALSE(calls.back().HasArg("*size")) << "no in value for a null size pointer";
}

TEST_F(EngineJournal, ReadingWithClearTakesTheEntries) {
  uint32_t size = 0;
  ASSERT_EQ(api.genGuid(nullptr, &size), KV_FB_OK);
  EXPECT_EQ(ReadJournal(false).size(), 1u);
  EXPECT_EQ(ReadJournal(true).size(), 1u);
  EXPECT_TRUE(ReadJournal(false).empty());
  ASSERT_EQ(api.genGuid(nullptr, &size), KV_FB_OK);
  const std::vector<RecordedCall> calls = ReadJournal(false);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].sequence, 2u) << "sequence numbers go on until a reset";
  ASSERT_EQ(api.clearJournal(), KV_FB_OK);
  EXPECT_TRUE(ReadJournal(false).empty());
}

TEST_F(EngineJournal, SnapshotAccessRefusesBadArguments) {
  EXPECT_EQ(api.readJournal(0, nullptr), KV_FB_E_INVALID_PARAM);
  QOREL_JournalSnapshot* snapshot = nullptr;
  ASSERT_EQ(api.readJournal(0, &snapshot), KV_FB_OK);
  QOREL_JournalEntry entry{};
  EXPECT_EQ(api.journalEntryAt(snapshot, api.journalSize(snapshot), &entry), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.journalEntryAt(snapshot, 0, nullptr), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.journalSize(nullptr), 0u);
  api.freeJournal(snapshot);
}

// A set of fault rules on KV_FB_genGuid and the results of its first four calls.
struct FaultRule {
  bool fail;
  uint32_t k;
  int32_t repeat;
  int32_t resultOrMs;
};
struct FaultCase {
  const char* name;
  std::vector<FaultRule> rules;
  std::vector<int32_t> results;
};

constexpr int32_t kInjected = -777;

const FaultCase kFaultCases[] = {
    {"FirstCallOnce", {{true, 1, QOREL_FAULT_ONCE, kInjected}}, {kInjected, 0, 0, 0}},
    {"ThirdCallOnce", {{true, 3, QOREL_FAULT_ONCE, kInjected}}, {0, 0, kInjected, 0}},
    {"SecondCallOn", {{true, 2, QOREL_FAULT_FROM_ON, kInjected}}, {0, kInjected, kInjected, kInjected}},
    {"PositiveResult", {{true, 1, QOREL_FAULT_ONCE, 5}}, {5, 0, 0, 0}},
    {"FirstMatchingRuleDecides",
     {{true, 2, QOREL_FAULT_ONCE, -5}, {true, 2, QOREL_FAULT_FROM_ON, -6}},
     {0, -5, -6, -6}},
    {"FourthCallOnce", {{true, 4, QOREL_FAULT_ONCE, kInjected}}, {0, 0, 0, kInjected}},
};

class EngineFaults : public EngineTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EngineFaults, InjectedResultsReplaceTheCall) {
  for (const FaultRule& rule : GetParam().rules) {
    ASSERT_EQ(api.failCall("KV_FB_genGuid", rule.k, rule.repeat, rule.resultOrMs), KV_FB_OK);
  }
  std::vector<int32_t> results;
  for (int i = 0; i < 4; ++i) {
    uint32_t size = 1234;
    const int32_t result = api.genGuid(nullptr, &size);
    results.push_back(result);
    const bool injected = result != KV_FB_OK;
    EXPECT_EQ(size, injected ? 1234u : static_cast<uint32_t>(KV_FB_GUID_SIZE))
        << "an injected call does not run";
  }
  EXPECT_EQ(results, GetParam().results);
  const std::vector<RecordedCall> calls = ReadJournal(true);
  ASSERT_EQ(calls.size(), 4u);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].result, results[i]);
    EXPECT_EQ(calls[i].injected, results[i] != KV_FB_OK) << "call " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, EngineFaults, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineJournal, RulesCountCallsFromTheMomentTheyAreSet) {
  uint32_t size = 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(api.genGuid(nullptr, &size), KV_FB_OK);
  ASSERT_EQ(api.failCall("KV_FB_genGuid", 1, QOREL_FAULT_ONCE, kInjected), KV_FB_OK);
  EXPECT_EQ(api.genGuid(nullptr, &size), kInjected);
  EXPECT_EQ(api.genGuid(nullptr, &size), KV_FB_OK);
}

TEST_F(EngineJournal, RulesOnlyCountCallsOfTheirEntryPoint) {
  ASSERT_EQ(api.failCall("KV_FB_getEngineVersion", 2, QOREL_FAULT_ONCE, kInjected), KV_FB_OK);
  uint32_t size = 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(api.genGuid(nullptr, &size), KV_FB_OK);
  EXPECT_EQ(api.getEngineVersion(nullptr, &size), KV_FB_OK);
  EXPECT_EQ(api.getEngineVersion(nullptr, &size), kInjected);
}

TEST_F(EngineJournal, InjectedFailuresLeaveTheEngineAsItWas) {
  ASSERT_EQ(api.failCall("KV_FB_initEng", 1, QOREL_FAULT_ONCE, -1), KV_FB_OK);
  EXPECT_EQ(api.initEng(1, nullptr), -1);
  void* ctx = nullptr;
  EXPECT_EQ(api.allocCtx(WorkFolder().c_str(), &ctx), KV_FB_E_NOT_INITIALIZED) << "the engine did not start";
  StartEngine();

  void* handle = NewHandle(RunningContext());
  ASSERT_EQ(api.failCall("KV_FB_destroyHandle", 1, QOREL_FAULT_ONCE, -2), KV_FB_OK);
  void* copy = handle;
  EXPECT_EQ(api.destroyHandle(&copy), -2);
  EXPECT_EQ(copy, handle);
  EXPECT_EQ(api.addFbData(handle, KV_FB_DATA_BUFFER, "x", 1), KV_FB_OK) << "the handle was not destroyed";
}

TEST_F(EngineJournal, StallDelaysTheCallThenRunsIt) {
  StartEngine();
  void* ctx = NewContext();
  ASSERT_EQ(api.stallCall("KV_FB_startService", 1, QOREL_FAULT_ONCE, 150), KV_FB_OK);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(api.startService(ctx), KV_FB_OK);
  const auto stalled = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(stalled, std::chrono::milliseconds(140));
  EXPECT_EQ(api.startService(ctx), KV_FB_E_SERVICE_ALREADY_STARTED) << "the stalled call ran";
}

TEST_F(EngineJournal, StallComesBeforeAnInjectedFailure) {
  ASSERT_EQ(api.stallCall("KV_FB_genGuid", 1, QOREL_FAULT_FROM_ON, 100), KV_FB_OK);
  ASSERT_EQ(api.failCall("KV_FB_genGuid", 1, QOREL_FAULT_ONCE, kInjected), KV_FB_OK);
  uint32_t size = 0;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(api.genGuid(nullptr, &size), kInjected);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(90));
}

TEST_F(EngineJournal, RuleArgumentsAreChecked) {
  EXPECT_EQ(api.failCall(nullptr, 1, QOREL_FAULT_ONCE, -1), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.failCall("KV_FB_noSuchCall", 1, QOREL_FAULT_ONCE, -1), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.failCall("KV_FB_genGuid", 0, QOREL_FAULT_ONCE, -1), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.failCall("KV_FB_genGuid", 1, 7, -1), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.stallCall("kv_fb_genguid", 1, QOREL_FAULT_ONCE, 1), KV_FB_E_INVALID_PARAM)
      << "names are exact";
  uint32_t size = 0;
  EXPECT_EQ(api.genGuid(nullptr, &size), KV_FB_OK) << "refused rules do nothing";
}

TEST_F(EngineJournal, ClearedRulesNoLongerApply) {
  ASSERT_EQ(api.failCall("KV_FB_genGuid", 1, QOREL_FAULT_FROM_ON, kInjected), KV_FB_OK);
  uint32_t size = 0;
  EXPECT_EQ(api.genGuid(nullptr, &size), kInjected);
  ASSERT_EQ(api.clearFaults(), KV_FB_OK);
  EXPECT_EQ(api.genGuid(nullptr, &size), KV_FB_OK);
}

TEST_F(EngineJournal, NullSinkKeepsAndWritesNothing) {
  StartEngine();
  void* ctx = RunningContext();
  ASSERT_EQ(api.clearJournal(), KV_FB_OK);
  ASSERT_EQ(api.setNullSink(1), KV_FB_OK);
  void* handle = NewHandle(ctx);
  ASSERT_EQ(api.addFbData(handle, KV_FB_DATA_BUFFER, "dropped", 7), KV_FB_OK);
  ASSERT_EQ(api.sendFbData(handle, 0), KV_FB_OK);
  WaitForWorker();
  EXPECT_TRUE(ReadJournal(false).empty());
  EXPECT_TRUE(OutboxEntries(WorkPath()).empty());
  QOREL_Counters counters = Counters();
  EXPECT_EQ(counters.packagesQueued, 1u);
  EXPECT_EQ(counters.packagesDropped, 1u);
  EXPECT_EQ(counters.packagesWritten, 0u);

  ASSERT_EQ(api.setNullSink(0), KV_FB_OK);
  ASSERT_EQ(api.sendFbData(handle, 0), KV_FB_OK);
  WaitForWorker();
  EXPECT_EQ(EntryPoints(ReadJournal(false)), std::vector<std::string>{"KV_FB_sendFbData"});
  EXPECT_EQ(ReadOutbox(WorkPath()).size(), 1u);
  EXPECT_EQ(Counters().packagesWritten, 1u);
}

// A host that only uses the engine (no QORELKIT_JOURNAL) keeps no copy of what it hands over.
TEST_F(EngineJournal, IsKeptOnlyWhileTheVariableSaysSo) {
  ASSERT_TRUE(kJournalVariableSet);
  struct Restore {
    ~Restore() { EXPECT_TRUE(platform::SetEnvironmentVariableText(kJournalVariable, u"1")); }
  } restore;
  for (const char16_t* value : {static_cast<const char16_t*>(nullptr), u"0", u"", u"yes"}) {
    ASSERT_TRUE(platform::SetEnvironmentVariableText(kJournalVariable, value));
    ASSERT_EQ(api.reset(), KV_FB_OK) << "the variable is read at a reset, as at a load";
    StartEngine();
    ASSERT_EQ(api.addFbData(NewHandle(NewContext()), KV_FB_DATA_BUFFER, "bytes", 5), KV_FB_OK);
    EXPECT_TRUE(ReadJournal(false).empty());
  }
  ASSERT_TRUE(platform::SetEnvironmentVariableText(kJournalVariable, u"1"));
  ASSERT_EQ(api.reset(), KV_FB_OK);
  StartEngine();
  EXPECT_EQ(EntryPoints(ReadJournal(false)), std::vector<std::string>{"KV_FB_initEng"});
}

int g_sinkCallsAfterReset = 0;
int32_t CountingSink(int32_t, const char*, const char*, uint32_t, const char*, int32_t, const char*,
                     int32_t) {
  ++g_sinkCallsAfterReset;
  return 0;
}

TEST_F(EngineJournal, ResetBringsBackAFreshlyLoadedEngine) {
  ASSERT_EQ(api.initLog(1, &CountingSink, nullptr), KV_FB_OK);
  StartEngine();
  void* ctx = RunningContext();
  void* handle = NewHandle(ctx);
  ASSERT_EQ(api.failCall("KV_FB_initEng", 1, QOREL_FAULT_FROM_ON, kInjected), KV_FB_OK);
  ASSERT_EQ(api.setNullSink(1), KV_FB_OK);
  ASSERT_EQ(api.sendFbData(handle, 0), KV_FB_OK);

  ASSERT_EQ(api.reset(), KV_FB_OK);
  EXPECT_EQ(api.engineThreadCount(), 0u);
  EXPECT_EQ(ReadOutbox(WorkPath()).size(), 0u) << "the null sink was on when the package was sent";
  const QOREL_Counters counters = Counters();
  EXPECT_EQ(counters.packagesQueued, 0u);
  EXPECT_EQ(counters.packagesDropped, 0u);
  EXPECT_EQ(counters.logLines, 0u);
  EXPECT_TRUE(ReadJournal(false).empty());

  g_sinkCallsAfterReset = 0;
  EXPECT_EQ(api.initEng(1, nullptr), KV_FB_OK) << "rules are gone";
  EXPECT_EQ(api.startService(ctx), KV_FB_E_INVALID_CONTEXT) << "contexts are gone";
  EXPECT_EQ(EntryPoints(ReadJournal(false)),
            (std::vector<std::string>{"KV_FB_initEng", "KV_FB_startService"}))
      << "the null sink is off";
  ASSERT_EQ(api.uninitEng(), KV_FB_OK);
  EXPECT_EQ(g_sinkCallsAfterReset, 0) << "the log callbacks are forgotten";
}

}  // namespace
}  // namespace engine_test
