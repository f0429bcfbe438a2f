// labels: concurrency
// Helpers on several threads exchange with one repository at once: each thread stores and
// reads the values of its own product, and every value arrives whole.
#include "config_test_support.h"
#include "configclient/VEXA_ConfigHelper.h"
#include "hostkit/ConfigRepository.h"
#include "support.h"
#include "vexa/VEXA_HostRecords.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace config_test;

TEST(RepositoryConcurrency, HelpersOnManyThreadsEachKeepTheirOwnValues) {
  // Declared before the runtime, so the directory outlives the service that keeps its database in
  // it.
  platform_test::TempDir temp;
  hostkit::HostRuntime runtime;
  runtime.AddService(VEXA_CONFIG_REPOSITORY_SERVICE,
                     std::make_shared<hostkit::ConfigRepositoryService>(temp.wfile("config.db")));
  constexpr int kThreads = 6;
  constexpr uint32_t kRounds = 20;
  // Each thread writes only its own element and the vector never grows, so no lock is needed.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest can be references
    // since the threads are joined below.
    threads.emplace_back([&, t] {
      const std::u16string product = u"Product" + std::u16string(1, static_cast<char16_t>(u'A' + t));
      const auto scope = configclient::MakeProductConfigScope(product);
      for (uint32_t round = 0; round < kRounds; ++round) {
        // Values never repeat between threads while rounds stay under 1000: thread 3 in round 7
        // sends 3007.
        const uint32_t sent = static_cast<uint32_t>(t) * 1000 + round;
        int32_t stored = kDone;
        {
          // All threads use the same ID, so only the product in the scope keeps them apart.
          VEXA_ConfigHelper helper(runtime.Organizer(), scope, configclient::kConfigModeProduct);
          helper.Add<uint32_t>(round == 0 ? configclient::kConfigOpAdd : configclient::kConfigOpModify,
                               0x12570008, &sent, nullptr, &stored);
          if (helper.Execute() != kDone || stored != kDone) ++failures[t];
        }
        VEXA_ConfigHelper reader(runtime.Organizer(), scope, configclient::kConfigModeProduct);
        uint32_t back = 0;
        // Starts as not done, so a query left unanswered counts as a failure.
        int32_t read = vexa::kResultNotDoneYet;
        reader.Add<uint32_t>(configclient::kConfigOpQuery, 0x12570008, nullptr, &back, &read);
        if (reader.Execute() != kDone || read != kDone || back != sent) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  // Read after the joins, when no thread can still hold an object.
  EXPECT_TRUE(runtime.Counts().AllReleased());
}

}  // namespace
