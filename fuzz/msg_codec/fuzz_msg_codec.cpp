// Feeds arbitrary bytes to the message-buffer library's decoder, then checks the round trip:
// decode, encode, decode again, encode again. The two encodings must be equal byte for byte, the
// second decoding must succeed, the visitor must hand out as many items as the encoding holds,
// and the size query and a buffer one byte too small must answer as documented.
//
// A crash, a read outside the input (AddressSanitizer), undefined behaviour, a leaked handle or
// object, or any difference in the round trip is the bug.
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
  std::vector<uint8_t> bytes(size + 1, 0xA5);
  if (size > 0) {
    uint32_t asked = 0;
    if (VEXA_MsgHost_EncodeObject(h, bytes.data(), size - 1, &asked) != VEXA_MSG_E_BUFFER_TOO_SMALL ||
        asked != size)
      std::abort();
    for (uint8_t b : bytes) {
      if (b != 0xA5) std::abort();  // nothing written into a buffer that is too small
    }
  }
  uint32_t written = 0;
  if (VEXA_MsgHost_EncodeObject(h, bytes.data(), size + 1, &written) != VEXA_MSG_OK || written != size)
    std::abort();
  if (bytes[size] != 0xA5) std::abort();  // nothing beyond the encoding
  bytes.resize(size);
  return bytes;
}

struct Tally {
  uint64_t items = 0;
  uint32_t maxDepth = 0;
};

void Count(void* context, const VEXA_MsgHost_Item* item) {
  auto* tally = static_cast<Tally*>(context);
  ++tally->items;
  if (item->depth > tally->maxDepth) tally->maxDepth = item->depth;
  if (item->kind > VEXA_MSGHOST_ITEM_OBJECT) std::abort();
  if ((item->kind == VEXA_MSGHOST_ITEM_STRING || item->kind == VEXA_MSGHOST_ITEM_WSTRING ||
       item->kind == VEXA_MSGHOST_ITEM_BINARY) &&
      item->size > 0) {
    // Touch the first and the last unit, so that AddressSanitizer checks the extent.
    const auto* bytes = static_cast<const volatile uint8_t*>(item->data);
    const size_t length = item->kind == VEXA_MSGHOST_ITEM_WSTRING ? size_t{item->size} * 2 : item->size;
    (void)bytes[0];
    (void)bytes[length - 1];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const uint64_t handles = VEXA_MsgTest_LiveHandleCount();
  const uint64_t objects = VEXA_MsgTest_LiveObjectCount();
  VEXA_DataHandle first{0, 0};
  if (VEXA_MsgHost_DecodeObject(data, static_cast<uint32_t>(size), &first) != VEXA_MSG_OK) {
    if (first.lo != 0 || first.hi != 0) std::abort();  // a refusal leaves the handle alone
    return 0;
  }
  const std::vector<uint8_t> encoded = Encoding(first);
  VEXA_DataHandle second{0, 0};
  if (VEXA_MsgHost_DecodeObject(encoded.data(), static_cast<uint32_t>(encoded.size()), &second) !=
      VEXA_MSG_OK)
    std::abort();
  if (Encoding(second) != encoded) std::abort();

  uint32_t firstName = 0, secondName = 0, visitedName = 0;
  VEXA_Msg_GetNameID(first, &firstName);
  VEXA_Msg_GetNameID(second, &secondName);
  Tally tally;
  if (VEXA_MsgHost_VisitObject(first, Count, &tally, &visitedName) != VEXA_MSG_OK) std::abort();
  if (firstName != secondName || visitedName != firstName || tally.maxDepth > 64) std::abort();
  // Every item takes at least 5 bytes of the encoding (its kind and 4 bytes).
  if (tally.items * 5 > encoded.size()) std::abort();

  VEXA_Msg_DestroyDataHandle(&second);
  VEXA_Msg_DestroyDataHandle(&first);
  if (VEXA_MsgTest_LiveHandleCount() != handles || VEXA_MsgTest_LiveObjectCount() != objects) std::abort();
  return 0;
}
