// Feeds arbitrary bytes to the host kit's own reading and writing of configuration batches (the
// repository's side). The bytes are decoded into a data object (bytes that are no encoding end
// the run), read with hostkit::ReadConfigBatch, written with WriteConfigBatch and read again:
// the second reading must give the batch of the first, and writing it again the same bytes.
//
// A crash, a read outside an object (AddressSanitizer), undefined behaviour, a leaked handle or
// object, or a round trip that changes the batch is the bug.
#include "hostkit/ConfigBatchCodec.h"
#include "hostkit/VEXA_MsgBufferHost.h"
#include "hostkit/VEXA_MsgBufferTest.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<uint8_t> Encoding(VEXA_DataHandle h) {
  uint32_t size = 0;
  if (VEXA_MsgHost_EncodeObject(h, nullptr, 0, &size) != VEXA_MSG_OK) std::abort();
  std::vector<uint8_t> bytes(size);
  if (VEXA_MsgHost_EncodeObject(h, bytes.data(), size, &size) != VEXA_MSG_OK || size != bytes.size())
    std::abort();
  return bytes;
}

bool SameScope(const hostkit::ConfigBatchScope& a, const hostkit::ConfigBatchScope& b) {
  return a.scopeId == b.scopeId && a.secondId == b.secondId && a.thirdId == b.thirdId &&
         a.productId == b.productId && a.firstNumber == b.firstNumber &&
         a.furtherNumbers[0] == b.furtherNumbers[0] && a.furtherNumbers[1] == b.furtherNumbers[1] &&
         a.furtherNumbers[2] == b.furtherNumbers[2];
}

void CheckSameBatch(const hostkit::ConfigBatch& a, const hostkit::ConfigBatch& b) {
  if (a.mode != b.mode || !SameScope(a.scope, b.scope) || a.commands.size() != b.commands.size())
    std::abort();
  auto it = b.commands.begin();
  for (const auto& [id, command] : a.commands) {
    const hostkit::ConfigBatchCommand& other = it->second;
    if (it->first != id || other.id != command.id || other.operation != command.operation ||
        other.result != command.result || other.type != command.type ||
        other.HasValue() != command.HasValue())
      std::abort();
    if (command.HasValue() && Encoding(command.content->Handle()) != Encoding(other.content->Handle()))
      std::abort();
    ++it;
  }
}

void Check(VEXA_DataHandle decoded) {
  const hostkit::ConfigBatch first = hostkit::ReadConfigBatch(decoded);
  // The scope's texts are cut to their fields.
  if (first.scope.scopeId.size() > hostkit::kScopeIdMaxChars ||
      first.scope.secondId.size() > hostkit::kScopeIdMaxChars ||
      first.scope.thirdId.size() > hostkit::kScopeIdMaxChars ||
      first.scope.productId.size() > hostkit::kScopeProductIdMaxUnits)
    std::abort();
  for (const auto& [id, command] : first.commands) {
    if (command.id != id) std::abort();
    if (command.HasValue() !=
        (command.type >= hostkit::kFirstConfigType && command.type <= hostkit::kLastConfigType))
      std::abort();
  }
  VEXA_DataHandle written = hostkit::WriteConfigBatch(first);
  if (written.lo == 0 && written.hi == 0) std::abort();  // the library made no object
  const hostkit::ConfigBatch second = hostkit::ReadConfigBatch(written);
  CheckSameBatch(first, second);
  VEXA_DataHandle rewritten = hostkit::WriteConfigBatch(second);
  if (Encoding(written) != Encoding(rewritten)) std::abort();
  VEXA_Msg_DestroyDataHandle(&rewritten);
  VEXA_Msg_DestroyDataHandle(&written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const uint64_t handles = VEXA_MsgTest_LiveHandleCount();
  const uint64_t objects = VEXA_MsgTest_LiveObjectCount();
  VEXA_DataHandle decoded{0, 0};
  if (VEXA_MsgHost_DecodeObject(data, static_cast<uint32_t>(size), &decoded) != VEXA_MSG_OK) return 0;
  Check(decoded);
  VEXA_Msg_DestroyDataHandle(&decoded);
  if (VEXA_MsgTest_LiveHandleCount() != handles || VEXA_MsgTest_LiveObjectCount() != objects) std::abort();
  return 0;
}
