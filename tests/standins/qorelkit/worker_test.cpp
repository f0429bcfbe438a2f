// labels: concurrency
// The engine's worker thread: the pre-feedback call before each package is written, the log
// callbacks, the drain and join at KV_FB_uninitEng, and calls from many threads at once.
#include "engine_support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace engine_test {
namespace {

namespace fs = std::filesystem;

// What the callbacks of a test saw. The callbacks are plain functions, so their state is global;
// each test starts it afresh.
struct Observed {
  std::mutex mutex;
  std::vector<std::string> events;  // "filter:<level>", "sink:<level>", "pre-feedback"
  std::set<std::thread::id> callbackThreads;
  struct Line {
    int32_t level;
    std::string sourceFile, function, tag, message;
    uint32_t line;
    int32_t number;
  };
  std::vector<Line> lines;
  fs::path watchedOutbox;  // the pre-feedback call looks here
  std::vector<size_t> packagesSeenAtPreFeedback;
  int preFeedbackDelayMs = 0;
  std::atomic<int> preFeedbackCalls{0};
  std::atomic<bool> preFeedbackFinished{false};
  std::atomic<int32_t> filterAnswer{1};
  std::atomic<bool> sinkThrows{false};

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    events.clear();
    callbackThreads.clear();
    lines.clear();
    packagesSeenAtPreFeedback.clear();
    watchedOutbox.clear();
    preFeedbackDelayMs = 0;
    preFeedbackCalls = 0;
    preFeedbackFinished = false;
    filterAnswer = 1;
    sinkThrows = false;
  }
};
Observed g_observed;

int32_t Filter(int32_t level) {
  std::lock_guard<std::mutex> lock(g_observed.mutex);
  g_observed.events.push_back("filter:" + std::to_string(level));
  g_observed.callbackThreads.insert(std::this_thread::get_id());
  return g_observed.filterAnswer.load();
}

int32_t Sink(int32_t level, const char* sourceFile, const char* function, uint32_t line, const char* tag,
             int32_t number, const char* message, int32_t messageLen) {
  {
    std::lock_guard<std::mutex> lock(g_observed.mutex);
    g_observed.events.push_back("sink:" + std::to_string(level));
    g_observed.callbackThreads.insert(std::this_thread::get_id());
    g_observed.lines.push_back(
        {level, sourceFile, function, tag, std::string(message, messageLen), line, number});
  }
  if (g_observed.sinkThrows.load()) throw std::runtime_error("sink failure");
  return 0;
}

int32_t PreFeedback(void* unused) {
  int delay;
  {
    std::lock_guard<std::mutex> lock(g_observed.mutex);
    g_observed.events.push_back(unused == nullptr ? "pre-feedback" : "pre-feedback with an argument");
    g_observed.callbackThreads.insert(std::this_thread::get_id());
    g_observed.packagesSeenAtPreFeedback.push_back(ReadOutbox(g_observed.watchedOutbox.parent_path()).size());
    delay = g_observed.preFeedbackDelayMs;
  }
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  g_observed.preFeedbackCalls.fetch_add(1);
  g_observed.preFeedbackFinished = true;
  return 0;
}

class EngineWorker : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_observed.Clear();
    g_observed.watchedOutbox = WorkPath() / "outbox";
  }
  void TearDown() override {
    EngineTest::TearDown();  // joins the worker before the observations are cleared
    g_observed.Clear();
  }
  void InstallPreFeedback(void* ctx) {
    ASSERT_EQ(
        api.setCtxOpt(ctx, KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC, reinterpret_cast<const void*>(&PreFeedback), 8),
        KV_FB_OK);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(g_observed.mutex);
    return g_observed.events;
  }
};

TEST_F(EngineWorker, PreFeedbackRunsOnTheEngineThreadBeforeEachPackageIsWritten) {
  StartEngine();
  void* ctx = RunningContext();
  InstallPreFeedback(ctx);
  void* handle = NewHandle(ctx);
  ASSERT_EQ(api.sendFbData(handle, 0), KV_FB_OK);
  ASSERT_EQ(api.sendFbData(handle, 0), KV_FB_OK);
  WaitForWorker();

  EXPECT_EQ(g_observed.preFeedbackCalls.load(), 2);
  EXPECT_EQ(Events(), (std::vector<std::string>{"pre-feedback", "pre-feedback"})) << "called with NULL";
  EXPECT_EQ(g_observed.packagesSeenAtPreFeedback, (std::vector<size_t>{0, 1}))
      << "each call comes before its package";
  EXPECT_EQ(ReadOutbox(WorkPath()).size(), 2u);
  ASSERT_EQ(g_observed.callbackThreads.size(), 1u);
  EXPECT_NE(*g_observed.callbackThreads.begin(), std::this_thread::get_id());
}

TEST_F(EngineWorker, ContextsWithoutAPreFeedbackFunctionAreNotAffected) {
  StartEngine();
  void* withFunction = RunningContext();
  InstallPreFeedback(withFunction);
  void* without = RunningContext("plain");
  ASSERT_EQ(api.sendFbData(NewHandle(without), 0), KV_FB_OK);
  WaitForWorker();
  EXPECT_EQ(g_observed.preFeedbackCalls.load(), 0);
  EXPECT_EQ(ReadOutbox(WorkPath("plain")).size(), 1u);
}

TEST_F(EngineWorker, UninitWritesWhatWasSentAndJoinsTheThread) {
  EXPECT_EQ(api.engineThreadCount(), 0u);
  StartEngine();
  EXPECT_EQ(api.engineThreadCount(), 1u);
  void* ctx = RunningContext();
  InstallPreFeedback(ctx);
  g_observed.preFeedbackDelayMs = 300;  // the worker is still busy when the engine is stopped
  void* handle = NewHandle(ctx);
  ASSERT_EQ(api.addFbData(handle, KV_FB_DATA_BUFFER, "last words", 10), KV_FB_OK);
  ASSERT_EQ(api.sendFbData(handle, 0), KV_FB_OK);
  ASSERT_EQ(api.sendFbData(handle, 0), KV_FB_OK);

  ASSERT_EQ(api.uninitEng(), KV_FB_OK);
  EXPECT_EQ(api.engineThreadCount(), 0u);
  EXPECT_TRUE(g_observed.preFeedbackFinished.load());
  EXPECT_EQ(g_observed.preFeedbackCalls.load(), 2);
  const std::vector<Package> packages = ReadOutbox(WorkPath());
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[1].Payload("item-0000.bin"), Bytes("last words"));
}

TEST_F(EngineWorker, TheNullSinkAtTheSendDecidesWhetherAPackageIsWritten) {
  StartEngine();
  void* ctx = RunningContext();
  InstallPreFeedback(ctx);
  g_observed.preFeedbackDelayMs = 200;  // the worker is still at the first package while the sink changes
  void* handle = NewHandle(ctx);
  ASSERT_EQ(api.addFbData(handle, KV_FB_DATA_BUFFER, "kept", 4), KV_FB_OK);
  ASSERT_EQ(api.sendFbData(handle, 0), KV_FB_OK);
  ASSERT_EQ(api.setNullSink(1), KV_FB_OK);
  ASSERT_EQ(api.sendFbData(handle, 0), KV_FB_OK);
  ASSERT_EQ(api.setNullSink(0), KV_FB_OK);
  ASSERT_EQ(api.sendFbData(handle, 0), KV_FB_OK);
  WaitForWorker();

  EXPECT_EQ(g_observed.preFeedbackCalls.load(), 3) << "a dropped package has its pre-feedback call too";
  std::vector<int> sequences;
  for (const Package& package : ReadOutbox(WorkPath())) {
    sequences.push_back(package.manifest.get<int>("sequence"));
    EXPECT_EQ(package.Payload("item-0000.bin"), Bytes("kept"));
  }
  EXPECT_EQ(sequences, (std::vector<int>{1, 3}));
  const QOREL_Counters counters = Counters();
  EXPECT_EQ(counters.packagesWritten, 2u);
  EXPECT_EQ(counters.packagesDropped, 1u);
}

TEST_F(EngineWorker, LogLinesGoThroughFilterThenSinkOnTheEngineThread) {
  ASSERT_EQ(api.initLog(1, &Sink, &Filter), KV_FB_OK);
  StartEngine();
  void* ctx = RunningContext();
  ASSERT_EQ(api.sendFbData(NewHandle(ctx), 0), KV_FB_OK);
  WaitForWorker();

  const std::vector<std::string> events = Events();
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.size() % 2, 0u);
  for (size_t i = 0; i < events.size(); i += 2) {
    ASSERT_EQ(events[i].rfind("filter:", 0), 0u) << "the filter is asked first: " << events[i];
    EXPECT_EQ(events[i + 1], "sink:" + events[i].substr(7)) << "then the sink gets the same level";
  }
  std::lock_guard<std::mutex> lock(g_observed.mutex);
  ASSERT_EQ(g_observed.callbackThreads.size(), 1u) << "every callback on the one engine thread";
  EXPECT_NE(*g_observed.callbackThreads.begin(), std::this_thread::get_id());

  bool sawWrittenPackage = false;
  for (const auto& line : g_observed.lines) {
    EXPECT_GE(line.level, KV_FB_LOG_FATAL);
    EXPECT_LE(line.level, KV_FB_LOG_DEBUG);
    EXPECT_EQ(line.sourceFile.find_first_of("/\\"), std::string::npos) << "no folder in " << line.sourceFile;
    EXPECT_FALSE(line.sourceFile.empty());
    EXPECT_FALSE(line.function.empty());
    EXPECT_GT(line.line, 0u);
    EXPECT_FALSE(line.tag.empty());
    if (line.tag == "outbox" && line.message.rfind("package written: pkg-", 0) == 0) {
      sawWrittenPackage = true;
      EXPECT_EQ(line.level, KV_FB_LOG_INFO);
      EXPECT_EQ(line.number, 0) << "the number of items";
    }
  }
  EXPECT_TRUE(sawWrittenPackage);
  EXPECT_EQ(Counters().logLines, g_observed.lines.size());
}

TEST_F(EngineWorker, FilterDecidesWhichLinesTheSinkGets) {
  g_observed.filterAnswer = 0;
  ASSERT_EQ(api.initLog(1, &Sink, &Filter), KV_FB_OK);
  StartEngine();
  WaitForWorker();
  const std::vector<std::string> events = Events();
  EXPECT_FALSE(events.empty()) << "the filter was asked";
  for (const auto& event : events) EXPECT_EQ(event.rfind("filter:", 0), 0u) << event;
}

TEST_F(EngineWorker, WithoutAFilterEveryLineIsWanted) {
  ASSERT_EQ(api.initLog(1, &Sink, nullptr), KV_FB_OK);
  StartEngine();
  WaitForWorker();
  EXPECT_FALSE(Events().empty());
}

TEST_F(EngineWorker, SwitchedOffLogCallsNeitherCallback) {
  ASSERT_EQ(api.initLog(0, &Sink, &Filter), KV_FB_OK);
  StartEngine();
  void* ctx = RunningContext();
  ASSERT_EQ(api.sendFbData(NewHandle(ctx), 0), KV_FB_OK);
  WaitForWorker();
  EXPECT_TRUE(Events().empty());

  ASSERT_EQ(api.enableLog(1), KV_FB_OK);
  ASSERT_EQ(api.sendFbData(NewHandle(ctx), 0), KV_FB_OK);
  WaitForWorker();
  EXPECT_FALSE(Events().empty()) << "switched on later";

  ASSERT_EQ(api.enableLog(0), KV_FB_OK);
  WaitForWorker();
  g_observed.Clear();
  g_observed.watchedOutbox = WorkPath() / "outbox";
  ASSERT_EQ(api.sendFbData(NewHandle(ctx), 0), KV_FB_OK);
  WaitForWorker();
  EXPECT_TRUE(Events().empty()) << "and off again";
}

TEST_F(EngineWorker, ASinkThatThrowsDoesNotStopTheEngine) {
  g_observed.sinkThrows = true;
  ASSERT_EQ(api.initLog(1, &Sink, nullptr), KV_FB_OK);
  StartEngine();
  void* ctx = RunningContext();
  ASSERT_EQ(api.sendFbData(NewHandle(ctx), 0), KV_FB_OK);
  WaitForWorker();
  EXPECT_EQ(ReadOutbox(WorkPath()).size(), 1u);
  EXPECT_EQ(api.engineThreadCount(), 1u);
}

TEST_F(EngineWorker, AWriteFailureIsLoggedAndCounted) {
  ASSERT_EQ(api.initLog(1, &Sink, nullptr), KV_FB_OK);
  StartEngine();
  void* ctx = RunningContext();
  void* handle = NewHandle(ctx);
  // The working folder is replaced by a file: the outbox cannot be made.
  fs::remove_all(WorkPath());
  std::ofstream(WorkPath()) << "not a folder";
  ASSERT_EQ(api.sendFbData(handle, 0), KV_FB_OK) << "the send itself is only queued";
  WaitForWorker();
  EXPECT_EQ(Counters().packagesFailed, 1u);
  EXPECT_EQ(Counters().packagesWritten, 0u);
  std::lock_guard<std::mutex> lock(g_observed.mutex);
  bool logged = false;
  for (const auto& line : g_observed.lines) {
    if (line.level == KV_FB_LOG_ERROR && line.tag == "outbox") logged = true;
  }
  EXPECT_TRUE(logged);
}

TEST_F(EngineWorker, SendsFromManyThreadsAreAllWritten) {
  StartEngine();
  constexpr int kThreads = 8;
  constexpr int kPackagesEach = 25;
  void* shared = RunningContext("shared");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPackagesEach; ++i) {
        void* handle = nullptr;
        if (api.createHandle(shared, &handle) != KV_FB_OK) ++failures;
        const std::string text = std::to_string(t) + ":" + std::to_string(i);
        if (api.setHandleProp(handle, KV_FB_HANDLE_PROP_SCHEMA_ID, text.c_str(),
                              static_cast<uint32_t>(text.size() + 1)) != KV_FB_OK ||
            api.addFbData(handle, KV_FB_DATA_BUFFER, text.data(), static_cast<uint32_t>(text.size())) !=
                KV_FB_OK ||
            api.sendFbData(handle, 0) != KV_FB_OK || api.destroyHandle(&handle) != KV_FB_OK) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  WaitForWorker();
  EXPECT_EQ(failures.load(), 0);

  const std::vector<Package> packages = ReadOutbox(WorkPath("shared"));
  ASSERT_EQ(packages.size(), static_cast<size_t>(kThreads * kPackagesEach));
  std::set<std::string> labels;
  std::set<int> sequences;
  std::set<std::string> guids;  // each thread draws its names' GUIDs from a generator of its own
  const std::regex name(
      "pkg-[0-9]{16}-([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})");
  for (const Package& package : packages) {
    const std::string label = package.Property(KV_FB_HANDLE_PROP_SCHEMA_ID);
    EXPECT_EQ(package.Payload("item-0000.bin"), Bytes(label)) << "each package holds its own handle's data";
    labels.insert(label);
    sequences.insert(package.manifest.get<int>("sequence"));
    const std::string packageName = package.manifest.get<std::string>("package");
    std::smatch match;
    if (std::regex_match(packageName, match, name)) {
      guids.insert(match[1]);
    } else {
      ADD_FAILURE() << "package name " << packageName;
    }
  }
  EXPECT_EQ(labels.size(), packages.size());
  EXPECT_EQ(sequences.size(), packages.size());
  EXPECT_EQ(guids.size(), packages.size()) << "no GUID repeats across threads";
  EXPECT_EQ(Counters().packagesWritten, packages.size());
}

TEST_F(EngineWorker, HandlesDestroyedWhileOthersUseThemAnswerCleanly) {
  StartEngine();
  void* ctx = RunningContext();
  constexpr int kRounds = 200;
  std::vector<void*> handles(kRounds, nullptr);
  for (auto& handle : handles) handle = NewHandle(ctx);
  std::atomic<int> unexpected{0};
  std::thread adder([&] {
    for (void* handle : handles) {
      for (int k = 0; k < 5; ++k) {
        const int32_t result = api.addFbData(handle, KV_FB_DATA_BUFFER, "abc", 3);
        const int32_t sent = api.sendFbData(handle, 0);
        if ((result != KV_FB_OK && result != KV_FB_E_INVALID_HANDLE) ||
            (sent != KV_FB_OK && sent != KV_FB_E_INVALID_HANDLE)) {
          ++unexpected;
        }
      }
    }
  });
  std::thread destroyer([&] {
    for (void* handle : handles) {
      if (api.destroyHandle(&handle) != KV_FB_OK) ++unexpected;
    }
  });
  adder.join();
  destroyer.join();
  void* other = RunningContext("other");
  void* const otherValue = other;
  std::thread freer([&] { EXPECT_EQ(api.freeCtx(&other), KV_FB_OK); });
  std::thread user([&] {
    for (int k = 0; k < 100; ++k) {
      void* handle = nullptr;
      const int32_t result = api.createHandle(otherValue, &handle);
      if (result != KV_FB_OK && result != KV_FB_E_INVALID_CONTEXT) ++unexpected;
    }
  });
  freer.join();
  user.join();
  WaitForWorker();
  EXPECT_EQ(unexpected.load(), 0);
  const QOREL_Counters counters = Counters();
  EXPECT_EQ(counters.packagesWritten, counters.packagesQueued);
}

TEST_F(EngineWorker, UninitWhileOtherThreadsCallAnswersCleanly) {
  StartEngine();
  void* ctx = RunningContext();
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int round = 0; !stop.load(); ++round) {
        void* handle = nullptr;
        const int32_t created = api.createHandle(ctx, &handle);
        if (created == KV_FB_OK) {
          // A few packages, then handles only: the drain at the stop stays short.
          const int32_t done = round < 20 ? api.sendFbData(handle, 0) : api.destroyHandle(&handle);
          if (done != KV_FB_OK && done != KV_FB_E_NOT_INITIALIZED) ++unexpected;
        } else if (created != KV_FB_E_NOT_INITIALIZED) {
          ++unexpected;
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(api.uninitEng(), KV_FB_OK);
  EXPECT_EQ(api.engineThreadCount(), 0u);
  stop = true;
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(unexpected.load(), 0);
  const QOREL_Counters counters = Counters();
  EXPECT_EQ(counters.packagesWritten, counters.packagesQueued) << "every accepted send was written";
}

}  // namespace
}  // namespace engine_test
