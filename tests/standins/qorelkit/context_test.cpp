// Engine start and stop, contexts with their working folders, and the service state.
#include "engine_support.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace engine_test {
namespace {

namespace fs = std::filesystem;

class EngineLifecycle : public EngineTest {};

TEST_F(EngineLifecycle, StartsOnceWithModeOne) {
  EXPECT_EQ(api.uninitEng(), KV_FB_E_NOT_INITIALIZED);
  EXPECT_EQ(api.initEng(0, nullptr), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.initEng(2, nullptr), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(api.initEng(1, nullptr), KV_FB_OK);
  EXPECT_EQ(api.initEng(1, nullptr), KV_FB_E_ALREADY_INITIALIZED);
  EXPECT_EQ(api.uninitEng(), KV_FB_OK);
  EXPECT_EQ(api.uninitEng(), KV_FB_E_NOT_INITIALIZED);
  EXPECT_EQ(api.initEng(1, nullptr), KV_FB_OK) << "the engine can start again";
}

// Calls that need a running engine, each made with otherwise valid arguments.
struct EngineCall {
  const char* name;
  std::function<int32_t(const EngineApi&, void* ctx, void* handle)> call;
};

const EngineCall kCallsNeedingTheEngine[] = {
    {"allocCtx",
     [](const EngineApi& a, void*, void*) {
       void* c = nullptr;
       return a.allocCtx(u"unused", &c);
     }},
    {"setCtxOpt",
     [](const EngineApi& a, void* c, void*) {
       uint32_t v = 1;
       return a.setCtxOpt(c, 4, &v, 4);
     }},
    {"getCtxOpt",
     [](const EngineApi& a, void* c, void*) {
       uint32_t v = 0, s = 4;
       return a.getCtxOpt(c, 4, &v, &s);
     }},
    {"freeCtx", [](const EngineApi& a, void* c, void*) { return a.freeCtx(&c); }},
    {"startService", [](const EngineApi& a, void* c, void*) { return a.startService(c); }},
    {"stopService", [](const EngineApi& a, void* c, void*) { return a.stopService(c); }},
    {"createHandle",
     [](const EngineApi& a, void* c, void*) {
       void* h = nullptr;
       return a.createHandle(c, &h);
     }},
    {"setHandleProp", [](const EngineApi& a, void*, void* h) { return a.setHandleProp(h, 0, "s", 2); }},
    {"getHandleProp",
     [](const EngineApi& a, void*, void* h) {
       char b[8];
       uint32_t s = 8;
       return a.getHandleProp(h, 0, b, &s);
     }},
    {"destroyHandle", [](const EngineApi& a, void*, void* h) { return a.destroyHandle(&h); }},
    {"addFbData", [](const EngineApi& a, void*, void* h) { return a.addFbData(h, 1, "x", 1); }},
    {"addFbMemoryDump",
     [](const EngineApi& a, void*, void* h) { return a.addFbMemoryDump(h, 0, "x", 1, 0, "y", 1); }},
    {"sendFbData", [](const EngineApi& a, void*, void* h) { return a.sendFbData(h, 0); }},
    {"getFbSizeLimit",
     [](const EngineApi& a, void* c, void*) {
       KV_FB_SIZE_LIMIT l{sizeof l, 0, 0, 0};
       return a.getFbSizeLimit(c, &l);
     }},
    {"setHandleFileProp",
     [](const EngineApi& a, void*, void* h) { return a.setHandleFileProp(h, 0, "1", 2); }},
    {"getHandleFileProp",
     [](const EngineApi& a, void*, void* h) {
       char b[8];
       uint32_t s = 8;
       return a.getHandleFileProp(h, 0, b, &s);
     }},
    {"addFileWithProp", [](const EngineApi& a, void*, void* h) { return a.addFileWithProp(h, 0, "x", 1); }},
};

class EngineNotRunning : public EngineTest, public ::testing::WithParamInterface<EngineCall> {};

TEST_P(EngineNotRunning, CallIsRefusedBeforeStartAndAfterStop) {
  EXPECT_EQ(GetParam().call(api, nullptr, nullptr), KV_FB_E_NOT_INITIALIZED) << "before the first start";

  // Handles issued by a run of the engine are not honoured after it stopped.
  StartEngine();
  void* ctx = RunningContext();
  void* handle = NewHandle(ctx);
  ASSERT_EQ(api.uninitEng(), KV_FB_OK);
  EXPECT_EQ(GetParam().call(api, ctx, handle), KV_FB_E_NOT_INITIALIZED) << "after the stop";
}

INSTANTIATE_TEST_SUITE_P(Calls, EngineNotRunning, ::testing::ValuesIn(kCallsNeedingTheEngine),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineLifecycle, HandlesOfAnEarlierRunAreUnknownAfterARestart) {
  StartEngine();
  void* ctx = RunningContext();
  void* handle = NewHandle(ctx);
  ASSERT_EQ(api.uninitEng(), KV_FB_OK);
  StartEngine();
  EXPECT_EQ(api.startService(ctx), KV_FB_E_INVALID_CONTEXT);
  EXPECT_EQ(api.addFbData(handle, KV_FB_DATA_BUFFER, "x", 1), KV_FB_E_INVALID_HANDLE);
}

TEST_F(EngineLifecycle, LogAndGuidFunctionsWorkWithoutTheEngine) {
  EXPECT_EQ(api.initLog(0, nullptr, nullptr), KV_FB_OK);
  EXPECT_EQ(api.enableLog(1), KV_FB_OK);
  uint32_t size = 0;
  EXPECT_EQ(api.genGuid(nullptr, &size), KV_FB_OK);
  EXPECT_EQ(api.getEngineVersion(nullptr, &size), KV_FB_OK);
}

class EngineContexts : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine();
  }
};

TEST_F(EngineContexts, AllocationCreatesTheMissingWorkingFolderTree) {
  const std::u16string folder = WorkFolder("a") + u"\\b\\c";
  void* ctx = nullptr;
  ASSERT_EQ(api.allocCtx(folder.c_str(), &ctx), KV_FB_OK);
  EXPECT_NE(ctx, nullptr);
  EXPECT_TRUE(fs::is_directory(WorkPath("a") / "b" / "c"));
}

TEST_F(EngineContexts, AllocationAcceptsAnExistingFolder) {
  fs::create_directories(WorkPath());
  void* ctx = nullptr;
  EXPECT_EQ(api.allocCtx(WorkFolder().c_str(), &ctx), KV_FB_OK);
  EXPECT_NE(ctx, nullptr);
}

TEST_F(EngineContexts, EveryAllocationGivesANewContext) {
  void* first = NewContext("one");
  void* second = NewContext("one");
  EXPECT_NE(first, second);
  EXPECT_EQ(api.startService(first), KV_FB_OK);
  EXPECT_EQ(api.startService(second), KV_FB_OK) << "the second context has a service of its own";
}

TEST_F(EngineContexts, AllocationRefusesBadArguments) {
  void* ctx = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(api.allocCtx(nullptr, &ctx), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(ctx, nullptr) << "the out handle is cleared first";
  ctx = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(api.allocCtx(u"", &ctx), KV_FB_E_INVALID_PARAM);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(api.allocCtx(WorkFolder().c_str(), nullptr), KV_FB_E_INVALID_PARAM);
}

TEST_F(EngineContexts, AllocationFailsWhenTheFolderCannotBeMade) {
  std::ofstream(WorkPath("occupied")) << "a file, not a folder";
  const std::u16string folder = WorkFolder("occupied") + u"\\below";
  void* ctx = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(api.allocCtx(folder.c_str(), &ctx), KV_FB_E_IO);
  EXPECT_EQ(ctx, nullptr);
}

TEST_F(EngineContexts, KeepsItsOwnCopyOfTheFolderPath) {
  std::u16string folder = WorkFolder("original");
  void* ctx = nullptr;
  ASSERT_EQ(api.allocCtx(folder.c_str(), &ctx), KV_FB_OK);
  folder.replace(folder.size() - 8, 8, u"replaced");  // the caller reuses its buffer
  ASSERT_EQ(api.startService(ctx), KV_FB_OK);
  void* handle = NewHandle(ctx);
  ASSERT_EQ(api.sendFbData(handle, 0), KV_FB_OK);
  WaitForWorker();
  EXPECT_EQ(ReadOutbox(WorkPath("original")).size(), 1u);
  EXPECT_FALSE(fs::exists(WorkPath("replaced")));
}

TEST_F(EngineContexts, FreeClearsTheHandleAndForgetsTheContext) {
  void* ctx = NewContext();
  void* const stale = ctx;
  ASSERT_EQ(api.freeCtx(&ctx), KV_FB_OK);
  EXPECT_EQ(ctx, nullptr);
  void* copy = stale;
  EXPECT_EQ(api.freeCtx(&copy), KV_FB_E_INVALID_CONTEXT);
  EXPECT_EQ(copy, stale) << "a refused free leaves the handle";
  EXPECT_EQ(api.startService(stale), KV_FB_E_INVALID_CONTEXT);
  EXPECT_EQ(api.freeCtx(nullptr), KV_FB_E_INVALID_PARAM);
}

TEST_F(EngineContexts, FreeDestroysTheContextsOpenHandles) {
  void* ctx = RunningContext();
  void* other = RunningContext("other");
  void* handle = NewHandle(ctx);
  void* otherHandle = NewHandle(other);
  ASSERT_EQ(api.freeCtx(&ctx), KV_FB_OK);
  EXPECT_EQ(api.addFbData(handle, KV_FB_DATA_BUFFER, "x", 1), KV_FB_E_INVALID_HANDLE);
  EXPECT_EQ(api.addFbData(otherHandle, KV_FB_DATA_BUFFER, "x", 1), KV_FB_OK) << "other contexts keep theirs";
}

// A step of the service state machine and its expected engine result.
struct ServiceStep {
  const char* name;
  bool start;
  int32_t expected;
};

struct ServiceScenario {
  const char* name;
  std::vector<ServiceStep> steps;
};

class EngineService : public EngineContexts, public ::testing::WithParamInterface<ServiceScenario> {};

TEST_P(EngineService, AnswersEachStep) {
  void* ctx = NewContext();
  for (const ServiceStep& step : GetParam().steps) {
    const int32_t result = step.start ? api.startService(ctx) : api.stopService(ctx);
    EXPECT_EQ(result, step.expected) << step.name;
  }
}

const ServiceScenario kServiceScenarios[] = {
    {"StartThenStop", {{"start", true, KV_FB_OK}, {"stop", false, KV_FB_OK}}},
    {"StartTwice", {{"start", true, KV_FB_OK}, {"second start", true, KV_FB_E_SERVICE_ALREADY_STARTED}}},
    {"StopNeverStarted", {{"stop", false, KV_FB_E_SERVICE_NOT_STARTED}}},
    {"StopTwice",
     {{"start", true, KV_FB_OK},
      {"stop", false, KV_FB_OK},
      {"second stop", false, KV_FB_E_SERVICE_NOT_STARTED}}},
    {"RestartAfterStop",
     {{"start", true, KV_FB_OK},
      {"stop", false, KV_FB_OK},
      {"start again", true, KV_FB_OK},
      {"start while running", true, KV_FB_E_SERVICE_ALREADY_STARTED}}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, EngineService, ::testing::ValuesIn(kServiceScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// Context arguments that are not a live context; made with a scratch working folder.
struct BadContext {
  const char* name;
  std::function<void*(const EngineApi&, const std::u16string& folder)> make;
};

class EngineBadContext : public EngineContexts, public ::testing::WithParamInterface<BadContext> {
 protected:
  void* Make() { return GetParam().make(api, WorkFolder("scratch")); }
};

const BadContext kBadContexts[] = {
    {"Null", [](const EngineApi&, const std::u16string&) -> void* { return nullptr; }},
    {"NeverIssued",
     [](const EngineApi&, const std::u16string&) -> void* { return reinterpret_cast<void*>(0x51ED0F08); }},
    {"Freed",
     [](const EngineApi& a, const std::u16string& folder) -> void* {
       void* ctx = nullptr;
       EXPECT_EQ(a.allocCtx(folder.c_str(), &ctx), KV_FB_OK);
       void* const freed = ctx;
       EXPECT_EQ(a.freeCtx(&ctx), KV_FB_OK);
       return freed;
     }},
    {"FeedbackHandle",
     [](const EngineApi& a, const std::u16string& folder) -> void* {
       void* ctx = nullptr;
       EXPECT_EQ(a.allocCtx(folder.c_str(), &ctx), KV_FB_OK);
       void* handle = nullptr;
       EXPECT_EQ(a.createHandle(ctx, &handle), KV_FB_OK);
       return handle;
     }},
};

TEST_P(EngineBadContext, EveryContextCallRefusesIt) {
  void* bad = Make();
  uint32_t number = 7;
  uint32_t size = sizeof number;
  void* handle = reinterpret_cast<void*>(0x99);
  KV_FB_SIZE_LIMIT limit{sizeof limit, 0, 0, 0};
  EXPECT_EQ(api.setCtxOpt(bad, 4, &number, 4), KV_FB_E_INVALID_CONTEXT);
  EXPECT_EQ(api.getCtxOpt(bad, 4, &number, &size), KV_FB_E_INVALID_CONTEXT);
  EXPECT_EQ(api.startService(bad), KV_FB_E_INVALID_CONTEXT);
  EXPECT_EQ(api.stopService(bad), KV_FB_E_INVALID_CONTEXT);
  EXPECT_EQ(api.createHandle(bad, &handle), KV_FB_E_INVALID_CONTEXT);
  EXPECT_EQ(handle, nullptr) << "the out handle is cleared first";
  EXPECT_EQ(api.getFbSizeLimit(bad, &limit), KV_FB_E_INVALID_CONTEXT);
  void* toFree = bad;
  EXPECT_EQ(api.freeCtx(&toFree), KV_FB_E_INVALID_CONTEXT);
  EXPECT_EQ(toFree, bad);
}

INSTANTIATE_TEST_SUITE_P(Contexts, EngineBadContext, ::testing::ValuesIn(kBadContexts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_test
