// labels: concurrency
// Feedback from many host threads at once while the product's service is stopped and started
// again: sends of data and files, memory dumps, file-less buffers sent at once or added and sent
// later, adds given back by a destroy, and size-limit questions. No race report (the
// ThreadSanitizer leg), no deadlock (among them the file-less add, which adds its data block
// under the shared ownership of the handle lock it already holds while other threads wait to
// refresh), every answer one the operations may give, every handle given back, and a clean
// shutdown. Changes of the handle product's record racing the sends are seen by the next handle.
#include "feedback_support.h"
#include "util/ResultCodes.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace feedback_test;

// The answers of a feedback command while the service may be stopped at any moment: done; no new
// handle while it is stopped; a send refused by the engine once the service stopped under it.
const std::set<int32_t> kAllowed = {vexa::kResultDone, vexa::kResultDoneCommon,
                                    vexa::kResultCreateHandleFailed, vexa::kResultSendFailed};

TEST_F(FeedbackTest, FeedbackFromManyThreadsWhileTheServiceStopsAndStarts) {
  const std::u16string product = Product(u"Stress");
  ASSERT_EQ(Start(product), vexa::kResultDone);
  const std::vector<std::u16string> paths = {MakeFile("small.bin", engine_test::Pattern(100)),
                                             MakeFile("chunks.bin", engine_test::Pattern(9000)),
                                             MakeFile("empty.bin", {})};
  std::vector<const char16_t*> pointers;
  for (const auto& path : paths) pointers.push_back(path.c_str());
  const std::vector<uint8_t> data = engine_test::Pattern(300, 9);
  const std::vector<uint8_t> part = engine_test::Pattern(64, 4);

  constexpr int kSenders = 6;
  constexpr int kRounds = 40;
  std::atomic<int> unexpected{0};
  std::atomic<int> done{0};
  std::atomic<int> sent{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kSenders; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        _VEXA_FeedbackDataEx request{};
        request.nVersion = 2;
        request.pbData = data.data();
        request.cbData = data.size();
        request.pszSchemaId = "PASKO";
        request.nFileCount = static_cast<uint32_t>(pointers.size());
        request.ppwszFiles = pointers.data();
        _VEXA_FeedbackMemoryDump dump{};
        dump.pbData = data.data();
        dump.cbData = data.size();
        dump.pszSchemaId = "PASKO";
        dump.pvDumpPart1 = part.data();
        dump.cbDumpPart1 = static_cast<uint32_t>(part.size());
        _VEXA_FeedbackFileless fileless{};
        fileless.pbData = data.data();
        fileless.cbData = data.size();
        fileless.pszSchemaId = "PASKO";
        fileless.pvFileless = part.data();
        fileless.cbFileless = static_cast<uint32_t>(part.size());
        KV_FB_SIZE_LIMIT limit{};
        limit.cbSize = sizeof limit;
        std::vector<int32_t> results;
        switch ((t + round) % 6) {
          case 0:
            results.push_back(Call(VEXA_QOREL_SEND_DATA, &request));
            break;
          case 1:
            results.push_back(Call(VEXA_QOREL_SEND_MEMORY_DUMP, &dump));
            break;
          case 2:
            results.push_back(Call(VEXA_QOREL_SEND_DATA_FILELESS, &fileless));
            break;
          case 3: {
            const int32_t added = Call(VEXA_QOREL_ADD_DATA_FILELESS, &fileless);
            results.push_back(added);
            if (added >= 0) {
              _VEXA_FeedbackDataEx carrier{};
              carrier.nVersion = 2;
              carrier.pvHandle = fileless.pvHandle;
              results.push_back(Call(VEXA_QOREL_SEND_ADDED_DATA, &carrier));
            }
            break;
          }
          case 4: {
            const int32_t added = Call(VEXA_QOREL_ADD_FILES, &request);
            results.push_back(added);
            if (added >= 0) results.push_back(Call(VEXA_QOREL_DESTROY_HANDLE, &request));
            break;
          }
          default: {
            int in = 0;
            const int32_t result = Call(VEXA_QOREL_GET_SIZE_LIMIT, &in, &limit);
            if (result != vexa::kResultDone) unexpected.fetch_add(1);
            break;
          }
        }
        for (int32_t result : results) {
          if (result >= 0) sent.fetch_add(1);
          if (kAllowed.count(result) == 0) {
            unexpected.fetch_add(1);
            ADD_FAILURE() << "thread " << t << " round " << round << ": 0x" << std::hex
                          << static_cast<uint32_t>(result);
          }
        }
      }
      done.fetch_add(1);
    });
  }
  // Stops and starts the service while the senders work.
  std::thread switcher([&] {
    int switches = 0;
    while (done.load() < kSenders || switches < 4) {
      const int32_t stopped = Stop(product);
      if (stopped != vexa::kResultDone) unexpected.fetch_add(1);
      const int32_t started = Start(product);
      if (started != vexa::kResultDone) unexpected.fetch_add(1);
      ++switches;
    }
  });
  for (auto& thread : threads) thread.join();
  switcher.join();

  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_GT(sent.load(), 0) << "no command got through while the service ran";
  EXPECT_EQ(Count(product), 0);
  EXPECT_EQ(engine().SumHandleCounts(), 0);
  EXPECT_EQ(object().UnInitialize(), vexa::kResultDone);
  EXPECT_EQ(ModuleFolderEngine().contextCount(), 0u);
  EXPECT_EQ(ModuleFolderEngine().engineThreadCount(), 0u);
  EXPECT_EQ(CountLogged("open feedback handles"), 0u) << "neither the stops nor the shutdown waited in vain";
}

// The handle product's record changes (its industry category, its service state) while other
// threads send without pause: every handle made after a change returned carries the change,
// although the sends in flight and the handles made meanwhile copied the record before it.
TEST_F(FeedbackTest, ChangesOfTheHandleProductRacingSendsAreSeenByTheNextHandle) {
  const std::u16string product = Product(u"Racing");
  ASSERT_EQ(Start(product), vexa::kResultDone);
  const std::vector<uint8_t> data = engine_test::Pattern(200, 5);
  constexpr int kSenders = 4;
  constexpr int kChanges = 60;
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([&] {
      while (!stop.load()) {
        _VEXA_FeedbackDataEx request{};
        request.nVersion = 2;
        request.pbData = data.data();
        request.cbData = data.size();
        request.pszSchemaId = "PASKO";
        const int32_t result = Call(VEXA_QOREL_SEND_DATA, &request);
        if (kAllowed.count(result) == 0) unexpected.fetch_add(1);
      }
    });
  }
  for (int change = 1; change <= kChanges; ++change) {
    const std::string category = "cat-" + std::to_string(change);
    ASSERT_EQ(engine().SetIndustryCat(product, category), vexa::kResultDone);
    _VEXA_FeedbackDataEx mine{};
    mine.nVersion = 2;
    mine.pbData = data.data();
    mine.cbData = data.size();
    mine.pszSchemaId = "PASKO";
    ASSERT_EQ(Call(VEXA_QOREL_ADD_DATA, &mine), vexa::kResultDone) << "change " << change;
    char text[32] = {};
    uint32_t size = sizeof text;
    ASSERT_EQ(ModuleFolderEngine().getHandleProp(mine.pvHandle, KV_FB_HANDLE_PROP_INDUSTRY_CAT, text, &size),
              0);
    EXPECT_EQ(std::string(text), category) << "change " << change;
    EXPECT_EQ(Call(VEXA_QOREL_DESTROY_HANDLE, &mine), vexa::kResultDone);
    if (change % 10 == 0) {
      // A stop that returned is seen by the next handle; a start that returned likewise.
      ASSERT_EQ(Stop(product), vexa::kResultDone);
      EXPECT_EQ(Call(VEXA_QOREL_ADD_DATA, &mine), vexa::kResultCreateHandleFailed) << "change " << change;
      if (mine.pvHandle != nullptr) Call(VEXA_QOREL_DESTROY_HANDLE, &mine);  // the stop must not wait for it
      ASSERT_EQ(Start(product), vexa::kResultDone);
    }
  }
  stop.store(true);
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(Count(product), 0);
  EXPECT_EQ(object().UnInitialize(), vexa::kResultDone);
}

}  // namespace
