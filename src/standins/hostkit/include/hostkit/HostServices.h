// The host kit's services.
//
// RecordingService keeps a record of every call it receives, with a deep copy of the data
// handle of an input wrapper (so a test can read the items after the caller destroyed its
// wrapper), and answers each of its functions with a result that a test can set.
//
// Ownership: the inputs belong to the caller; a record holds its own copy of the data
// (released with the record). Records are handed out as copies that share the data.
//
// Threads: Call and the readers may run on any thread at once.
#pragma once

#include "hostkit/HostDataWrapper.h"
#include "hostkit/HostRuntime.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace hostkit {

struct RecordedCall {
  uint32_t funcId = 0;
  bool hadInput = false;
  bool hadOutput = false;
  // A wrapper that owns a deep copy of the input wrapper's object; null when the call had no
  // input, for a function that takes none, or when the input held no live handle.
  std::shared_ptr<HostDataWrapper> data;
};

// A service whose functions take a data handle wrapper as input (read by its layout,
// HostDataWrapper.h) and no output.
//  - A function of the service with an input: recorded, answered with its set result (kHostOk
//    unless SetResult said otherwise).
//  - A function of the service without input: recorded, answered kHostInvalidParameter.
//  - Any other function ID: recorded, answered kHostUnknownFunction.
class RecordingService : public HostService {
 public:
  explicit RecordingService(std::set<uint32_t> functions);

  int32_t Call(uint32_t funcId, void* in, void* out) override;

  std::vector<RecordedCall> Calls() const;
  // The calls of one function, in order.
  std::vector<RecordedCall> CallsOf(uint32_t funcId) const;
  void SetResult(uint32_t funcId, int32_t result);
  void Clear();

 private:
  const std::set<uint32_t> functions_;
  mutable std::mutex mutex_;  // guards calls_, results_
  std::vector<RecordedCall> calls_;
  std::map<uint32_t, int32_t> results_;
};

// The event service (module 3, interface 31): event registration 24099, unregistration 24100.
class EventService : public RecordingService {
 public:
  EventService();
};

// The command service (module 2, interface 21): command registration 14099, unregistration
// 14100.
class CommandService : public RecordingService {
 public:
  CommandService();
};

}  // namespace hostkit
