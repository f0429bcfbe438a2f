/*
 * Lends host services to plugins through a table of function pointers. The thunks find the
 * HostRuntime behind the organizer pointer and forward to its methods. GetInterface creates a
 * lease and hands out its address as the interface pointer; CallInterfaceFunc accepts that address
 * until ReleaseInterface ends the lease. One mutex guards the services, switches, leases and
 * counts, but it is not held while a service runs.
 */
#include "common/guarded.h"
#include "hostkit/ConfigRepository.h"
#include "hostkit/FileAccessService.h"
#include "hostkit/HostRuntime.h"
#include "hostkit/HostServices.h"
#include "hostkit/SystemInfoService.h"
#include "platform/system.h"
#include "vexa/VEXA_HostRecords.h"

#include <vector>

namespace hostkit {

namespace {

std::u16string ExecutablePathWithBackslashes() {
  std::vector<char16_t> buffer(platform::kMaxPath);
  // A length equal to the buffer size is taken as a cut path, so the buffer doubles and the call
  // is repeated. Length 0 is a failure and gives an empty path.
  for (;;) {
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
  block_.owner = this;
  block_.organizer.GetInterface = &GetInterfaceThunk;
  block_.organizer.ReleaseInterface = &ReleaseInterfaceThunk;
  block_.organizer.CallInterfaceFunc = &CallInterfaceFuncThunk;
  block_.organizer.GetModulePath = &GetModulePathThunk;
}

HostRuntime::~HostRuntime() = default;

void HostRuntime::AddService(VEXA_InterfaceID id, std::shared_ptr<HostService> service) {
  std::lock_guard lock(mutex_);
  // Replacing a service affects later GetInterface calls; leases already handed out keep their
  // pointer to the old one.
  services_[id] = std::move(service);
}

std::shared_ptr<HostService> HostRuntime::FindService(VEXA_InterfaceID id) const {
  std::lock_guard lock(mutex_);
  auto found = services_.find(id);
  return found == services_.end() ? nullptr : found->second;
}

void HostRuntime::SetServiceAvailable(VEXA_InterfaceID id, bool available) {
  std::lock_guard lock(mutex_);
  // GetInterface consults this switch, and an ID without an entry counts as available. Switching a
  // service off does not end existing leases.
  available_[id] = available;
}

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

void HostRuntime::ResetCounts() {
  std::lock_guard lock(mutex_);
  counts_ = InterfaceCounts{};
  countsById_.clear();
}

// What can fail for lack of memory (the counts' entry of the ID, the lease and its place in the
// table) is made before anything is counted or handed out: a refused GetInterface leaves the
// counts and the leases as they were.
void* HostRuntime::GetInterface(VEXA_InterfaceID id) {
  std::lock_guard lock(mutex_);
  InterfaceCounts& mine = countsById_[id];

  auto service = services_.find(id);
  auto switched = available_.find(id);
  // A refusal still counts as a GetInterface call, but not as handed out.
  if (service == services_.end() || !service->second || (switched != available_.end() && !switched->second)) {
    ++counts_.getInterfaceCalls;
    ++mine.getInterfaceCalls;
    return nullptr;
  }
  auto lease = std::make_unique<Lease>(Lease{id, service->second});
  // The address is taken before the move, which empties lease. The Lease object itself stays where
  // it is, so the address remains its key in the table.
  void* iface = lease.get();
  leases_.emplace(iface, std::move(lease));
  ++counts_.getInterfaceCalls;
  ++mine.getInterfaceCalls;
  ++counts_.handedOut;
  ++mine.handedOut;
  return iface;
}

int32_t HostRuntime::ReleaseInterface(void* iface) {
  // Declared before the lock, so it is destroyed after it. If this lease holds the last reference
  // to its service, the service's destructor then runs without the mutex held.
  std::unique_ptr<Lease> ended;  // freed after the lock is dropped
  std::lock_guard lock(mutex_);
  // Releasing null succeeds and has its own count, apart from unknown pointers, which are refused.
  if (iface == nullptr) {
    ++counts_.releasedNull;
    return kHostOk;
  }
  auto found = leases_.find(iface);
  if (found == leases_.end()) {
    ++counts_.releasedUnknown;
    return kHostUnknownInterface;
  }
  InterfaceCounts& mine = countsById_[found->second->id];  // before the lease ends
  ended = std::move(found->second);
  leases_.erase(found);
  ++counts_.released;
  ++mine.released;
  return kHostOk;
}

int32_t HostRuntime::CallInterfaceFunc(void* iface, uint32_t funcId, void* in, void* out) {
  std::shared_ptr<HostService> service;
  {
    std::lock_guard lock(mutex_);
    auto found = leases_.find(iface);
    if (found == leases_.end()) {
      ++counts_.callsRefused;
      return kHostUnknownInterface;
    }
    InterfaceCounts& mine = countsById_[found->second->id];
    // This copy keeps the service alive if another thread releases the lease or replaces the
    // service during the call. With the lock dropped, the service can call back into the runtime,
    // and calls from several threads may reach it at once.
    service = found->second->service;
    ++counts_.calls;
    ++mine.calls;
  }
  return service->Call(funcId, in, out);
}

HostRuntime* HostRuntime::Owner(SPluginInterfaceOrganizer* organizer) {
  // The cast relies on organizer being the first member of OrganizerBlock, and on the pointer
  // being the one inside block_. A copy of the organizer struct would have no owner behind it.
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

const char16_t* HostRuntime::GetModulePathThunk(SPluginInterfaceOrganizer* organizer) {
  HostRuntime* owner = Owner(organizer);
  // The text belongs to modulePath_: the caller must not free it, and SetModulePath or the end of
  // the runtime invalidates it.
  return owner ? owner->modulePath_.c_str() : u"";  // set before the organizer is handed out
}

// Registers one instance for each ID, so all leases of an ID share that service's state.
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
