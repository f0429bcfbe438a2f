// labels: concurrency
// Host threads that look for the instance and run commands while the lifecycle creates it and a
// notification sets the shutdown flag: every thread sees a whole instance, every command is
// either served or refused, and after the flag no command is served. And host threads inside
// CallFunc while Plugin_Interface_Uninitialize runs: the engine is stopped and the instance
// destroyed only once they have left, new commands are refused meanwhile, and a wait that runs out
// stops nothing. Runs under ThreadSanitizer.
#include "QOREL_HostCalls.h"
#include "QOREL_Interface.h"
#include "hostkit/VEXA_LogTest.h"
#include "plugin_fixture.h"
#include "scripted_engine.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kHostThreads = 4;
// A bound for the waits below, far above what they take: a thread that waits longer has hung.
constexpr auto kHangBound = 30s;

class InterfaceConcurrencyTest : public plugin_test::PluginHostTest,
                                 public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    scripted_engine::Set(scripted_engine::Script{});
    // The waiting threads would fill the log with "Get interface error".
    VEXA_LogTest_SetModuleLevel(u"Plugin QOREL", 0);
  }
  void TearDown() override {
    Plugin_Interface_Uninitialize();
    PluginHostTest::TearDown();
  }
};

TEST_P(InterfaceConcurrencyTest, CommandsSeeTheInstanceAndTheShutdownFlagWhole) {
  std::atomic<int> found{0};
  std::atomic<int> refused{0};
  std::atomic<int> unexpected{0};
  std::atomic<int> hung{0};
  const auto deadline = std::chrono::steady_clock::now() + kHangBound;

  std::vector<std::thread> hostThreads;
  for (int t = 0; t < kHostThreads; ++t) {
    hostThreads.emplace_back([&] {
      ICommonPluginInterface* instance = nullptr;
      while ((instance = Plugin_Interface_QueryInterface(100071)) == nullptr) {
        if (std::chrono::steady_clock::now() > deadline) {
          ++hung;
          return;
        }
        std::this_thread::yield();
      }
      ++found;
      if (instance->GetModuleID() != 10007u || instance->GetInterfaceID() != 100071u) ++unexpected;
      for (;;) {
        const int32_t result = Plugin_Interface_CallFunc(instance, 39107, nullptr, nullptr);
        if (result == vexa::kResultNotReady) break;
        if (result != vexa::kResultUnknownFunction) ++unexpected;
        if (std::chrono::steady_clock::now() > deadline) {
          ++hung;
          return;
        }
      }
      ++refused;
      // Once refused, always refused.
      if (Plugin_Interface_CallFunc(instance, 0x22500001, nullptr, nullptr) != vexa::kResultNotReady)
        ++unexpected;
    });
  }

  ASSERT_EQ(Plugin_Interface_Initialize(organizer()), vexa::kResultDone);
  std::thread notifier([&] {
    while (found.load() < kHostThreads && hung.load() == 0) std::this_thread::yield();
    EXPECT_EQ(Plugin_Interface_OnNotify(GetParam(), nullptr, nullptr), vexa::kResultDone);
  });
  for (auto& thread : hostThreads) thread.join();
  notifier.join();

  EXPECT_EQ(hung.load(), 0);
  EXPECT_EQ(found.load(), kHostThreads);
  EXPECT_EQ(refused.load(), kHostThreads);
  EXPECT_EQ(unexpected.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(ShutdownNotifications, InterfaceConcurrencyTest, ::testing::Values(4105u, 4117u));

// ---- Plugin_Interface_Uninitialize while host threads are inside CallFunc ----------------------

// The rounds of Uninitialize's wait, run by the test through the sleep seam on the thread that
// called Uninitialize.
std::function<void()> g_waitRound;
int g_waitRounds = 0;

void TestWaitRound(uint32_t /*milliseconds*/) {
  ++g_waitRounds;
  if (g_waitRound) g_waitRound();
}

// Host threads held inside the engine object's handling of a configuration change, each with an
// event of its own; released by the test.
class CallsInFlightTest : public plugin_test::PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    VEXA_LogTest_SetModuleLevel(u"Plugin QOREL", 0);
    g_waitRound = nullptr;
    g_waitRounds = 0;
    qorel::testing::ReplaceHostCallSleep(TestWaitRound);
    scripted_engine::Script script;
    script.action = [this](std::string_view call) {
      if (call.starts_with("OnSystemConfigChange")) {
        ++inside_;
        ++entered_;
        const auto deadline = std::chrono::steady_clock::now() + kHangBound;
        while (!release_.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        --inside_;
      } else if (call == "Uninitialize") {
        insideWhenStopped_ = inside_.load();
      }
    };
    scripted_engine::Set(script);
    ASSERT_EQ(Plugin_Interface_Initialize(organizer()), vexa::kResultDone);
    instance_ = Plugin_Interface_QueryInterface(100071);
    ASSERT_NE(instance_, nullptr);
  }
  void TearDown() override {
    release_ = true;
    for (auto& thread : hostThreads_) thread.join();
    for (auto& event : events_) VEXA_Msg_DestroyDataHandle(&event.hEventData);
    Plugin_Interface_Uninitialize();
    qorel::testing::ReplaceHostCallSleep(nullptr);
    g_waitRound = nullptr;
    scripted_engine::Set(scripted_engine::Script{});
    PluginHostTest::TearDown();
  }

  // Starts the held host threads and returns once every one is inside the engine object.
  void HoldThreadsInsideCallFunc() {
    events_.resize(kHostThreads + 1);
    for (auto& event : events_) {
      event.nEventId = VEXA_EVENT_SYSTEM_CONFIG_CHANGE;
      ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &event.hEventData), VEXA_MSG_OK);
    }
    answers_ = std::vector<std::atomic<int32_t>>(kHostThreads);
    for (int t = 0; t < kHostThreads; ++t) {
      hostThreads_.emplace_back(
          [this, t] { answers_[t] = Plugin_Interface_CallFunc(instance_, 24101, &events_[t], nullptr); });
    }
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (entered_.load() < kHostThreads && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(entered_.load(), kHostThreads);
  }
  // A command that comes in now: its answer.
  int32_t NewCommand() {
    return Plugin_Interface_CallFunc(instance_, 24102, &events_[kHostThreads], nullptr);
  }
  void JoinHostThreads() {
    for (auto& thread : hostThreads_) thread.join();
    hostThreads_.clear();
  }

  ICommonPluginInterface* instance_ = nullptr;
  std::vector<VEXA_EventData> events_;
  std::vector<std::thread> hostThreads_;
  std::vector<std::atomic<int32_t>> answers_;
  std::atomic<int> inside_{0};
  std::atomic<int> entered_{0};
  std::atomic<bool> release_{false};
  std::atomic<int> insideWhenStopped_{-1};
};

TEST_F(CallsInFlightTest, UninitializeWaitsForTheCallsInsideAndRefusesNewOnes) {
  HoldThreadsInsideCallFunc();
  int32_t newCommand = 0;
  ICommonPluginInterface* foundDuringTheWait = instance_;
  g_waitRound = [&] {
    if (release_.load()) return;
    // The gate is closed: a new command and a new look-up do not reach the instance.
    newCommand = NewCommand();
    foundDuringTheWait = Plugin_Interface_QueryInterface(100071);
    release_ = true;
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (qorel::HostCallsInFlight() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  };

  EXPECT_EQ(Plugin_Interface_Uninitialize(), vexa::kResultDone);
  EXPECT_GE(g_waitRounds, 1) << "Uninitialize waited";
  EXPECT_EQ(insideWhenStopped_.load(), 0) << "the engine was stopped only after the calls left it";
  EXPECT_EQ(newCommand, vexa::kResultNotReady);
  EXPECT_EQ(foundDuringTheWait, nullptr);
  JoinHostThreads();
  for (const auto& answer : answers_) EXPECT_EQ(answer.load(), vexa::kResultDoneCommon);
  const auto calls = scripted_engine::Calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.starts_with("OnSystemConfigChange"); }),
            kHostThreads)
      << "the refused command did not reach the engine object";
  EXPECT_EQ(calls.back(), "destroy");
  EXPECT_EQ(Plugin_Interface_QueryInterface(100071), nullptr);

  // The gate is open again for the next instance.
  ASSERT_EQ(Plugin_Interface_Initialize(organizer()), vexa::kResultDone);
  EXPECT_NE(Plugin_Interface_QueryInterface(100071), nullptr);
}

TEST_F(CallsInFlightTest, WhenTheWaitRunsOutNothingIsStoppedAndALaterUninitializeFinishes) {
  HoldThreadsInsideCallFunc();

  EXPECT_EQ(Plugin_Interface_Uninitialize(), vexa::kResultCallsStillRunning);
  EXPECT_EQ(g_waitRounds, static_cast<int>(qorel::kHostCallWaitRounds));
  auto calls = scripted_engine::Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Uninitialize"), 0) << "the engine still runs";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "destroy"), 0) << "the instance is kept";
  // New commands are still refused; the held ones end as usual once released.
  EXPECT_EQ(NewCommand(), vexa::kResultNotReady);
  EXPECT_EQ(Plugin_Interface_Initialize(organizer()), vexa::kResultNotReady) << "the instance still exists";
  release_ = true;
  JoinHostThreads();
  for (const auto& answer : answers_) EXPECT_EQ(answer.load(), vexa::kResultDoneCommon);

  g_waitRounds = 0;
  EXPECT_EQ(Plugin_Interface_Uninitialize(), vexa::kResultDone);
  EXPECT_EQ(g_waitRounds, 0) << "nothing left to wait for";
  EXPECT_EQ(insideWhenStopped_.load(), 0);
  calls = scripted_engine::Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"Uninitialize", "destroy"}));
}

}  // namespace
