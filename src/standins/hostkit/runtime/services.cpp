/*
 * Keeps a record of the calls made to a service and answers them with results chosen beforehand.
 * Call stores a duplicate of the input's data, then returns an error for an unknown function or
 * null input, otherwise the result given to SetResult or kHostOk. The event and command services
 * differ only in the functions they know.
 */
#include "hostkit/HostServices.h"
#include "vexa/VEXA_HostRecords.h"

namespace hostkit {

RecordingService::RecordingService(std::set<uint32_t> functions) : functions_(std::move(functions)) {}

int32_t RecordingService::Call(uint32_t funcId, void* in, void* out) {
  RecordedCall call;
  call.funcId = funcId;
  call.hadInput = in != nullptr;
  call.hadOutput = out != nullptr;
  const bool known = functions_.count(funcId) != 0;
  if (known && in != nullptr) {
    // The record owns its duplicate, so it outlives the caller's input. If duplicating fails, the
    // call is still recorded, without data.
    auto copy = std::make_shared<HostDataWrapper>();
    if (VEXA_Msg_DuplicateDataHandle(WrapperHandle(in), &copy->Handle()) == VEXA_MSG_OK) {
      call.data = std::move(copy);
    }
  }

  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  if (!known) return kHostUnknownFunction;
  if (in == nullptr) return kHostInvalidParameter;
  auto result = results_.find(funcId);
  return result == results_.end() ? kHostOk : result->second;
}

std::vector<RecordedCall> RecordingService::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<RecordedCall> RecordingService::CallsOf(uint32_t funcId) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedCall> selected;
  for (const RecordedCall& call : calls_) {
    if (call.funcId == funcId) selected.push_back(call);
  }
  return selected;
}

void RecordingService::SetResult(uint32_t funcId, int32_t result) {
  std::lock_guard lock(mutex_);
  results_[funcId] = result;
}

// Results set earlier stay in force.
void RecordingService::Clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

EventService::EventService() : RecordingService({VEXA_FUNC_REGISTER_EVENT, VEXA_FUNC_UNREGISTER_EVENT}) {}

CommandService::CommandService()
    : RecordingService({VEXA_FUNC_REGISTER_COMMANDS, VEXA_FUNC_UNREGISTER_COMMANDS}) {}

}  // namespace hostkit
