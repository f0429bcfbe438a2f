// Holders on many threads holding the same host service at once, against the host kit's
// runtime and its recording services.
#include "hostbridge/PluginInterfaceClass.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/HostRuntime.h"
#include "hostkit/HostServices.h"
#include "msg_test_support.h"
#include "vexa/VEXA_HostRecords.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace hostkit_test;

// 8 threads of 200 rounds each make the 1600 rounds on which the counts below are built.
constexpr int kThreads = 8;
constexpr int kRounds = 200;

using InterfaceHolderConcurrencyTest = NoLeaksTest;

TEST_F(InterfaceHolderConcurrencyTest, EveryHolderObtainsAndReleasesItsOwnInterface) {
  auto runtime = hostkit::MakeStandardHostRuntime();
  runtime->SetServiceAvailable(VEXA_SYSINFO_SERVICE, false);  // the pair every holder finds absent
  auto commands = runtime->Service<hostkit::CommandService>(VEXA_COMMAND_SERVICE);
  // Atomic because all threads add to it; they only count, and the test judges the sum after the
  // join.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while the threads run. The rest is captured by
    // reference and stays alive until the join.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Both holders live for one round, so each round obtains and gives back its own interface.
        PluginInterfaceClass holder(runtime->Organizer(), VEXA_COMMAND_SERVICE.moduleId,
                                    VEXA_COMMAND_SERVICE.interfaceId);
        PluginInterfaceClass absent(runtime->Organizer(), VEXA_SYSINFO_SERVICE.moduleId,
                                    VEXA_SYSINFO_SERVICE.interfaceId);
        VEXA_DataHandleWrapper request;
        VEXA_Msg_CreateDataHandle(0, &request.Handle());
        // A different number for every request: thread 3 in round 5 sends 605.
        VEXA_Msg_PutInt32(request.Handle(), 1, t * kRounds + round);
        if (!holder.IsReady() || absent.IsReady() ||
            holder.Call(VEXA_FUNC_REGISTER_COMMANDS, &request, nullptr) != hostkit::kHostOk) {
          ++failures;
        }
      }
    });
  }
  // The counts and records below are complete only after all threads have ended.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  const hostkit::InterfaceCounts counts = runtime->Counts();
  // Two requests a round make 3200: 1600 hand out an interface, and 1600 find none and count as
  // null releases.
  EXPECT_EQ(counts.getInterfaceCalls, 2u * kThreads * kRounds);
  EXPECT_EQ(counts.handedOut, 1u * kThreads * kRounds);
  EXPECT_EQ(counts.releasedNull, 1u * kThreads * kRounds);
  EXPECT_TRUE(counts.AllReleased());

  const auto calls = commands->Calls();
  ASSERT_EQ(calls.size(), static_cast<size_t>(kThreads * kRounds));
  // A set drops duplicates, so 1600 distinct values mean that no request was lost or overwritten
  // by another.
  std::set<int32_t> values;
  for (const auto& call : calls) {
    ASSERT_NE(call.data, nullptr);
    auto v = Int32At(call.data->Handle(), 1);
    ASSERT_TRUE(v.has_value());
    values.insert(*v);
  }
  EXPECT_EQ(values.size(), static_cast<size_t>(kThreads * kRounds)) << "each request recorded once, intact";
}

}  // namespace
