/*
 * Hands registered services to a plugin through a table of C functions, counts what the plugin
 * does with them and can make chosen calls go wrong. GetInterface makes a lease and gives its
 * address as the interface pointer; CallInterfaceFunc finds the lease by that address, counts the
 * call, asks TakeFault for a matching rule and then runs the service; ReleaseInterface ends the
 * lease. The static thunks lead from the table back to the runtime that owns it. Services, leases,
 * counts and fault rules share one mutex, which is not held while a service runs.
 */
#include "common/guarded.h"
#include "hostkit/ConfigRepository.h"
#include "hostkit/FileAccessService.h"
#include "hostkit/HostDataWrapper.h"
#include "hostkit/HostRuntime.h"
#include "hostkit/HostServices.h"
#include "hostkit/SystemInfoService.h"
#include "platform/system.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstring>
#include <vector>

namespace hostkit {

namespace {

// The module ID fills the upper 32 bits: module 2, interface 5 gives 0x0000000200000005.
// FunctionCalls takes the key apart again, so the two must change together.
uint64_t ServiceKey(VEXA_InterfaceID id) {
  return (static_cast<uint64_t>(id.moduleId) << 32) | id.interfaceId;
}

bool SameService(VEXA_InterfaceID a, VEXA_InterfaceID b) {
  return a.moduleId == b.moduleId && a.interfaceId == b.interfaceId;
}

// Spoils the output of a call that the service answered, as the fault's garbage kind says for
// the output the function has (HostServiceFaults.h).
void SpoilOutput(uint32_t funcId, HostFaultKind kind, void* out) {
  if (out == nullptr) return;
  switch (funcId) {
    case VEXA_FUNC_CONFIG_QUERY_BATCH:
    case VEXA_FUNC_CONFIG_MODIFY_BATCH: {
      // The handle is destroyed through a copy, so stale keeps its value whatever the destroy call
      // does to its argument. The wrapper then names an object that is gone.
      if (kind == HostFaultKind::kNoObject) {
        VEXA_DataHandle stale{};
        VEXA_Msg_CreateDataHandle(0, &stale);
        VEXA_DataHandle copy = stale;
        VEXA_Msg_DestroyDataHandle(&copy);
        ReplaceWrapperHandle(out, stale);
        return;
      }
      // The garbled object is built before ReplaceWrapperHandle destroys the reply it is read
      // from. An all-zero handle means nothing could be built, and the reply then stays as the
      // service made it.
      const VEXA_DataHandle spoilt = GarbleObject(WrapperHandle(out), kind);
      if (spoilt.lo != 0 || spoilt.hi != 0) ReplaceWrapperHandle(out, spoilt);
      return;
    }
    case VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS: {
      auto* table = static_cast<RcmFunctionTable*>(out);
      if (kind == HostFaultKind::kMissingItems) {
        table->pfCreateFileWOplock = nullptr;
        table->pfCloseFile = nullptr;
        table->pfOpenLockFileW = nullptr;
        table->pfReadLockFile = nullptr;
        table->pfCloseLockFile = nullptr;
        table->pfSetLockFilePointerEx = nullptr;
        table->pfZwQueryInformationFileW = nullptr;
        table->pfZwSetInformationFileW = nullptr;
      } else if (kind == HostFaultKind::kAbsurdNumbers) {
        FileAccessService::FillGarbageTable(*table);
      }
      return;
    }
    case CMD_SI_QUERY_FILE_STAT:
      // Sets every bit of the record, so bIsPE no longer holds the 0 or 1 that the service writes.
      if (kind == HostFaultKind::kAbsurdNumbers) std::memset(out, 0xFF, sizeof(VEXA_SiQueryFileStatOut));
      return;
    case VEXA_FUNC_FILE_ACCESS_QUERY_LOCK_OPEN:
      if (kind == HostFaultKind::kAbsurdNumbers) *static_cast<uint8_t*>(out) = 0xFF;
      return;
    default:
      return;
  }
}

std::u16string ExecutablePathWithBackslashes() {
  std::vector<char16_t> buffer(platform::kMaxPath);
  for (;;) {
    // A length equal to the size counts as cut off: with 100 units, a length of 100 leads to a
    // second try with 200, while 99 is taken. A length of 0 ends the search with an empty path.
    const uint32_t size = static_cast<uint32_t>(buffer.size());
    const uint32_t length = platform::GetExecutablePath(buffer.data(), size);
    if (length == 0) return {};
    if (length < size) {
      std::u16string path(buffer.data(), length);
      for (char16_t& c : path) {
        if (c == u'/') c = u'\\';
      }
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

HostRuntime::HostRuntime() : block_{}, modulePath_(ExecutablePathWithBackslashes()) {
  // A thunk receives only the organizer's address and finds this pointer in the same block, so the
  // runtime must stay at its address while the organizer is in use.
  block_.owner = this;
  block_.organizer.GetInterface = &GetInterfaceThunk;
  block_.organizer.ReleaseInterface = &ReleaseInterfaceThunk;
  block_.organizer.CallInterfaceFunc = &CallInterfaceFuncThunk;
  block_.organizer.GetModulePath = &GetModulePathThunk;
}

HostRuntime::~HostRuntime() = default;

// Replaces a service already registered under the ID. Leases handed out before hold their own
// reference and go on calling the old one.
void HostRuntime::AddService(VEXA_InterfaceID id, std::shared_ptr<HostService> service) {
  std::lock_guard lock(mutex_);
  services_[id] = std::move(service);
}

std::shared_ptr<HostService> HostRuntime::FindService(VEXA_InterfaceID id) const {
  std::lock_guard lock(mutex_);
  auto found = services_.find(id);
  return found == services_.end() ? nullptr : found->second;
}

// Affects later GetInterface calls only; existing leases keep working. An ID without an entry
// counts as available.
void HostRuntime::SetServiceAvailable(VEXA_InterfaceID id, bool available) {
  std::lock_guard lock(mutex_);
  available_[id] = available;
}

// Replacing the string can invalidate the pointer that GetModulePathThunk has given out.
void HostRuntime::SetModulePath(std::u16string path) {
  std::lock_guard lock(mutex_);
  modulePath_ = std::move(path);
}

std::u16string HostRuntime::ModulePath() const {
  std::lock_guard lock(mutex_);
  return modulePath_;
}

InterfaceCounts HostRuntime::Counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

InterfaceCounts HostRuntime::CountsFor(VEXA_InterfaceID id) const {
  std::lock_guard lock(mutex_);
  auto found = countsById_.find(id);
  return found == countsById_.end() ? InterfaceCounts{} : found->second;
}

std::vector<FunctionCallCount> HostRuntime::FunctionCalls() const {
  std::lock_guard lock(mutex_);
  std::vector<FunctionCallCount> calls;
  for (const auto& [key, count] : functionCalls_) {
    const VEXA_InterfaceID id{static_cast<uint32_t>(key.first >> 32), static_cast<uint32_t>(key.first)};
    calls.push_back({id, key.second, count});
  }
  return calls;
}

// Leases and fault rules stay. A lease made before the reset and released after it adds to
// released but not to handedOut.
void HostRuntime::ResetCounts() {
  std::lock_guard lock(mutex_);
  counts_ = InterfaceCounts{};
  countsById_.clear();
  functionCalls_.clear();
}

void HostRuntime::InjectFault(const HostFault& fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back({fault, 0});
}

void HostRuntime::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  faultsApplied_ = 0;
}

uint64_t HostRuntime::FaultsApplied() const {
  std::lock_guard lock(mutex_);
  return faultsApplied_;
}

// The caller holds mutex_. Rules are tried in the order they were added, and the first one due
// ends the search, so later rules do not count that call. With k = 1 and then k = 2 on one
// function, call 1 uses the first rule unseen by the second, which therefore applies at call 3.
bool HostRuntime::TakeFault(VEXA_InterfaceID id, uint32_t funcId, bool getInterface, HostFault& out) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    const HostFault& fault = it->fault;
    if (!SameService(fault.service, id)) continue;
    // kUnavailable rules fit GetInterface only, and the other kinds fit function calls only.
    if ((fault.kind == HostFaultKind::kUnavailable) != getInterface) continue;
    // A rule with function ID 0 fits all functions of its service.
    if (!getInterface && fault.funcId != 0 && fault.funcId != funcId) continue;
    ++it->seen;
    // Such a rule ignores k and stays in the list until ClearFaults.
    if (fault.everyCall) {
      out = fault;
      ++faultsApplied_;
      return true;
    }
    if (it->seen != fault.k) continue;
    // fault refers into the list element, so it is copied out before the erase.
    out = fault;
    faults_.erase(it);
    ++faultsApplied_;
    return true;
  }
  return false;
}

// What can fail for lack of memory (the counts' entry of the ID, the lease and its place in the
// table) is made before anything is counted or handed out: a refused GetInterface leaves the
// counts and the leases as they were.
void* HostRuntime::GetInterface(VEXA_InterfaceID id) {
  std::lock_guard lock(mutex_);
  InterfaceCounts& mine = countsById_[id];

  auto service = services_.find(id);
  auto switched = available_.find(id);
  HostFault fault;
  // TakeFault comes last, so a request that is refused anyway does not advance a rule's count.
  if (service == services_.end() || !service->second || (switched != available_.end() && !switched->second) ||
      (!faults_.empty() && TakeFault(id, 0, true, fault))) {
    ++counts_.getInterfaceCalls;
    ++mine.getInterfaceCalls;
    return nullptr;
  }
  auto lease = std::make_unique<Lease>(Lease{id, service->second});
  void* iface = lease.get();
  leases_.emplace(iface, std::move(lease));
  ++counts_.getInterfaceCalls;
  ++mine.getInterfaceCalls;
  ++counts_.handedOut;
  ++mine.handedOut;
  return iface;
}

int32_t HostRuntime::ReleaseInterface(void* iface) {
  // Locals are destroyed in reverse order, hence its place ahead of the lock. The lease may hold
  // the last reference to a replaced service, whose destructor then runs without the mutex.
  std::unique_ptr<Lease> ended;  // freed after the lock is dropped
  std::lock_guard lock(mutex_);
  if (iface == nullptr) {
    ++counts_.releasedNull;
    return kHostOk;
  }
  auto found = leases_.find(iface);
  // The pointer is only looked up, not dereferenced, so one without a lease is counted and refused
  // untouched.
  if (found == leases_.end()) {
    ++counts_.releasedUnknown;
    return kHostUnknownInterface;
  }
  // ResetCounts may have removed this entry, so the lookup can allocate; if that throws, the lease
  // is still in the table.
  InterfaceCounts& mine = countsById_[found->second->id];  // before the lease ends
  ended = std::move(found->second);
  leases_.erase(found);
  ++counts_.released;
  ++mine.released;
  return kHostOk;
}

int32_t HostRuntime::CallInterfaceFunc(void* iface, uint32_t funcId, void* in, void* out) {
  std::shared_ptr<HostService> service;
  bool faulted = false;
  HostFault fault;
  {
    std::lock_guard lock(mutex_);
    auto found = leases_.find(iface);
    if (found == leases_.end()) {
      ++counts_.callsRefused;
      return kHostUnknownInterface;
    }
    // The two entries are made before anything is counted: a refused allocation counts nothing.
    InterfaceCounts& mine = countsById_[found->second->id];
    auto& functionCalls = functionCalls_[{ServiceKey(found->second->id), funcId}];
    // This reference keeps the service alive if another thread releases the lease during the call,
    // which runs after the lock is dropped so that the service may call back into the runtime.
    service = found->second->service;
    ++counts_.calls;
    ++mine.calls;
    ++functionCalls;
    faulted = !faults_.empty() && TakeFault(found->second->id, funcId, false, fault);
  }
  if (!faulted) return service->Call(funcId, in, out);
  // The service does not run, yet the call has been counted above.
  if (fault.kind == HostFaultKind::kRefused) return kHostServiceFailed;
  const int32_t result = service->Call(funcId, in, out);
  // The work is done and out keeps what the service wrote; only the result reports failure.
  if (fault.kind == HostFaultKind::kFailedAfterWork) return kHostServiceFailed;
  // A negative result is a failure and passes unchanged, though the rule has been used up.
  if (result >= 0) SpoilOutput(funcId, fault.kind, out);
  return result;
}

HostRuntime* HostRuntime::Owner(SPluginInterfaceOrganizer* organizer) {
  // The cast holds only while organizer is the first member of OrganizerBlock.
  return organizer == nullptr ? nullptr : reinterpret_cast<OrganizerBlock*>(organizer)->owner;
}

void* HostRuntime::GetInterfaceThunk(SPluginInterfaceOrganizer* organizer, VEXA_InterfaceID id) {
  return Guarded(static_cast<void*>(nullptr), [&] {
    HostRuntime* owner = Owner(organizer);
    return owner ? owner->GetInterface(id) : nullptr;
  });
}

int32_t HostRuntime::ReleaseInterfaceThunk(SPluginInterfaceOrganizer* organizer, void* iface) {
  return Guarded(kHostServiceFailed, [&] {
    HostRuntime* owner = Owner(organizer);
    return owner ? owner->ReleaseInterface(iface) : kHostUnknownInterface;
  });
}

int32_t HostRuntime::CallInterfaceFuncThunk(SPluginInterfaceOrganizer* organizer, void* iface,
                                            uint32_t funcId, void* in, void* out) {
  return Guarded(kHostServiceFailed, [&] {
    HostRuntime* owner = Owner(organizer);
    return owner ? owner->CallInterfaceFunc(iface, funcId, in, out) : kHostUnknownInterface;
  });
}

// Points into modulePath_ itself and takes no lock, whereas ModulePath returns a copy made under
// the mutex.
const char16_t* HostRuntime::GetModulePathThunk(SPluginInterfaceOrganizer* organizer) {
  HostRuntime* owner = Owner(organizer);
  return owner ? owner->modulePath_.c_str() : u"";  // set before the organizer is handed out
}

std::unique_ptr<HostRuntime> MakeStandardHostRuntime() {
  auto runtime = std::make_unique<HostRuntime>();
  runtime->AddService(VEXA_EVENT_SERVICE, std::make_shared<EventService>());
  runtime->AddService(VEXA_COMMAND_SERVICE, std::make_shared<CommandService>());
  runtime->AddService(VEXA_CONFIG_REPOSITORY_SERVICE, std::make_shared<ConfigRepositoryService>());
  runtime->AddService(VEXA_FILE_ACCESS_SERVICE, std::make_shared<FileAccessService>());
  runtime->AddService(VEXA_SYSINFO_SERVICE, std::make_shared<SystemInfoService>());
  return runtime;
}

}  // namespace hostkit
