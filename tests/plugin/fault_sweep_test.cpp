// The engine fault sweep: every main scenario of the engine object runs once to count the engine
// calls it makes, then once for every call k of every entry point it called, with call k failing.
// Each run must end with the result code the plug-in gives for that failure, an error entry in
// the host log where the code is a failure, no feedback handle left open (in the engine object's
// count and in the engine), and a clean shutdown that leaves no context and no engine thread
// behind. The waits of the stop and the shutdown run once more with handles nobody gives back,
// past their bound (the sleep of the wait is replaced, so the bound costs no time).
//
// The allocation sweep runs the same scenarios with the k-th allocation refused, for every k until
// a run refuses none: every allocation made on the step's thread while it is inside a call into
// the plug-in counts, the host kit's and the engine's on that thread included, since a heap that
// is out of memory refuses whoever asks next. Each run must end with a result code, never with an
// exception out of the plug-in, leave no feedback handle, data handle, data object or host
// interface behind, and shut down cleanly; the leak checker of the asan leg sees every run.
#include "feedback_support.h"
#include "hostkit/HostRuntime.h"
#include "hostkit/VEXA_MsgBufferTest.h"
#include "refusing_allocator.h"
#include "util/ResultCodeNames.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace feedback_test;
using engine_test::RecordedCall;

constexpr int32_t kEngineFault = KV_FB_E_INTERNAL;

class FaultSweepTest : public FeedbackTest {
 protected:
  void SetUp() override {
    FeedbackTest::SetUp();
    product_ = Product(u"Sweep");
    files_ = {MakeFile("a.bin", engine_test::Pattern(5000, 1)),
              MakeFile("b.bin", engine_test::Pattern(7, 2))};
  }
  void TearDown() override {
    qorel::testing::ReplaceShutdownSleep(nullptr);
    FeedbackTest::TearDown();
  }

 public:
  // The steps the scenarios are made of. Each builds its request first and calls the plug-in in
  // an InPlugin window (refusing_allocator.h: the allocations made there count), then checks and
  // frees what the request held outside it.
  using FeedbackTest::object;
  template <class Work>
  static int32_t InPlugin(Work&& work) {
    refusing_allocator::Window window;
    return work();
  }
  int32_t StartUp() {
    return InPlugin([&] {
      const int32_t result = object().Initialize();
      return vexa::Failed(result) ? result : object().IniEngine();
    });
  }
  int32_t Shutdown() {
    return InPlugin([&] { return object().UnInitialize(); });
  }
  int32_t StartService() {
    return InPlugin([&] { return Start(product_); });
  }
  int32_t StopService() {
    return InPlugin([&] { return Stop(product_); });
  }
  int32_t MultiFileSend() {
    VEXA_DataHandle items{};
    EXPECT_EQ(VEXA_Msg_CreateDataHandle(0, &items), VEXA_MSG_OK);
    plugin_test::PutMultiFileFeedback(items, engine_test::Bytes("block"), files_);
    VEXA_Command command = CommandFor(product_, items);
    const int32_t result = InPlugin([&] { return Call(CMD_QOREL_DO_FEEDBACK_MULTI_FILE, &command); });
    VEXA_Msg_DestroyDataHandle(&items);
    return result;
  }
  int32_t FilelessSend() {
    FilelessRecord fileless;
    const int32_t result = InPlugin([&] { return Call(VEXA_QOREL_SEND_DATA_FILELESS, &fileless.record); });
    EXPECT_EQ(fileless.record.pvHandle, nullptr) << "the record keeps a handle";
    return result;
  }
  int32_t MemoryDumpSend() {
    DumpRecord dump;
    const int32_t result = InPlugin([&] { return Call(VEXA_QOREL_SEND_MEMORY_DUMP, &dump.record); });
    EXPECT_EQ(dump.record.pvHandle, nullptr) << "the record keeps a handle";
    return result;
  }
  // A client command that sets (or reads) one context option.
  int32_t Option(uint32_t funcId, uint32_t controlId, const std::function<void(VEXA_DataHandle)>& fill) {
    VEXA_DataHandle request{};
    EXPECT_EQ(VEXA_Msg_CreateDataHandle(0, &request), VEXA_MSG_OK);
    VEXA_Msg_PutUInt32(request, 133992, controlId);
    fill(request);
    VEXA_Command command = CommandFor(product_, request);
    VEXA_CommandReply reply{};
    const int32_t result = InPlugin([&] { return Call(funcId, &command, &reply); });
    EXPECT_EQ(reply.nResult, result);
    VEXA_Msg_DestroyDataHandle(&reply.hReplyData);
    VEXA_Msg_DestroyDataHandle(&request);
    return result;
  }
  int32_t SetNumber() {
    return Option(CMD_QOREL_SETCONFIG, 0x12570007,
                  [](VEXA_DataHandle h) { VEXA_Msg_PutUInt32(h, 133976, 7); });
  }
  int32_t SetText() {
    return Option(CMD_QOREL_SETCONFIG, 0x1252000C,
                  [](VEXA_DataHandle h) { VEXA_Msg_PutString(h, 133989, "fifteen", 7); });
  }
  int32_t GetNumber() {
    return Option(CMD_QOREL_GETCONFIG, 0x12570007,
                  [](VEXA_DataHandle h) { VEXA_Msg_PutUInt32(h, 133770, 64); });
  }
  int32_t GetText() {
    return Option(CMD_QOREL_GETCONFIG, 0x1252000C,
                  [](VEXA_DataHandle h) { VEXA_Msg_PutUInt32(h, 133770, 64); });
  }
  // The record of engine option 3: a number and four texts of fixed widths.
  int32_t SetRecord() {
    return Option(CMD_QOREL_SETCONFIG, 0x12580003, [](VEXA_DataHandle h) {
      VEXA_Msg_PutUInt32(h, 133976, 3);
      const std::string texts[] = {"first field of the record", "second", "third"};
      VEXA_Msg_PutBinary(h, 133978, texts[0].data(), static_cast<uint32_t>(texts[0].size()));
      const uint16_t number = 16;
      VEXA_Msg_PutBinary(h, 133977, &number, sizeof number);
      VEXA_Msg_PutBinary(h, 133979, texts[1].data(), static_cast<uint32_t>(texts[1].size()));
      VEXA_Msg_PutBinary(h, 133980, texts[2].data(), static_cast<uint32_t>(texts[2].size()));
    });
  }
  int32_t GetRecord() {
    return Option(CMD_QOREL_GETCONFIG, 0x12580003, [](VEXA_DataHandle) {});
  }
  // Engine option 1: a byte string (set only).
  int32_t SetBytes() {
    return Option(CMD_QOREL_SETCONFIG, 0x12580002, [](VEXA_DataHandle h) {
      const std::vector<uint8_t> bytes = engine_test::Pattern(300, 4);
      VEXA_Msg_PutBinary(h, 133975, bytes.data(), static_cast<uint32_t>(bytes.size()));
    });
  }
  // The client GUID (engine option 2).
  int32_t GetGuid() {
    return Option(CMD_QOREL_GETCONFIG, 0x02520010,
                  [](VEXA_DataHandle h) { VEXA_Msg_PutUInt32(h, 133770, 64); });
  }
  // A text of the product's record (the language code): no engine call.
  int32_t SetRecordText() {
    return Option(CMD_QOREL_SETCONFIG, 0x1252000D,
                  [](VEXA_DataHandle h) { VEXA_Msg_PutString(h, 133993, "de-AT", 5); });
  }
  int32_t GetRecordText() {
    return Option(CMD_QOREL_GETCONFIG, 0x1252000D, [](VEXA_DataHandle) {});
  }

 protected:
  std::u16string product_;
  std::vector<std::u16string> files_;
};

// One scenario: the steps before it (run without faults) and the step the faults hit.
struct Scenario {
  const char* name;
  std::function<void(FaultSweepTest&)> before;
  std::function<int32_t(FaultSweepTest&)> step;
  // The step's answer when the named entry point fails ("name/k": when its call k fails, before
  // "name" for every call); an entry point the step calls and the table lacks fails the sweep.
  std::map<std::string, int32_t> onFailure;
  // The step stores a value in the configuration repository (a set of an option).
  bool storesInRepository = false;
};

// The answer the scenario gives when call k of the entry point fails, if the table has one.
const int32_t* ExpectedAnswer(const Scenario& scenario, const std::string& entryPoint, uint32_t k) {
  for (const std::string& key : {entryPoint + "/" + std::to_string(k), entryPoint}) {
    const auto found = scenario.onFailure.find(key);
    if (found != scenario.onFailure.end()) return &found->second;
  }
  return nullptr;
}

bool IsStartUp(const Scenario& s) { return std::string(s.name) == "StartUp"; }
bool IsShutdown(const Scenario& s) { return std::string(s.name) == "Shutdown"; }

const std::vector<Scenario>& Scenarios() {
  using namespace vexa;
  auto none = [](FaultSweepTest&) {};
  auto started = [](FaultSweepTest& t) { ASSERT_EQ(t.StartService(), kResultDone); };
  static const std::vector<Scenario> scenarios = {
      {"StartUp",
       none,
       [](FaultSweepTest& t) { return t.StartUp(); },
       {{"KV_FB_initLog", kResultEngineLogInitFailed},
        {"KV_FB_enableLog", kResultEngineLogInitFailed},
        {"KV_FB_initEng", kResultEngineStartFailed}}},
      {"StartService",
       none,
       [](FaultSweepTest& t) { return t.StartService(); },
       {{"KV_FB_allocCtx", kResultContextAllocFailed},
        // The client GUID (call 1) ends the start; the stored values after it are given one by
        // one, a refused one logged only.
        {"KV_FB_setCtxOpt/1", kResultSetContextOptionFailed},
        {"KV_FB_setCtxOpt", kResultDone},
        {"KV_FB_startService", kResultStartServiceFailed}}},
      {"MultiFileSend",
       started,
       [](FaultSweepTest& t) { return t.MultiFileSend(); },
       {{"KV_FB_createHandle", kResultCreateHandleFailed},
        {"KV_FB_setHandleProp", kResultSetHandlePropFailed},
        {"KV_FB_addFbData/1", kResultAddDataFailed},  // the data block; then the files' chunks
        {"KV_FB_addFbData", kResultAddFileFailed},
        {"KV_FB_sendFbData", kResultSendFailed},
        // After the send, a refused release is logged and leaves the send's answer.
        {"KV_FB_destroyHandle", kResultDone}}},
      {"FilelessSend",
       started,
       [](FaultSweepTest& t) { return t.FilelessSend(); },
       {{"KV_FB_createHandle", kResultCreateHandleFailed},
        {"KV_FB_setHandleProp", kResultSetHandlePropFailed},
        {"KV_FB_addFbData", kResultAddDataFailed},
        {"KV_FB_addFileWithProp", kResultAddFileFailed},
        {"KV_FB_setHandleFileProp", kResultDone},  // logged only
        {"KV_FB_sendFbData", kResultSendFailed},
        {"KV_FB_destroyHandle", kResultDone}}},
      {"MemoryDumpSend",
       started,
       [](FaultSweepTest& t) { return t.MemoryDumpSend(); },
       {{"KV_FB_createHandle", kResultCreateHandleFailed},
        {"KV_FB_setHandleProp", kResultSetHandlePropFailed},
        {"KV_FB_addFbData", kResultAddDataFailed},
        {"KV_FB_addFbMemoryDump", kResultAddMemoryDumpFailed},
        {"KV_FB_sendFbData", kResultSendFailed},
        {"KV_FB_destroyHandle", kResultDone}}},
      {"SetNumberOption",
       started,
       [](FaultSweepTest& t) { return t.SetNumber(); },
       {{"KV_FB_setCtxOpt", kResultSetContextOptionFailed}},
       true},
      {"SetTextOption",
       started,
       [](FaultSweepTest& t) { return t.SetText(); },
       {{"KV_FB_setCtxOpt", kResultSetContextOptionFailed}},
       true},
      {"GetNumberOption",
       started,
       [](FaultSweepTest& t) { return t.GetNumber(); },
       {{"KV_FB_getCtxOpt", kResultGetContextOptionFailed}}},
      {"GetTextOption",
       started,
       [](FaultSweepTest& t) { return t.GetText(); },
       {{"KV_FB_getCtxOpt", kResultGetContextOptionFailed}}},
      {"SetRecordOption",
       started,
       [](FaultSweepTest& t) { return t.SetRecord(); },
       {{"KV_FB_setCtxOpt", kResultSetContextOptionFailed}},
       true},
      {"GetRecordOption",
       started,
       [](FaultSweepTest& t) { return t.GetRecord(); },
       {{"KV_FB_getCtxOpt", kResultGetContextOptionFailed}}},
      {"SetBytesOption",
       started,
       [](FaultSweepTest& t) { return t.SetBytes(); },
       {{"KV_FB_setCtxOpt", kResultSetContextOptionFailed}},
       true},
      {"GetGuidOption",
       started,
       [](FaultSweepTest& t) { return t.GetGuid(); },
       {{"KV_FB_getCtxOpt", kResultGetContextOptionFailed}}},
      // No engine call: the text lives in the product's record (and the repository).
      {"SetRecordTextOption", started, [](FaultSweepTest& t) { return t.SetRecordText(); }, {}, true},
      {"GetRecordTextOption", started, [](FaultSweepTest& t) { return t.GetRecordText(); }, {}},
      {"StopService",
       started,
       [](FaultSweepTest& t) { return t.StopService(); },
       {{"KV_FB_stopService", kResultStopServiceFailed}}},
      {"Shutdown",
       started,
       [](FaultSweepTest& t) { return t.Shutdown(); },
       {{"KV_FB_stopService", kResultStopServiceFailed},
        {"KV_FB_freeCtx", kResultFreeContextFailed},
        {"KV_FB_uninitEng", kResultEngineUninitFailed}}},
  };
  return scenarios;
}

struct Fault {
  std::string entryPoint;
  uint32_t k = 0;
};

struct Outcome {
  int32_t result = 0;
  uint64_t allocations = 0;  // on the step's thread
  std::vector<RecordedCall> journal;
};

size_t Succeeded(const std::vector<RecordedCall>& journal, const std::string& entryPoint) {
  size_t count = 0;
  for (const auto& call : journal) {
    if (call.entryPoint == entryPoint && call.result == KV_FB_OK) ++count;
  }
  return count;
}

constexpr int32_t kAnyShutdownAnswer = 0;

class FaultSweep : public FaultSweepTest {
 protected:
  // A fresh interface object (the previous one shut down), the steps before the scenario, then
  // the scenario's step with the fault (none: the counting run) or the refused allocation
  // (0: none, the counting run), and the checks of its end.
  Outcome Run(const Scenario& scenario, const Fault* fault, uint64_t failAllocation = 0) {
    Outcome outcome;
    ShutDownObject();
    const bool sweepingAllocations = fault == nullptr && failAllocation != 0;
    const uint64_t handles = VEXA_MsgTest_LiveHandleCount();
    const uint64_t objects = VEXA_MsgTest_LiveObjectCount();
    objectSlot() = std::make_unique<IQORELInterface>(organizer());
    if (!IsStartUp(scenario)) {
      EXPECT_EQ(object().Initialize(), vexa::kResultDone);
      EXPECT_EQ(object().IniEngine(), vexa::kResultDone);
      scenario.before(*this);
    }
    const engine_test::EngineApi& engine = ModuleFolderEngine();
    EngineJournal(true);
    ClearLog();
    if (fault != nullptr) {
      EXPECT_EQ(engine.failCall(fault->entryPoint.c_str(), fault->k, QOREL_FAULT_ONCE, kEngineFault), 0);
    }
    // The engine's journal and package writing would allocate on the step's thread too, for the
    // test's sake: in the allocation runs and their counting runs they are off.
    const bool countingAllocations = fault == nullptr && allocationRuns_;
    if (countingAllocations) {
      EXPECT_EQ(engine.setNullSink(1), 0);
    }
    refusing_allocator::FailAt(failAllocation);
    try {
      outcome.result = scenario.step(*this);
    } catch (...) {
      ADD_FAILURE() << "an exception left the step";
    }
    outcome.allocations = refusing_allocator::Seen();
    refusing_allocator::FailAt(0);
    if (countingAllocations) {
      EXPECT_EQ(engine.setNullSink(0), 0);
    }
    outcome.journal = EngineJournal(true);
    engine.clearFaults();

    // No feedback handle is left: not in the engine object's count, not in the engine (unless
    // the engine refused to destroy it; the allocation runs keep no journal).
    const bool destroyRefused = fault != nullptr && fault->entryPoint == "KV_FB_destroyHandle";
    if (!destroyRefused && !countingAllocations) {
      EXPECT_EQ(Succeeded(outcome.journal, "KV_FB_createHandle"),
                Succeeded(outcome.journal, "KV_FB_destroyHandle"))
          << "a feedback handle the engine gave out was not destroyed";
    }
    if (!IsShutdown(scenario)) {
      EXPECT_EQ(Count(product_), 0);
    }
    if (fault != nullptr) {
      size_t errors = 0;
      for (const auto& entry : LogEntries()) {
        if (entry.severity == plugin_test::kError) ++errors;
      }
      EXPECT_GE(errors, 1u) << "a refused engine call without an error entry";
    }
    if (fault != nullptr && fault->entryPoint == "KV_FB_uninitEng") {
      // The refused call never ran: the engine still runs; stop it the way a retry would.
      EXPECT_EQ(engine.reset(), 0);
    }
    // A start-up that failed leaves the engine stopped: the shutdown's KV_FB_uninitEng is refused.
    // An object already shut down answers a second shutdown as one never ready.
    int32_t shutdown = vexa::kResultDone;
    if (IsStartUp(scenario) && vexa::Failed(outcome.result)) shutdown = vexa::kResultEngineUninitFailed;
    if (IsShutdown(scenario)) shutdown = vexa::kResultNothingToUninitialize;
    // After a refused allocation the step may have ended anywhere on its way: the shutdown
    // answers as the state it left asks (a start-up cut short, the engine not started, or done).
    if (sweepingAllocations) shutdown = kAnyShutdownAnswer;
    ShutDownObject(shutdown);
    // Every data handle and data object made on the way is gone with the interface object, and
    // every host interface it obtained was given back.
    EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), handles) << "data handles left behind";
    EXPECT_EQ(VEXA_MsgTest_LiveObjectCount(), objects) << "data objects left behind";
    EXPECT_EQ(host().Counts().Outstanding(), 0u) << "host interfaces not released";
    return outcome;
  }

  // Every allocation of the scenario's step refused once, k = 1, 2, ... until a run makes fewer
  // than k: the answers (code -> runs) and the number of refused allocations. Each answer must be
  // success or one of the plug-in's failure codes; an exception other than an allocation failure
  // (0xE02500FF) is a fault of its own.
  struct AllocationSweep {
    std::map<int32_t, size_t> answers;
    uint64_t refused = 0;
  };
  AllocationSweep SweepAllocations(const Scenario& scenario) {
    AllocationSweep sweep;
    allocationRuns_ = true;
    const Outcome clean = Run(scenario, nullptr);
    EXPECT_TRUE(vexa::Succeeded(clean.result)) << std::hex << clean.result;
    for (uint64_t k = 1; k < 1000000; ++k) {
      SCOPED_TRACE(std::string(scenario.name) + "/allocation/" + std::to_string(k));
      const Outcome outcome = Run(scenario, nullptr, k);
      if (outcome.allocations < k) {
        // Nothing was refused: the scenario ran clean, with the answer of the counting run.
        EXPECT_EQ(outcome.result, clean.result) << std::hex << outcome.result;
        break;
      }
      ++sweep.refused;
      ++sweep.answers[outcome.result];
      if (vexa::Failed(outcome.result)) {
        EXPECT_NE(outcome.result, vexa::kResultUnexpectedException) << "an exception other than bad_alloc";
        // A host service that ran out of memory answers kHostServiceFailed, which the
        // configuration exchange passes on unchanged.
        EXPECT_TRUE(vexa::FindResultCodeName(outcome.result) != nullptr ||
                    outcome.result == hostkit::kHostServiceFailed)
            << "neither the plug-in's nor the host's code: 0x" << std::hex << outcome.result;
      }
      if (HasFailure()) break;
    }
    allocationRuns_ = false;
    std::printf("allocation sweep of %s: %llu refused allocations\n", scenario.name,
                static_cast<unsigned long long>(sweep.refused));
    for (const auto& [answer, count] : sweep.answers)
      std::printf("  0x%08x: %zu\n", static_cast<uint32_t>(answer), count);
    return sweep;
  }

  // Shuts the interface object down (also after a failed start-up) and checks that the engine
  // keeps neither a context nor a thread.
  void ShutDownObject(int32_t expected = vexa::kResultDone) {
    if (objectSlot() != nullptr) {
      const int32_t result = objectSlot()->UnInitialize();
      if (expected == kAnyShutdownAnswer) {
        EXPECT_TRUE(result == vexa::kResultDone || result == vexa::kResultNothingToUninitialize ||
                    result == vexa::kResultEngineUninitFailed)
            << std::hex << result;
      } else {
        EXPECT_EQ(result, expected) << std::hex << result;
      }
      objectSlot().reset();
    }
    const engine_test::EngineApi& engine = ModuleFolderEngine();
    EXPECT_EQ(engine.contextCount(), 0u);
    EXPECT_EQ(engine.engineThreadCount(), 0u);
  }

 private:
  bool allocationRuns_ = false;
};

TEST_F(FaultSweep, EveryEngineCallOfEveryScenarioFailsOnce) {
  size_t runs = 0;
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    const Outcome clean = Run(scenario, nullptr);
    ASSERT_TRUE(vexa::Succeeded(clean.result)) << std::hex << clean.result;
    std::map<std::string, uint32_t> calls;
    for (const auto& call : clean.journal) ++calls[call.entryPoint];
    // A scenario without engine faults to expect calls no engine entry point.
    ASSERT_EQ(calls.empty(), scenario.onFailure.empty());
    for (const auto& [entryPoint, count] : calls) {
      for (uint32_t k = 1; k <= count; ++k) {
        SCOPED_TRACE(std::string(scenario.name) + "/" + entryPoint + "/" + std::to_string(k));
        const Fault fault{entryPoint, k};
        const Outcome outcome = Run(scenario, &fault);
        ++runs;
        const int32_t* expected = ExpectedAnswer(scenario, entryPoint, k);
        if (expected == nullptr) {
          ADD_FAILURE() << "no expected answer; got 0x" << std::hex << outcome.result;
        } else {
          EXPECT_EQ(outcome.result, *expected) << std::hex << outcome.result;
        }
      }
    }
  }
  std::printf("fault sweep: %zu scenarios, %zu injected faults\n", Scenarios().size(), runs);
}

// Every allocation the start-up makes on its thread is refused once, k = 1, 2, ... until a run
// makes fewer than k. Among them is the engine file's native path in the pre-load check, which
// must not throw through it: the start-up fails (the engine is not loaded) or goes on without
// what it could not allocate, and the process goes on.
TEST_F(FaultSweep, EveryAllocationOfTheStartUpFailsOnce) {
  const Scenario& startUp = Scenarios().front();
  ASSERT_TRUE(IsStartUp(startUp));
  const AllocationSweep sweep = SweepAllocations(startUp);
  EXPECT_GT(sweep.refused, 0u);
  EXPECT_EQ(sweep.answers.count(vexa::kResultEngineNotLoaded), 1u)
      << "no refused allocation stopped the load";
}

// The other scenarios, one test each: every allocation of the scenario's step refused once.
class AllocationSweepOf : public FaultSweep, public ::testing::WithParamInterface<std::string> {
 protected:
  const Scenario& scenario() const {
    for (const Scenario& s : Scenarios()) {
      if (GetParam() == s.name) return s;
    }
    throw std::logic_error("no scenario " + GetParam());
  }
};

TEST_P(AllocationSweepOf, EveryAllocationFailsOnce) {
  const AllocationSweep sweep = SweepAllocations(scenario());
  EXPECT_GT(sweep.refused, 0u);
  if (scenario().storesInRepository) {
    // A store whose configuration helper cannot be made answers the allocation failure.
    EXPECT_EQ(sweep.answers.count(vexa::kResultOutOfMemory), 1u) << "no store answered 0xE0190016";
  }
}

std::vector<std::string> SweptScenarios() {
  std::vector<std::string> names;
  for (const Scenario& s : Scenarios()) {
    if (!IsStartUp(s)) names.emplace_back(s.name);
  }
  return names;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, AllocationSweepOf, ::testing::ValuesIn(SweptScenarios()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The waits past their bound: a handle nobody gives back. The replaced sleep counts the rounds.
uint32_t g_rounds = 0;
void CountingSleep(uint32_t) { ++g_rounds; }

TEST_F(FaultSweep, AStopGoesOnPastItsBoundWithAHandleNobodyGivesBack) {
  ASSERT_EQ(StartService(), vexa::kResultDone);
  ASSERT_EQ(engine().IncrementHandleCount(product_), vexa::kResultDone);
  g_rounds = 0;
  qorel::testing::ReplaceShutdownSleep(CountingSleep);
  ClearLog();
  EXPECT_EQ(StopService(), vexa::kResultDone);
  EXPECT_EQ(g_rounds, 1000u);
  EXPECT_EQ(Count(product_), 0);
  EXPECT_EQ(CountLogged("Stop service goes on with open feedback handles"), 1u);
  ShutDownObject();
}

TEST_F(FaultSweep, TheShutdownGoesOnPastItsBoundWithAHandleNobodyGivesBack) {
  ASSERT_EQ(StartService(), vexa::kResultDone);
  ASSERT_EQ(engine().IncrementHandleCount(product_), vexa::kResultDone);
  g_rounds = 0;
  qorel::testing::ReplaceShutdownSleep(CountingSleep);
  EXPECT_EQ(object().UnInitialize(), vexa::kResultDone);
  EXPECT_EQ(g_rounds, 1000u);
  objectSlot().reset();
  ShutDownObject();
}

// The handle the stop waits for belongs to a send held up in KV_FB_sendFbData for longer than
// the wait's bound: the stop goes on with its notice and stops the service under the send, whose
// engine call then finds the service stopped; the send fails with its code and still gives its
// handle back.
TEST_F(FaultSweep, AStopPastItsBoundWhileASendIsHeldUpInTheEngine) {
  ASSERT_EQ(StartService(), vexa::kResultDone);
  EngineJournal(true);
  ASSERT_EQ(ModuleFolderEngine().stallCall("KV_FB_sendFbData", 1, QOREL_FAULT_ONCE, 1000), 0);
  int32_t sent = 0;
  std::thread sender([&] { sent = MultiFileSend(); });
  // The block and the files' chunks (4096 + 904 and 7 bytes) are added before the send.
  for (int i = 0; i < 5000; ++i) {
    if (CallsOf(EngineJournal(), "KV_FB_addFbData").size() >= 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(Count(product_), 1);
  g_rounds = 0;
  qorel::testing::ReplaceShutdownSleep(CountingSleep);
  EXPECT_EQ(StopService(), vexa::kResultDone);
  EXPECT_EQ(g_rounds, 1000u);
  EXPECT_EQ(CountLogged("Stop service goes on with open feedback handles"), 1u);
  sender.join();
  EXPECT_EQ(sent, vexa::kResultSendFailed);
  EXPECT_EQ(Count(product_), 0);
  const auto journal = EngineJournal();
  EXPECT_EQ(Succeeded(journal, "KV_FB_createHandle"), Succeeded(journal, "KV_FB_destroyHandle"));
  ShutDownObject();
}

}  // namespace
