// Feeds arbitrary bytes to the plug-in's reading of configuration batches. The bytes are decoded
// into a data object by the host kit's message-buffer library (bytes that are no encoding end
// the run); the object is then read as the plug-in reads a notification's batch
// (CConfigBatchCommands from the data handle) and every getter of the batch and of each of its
// commands is called, the batch is written back and read again, and the same object is handed to
// VEXA_ConfigHelper as the repository's reply to a query of the commands' IDs, through a host
// runtime whose repository service answers with it.
//
// A crash, a read outside an object (AddressSanitizer), undefined behaviour, a leaked handle or a
// batch written from a read batch that does not read back with the same commands is the bug.
#include "configclient/CConfigBatchCommands.h"
#include "configclient/ConfigTypes.h"
#include "configclient/VEXA_ConfigHelper.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/HostRuntime.h"
#include "hostkit/VEXA_MsgBufferHost.h"
#include "hostkit/VEXA_MsgBufferTest.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The repository stand-in: answers every batch with the object of the current input.
class ReplyingRepository : public hostkit::HostService {
 public:
  int32_t Call(uint32_t /*funcId*/, void* /*in*/, void* out) override {
    auto* reply = static_cast<VEXA_DataHandleWrapper*>(out);
    VEXA_Msg_DestroyDataHandle(&reply->Handle());
    VEXA_Msg_ShareDataHandle(answer, &reply->Handle());
    return hostkit::kHostOk;
  }
  VEXA_DataHandle answer{0, 0};
};

struct Host {
  Host() : repository(std::make_shared<ReplyingRepository>()) {
    runtime.AddService(VEXA_CONFIG_REPOSITORY_SERVICE, repository);
  }
  hostkit::HostRuntime runtime;
  std::shared_ptr<ReplyingRepository> repository;
};

Host& TheHost() {
  static Host* host = new Host;  // lives for the process: no destruction order to care about
  return *host;
}

// Every getter of one command; the answers only have to be reachable.
void ReadCommand(IConfigCommand& command) {
  volatile uint64_t sink = command.GetID() + command.GetOperation() + command.GetValueType();
  sink = sink + static_cast<uint32_t>(command.GetResult());
  std::u16string text;
  uint64_t u64 = 0;
  uint32_t u32 = 0;
  uint16_t u16 = 0;
  uint8_t u8 = 0;
  int64_t i64 = 0;
  int32_t i32 = 0;
  int16_t i16 = 0;
  int8_t i8 = 0;
  bool flag = false;
  VEXA_DataHandleWrapper nested;
  command.GetValue(text);
  command.GetValue(u64);
  command.GetValue(u32);
  command.GetValue(u16);
  command.GetValue(u8);
  command.GetValue(i64);
  command.GetValue(i32);
  command.GetValue(i16);
  command.GetValue(i8);
  command.GetValue(flag);
  command.GetValue(nested);
  sink = sink + text.size() + u64 + u32 + u16 + u8 + static_cast<uint64_t>(i64 + i32 + i16 + i8) + flag;
  (void)sink;
}

void ReadBatch(const CConfigBatchCommands& batch) {
  const configclient::VEXA_ConfigScope scope = batch.GetScope();
  volatile size_t sink = batch.GetMode() + std::char_traits<char>::length(scope.szScopeId) +
                         std::char_traits<char16_t>::length(scope.stLevel2.stNumbers.wszProductId);
  for (const auto& [id, command] : batch.Commands()) {
    if (!command) std::abort();  // the batch holds no empty command
    if (command->GetID() != id) std::abort();
    if (batch.FindCommand(id) != command) std::abort();
    ReadCommand(*command);
    bool flag = false;
    int32_t number = 0;
    std::u16string text;
    batch.GetValue(id, flag);
    batch.GetValue(id, number);
    batch.GetValue(id, text);
    sink = sink + text.size();
  }
  (void)sink;
}

// The batch written from a read batch reads back with the same IDs, operations and value types.
void CheckRoundTrip(const CConfigBatchCommands& batch) {
  VEXA_DataHandleWrapper written;
  VEXA_Msg_CreateDataHandle(0, &written.Handle());
  if (batch.Serialize(written) != vexa::kResultDoneCommon) return;
  const CConfigBatchCommands again(written);
  if (!again.HasImp()) return;
  if (again.GetMode() != batch.GetMode() || again.Commands().size() != batch.Commands().size()) std::abort();
  auto it = again.Commands().begin();
  for (const auto& [id, command] : batch.Commands()) {
    if (it->first != id || it->second->GetOperation() != command->GetOperation() ||
        it->second->GetValueType() != command->GetValueType())
      std::abort();
    ++it;
  }
}

// The object as the repository's reply to a query of (up to eight of) the batch's IDs, each read
// into a variable of one of the kinds a helper takes.
void QueryThroughHelper(const CConfigBatchCommands& batch, VEXA_DataHandle answer) {
  static constexpr uint32_t kKinds[] = {configclient::kConfigTypeComplex, configclient::kConfigTypeBool,
                                        configclient::kConfigTypeInt32, configclient::kConfigTypeUInt32,
                                        configclient::kConfigTypeWideText};
  constexpr size_t kMaxItems = 8;
  struct Variables {
    VEXA_DataHandleWrapper nested;
    bool flag = false;
    int32_t number = 0;
    uint32_t unsignedNumber = 0;
    std::u16string text;
    int32_t result = 0;
  };
  std::vector<std::unique_ptr<Variables>> variables;
  Host& host = TheHost();
  VEXA_ConfigHelper helper(host.runtime.Organizer());
  for (const auto& [id, command] : batch.Commands()) {
    if (variables.size() == kMaxItems) break;
    auto v = std::make_unique<Variables>();
    VEXA_Msg_CreateDataHandle(0, &v->nested.Handle());
    const uint32_t kind = kKinds[(id + command->GetValueType()) % 5];
    void* receive = kind == configclient::kConfigTypeComplex  ? static_cast<void*>(&v->nested)
                    : kind == configclient::kConfigTypeBool   ? static_cast<void*>(&v->flag)
                    : kind == configclient::kConfigTypeInt32  ? static_cast<void*>(&v->number)
                    : kind == configclient::kConfigTypeUInt32 ? static_cast<void*>(&v->unsignedNumber)
                                                              : static_cast<void*>(&v->text);
    helper.Add(configclient::kConfigOpQuery, id, kind, nullptr, receive, &v->result);
    variables.push_back(std::move(v));
  }
  host.repository->answer = answer;
  helper.Execute();
  host.repository->answer = VEXA_DataHandle{0, 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const uint64_t handles = VEXA_MsgTest_LiveHandleCount();
  const uint64_t objects = VEXA_MsgTest_LiveObjectCount();
  VEXA_DataHandle decoded{0, 0};
  if (VEXA_MsgHost_DecodeObject(data, static_cast<uint32_t>(size), &decoded) != 0) return 0;
  {
    const VEXA_DataHandleWrapper source(decoded);
    const CConfigBatchCommands batch(source);
    if (batch.HasImp()) {
      ReadBatch(batch);
      CheckRoundTrip(batch);
      QueryThroughHelper(batch, decoded);
    }
  }
  VEXA_Msg_DestroyDataHandle(&decoded);
  if (VEXA_MsgTest_LiveHandleCount() != handles || VEXA_MsgTest_LiveObjectCount() != objects) std::abort();
  return 0;
}
