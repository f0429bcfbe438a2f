// Faults of the host kit's services, for tests: the runtime (HostRuntime::InjectFault) makes the
// k-th call of one service, or of one function of it, refuse or answer garbage, the way a broken
// or hostile host would. Not part of the host contract.
//
// A fault names the service by its (module number, interface number), a function ID (0: any
// function of the service) and k, counted from 1 over the matching calls made after the fault
// was injected; it applies to that one call, then it is spent. A fault with everyCall set
// applies to every matching call and is never spent (a service broken for good).
//
// Kinds:
//   kUnavailable      the k-th GetInterface of the service answers null (k counts GetInterface
//                     calls; the function ID is not looked at);
//   kRefused          the call answers kHostServiceFailed without reaching the service;
//   kFailedAfterWork  the service does its work (it may have changed its state and filled the
//                     output), then the call answers kHostServiceFailed;
//   the garbage kinds: the service does its work and answers kHostOk, then its output is spoilt.
//   For an output that is a data handle wrapper (the configuration repository's reply batch),
//   the reply object is rebuilt item by item (GarbleObject below):
//     kEmptyReply       an object without any item (every item missing);
//     kNoObject         the wrapper's handle is replaced by a handle that was already destroyed;
//     kWrongKinds       every number, text and byte item replaced by an item of another kind
//                       under the same name ID (signed <-> text, unsigned <-> wide text, bytes ->
//                       signed), nested objects kept;
//     kWrongValueTypes  every value type tag (signed item 0x70007) moved to the next tag (11 to
//                       1), so each value's item is of another kind than its tag says;
//     kMissingItems     every second item of each object (0, 2, 4, ... in visiting order) left out;
//     kOversizedTexts   every text item 300,000 units long (its text repeated), every byte item
//                       300,000 bytes;
//     kTruncated        every object nested two or more levels deep left empty;
//     kAbsurdNumbers    every signed number INT32_MIN, every unsigned one 0xFFFFFFFF;
//     kManyItems        every item of the top level (each command of a batch) repeated 64
//                       times in its list, nested objects whole.
//   For a plain record output, the kinds that fit it:
//     file-access function table (0x200006): kMissingItems (every entry null), kAbsurdNumbers
//       (the entries answer absurd sizes and positions, and lock reads report more bytes than
//       asked: FileAccessService::GarbleFunction);
//     system information (0x23200004): kAbsurdNumbers (every byte of the reply 0xFF);
//     lock-open question (0x200007): kAbsurdNumbers (the flag 0xFF).
//   A garbage kind on a function without such an output (the event and command services)
//   behaves as no fault (HostFaultKindsFor lists none for them).
//
// Threads: faults are for set-up; a runtime applies them under its lock.
#pragma once

#include "vexa/VEXA_MessageBuffer.h"
#include "vexa/VEXA_PluginContract.h"

#include <cstdint>
#include <vector>

namespace hostkit {

enum class HostFaultKind : uint32_t {
  kUnavailable,
  kRefused,
  kFailedAfterWork,
  kEmptyReply,
  kNoObject,
  kWrongKinds,
  kWrongValueTypes,
  kMissingItems,
  kOversizedTexts,
  kTruncated,
  kAbsurdNumbers,
  kManyItems,
};

struct HostFault {
  VEXA_InterfaceID service{};
  uint32_t funcId = 0;  // 0: any function of the service
  uint64_t k = 1;
  HostFaultKind kind = HostFaultKind::kRefused;
  bool everyCall = false;  // k is not looked at
};

const char* HostFaultKindName(HostFaultKind kind);

// The kinds that mean something for a function of the host kit's services: the refusals for
// every function, and the garbage kinds its output can carry.
std::vector<HostFaultKind> HostFaultKindsFor(uint32_t funcId);

// A new object made from `source` spoilt as a garbage kind for data handles says (kNoObject and
// the refusals give a plain copy); the caller destroys it. All zero when `source` cannot be read.
VEXA_DataHandle GarbleObject(VEXA_DataHandle source, HostFaultKind kind);

// Texts of the oversized kinds are this long (units of their kind).
inline constexpr uint32_t kOversizedItemUnits = 300000;
// Items of kManyItems appear this many times.
inline constexpr uint32_t kManyItemsRepeat = 64;

}  // namespace hostkit
