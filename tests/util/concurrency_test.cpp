// labels: concurrency
// The utilities from many threads at once: read-only path macros, formatting, log entries and
// the first-call cache of the thread priority helper, the allocation hook's counting.
#include "platform/system.h"
#include "platform/test_seams.h"
#include "util/LogMessageBuilder.h"
#include "util/Std_Utils_String.h"
#include "util/allocation.h"
#include "util/utilCommon.h"
#include "util/util_EnvironmentVar.h"
#include "util/util_test_seams.h"
#include "util_test_support.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lets eight threads repeat one call side by side and checks the totals once they have ended.
// OnThreads starts the threads, hands each its index and joins them, so the bodies may use the
// test's locals by reference. They count in atomics or write to the log and leave the assertions
// to the main thread. The settings that some tests change are shared by the process, so those
// tests put them back themselves.
constexpr int kThreads = 8;
constexpr int kRounds = 200;

// Each thread runs its own copy of the body, but what the body captured by reference is shared and
// has to be atomic or read-only.
template <class Body>
void OnThreads(const Body& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (auto& thread : threads) thread.join();
}

TEST(Concurrency, PathMacrosExpandTheSameOnEveryThread) {
  const std::u16string input = u"%vexa_temp_path%QOREL\\%%x%%\\";
  std::u16string expected;
  // The expected text is made once before the threads start, so they compare against a value that
  // no longer changes.
  ASSERT_EQ(1, util::ExpandPathMacros(input, expected, 1));
  std::atomic<int> mismatches{0};
  OnThreads([&](int) {
    for (int i = 0; i < kRounds; ++i) {
      std::u16string output;
      if (util::ExpandPathMacros(input, output, 1) != 1 || output != expected) ++mismatches;
    }
  });
  EXPECT_EQ(0, mismatches.load());
}

// Allocations on many threads take the skips and the refusals one each: none is lost or given
// twice.
TEST(Concurrency, TheAllocationHookRefusesExactlyItsCountAcrossThreads) {
  // 300 skips and 500 refusals are used up after 800 calls, and the threads make 8 * 200 = 1600.
  // Both limits are thus reached however the threads interleave, leaving 500 refused and 1100
  // made.
  constexpr uint32_t kSkip = 300;
  constexpr uint32_t kRefuse = 500;
  util::testing::FailAllocations(util::AllocationSite::kUtilBuffer, kRefuse, kSkip);
  std::atomic<uint32_t> refused{0};
  std::atomic<uint32_t> made{0};
  OnThreads([&](int) {
    for (int i = 0; i < kRounds; ++i) {
      void* buffer = util::AllocateBuffer(util::AllocationSite::kUtilBuffer, 8);
      ++(buffer != nullptr ? made : refused);
      util::FreeBuffer(buffer);
    }
  });
  // There is no fixture here to disarm the site. If the counting went wrong, left-over refusals
  // would otherwise hit later tests.
  util::testing::FailAllocations(util::AllocationSite::kUtilBuffer, 0);
  EXPECT_EQ(refused.load(), kRefuse);
  EXPECT_EQ(made.load(), static_cast<uint32_t>(kThreads * kRounds) - kRefuse);
}

TEST(Concurrency, FormattingIsIndependentPerThread) {
  std::atomic<int> mismatches{0};
  OnThreads([&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      std::string narrow;
      // The thread index and the round are part of the text, so a buffer shared between threads
      // would show up as another thread's numbers.
      util::Format(narrow, "%d.%d.%d.%d %s %.2f", t, i, 3, 4, "x", 0.5);
      std::u16string wide;
      util::Format(wide, u"%d-%S", i, "y");
      const std::string expected = std::to_string(t) + "." + std::to_string(i) + ".3.4 x 0.50";
      if (narrow != expected || wide != util_test::U16(std::to_string(i) + "-y")) ++mismatches;
    }
  });
  EXPECT_EQ(0, mismatches.load());
}

TEST(Concurrency, LogEntriesFromManyThreadsArriveWhole) {
  util_test::LogCapture capture;
  OnThreads([&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      VEXA_LOG_ENTRY(util::kModuleUtilCommon, util::kLogSeverityTrace, u"utilCommon")
          << "thread " << static_cast<uint32_t>(t) << " entry " << static_cast<uint32_t>(i) << " end";
    }
  });
  const auto entries = capture.Entries();
  // One entry per call, 1600 in all. Their order is left open because it depends on scheduling.
  ASSERT_EQ(static_cast<size_t>(kThreads * kRounds), entries.size());
  for (const auto& entry : entries) {
    EXPECT_TRUE(entry.text.starts_with(u"thread ") && entry.text.ends_with(u" end"))
        << util_test::U8(entry.text);
  }
}

// The replacements below are installed as plain function addresses and cannot capture anything, so
// their counters sit at namespace scope.
std::atomic<int> g_ioCalls{0};
std::atomic<int> g_memoryCalls{0};

// Reports success in the manner of the function it replaces: nonzero here, but 0 for the
// NtSetInformationThread replacement, which returns a status.
int32_t CountingSetThreadInformation(platform::ThreadHandle, int32_t, void*, uint32_t) {
  ++g_memoryCalls;
  return 1;
}

int32_t CountingNtSetInformationThread(platform::ThreadHandle, int32_t, void*, uint32_t) {
  ++g_ioCalls;
  return 0;
}

TEST(Concurrency, ConcurrentFirstCallsOfTheThreadHelperAgree) {
  util_test::IsolatedRegistry registry;
  platform::OsVersion windows10;
  windows10.major = 10;
  platform::testing::OverrideOsVersion(windows10);
  platform::testing::OverrideSystemSymbol(u"Kernel32.dll", "SetThreadInformation",
                                          reinterpret_cast<void*>(CountingSetThreadInformation));
  platform::testing::OverrideSystemSymbol(u"NTDLL.DLL", "NtSetInformationThread",
                                          reinterpret_cast<void*>(CountingNtSetInformationThread));
  // The reset comes after the overrides, so that the first call looks up the counting functions
  // and the version set above rather than using what an earlier call cached.
  util::testing::ResetThreadPriorityCache();
  OnThreads([](int) { util::SetThreadMemoryAndIoPriority(platform::CurrentThread(), 1, 0); });
  // Without this second reset the cache would keep pointing at the counting functions after the
  // overrides are gone.
  util::testing::ResetThreadPriorityCache();
  platform::testing::ClearSystemModuleOverrides();
  platform::testing::ClearOsVersionOverride();
  // Eight threads make one call each, so both counters must reach eight. A thread that found the
  // cache half filled would skip a function and leave its counter short.
  EXPECT_EQ(kThreads, g_memoryCalls.load()) << "every call saw the cached functions with the cached version";
  EXPECT_EQ(kThreads, g_ioCalls.load());
}

}  // namespace
