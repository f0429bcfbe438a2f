// labels: concurrency
// The engine object's context operations linked into the program, with the engine stand-in in
// the module folder and the host's configuration repository in memory: the stop's wait for open
// feedback handles (given back during the wait, and never given back), a stop held up in the
// engine while other products start, and a text option read whose buffer the allocation refuses.
#include "QOREL_Implementation.h"
#include "engine_object_access.h"
#include "engine_support.h"
#include "hostkit/ConfigRepository.h"
#include "msg_test_support.h"
#include "platform/text.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "util/ResultCodes.h"
#include "util/allocation.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plugin_test;
using Access = CEngineQORELTestAccess;

constexpr char16_t kProduct[] = u"ProductA";

VEXA_Command CommandFor(const std::u16string& productId, VEXA_DataHandle request = {0, 0}) {
  VEXA_Command command{};
  std::memcpy(command.wszProductId, productId.c_str(), (productId.size() + 1) * sizeof(char16_t));
  command.hRequestData = request;
  return command;
}

VEXA_Command ProductCommand(VEXA_DataHandle request = {0, 0}) { return CommandFor(kProduct, request); }

// An engine stop that does not return until the test releases it.
struct StalledStop {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  PFN_KV_FB_stopService engineStop = nullptr;
};
StalledStop* g_stall = nullptr;

int32_t StallingStopService(void* context) {
  {
    std::unique_lock<std::mutex> lock(g_stall->mutex);
    g_stall->entered = true;
    g_stall->changed.notify_all();
    g_stall->changed.wait(lock, [] { return g_stall->released; });
  }
  return g_stall->engineStop(context);
}

// What the replaced sleep of the stop's wait does in a round.
struct WaitScript {
  CEngineQOREL* engine = nullptr;
  uint32_t rounds = 0;
  std::vector<uint32_t> giveBackAtRounds;  // a handle is given back in these rounds
  bool stoppedFlagSeen = true;             // bServiceStopped was 1 in every round
};
WaitScript g_wait;

void ScriptedSleep(uint32_t milliseconds) {
  EXPECT_EQ(milliseconds, 10u);
  ++g_wait.rounds;
  if (Access::ContextRecord(*g_wait.engine, kProduct).bServiceStopped != 1) g_wait.stoppedFlagSeen = false;
  const auto& back = g_wait.giveBackAtRounds;
  if (std::find(back.begin(), back.end(), g_wait.rounds) != back.end()) {
    // Takes the table's lock exclusively: the stop must not hold it while it sleeps.
    EXPECT_EQ(g_wait.engine->DecrementHandleCount(kProduct), vexa::kResultDone);
  }
}

class ContextEngineTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    host().AddService(VEXA_CONFIG_REPOSITORY_SERVICE,
                      std::make_shared<hostkit::ConfigRepositoryService>(hostkit::kConfigMemoryDatabase));
    engine_ = std::make_unique<CEngineQOREL>(organizer());
    ASSERT_EQ(engine_->Initialize(), vexa::kResultDone);
    ModuleFolderEngine();
    ASSERT_EQ(engine_->InitFeedbackEngine(), vexa::kResultDone);
    VEXA_CommandReply reply{};
    ASSERT_EQ(engine_->CtxStartService(ProductCommand(), reply), vexa::kResultDone);
    EngineJournal(true);
    ClearLog();
    g_wait = WaitScript{};
    g_wait.engine = engine_.get();
    qorel::testing::ReplaceShutdownSleep(ScriptedSleep);
  }
  void TearDown() override {
    qorel::testing::ReplaceShutdownSleep(nullptr);
    util::testing::FailAllocations(util::AllocationSite::kPluginBuffer, 0);
    engine_->Uninitialize();
    engine_.reset();
    PluginHostTest::TearDown();
  }

  std::unique_ptr<CEngineQOREL> engine_;
};

TEST_F(ContextEngineTest, StopWaitsUntilBothOpenHandlesAreGivenBack) {
  ASSERT_EQ(engine_->IncrementHandleCount(kProduct), vexa::kResultDone);
  ASSERT_EQ(engine_->IncrementHandleCount(kProduct), vexa::kResultDone);
  g_wait.giveBackAtRounds = {3, 5};
  VEXA_CommandReply reply{};
  EXPECT_EQ(engine_->CtxStopService(ProductCommand(), reply), vexa::kResultDone);
  EXPECT_EQ(reply.nResult, vexa::kResultDone);
  EXPECT_EQ(g_wait.rounds, 5u);
  EXPECT_TRUE(g_wait.stoppedFlagSeen) << "a new handle could have been opened during the wait";
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal()), std::vector<std::string>{"KV_FB_stopService"});
  EXPECT_EQ(engine_->HandleCount(kProduct), 0);
  EXPECT_EQ(Access::ContextRecord(*engine_, kProduct).bServiceStopped, 1);
}

// Handles nobody gives back: the wait ends after the shutdown's bound of 1000 rounds, and the
// stop goes on with a notice; the count is 0 afterwards.
TEST_F(ContextEngineTest, StopGoesOnAfterTheBoundedWaitWithANotice) {
  ASSERT_EQ(engine_->IncrementHandleCount(kProduct), vexa::kResultDone);
  ASSERT_EQ(engine_->IncrementHandleCount(kProduct), vexa::kResultDone);
  VEXA_CommandReply reply{};
  EXPECT_EQ(engine_->CtxStopService(ProductCommand(), reply), vexa::kResultDone);
  EXPECT_EQ(g_wait.rounds, 1000u);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal()), std::vector<std::string>{"KV_FB_stopService"});
  EXPECT_EQ(engine_->HandleCount(kProduct), 0);
  EXPECT_EQ(PluginEntries(LogEntries()),
            Lines({EngineEnter(u"CtxStopService"),
                   {kNotice, kImplementationSource, u"Stop service goes on with open feedback handles:0x2"},
                   EngineLeave(u"CtxStopService")}));
}

// While one product's stop is held up in the engine, other products start: each start completes
// while that stop is still blocked. (With locks shared among products by the ID's hash, one of
// the many products would share the stalled product's lock and wait for its stop.)
TEST_F(ContextEngineTest, AStalledStopOfOneProductLeavesOtherProductsStartsFree) {
  StalledStop stall;
  g_stall = &stall;
  QORELEngineEntryPoints& engine = Access::EntryPoints(*engine_);
  stall.engineStop = engine.KV_FB_stopService;
  engine.KV_FB_stopService = StallingStopService;
  const auto release = [&] {
    std::lock_guard<std::mutex> lock(stall.mutex);
    stall.released = true;
    stall.changed.notify_all();
  };

  int32_t stopResult = 0;
  std::thread stopper([&] {
    VEXA_CommandReply reply{};
    stopResult = engine_->CtxStopService(ProductCommand(), reply);
  });
  {
    std::unique_lock<std::mutex> lock(stall.mutex);
    stall.changed.wait(lock, [&] { return stall.entered; });
  }

  constexpr int kOtherProducts = 48;
  std::vector<int32_t> startResults(kOtherProducts, 0);
  std::promise<void> startsDone;
  std::thread starter([&] {
    for (int i = 0; i < kOtherProducts; ++i) {
      VEXA_CommandReply reply{};
      startResults[i] =
          engine_->CtxStartService(CommandFor(u"Other" + platform::Utf8ToUtf16(std::to_string(i))), reply);
    }
    startsDone.set_value();
  });
  // Not a measure of speed: the bound only keeps a start that waits for the stop from hanging
  // the test. The stop stays blocked until the starts are done or the bound has passed.
  const bool startsFinished =
      startsDone.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  bool stopStillBlocked = false;
  {
    std::lock_guard<std::mutex> lock(stall.mutex);
    stopStillBlocked = !stall.released;
  }
  release();
  starter.join();
  stopper.join();
  engine.KV_FB_stopService = stall.engineStop;
  g_stall = nullptr;

  EXPECT_TRUE(startsFinished && stopStillBlocked) << "a start waited for another product's stop";
  EXPECT_EQ(startResults, std::vector<int32_t>(kOtherProducts, vexa::kResultDone));
  EXPECT_EQ(stopResult, vexa::kResultDone);
  EXPECT_EQ(Access::ContextRecord(*engine_, kProduct).bServiceStopped, 1);
}

TEST_F(ContextEngineTest, HandleCountNeverGoesBelowZero) {
  EXPECT_EQ(engine_->DecrementHandleCount(kProduct), vexa::kResultDone);
  EXPECT_EQ(engine_->HandleCount(kProduct), 0);
  EXPECT_EQ(engine_->IncrementHandleCount(u"unknown"), vexa::kResultInvalidParameter);
  EXPECT_EQ(engine_->DecrementHandleCount(u"unknown"), vexa::kResultInvalidParameter);
}

// The client chooses the text buffer's size: an allocation refused ends that step with nothing
// read, the result staying that of the context lookup, and the reply still carries 133770.
TEST_F(ContextEngineTest, TextReadWhoseBufferIsRefusedReadsNothing) {
  for (uint32_t controlId : {0x02520010u, 0x1252000Cu}) {
    SCOPED_TRACE(controlId);
    VEXA_DataHandle request{};
    ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &request), VEXA_MSG_OK);
    VEXA_Msg_PutUInt32(request, 133992, controlId);
    VEXA_Msg_PutUInt32(request, 133770, 0xFFFFFFFFu);
    util::testing::FailAllocations(util::AllocationSite::kPluginBuffer, 1);
    VEXA_CommandReply reply{};
    EXPECT_EQ(engine_->GetContextOpt(ProductCommand(request), reply), vexa::kResultDone);
    EXPECT_EQ(reply.nResult, vexa::kResultDone);
    EXPECT_EQ(engine_test::EntryPoints(EngineJournal(true)), std::vector<std::string>{});
    EXPECT_EQ(hostkit_test::SizeOf(reply.hReplyData, 133996) + hostkit_test::SizeOf(reply.hReplyData, 133989),
              0u);
    EXPECT_EQ(hostkit_test::UInt32At(reply.hReplyData, 133770), 0xFFFFFFFFu);
    VEXA_Msg_DestroyDataHandle(&reply.hReplyData);
    VEXA_Msg_DestroyDataHandle(&request);
  }
}

}  // namespace
