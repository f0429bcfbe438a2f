// The host runtime of the host kit: an organizer record and a registry of host services, for
// tests and the demo host.
//
// A service is one class derived from HostService, registered under its (module number,
// interface number) with HostRuntime::AddService. The organizer that the runtime hands to a
// plug-in then answers that pair:
//  - GetInterface: a fresh interface value (a lease) for a registered service that is
//    switched on, null otherwise. Every call is counted.
//  - ReleaseInterface: ends the lease; null is accepted and counted apart, as is a value that
//    was never handed out or is released a second time (answered kHostUnknownInterface).
//  - CallInterfaceFunc: passes (function ID, input, output) to the service of a live lease,
//    outside the runtime's lock (so a service may call back into the organizer);
//    kHostUnknownInterface for any other value.
//  - GetModulePath: the path set with SetModulePath; by default the running executable's path,
//    written with backslashes (so its folder is the folder of the programs and modules).
// Slots 3 to 8 of the record are null. No exception leaves an organizer function: one that runs
// out of memory answers null (GetInterface) or kHostServiceFailed, with the counts and the
// leases as they were.
//
// Ownership: the runtime owns the organizer record and its services (shared with whoever
// asked for them with Service()). The record's address is fixed for the runtime's life; the
// runtime must outlive every plug-in call that may use it. Leases still open when the runtime
// goes are freed with it.
//
// Threads: every organizer function and every counter may be used from any thread.
// SetModulePath and AddService are meant for set-up, before the organizer is handed out.
#pragma once

#include "hostkit/HostServiceFaults.h"
#include "vexa/VEXA_PluginContract.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hostkit {

// Results of the host kit's organizer and services (the host's own codes, not the plug-in's).
inline constexpr int32_t kHostOk = 0;
inline constexpr int32_t kHostUnknownInterface = static_cast<int32_t>(0xE0140001);  // not a live lease
inline constexpr int32_t kHostUnknownFunction =
    static_cast<int32_t>(0xE0140002);  // the service has no such function
inline constexpr int32_t kHostInvalidParameter = static_cast<int32_t>(0xE0140003);  // missing input or output
inline constexpr int32_t kHostServiceFailed = static_cast<int32_t>(0xE0140004);     // the service threw

// One host service.
class HostService {
 public:
  virtual ~HostService() = default;
  // Runs function funcId with the caller's input and output, whose form funcId fixes. The
  // runtime turns an exception into kHostServiceFailed.
  virtual int32_t Call(uint32_t funcId, void* in, void* out) = 0;
};

// Counts of the organizer's calls, for all services or one.
struct InterfaceCounts {
  uint64_t getInterfaceCalls = 0;  // GetInterface calls (answered or not)
  uint64_t handedOut = 0;          // GetInterface calls answered with an interface
  uint64_t released = 0;           // ReleaseInterface calls that ended a lease
  uint64_t releasedNull = 0;       // ReleaseInterface calls with null (all services only)
  uint64_t releasedUnknown = 0;    // ReleaseInterface calls with a value that was not a live lease (all only)
  uint64_t calls = 0;              // CallInterfaceFunc calls that reached a service
  uint64_t callsRefused = 0;  // CallInterfaceFunc calls with a value that was not a live lease (all only)

  uint64_t Outstanding() const { return handedOut - released; }
  // True when every GetInterface was followed by exactly one ReleaseInterface (with its value
  // or, for an absent service, with null) and nothing else was released.
  bool AllReleased() const {
    return Outstanding() == 0 && releasedUnknown == 0 && getInterfaceCalls == released + releasedNull;
  }
};

// The calls of one function of one service that reached the service (CallInterfaceFunc with a
// live lease), refused or spoilt ones included.
struct FunctionCallCount {
  VEXA_InterfaceID service{};
  uint32_t funcId = 0;
  uint64_t calls = 0;
};

struct InterfaceIdLess {
  bool operator()(const VEXA_InterfaceID& a, const VEXA_InterfaceID& b) const {
    return std::pair(a.moduleId, a.interfaceId) < std::pair(b.moduleId, b.interfaceId);
  }
};

class HostRuntime {
 public:
  HostRuntime();
  ~HostRuntime();
  HostRuntime(const HostRuntime&) = delete;
  HostRuntime& operator=(const HostRuntime&) = delete;

  // The record to hand to Plugin_Interface_Initialize.
  SPluginInterfaceOrganizer* Organizer() { return &block_.organizer; }

  // Registers (or replaces) the service of a pair. Open leases keep the service they were
  // given.
  void AddService(VEXA_InterfaceID id, std::shared_ptr<HostService> service);
  // The service registered under id as T, or null.
  template <typename T>
  std::shared_ptr<T> Service(VEXA_InterfaceID id) const {
    return std::dynamic_pointer_cast<T>(FindService(id));
  }
  // Switches a pair off (GetInterface answers null) or on again; on by default. Applies to
  // whatever is registered under the pair, now or later.
  void SetServiceAvailable(VEXA_InterfaceID id, bool available);

  void SetModulePath(std::u16string path);
  std::u16string ModulePath() const;

  InterfaceCounts Counts() const;
  InterfaceCounts CountsFor(VEXA_InterfaceID id) const;
  // Every (service, function) called since the start or the last ResetCounts, in the order of
  // (module, interface, function).
  std::vector<FunctionCallCount> FunctionCalls() const;
  void ResetCounts();

  // Test hook (HostServiceFaults.h): the fault's k-th matching call, counted from now, refuses or
  // answers garbage. Several faults may be armed; each is spent by its one call (or, with
  // everyCall, meets every matching call). Without armed
  // faults a call costs one look at an empty list.
  void InjectFault(const HostFault& fault);
  void ClearFaults();
  // How many calls met an injected fault since the start or the last ClearFaults.
  uint64_t FaultsApplied() const;

 private:
  struct OrganizerBlock {
    SPluginInterfaceOrganizer organizer;  // first, so the record's address is the block's
    HostRuntime* owner;
  };
  struct Lease {
    VEXA_InterfaceID id;
    std::shared_ptr<HostService> service;
  };
  struct ArmedFault {
    HostFault fault;
    uint64_t seen = 0;  // matching calls since it was armed
  };
  // The armed fault that the call (GetInterface when getInterface) meets, removed from the list;
  // false when none. Under mutex_.
  bool TakeFault(VEXA_InterfaceID id, uint32_t funcId, bool getInterface, HostFault& out);

  static HostRuntime* Owner(SPluginInterfaceOrganizer* organizer);
  static void* GetInterfaceThunk(SPluginInterfaceOrganizer* organizer, VEXA_InterfaceID id);
  static int32_t ReleaseInterfaceThunk(SPluginInterfaceOrganizer* organizer, void* iface);
  static int32_t CallInterfaceFuncThunk(SPluginInterfaceOrganizer* organizer, void* iface, uint32_t funcId,
                                        void* in, void* out);
  static const char16_t* GetModulePathThunk(SPluginInterfaceOrganizer* organizer);

  std::shared_ptr<HostService> FindService(VEXA_InterfaceID id) const;
  void* GetInterface(VEXA_InterfaceID id);
  int32_t ReleaseInterface(void* iface);
  int32_t CallInterfaceFunc(void* iface, uint32_t funcId, void* in, void* out);

  OrganizerBlock block_;
  mutable std::mutex mutex_;  // guards everything below
  std::map<VEXA_InterfaceID, std::shared_ptr<HostService>, InterfaceIdLess> services_;
  std::map<VEXA_InterfaceID, bool, InterfaceIdLess> available_;
  std::map<void*, std::unique_ptr<Lease>> leases_;
  InterfaceCounts counts_;
  std::map<VEXA_InterfaceID, InterfaceCounts, InterfaceIdLess> countsById_;
  std::map<std::pair<uint64_t, uint32_t>, uint64_t> functionCalls_;  // ((module << 32) | interface, function)
  std::vector<ArmedFault> faults_;
  uint64_t faultsApplied_ = 0;
  std::u16string modulePath_;
};

// A runtime with the services that every host offers registered: the event service and the
// command service (HostServices.h), the configuration repository (ConfigRepository.h) on
// the database that ConfigRepositoryService::DefaultDatabasePath() names when the runtime is made,
// the file-access service (FileAccessService.h) and the system-information service
// (SystemInfoService.h). Each can be switched off with SetServiceAvailable.
std::unique_ptr<HostRuntime> MakeStandardHostRuntime();

}  // namespace hostkit
