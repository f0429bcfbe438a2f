// labels: concurrency
// Host threads that look for the instance and run commands while the lifecycle creates it and a
// notification sets the shutdown flag: every thread sees a whole instance, every command is
// either served or refused, and after the flag no command is served. Runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "QOREL_Interface.h"
#include "util/ResultCodes.h"
#include "hostkit/VEXA_LogTest.h"
#include "plugin_fixture.h"
#include "scripted_engine.h"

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
      if (Plugin_Interface_CallFunc(instance, 0x22500001, nullptr, nullptr) != vexa::kResultNotReady) ++unexpected;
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

}  // namespace
