// The host-service fault sweep: every scenario that reaches the host's services runs once to
// count the calls it makes of each service function, then once for every call k of every
// function and every fault kind that function can meet (HostServiceFaults.h: the service not
// available, refusing, failing after its work, or answering garbage), once with that fault on
// every call of the function (a service broken for good), and once for every call k of the
// file-access service's table functions failing. Each run must end with the result
// code the plug-in gives for that failure, an error entry where the plug-in writes one, every
// host interface released, no feedback handle left open, no message-buffer handle left alive,
// values from a spoilt reply never taken for the stored ones, and a clean shutdown.
#include "QOREL_EngineConfig.h"
#include "configclient/CConfigBatchCommands.h"
#include "configclient/ConfigTypes.h"
#include "configclient/VEXA_ConfigHelper.h"
#include "feedback_support.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/ConfigRepository.h"
#include "hostkit/FileAccessService.h"
#include "hostkit/HostServiceFaults.h"
#include "hostkit/HostServices.h"
#include "hostkit/VEXA_MsgBufferTest.h"
#include "platform/registry.h"
#include "stored_values.h"
#include "util/ResultCodes.h"
#include "util_test_support.h"
#include "vexa/VEXA_MessageBuffer.h"
#include "vexa/VEXA_PluginContract.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace feedback_test;
using hostkit::HostFault;
using hostkit::HostFaultKind;

constexpr const char16_t* kGuidKey = u"SOFTWARE\\Kestrova\\VEXA";
constexpr int32_t kHostFailed = hostkit::kHostServiceFailed;

bool Same(VEXA_InterfaceID a, VEXA_InterfaceID b) {
  return a.moduleId == b.moduleId && a.interfaceId == b.interfaceId;
}

// The garbage kinds that leave a value's object without its item, which reads as 0 or an empty
// text.
bool EmptiesValues(HostFaultKind kind) {
  return kind == HostFaultKind::kTruncated || kind == HostFaultKind::kMissingItems;
}

bool IsRefusal(HostFaultKind kind) {
  return kind == HostFaultKind::kUnavailable || kind == HostFaultKind::kRefused ||
         kind == HostFaultKind::kFailedAfterWork;
}

// What a refused call answers the plug-in: the organizer's null interface becomes 0xE0FF000D
// in the holder, a refusal the host's own code.
int32_t RefusalCode(HostFaultKind kind) {
  return kind == HostFaultKind::kUnavailable ? vexa::kResultServiceUnavailable : kHostFailed;
}

// One injected fault as the expectations see it: the function, its call number among the
// scenario's calls of that function (0: every call, the service broken for good), the kind.
struct Injected {
  VEXA_InterfaceID service{};
  uint32_t funcId = 0;
  uint64_t k = 0;
  HostFaultKind kind = HostFaultKind::kRefused;
};

// The expected end of a run: its result and whether an error entry must be in the log.
struct Expected {
  int32_t result = 0;
  bool errorEntry = false;
  std::optional<uint64_t> fileBytes = {};  // the file bytes the engine must be given, when fixed
};

class HostFaultSweepTest : public FeedbackTest {
 protected:
  void SetUp() override {
    FeedbackTest::SetUp();
    product_ = Product(u"HostSweep");
    files_ = {MakeFile("a.bin", engine_test::Pattern(5000, 1)),
              MakeFile("b.bin", engine_test::Pattern(7, 2))};
    // A file whose headers make it a PE file, for the sends that skip all others.
    std::vector<uint8_t> pe(256, 0);
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[0x3C] = 0x80;
    std::memcpy(pe.data() + 0x80, "PE\0\0", 4);
    peFile_ = MakeFile("pe.bin", pe);
  }
  void TearDown() override {
    host().ClearFaults();
    if (moduleStarted_) Plugin_Interface_Uninitialize();
    util_test::DeleteRegistryKey(kGuidKey);
    FeedbackTest::TearDown();
  }

 public:
  using FeedbackTest::Count;
  using FeedbackTest::engine;
  using FeedbackTest::host;
  using FeedbackTest::object;
  using FeedbackTest::objectSlot;

  // The registry value of the client GUID, empty: the start-up makes a GUID and stores it.
  void EmptyGuidValue() {
    util_test::DeleteRegistryKey(kGuidKey);
    std::vector<uint8_t> empty(2, 0);
    util_test::WriteRegistryValue(kGuidKey, u"QOREL_GUID", platform::kRegSz, empty);
  }
  // The engine-log level 2 in the repository, for the start-up to read.
  void StoreLogLevel() {
    VEXA_ConfigHelper helper(organizer());
    const int32_t level = 2;
    int32_t result = 0;
    ASSERT_EQ(helper.Add(configclient::kConfigOpAdd, 0x02570012, configclient::kConfigTypeInt32, &level,
                         nullptr, &result),
              vexa::kResultDoneCommon);
    ASSERT_EQ(helper.Execute(), vexa::kResultDoneCommon);
    ASSERT_EQ(result, vexa::kResultDoneCommon);
  }
  // The module's start-up and shutdown through its entry points, as the host drives them.
  int32_t ModuleStartUp() {
    const int32_t initialized = Plugin_Interface_Initialize(organizer());
    moduleStarted_ = vexa::Succeeded(initialized);
    if (!moduleStarted_) return initialized;
    return Plugin_Interface_PostInitialize();
  }
  int32_t ModuleShutdown() {
    const int32_t result = Plugin_Interface_PreUninitialize();
    EXPECT_EQ(Plugin_Interface_Uninitialize(), vexa::kResultDone);
    moduleStarted_ = false;
    return result;
  }
  // A start-up that stopped before the engine was started leaves it stopped: the shutdown's
  // KV_FB_uninitEng is refused (0xE0250011), everything else is released all the same.
  void EndModule(int32_t expected = vexa::kResultDone) {
    if (!moduleStarted_) return;
    Plugin_Interface_PreUninitialize();
    EXPECT_EQ(Plugin_Interface_Uninitialize(), expected);
    moduleStarted_ = false;
  }

  int32_t StartService() { return Start(product_); }
  int32_t StopService() { return Stop(product_); }
  int32_t Send(const std::vector<std::u16string>& files) {
    VEXA_DataHandle items{};
    EXPECT_EQ(VEXA_Msg_CreateDataHandle(0, &items), VEXA_MSG_OK);
    plugin_test::PutMultiFileFeedback(items, engine_test::Bytes("block"), files);
    VEXA_Command command = CommandFor(product_, items);
    const int32_t result = Call(CMD_QOREL_DO_FEEDBACK_MULTI_FILE, &command);
    VEXA_Msg_DestroyDataHandle(&items);
    return result;
  }
  int32_t MultiFileSend() { return Send(files_); }
  int32_t PeOnlySend() {
    qorel::SetPeOnlyEnabled(true);
    const int32_t result = Send({files_[0], peFile_});
    qorel::SetPeOnlyEnabled(false);
    return result;
  }
  int32_t FilelessSend() {
    FilelessRecord fileless;
    return Call(VEXA_QOREL_SEND_DATA_FILELESS, &fileless.record);
  }
  int32_t MemoryDumpSend() {
    DumpRecord dump;
    return Call(VEXA_QOREL_SEND_MEMORY_DUMP, &dump.record);
  }
  int32_t Option(uint32_t funcId, const std::u16string& product, uint32_t controlId,
                 const std::function<void(VEXA_DataHandle)>& fill) {
    VEXA_DataHandle request{};
    EXPECT_EQ(VEXA_Msg_CreateDataHandle(0, &request), VEXA_MSG_OK);
    VEXA_Msg_PutUInt32(request, 133992, controlId);
    fill(request);
    VEXA_Command command = CommandFor(product, request);
    VEXA_CommandReply reply{};
    const int32_t result = Call(funcId, &command, &reply);
    EXPECT_EQ(reply.nResult, result);
    VEXA_Msg_DestroyDataHandle(&reply.hReplyData);
    VEXA_Msg_DestroyDataHandle(&request);
    return result;
  }
  int32_t SetNumber() {
    return Option(CMD_QOREL_SETCONFIG, product_, 0x12570007,
                  [](VEXA_DataHandle h) { VEXA_Msg_PutUInt32(h, 133984, 7); });
  }
  int32_t SetStoredNumber() {
    return Option(CMD_QOREL_SETCONFIG, product_, 0x12570008,
                  [](VEXA_DataHandle h) { VEXA_Msg_PutUInt32(h, 133985, 99); });
  }
  int32_t SetText() {
    return Option(CMD_QOREL_SETCONFIG, product_, 0x1252000C,
                  [](VEXA_DataHandle h) { VEXA_Msg_PutString(h, 133989, "fifteen", 7); });
  }
  int32_t SetGuid() {
    return Option(CMD_QOREL_SETCONFIG, product_, 0x02520010,
                  [](VEXA_DataHandle h) { VEXA_Msg_PutString(h, 133996, "client-guid-2", 13); });
  }
  int32_t GetNumber() {
    return Option(CMD_QOREL_GETCONFIG, product_, 0x12570008,
                  [](VEXA_DataHandle h) { VEXA_Msg_PutUInt32(h, 133770, 4); });
  }
  // The host's system-configuration-change event with the four global settings, its batch
  // spoilt as `kind` says (a refusal kind: the batch as it is).
  int32_t ConfigChangeEvent(HostFaultKind kind) {
    CConfigBatchCommands batch;
    batch.AddCommand(configclient::kConfigOpModify, 0x02520010, std::u16string(u"event-guid"));
    batch.AddCommand(configclient::kConfigOpModify, 0x02510011, true);
    batch.AddCommand(configclient::kConfigOpModify, 0x02570012, int32_t{2});
    batch.AddCommand(configclient::kConfigOpModify, 0x02510013, true);
    VEXA_DataHandleWrapper wrapper;
    VEXA_Msg_CreateDataHandle(0, &wrapper.Handle());
    EXPECT_EQ(batch.Serialize(wrapper), vexa::kResultDoneCommon);
    VEXA_DataHandle sent = wrapper.Handle();
    VEXA_DataHandle spoilt{};
    if (!IsRefusal(kind)) {
      if (kind == HostFaultKind::kNoObject) {
        VEXA_Msg_CreateDataHandle(0, &spoilt);
        sent = spoilt;
        VEXA_DataHandle copy = spoilt;
        VEXA_Msg_DestroyDataHandle(&copy);
        spoilt = {};
      } else {
        spoilt = hostkit::GarbleObject(wrapper.Handle(), kind);
        sent = spoilt;
      }
    }
    VEXA_EventData event{};
    event.nEventId = VEXA_EVENT_SYSTEM_CONFIG_CHANGE;
    event.hEventData = sent;
    const int32_t result = Call(VEXA_FUNC_POST_EVENT_1, &event);
    VEXA_Msg_DestroyDataHandle(&spoilt);
    return result;
  }

  std::u16string product_;
  std::vector<std::u16string> files_;
  std::u16string peFile_;
  bool moduleStarted_ = false;
};

// One scenario: the steps before it (no faults), the step the faults hit, and the step's
// expected end for an injected fault (nullopt: the clean run's result, no error entry needed).
struct Scenario {
  const char* name;
  bool throughEntryPoints;  // the module's own start-up and shutdown, not the fixture's object
  std::function<void(HostFaultSweepTest&)> before;
  std::function<int32_t(HostFaultSweepTest&)> step;
  std::function<std::optional<Expected>(const Injected&)> expect;
  // Sends: the file bytes the engine may be given (sums of whole files).
  std::set<uint64_t> fileBytes;
  // Allocations: the numeric options given to the new context are the stored ones or defaults.
  bool checkStoredOptions = false;
  // The start-up: the engine-log level read is the stored one (2) or the default.
  bool checkLogLevel = false;
};

bool IsRepo(const Injected& f) { return Same(f.service, VEXA_CONFIG_REPOSITORY_SERVICE); }

// A store (modify, then add when the modify is not answered with success): a refusal of the
// modify leads to the add; a refusal of the add ends the store with the refusal and its entry;
// garbage in the add's reply is logged, and the exchange's success stays the answer.
std::optional<Expected> StoreExpectation(const Injected& f, uint64_t addCall) {
  const bool hitsAdd =
      f.k == addCall || (f.k == 0 && (f.funcId == 0 || f.funcId == VEXA_FUNC_CONFIG_MODIFY_BATCH));
  if (!IsRepo(f) || !hitsAdd) return std::nullopt;
  if (IsRefusal(f.kind)) return Expected{RefusalCode(f.kind), true};
  return std::nullopt;
}

const std::vector<Scenario>& Scenarios() {
  auto started = [](HostFaultSweepTest& t) { ASSERT_EQ(t.StartService(), vexa::kResultDone); };
  auto noHostCalls = [](const Injected&) -> std::optional<Expected> { return std::nullopt; };
  static const std::vector<Scenario> scenarios = {
      {"StartUp",
       true,
       [](HostFaultSweepTest& t) {
         t.EmptyGuidValue();
         t.StoreLogLevel();
       },
       [](HostFaultSweepTest& t) { return t.ModuleStartUp(); },
       [](const Injected& f) -> std::optional<Expected> {
         // Repository calls: 1 the GUID's modify, 2 its add, 3 the global settings' reading
         // (its result is not looked at). A failed GUID store stops the start-up.
         if (IsRepo(f)) return StoreExpectation(f, 2);
         if (!IsRefusal(f.kind)) return std::nullopt;
         if (Same(f.service, VEXA_COMMAND_SERVICE)) return Expected{RefusalCode(f.kind), true};
         // The event registration: without the service nothing is called and the commands'
         // answer stays.
         if (Same(f.service, VEXA_EVENT_SERVICE) && f.kind != HostFaultKind::kUnavailable)
           return Expected{kHostFailed, true};
         return std::nullopt;
       },
       {},
       false,
       true},
      {"StartService",
       false,
       [](HostFaultSweepTest& t) {
         ASSERT_EQ(stored_values::StoreEveryKind(t.engine(), t.product_), vexa::kResultDoneCommon);
       },
       [](HostFaultSweepTest& t) { return t.StartService(); },
       [](const Injected& f) -> std::optional<Expected> {
         // The stored values' reading at the allocation: its failure is the allocation's.
         if (IsRepo(f) && IsRefusal(f.kind)) return Expected{RefusalCode(f.kind), false};
         return std::nullopt;
       },
       {},
       true},
      {"GetOptionOfANewProduct",
       false,
       [](HostFaultSweepTest& t) {
         ASSERT_EQ(stored_values::StoreEveryKind(t.engine(), t.product_), vexa::kResultDoneCommon);
       },
       [](HostFaultSweepTest& t) { return t.GetNumber(); },
       [](const Injected& f) -> std::optional<Expected> {
         if (IsRepo(f) && IsRefusal(f.kind)) return Expected{RefusalCode(f.kind), false};
         return std::nullopt;
       },
       {},
       true},
      {"MultiFileSend",
       false,
       started,
       [](HostFaultSweepTest& t) { return t.MultiFileSend(); },
       [](const Injected& f) -> std::optional<Expected> {
         // A table whose sizes are absurd: the first file's reads end before its size, the
         // send fails with its entry and gives its handle back.
         if (f.funcId == VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS && f.kind == HostFaultKind::kAbsurdNumbers)
           return Expected{vexa::kResultAddFileFailed, true};
         // A table without its entries opens nothing: the file is skipped with the open's entry.
         // The plain strategy reads the files instead, with the refusal's entry.
         if (f.funcId == VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS && f.kind == HostFaultKind::kMissingItems)
           return Expected{vexa::kResultDone, true, 5007};
         return std::nullopt;
       },
       {0, 7, 5000, 5007}},
      {"PeOnlySend",
       false,
       started,
       [](HostFaultSweepTest& t) { return t.PeOnlySend(); },
       [](const Injected& f) -> std::optional<Expected> {
         if (f.funcId == VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS && f.kind == HostFaultKind::kAbsurdNumbers)
           return Expected{vexa::kResultAddFileFailed, true};
         if (f.funcId == VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS && f.kind == HostFaultKind::kMissingItems)
           return Expected{vexa::kResultDone, true, 256};
         if (Same(f.service, VEXA_SYSINFO_SERVICE) && f.kind == HostFaultKind::kUnavailable)
           return Expected{vexa::kResultDone, true};  // "UtilSysInfo interface is not ready!"
         return std::nullopt;
       },
       {0, 256, 5000, 5256}},
      {"FilelessSend",
       false,
       started,
       [](HostFaultSweepTest& t) { return t.FilelessSend(); },
       noHostCalls,
       {}},
      {"MemoryDumpSend",
       false,
       started,
       [](HostFaultSweepTest& t) { return t.MemoryDumpSend(); },
       noHostCalls,
       {}},
      {"SetNumberOption",
       false,
       started,
       [](HostFaultSweepTest& t) { return t.SetNumber(); },
       [](const Injected& f) { return StoreExpectation(f, 2); },
       {}},
      // A value the repository has: the modify is answered (one call); a modify that fails or
      // answers garbage leads to an add, which the repository refuses (the value is there): the
      // refusal is logged and the exchange's success stays the answer.
      {"SetStoredNumberOption",
       false,
       [](HostFaultSweepTest& t) {
         ASSERT_EQ(stored_values::StoreEveryKind(t.engine(), t.product_), vexa::kResultDoneCommon);
         ASSERT_EQ(t.StartService(), vexa::kResultDone);
       },
       [](HostFaultSweepTest& t) { return t.SetStoredNumber(); },
       [](const Injected& f) -> std::optional<Expected> {
         // Garbage that leaves the modify's outcome unreadable leads to the add; a spoilt scope,
         // repeated commands or a value without its item leave the modify's success readable.
         const bool modifyUnread =
             IsRefusal(f.kind) || f.kind == HostFaultKind::kEmptyReply ||
             f.kind == HostFaultKind::kNoObject || f.kind == HostFaultKind::kWrongKinds ||
             f.kind == HostFaultKind::kWrongValueTypes || f.kind == HostFaultKind::kAbsurdNumbers;
         // A repository that refuses every call refuses the add as well.
         if (IsRepo(f) && f.k == 0 && IsRefusal(f.kind)) return Expected{RefusalCode(f.kind), true};
         if (IsRepo(f)) return Expected{vexa::kResultDoneCommon, modifyUnread};
         return std::nullopt;
       },
       {}},
      {"SetTextOption",
       false,
       started,
       [](HostFaultSweepTest& t) { return t.SetText(); },
       [](const Injected& f) { return StoreExpectation(f, 2); },
       {}},
      {"SetClientGuid",
       false,
       started,
       [](HostFaultSweepTest& t) { return t.SetGuid(); },
       [](const Injected& f) { return StoreExpectation(f, 2); },
       {}},
      {"StopService", false, started, [](HostFaultSweepTest& t) { return t.StopService(); }, noHostCalls, {}},
      {"Shutdown",
       true,
       [](HostFaultSweepTest& t) {
         t.EmptyGuidValue();
         ASSERT_EQ(t.ModuleStartUp(), hostkit::kHostOk);
       },
       [](HostFaultSweepTest& t) { return t.ModuleShutdown(); },
       [](const Injected& f) -> std::optional<Expected> {
         if (!IsRefusal(f.kind)) return std::nullopt;
         // The command unregistration's failure is logged; the event's answer wins.
         if (Same(f.service, VEXA_COMMAND_SERVICE))
           return Expected{hostkit::kHostOk, f.kind != HostFaultKind::kUnavailable};
         if (Same(f.service, VEXA_EVENT_SERVICE) && f.kind != HostFaultKind::kUnavailable)
           return Expected{kHostFailed, true};
         return std::nullopt;
       },
       {}},
  };
  return scenarios;
}

struct Outcome {
  int32_t result = 0;
  std::vector<hostkit::FunctionCallCount> calls;
  std::vector<std::pair<VEXA_InterfaceID, uint64_t>> interfacesAsked;  // GetInterface calls per service
  std::vector<std::pair<hostkit::FileAccessFunction, uint32_t>> tableCalls;
  std::vector<engine_test::RecordedCall> journal;
  bool faultMet = false;
};

// A table function's fault: call k of the function fails with the last error.
struct TableFault {
  hostkit::FileAccessFunction function;
  uint32_t k;
  uint32_t lastError;
};

size_t Succeeded(const std::vector<engine_test::RecordedCall>& journal, const std::string& entryPoint) {
  size_t count = 0;
  for (const auto& call : journal) {
    if (call.entryPoint == entryPoint && call.result == KV_FB_OK) ++count;
  }
  return count;
}

std::string Describe(const Injected& f) {
  char text[160];
  const std::string k = f.k == 0 ? std::string("every") : std::to_string(f.k);
  std::snprintf(text, sizeof text, "%u.%u/0x%x/%s/%s", f.service.moduleId, f.service.interfaceId, f.funcId,
                k.c_str(), hostkit::HostFaultKindName(f.kind));
  return text;
}

uint32_t NumberOption(const std::vector<engine_test::RecordedCall>& journal, int32_t optId, bool& given) {
  given = false;
  uint32_t value = 0;
  for (const auto& call : CallsOf(journal, "KV_FB_setCtxOpt")) {
    if (static_cast<int32_t>(call.Arg("optId").number) != optId) continue;
    const auto& bytes = call.Arg("value").data;
    if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
    given = true;
  }
  return value;
}

class HostFaultSweep : public HostFaultSweepTest {
 protected:
  // A fresh interface object (or none, for the entry-point scenarios) over a fresh, empty
  // repository, the steps before the scenario, then its step with the fault (none: the counting
  // run), and the checks of its end.
  Outcome Run(const Scenario& scenario, const Injected* fault, const TableFault* tableFault = nullptr) {
    Outcome outcome;
    ShutDownObject();
    host().AddService(VEXA_CONFIG_REPOSITORY_SERVICE,
                      std::make_shared<hostkit::ConfigRepositoryService>(hostkit::kConfigMemoryDatabase));
    hostkit::FileAccessService::ResetTestState();
    host().ClearFaults();
    qorel::SetEngineLogLevel(qorel::kDefaultEngineLogLevel);
    if (!scenario.throughEntryPoints) {
      objectSlot() = std::make_unique<IQORELInterface>(organizer());
      EXPECT_EQ(object().Initialize(), vexa::kResultDone);
      EXPECT_EQ(object().IniEngine(), vexa::kResultDone);
    }
    scenario.before(*this);
    ClearRecordings();
    const std::string guidBefore = objectSlot() ? engine().ClientGuid() : std::string();
    const uint64_t liveHandles = VEXA_MsgTest_LiveHandleCount();
    EngineJournal(true);
    ClearLog();
    host().ResetCounts();
    if (fault != nullptr) {
      host().InjectFault(HostFault{fault->service, fault->funcId, fault->k, fault->kind, fault->k == 0});
    }
    if (tableFault != nullptr) {
      hostkit::FileAccessService::FailFunction(tableFault->function, tableFault->lastError, 1,
                                               tableFault->k - 1);
    }
    outcome.result = scenario.step(*this);
    outcome.calls = host().FunctionCalls();
    for (const VEXA_InterfaceID id :
         {VEXA_COMMAND_SERVICE, VEXA_EVENT_SERVICE, VEXA_CONFIG_REPOSITORY_SERVICE, VEXA_FILE_ACCESS_SERVICE,
          VEXA_SYSINFO_SERVICE}) {
      if (const uint64_t asked = host().CountsFor(id).getInterfaceCalls; asked != 0)
        outcome.interfacesAsked.emplace_back(id, asked);
    }
    for (uint32_t i = 0; i < static_cast<uint32_t>(hostkit::FileAccessFunction::kCount); ++i) {
      const auto function = static_cast<hostkit::FileAccessFunction>(i);
      if (const uint32_t n = hostkit::FileAccessService::CallsOf(function); n != 0)
        outcome.tableCalls.emplace_back(function, n);
    }
    outcome.faultMet =
        fault != nullptr && fault->k == 0 ? host().FaultsApplied() >= 1 : host().FaultsApplied() == 1;
    outcome.journal = EngineJournal(true);
    host().ClearFaults();
    hostkit::FileAccessService::ResetTestState();

    // Every interface the step obtained was handed back, absent ones with null.
    EXPECT_TRUE(host().Counts().AllReleased()) << "a host interface was not released";
    // No feedback handle is left open, in the engine object or in the engine.
    EXPECT_EQ(Succeeded(outcome.journal, "KV_FB_createHandle"),
              Succeeded(outcome.journal, "KV_FB_destroyHandle"))
        << "a feedback handle the engine gave out was not destroyed";
    if (objectSlot()) {
      EXPECT_EQ(Count(product_), 0);
    }
    // The message-buffer handles the step made are destroyed (the memory-dump and file-less
    // records carry none; the recording services' copies are cleared first).
    ClearRecordings();
    EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), liveHandles) << "message-buffer handles left alive";
    if (!scenario.fileBytes.empty()) {
      uint64_t bytes = 0;
      for (const auto& [kind, size] : AddedData(outcome.journal)) {
        if (kind == KV_FB_DATA_FILE_PART || kind == KV_FB_DATA_FILE_LAST) bytes += size;
      }
      EXPECT_EQ(scenario.fileBytes.count(bytes), 1u) << "the engine was given " << bytes << " bytes of files";
    }
    if (objectSlot() && fault != nullptr && !IsRefusal(fault->kind)) CheckGuid(guidBefore, fault->kind);
    if (scenario.checkStoredOptions) CheckStoredOptions(outcome.journal, fault);
    if (scenario.checkLogLevel) {
      const int32_t level = qorel::EngineLogLevel();
      if (fault == nullptr) {
        EXPECT_EQ(level, 2) << "the clean start-up did not read the stored level";
      }
      EXPECT_TRUE(level == 2 || level == qorel::kDefaultEngineLogLevel ||
                  (fault != nullptr && EmptiesValues(fault->kind) && level == 0))
          << "engine-log level " << level;
    }

    if (scenario.throughEntryPoints) {
      // The GUID's store is the only repository call before the engine's start.
      const bool engineNotStarted = vexa::Failed(outcome.result) && fault != nullptr && IsRepo(*fault);
      EndModule(engineNotStarted ? vexa::kResultEngineUninitFailed : vexa::kResultDone);
    } else {
      ShutDownObject();
    }
    return outcome;
  }

  // The numeric options a new context was given: each the value stored for the product (8 and
  // 14, StoreEveryKind) or its default, never a number a spoilt reply made up.
  // A value whose object lost its item reads as 0 (kTruncated, kMissingItems): that is the
  // reading of a value without its number, not a number of the reply's making.
  void CheckStoredOptions(const std::vector<engine_test::RecordedCall>& journal, const Injected* fault) {
    const bool emptied = fault != nullptr && EmptiesValues(fault->kind);
    const struct {
      int32_t optId;
      std::set<uint32_t> allowed;
    } options[] = {{4, {10}},       {5, {10}},    {6, {10}}, {7, {300}},
                   {8, {250, 100}}, {9, {10240}}, {13, {0}}, {14, {3, 0}}};
    for (const auto& option : options) {
      bool given = false;
      const uint32_t value = NumberOption(journal, option.optId, given);
      if (given && !(emptied && value == 0)) {
        EXPECT_EQ(option.allowed.count(value), 1u) << "engine option " << option.optId << " = " << value;
      }
    }
  }

  // A spoilt reply never gives the engine object a client GUID of its own making.
  void CheckGuid(const std::string& before, HostFaultKind kind) {
    const std::string now = engine().ClientGuid();
    EXPECT_TRUE(now == before || now == "client-guid-2" || (EmptiesValues(kind) && now.empty()))
        << "client GUID now \"" << now.substr(0, 40) << "\"";
  }

  void ClearRecordings() {
    if (auto events = host().Service<hostkit::EventService>(VEXA_EVENT_SERVICE)) events->Clear();
    if (auto commands = host().Service<hostkit::CommandService>(VEXA_COMMAND_SERVICE)) commands->Clear();
  }

  void ShutDownObject() {
    if (objectSlot() != nullptr) {
      EXPECT_EQ(objectSlot()->UnInitialize(), vexa::kResultDone);
      objectSlot().reset();
    }
    const engine_test::EngineApi& engineApi = ModuleFolderEngine();
    EXPECT_EQ(engineApi.contextCount(), 0u);
    EXPECT_EQ(engineApi.engineThreadCount(), 0u);
  }

  // The checks of one faulted run against its expectation.
  void Check(const Scenario& scenario, const Outcome& clean, const Outcome& outcome, const Injected& fault) {
    EXPECT_TRUE(outcome.faultMet) << "the fault met no call";
    const std::optional<Expected> expected = scenario.expect(fault);
    const int32_t result = expected ? expected->result : clean.result;
    EXPECT_EQ(outcome.result, result) << std::hex << "0x" << outcome.result << " instead of 0x" << result;
    if (expected && expected->errorEntry) {
      size_t errors = 0;
      for (const auto& entry : LogEntries()) {
        if (entry.severity == plugin_test::kError) ++errors;
      }
      EXPECT_GE(errors, 1u) << "no error entry";
    }
    if (expected && expected->fileBytes) {
      uint64_t bytes = 0;
      for (const auto& [kind, size] : AddedData(outcome.journal)) {
        if (kind == KV_FB_DATA_FILE_PART || kind == KV_FB_DATA_FILE_LAST) bytes += size;
      }
      EXPECT_EQ(bytes, *expected->fileBytes) << "file bytes given to the engine";
    }
  }
};

TEST_F(HostFaultSweep, EveryHostServiceCallOfEveryScenarioRefusesOrAnswersGarbage) {
  size_t runs = 0;
  size_t calls = 0;
  std::map<std::string, size_t> kindsRun;
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    const Outcome clean = Run(scenario, nullptr);
    ASSERT_TRUE(vexa::Succeeded(clean.result)) << std::hex << clean.result;
    size_t scenarioRuns = 0;
    size_t scenarioCalls = 0;
    auto runFault = [&](const Injected& fault) {
      SCOPED_TRACE(Describe(fault));
      const Outcome outcome = Run(scenario, &fault);
      Check(scenario, clean, outcome, fault);
      ++runs;
      ++scenarioRuns;
      ++kindsRun[hostkit::HostFaultKindName(fault.kind)];
    };
    // The k-th GetInterface of each service answers null.
    for (const auto& [service, asked] : clean.interfacesAsked) {
      for (uint64_t k = 1; k <= asked; ++k) {
        runFault(Injected{service, 0, k, HostFaultKind::kUnavailable});
        if (HasFailure()) return;
      }
      runFault(Injected{service, 0, 0, HostFaultKind::kUnavailable});  // and every one
      if (HasFailure()) return;
    }
    for (const hostkit::FunctionCallCount& function : clean.calls) {
      scenarioCalls += function.calls;
      for (uint64_t k = 1; k <= function.calls; ++k) {
        for (const HostFaultKind kind : hostkit::HostFaultKindsFor(function.funcId)) {
          if (kind == HostFaultKind::kUnavailable) continue;
          const Injected fault{function.service, function.funcId, k, kind};
          runFault(fault);
          if (HasFailure()) return;
        }
      }
      // The function failing or answering garbage on every call, those the fault leads to
      // included.
      for (const HostFaultKind kind : hostkit::HostFaultKindsFor(function.funcId)) {
        if (kind == HostFaultKind::kUnavailable) continue;
        runFault(Injected{function.service, function.funcId, 0, kind});
        if (HasFailure()) return;
      }
    }
    // The table functions of the file-access service, each call failing once: with an access
    // error (the file is skipped) and with the oplock error that sends the open to the lock
    // open (the file is read through it).
    for (const auto& [function, count] : clean.tableCalls) {
      for (uint32_t k = 1; k <= count; ++k) {
        for (const uint32_t lastError : {5u, 742u}) {
          const TableFault tableFault{function, k, lastError};
          SCOPED_TRACE("table function " + std::to_string(static_cast<int>(function)) + "/" +
                       std::to_string(k) + "/error " + std::to_string(lastError));
          const Outcome outcome = Run(scenario, nullptr, &tableFault);
          EXPECT_EQ(outcome.result, clean.result) << std::hex << outcome.result;
          ++runs;
          ++scenarioRuns;
          ++kindsRun["TableFunctionFails"];
          if (HasFailure()) return;
        }
        // The same oplock error while every table answers absurd numbers: the lock open reads
        // through lock reads that report more bytes than asked for, and the send fails as the
        // absurd table makes it fail (the reader never hands the engine more than it asked for).
        // (The first open only: the first file's failure ends the send before any later open.)
        if (function == hostkit::FileAccessFunction::kCreateFileWOplock && k == 1) {
          const TableFault tableFault{function, k, 742u};
          const Injected garbageTable{VEXA_FILE_ACCESS_SERVICE, VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS, 0,
                                      HostFaultKind::kAbsurdNumbers};
          SCOPED_TRACE("open " + std::to_string(k) + " fails with 742 over absurd tables");
          const Outcome outcome = Run(scenario, &garbageTable, &tableFault);
          Check(scenario, clean, outcome, garbageTable);
          bool lockRead = false;
          for (const auto& [called, n] : outcome.tableCalls) {
            if (called == hostkit::FileAccessFunction::kReadLockFile && n != 0) lockRead = true;
          }
          EXPECT_TRUE(lockRead) << "the file was not read through the lock open";
          ++runs;
          ++scenarioRuns;
          ++kindsRun["LockReadsOverAbsurdTables"];
          if (HasFailure()) return;
        }
      }
    }
    calls += scenarioCalls;
    std::printf("host fault sweep: %-24s %3zu service calls, %4zu runs\n", scenario.name, scenarioCalls,
                scenarioRuns);
  }
  std::printf("host fault sweep: %zu scenarios, %zu service calls, %zu injected faults\n", Scenarios().size(),
              calls, runs);
  for (const auto& [kind, count] : kindsRun) std::printf("  %-18s %zu\n", kind.c_str(), count);
}

// The system-configuration-change event whose batch arrives spoilt in every garbage kind: the
// change is answered 0x20FF0000, and each setting is either the one the event carries or the
// one it had; nothing else reaches the settings.
TEST_F(HostFaultSweep, AConfigurationChangeEventWithASpoiltBatch) {
  const std::vector<HostFaultKind> kinds = hostkit::HostFaultKindsFor(VEXA_FUNC_CONFIG_MODIFY_BATCH);
  const std::string guid = engine().ClientGuid();
  for (const HostFaultKind kind : kinds) {
    SCOPED_TRACE(hostkit::HostFaultKindName(kind));
    qorel::SetPeOnlyEnabled(false);
    qorel::SetEngineLogLevel(qorel::kDefaultEngineLogLevel);
    qorel::SetEngineLogEnabled(false);
    engine().SetClientGuid(guid);
    const uint64_t liveHandles = VEXA_MsgTest_LiveHandleCount();
    EXPECT_EQ(ConfigChangeEvent(kind), vexa::kResultDoneCommon);
    EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), liveHandles);
    // A setting whose value lost its item reads as 0 (an empty text); an oversized text is taken
    // whole, as the host sent it (the client GUID has no length of its own).
    const bool emptied = EmptiesValues(kind);
    const int32_t level = qorel::EngineLogLevel();
    EXPECT_TRUE(level == qorel::kDefaultEngineLogLevel || level == 2 || (emptied && level == 0)) << level;
    const std::string now = engine().ClientGuid();
    std::string oversized;
    while (oversized.size() < hostkit::kOversizedItemUnits) oversized += "event-guid";
    oversized.resize(hostkit::kOversizedItemUnits);
    EXPECT_TRUE(now == guid || now == "event-guid" || (emptied && now.empty()) ||
                (kind == HostFaultKind::kOversizedTexts && now == oversized))
        << "client GUID of " << now.size() << " bytes";
  }
  qorel::SetPeOnlyEnabled(false);
  qorel::SetEngineLogLevel(qorel::kDefaultEngineLogLevel);
  qorel::SetEngineLogEnabled(false);
  engine().SetClientGuid(guid);
}

}  // namespace
