// Feeds arbitrary bytes, decoded into a data object, to the plug-in's reading of the request
// data handles of the set and get commands of the context options, for every control ID: the
// records of options 0 and 3 (ReadCtxOpt0Record, ReadCtxOpt3Record, which read their text and
// 16-bit items), the numeric options' items, the byte string of option 1, the texts (client
// GUID, option 15, language code, industry category, extra header) and a get command's buffer
// size. The control ID the request names (item 133992) is read as the commands read it.
//
// A crash, a read or write outside an object or a record (AddressSanitizer), undefined
// behaviour, a text field of a record without its NUL, a record's zero bytes not zero, a number
// or text read differently from the item, or a leaked handle or object is the bug.
#include "QOREL_ContextOptions.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/VEXA_MsgBufferHost.h"
#include "hostkit/VEXA_MsgBufferTest.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The field ends within its width and, after its text, holds zeros only; the text is the item's
// first width - 1 bytes (up to the item's first NUL when it has one there).
void CheckTextField(const VEXA_DataHandleWrapper& request, uint32_t item, const char* field, size_t width) {
  if (std::memchr(field, '\0', width) == nullptr) std::abort();
  std::vector<uint8_t> bytes;
  if (request.GetBinary(item, bytes) < 0 || bytes.empty()) {
    for (size_t i = 0; i < width; ++i) {
      if (field[i] != 0) std::abort();  // a missing or empty item leaves the field zero
    }
    return;
  }
  const size_t copied = std::min(bytes.size(), width - 1);
  if (std::memcmp(field, bytes.data(), copied) != 0) std::abort();
  for (size_t i = copied; i < width; ++i) {
    if (field[i] != 0) std::abort();
  }
}

void CheckShortNumber(const VEXA_DataHandleWrapper& request, uint32_t item, uint16_t number) {
  std::vector<uint8_t> bytes;
  uint8_t expected[2] = {0, 0};
  if (request.GetBinary(item, bytes) >= 0 && !bytes.empty())
    std::memcpy(expected, bytes.data(), std::min<size_t>(bytes.size(), 2));
  if (std::memcmp(&number, expected, 2) != 0) std::abort();
}

void ReadRecord0(const VEXA_DataHandleWrapper& request) {
  CtxOpt0Record record;
  std::memset(&record, 0x5A, sizeof(record));
  ReadCtxOpt0Record(request, record);
  CheckTextField(request, qorel::kItemCtxOpt0Text, record.szText, sizeof(record.szText));
  CheckShortNumber(request, qorel::kItemCtxOpt0Number, record.nNumber);
  if (record.zero != 0) std::abort();
}

void ReadRecord3(const VEXA_DataHandleWrapper& request) {
  CtxOpt3Record record;
  std::memset(&record, 0x5A, sizeof(record));
  ReadCtxOpt3Record(request, record);
  uint32_t number = 0;
  VEXA_Msg_GetUInt32At(request.Handle(), qorel::kItemCtxOpt3Number32, 0, &number);
  if (record.nNumber != number) std::abort();
  CheckTextField(request, qorel::kItemCtxOpt3Text, record.szText, sizeof(record.szText));
  CheckShortNumber(request, qorel::kItemCtxOpt3Number16, record.nShortNumber);
  CheckTextField(request, qorel::kItemCtxOpt3SecondText, record.szSecondText, sizeof(record.szSecondText));
  CheckTextField(request, qorel::kItemCtxOpt3ThirdText, record.szThirdText, sizeof(record.szThirdText));
  if (record.zero != 0 || record.zeroTail[0] != 0 || record.zeroTail[1] != 0) std::abort();
}

uint32_t NumberItem(const VEXA_DataHandleWrapper& request, uint32_t item) {
  uint32_t number = 0;
  if (VEXA_Msg_GetUInt32At(request.Handle(), item, 0, &number) < 0) number = 0;
  return number;
}

void ReadText(const VEXA_DataHandleWrapper& request, uint32_t item) {
  std::string text;
  request.GetString(item, text);
  if (text.find('\0') != std::string::npos) std::abort();  // read up to the first NUL
}

// What the set and the get command read from the request for one control ID.
void ReadRequest(const VEXA_DataHandleWrapper& request, uint32_t controlId) {
  if (const qorel::NumericOption* option = qorel::FindNumericOption(controlId)) {
    if (option->controlId != controlId) std::abort();
    volatile uint32_t number = NumberItem(request, option->item);
    (void)number;
    return;
  }
  switch (controlId) {
    case qorel::kControlCtxOpt0:
      ReadRecord0(request);
      break;
    case qorel::kControlCtxOpt3:
      ReadRecord3(request);
      break;
    case qorel::kControlCtxOpt1: {
      std::vector<uint8_t> bytes;
      request.GetBinary(qorel::kItemCtxOpt1Bytes, bytes);
      break;
    }
    case qorel::kControlClientGuid:
      ReadText(request, qorel::kItemClientGuid);
      break;
    case qorel::kControlCtxOpt15:
      ReadText(request, qorel::kItemCtxOpt15Text);
      break;
    case qorel::kControlLangCode:
      ReadText(request, qorel::kItemLangCode);
      break;
    case qorel::kControlIndustryCat:
      ReadText(request, qorel::kItemIndustryCat);
      break;
    case qorel::kControlXHeader:
      ReadText(request, qorel::kItemXHeader);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const uint64_t handles = VEXA_MsgTest_LiveHandleCount();
  const uint64_t objects = VEXA_MsgTest_LiveObjectCount();
  VEXA_DataHandle decoded{0, 0};
  if (VEXA_MsgHost_DecodeObject(data, static_cast<uint32_t>(size), &decoded) != VEXA_MSG_OK) return 0;
  {
    const VEXA_DataHandleWrapper request(decoded);
    // The control ID the request names, and a get command's buffer size.
    ReadRequest(request, NumberItem(request, qorel::kItemControlId));
    volatile uint32_t bufferSize = NumberItem(request, qorel::kItemBufferSize);
    (void)bufferSize;
    // Every other control ID over the same request.
    static constexpr uint32_t kOthers[] = {qorel::kControlCtxOpt0,     qorel::kControlCtxOpt1,
                                           qorel::kControlCtxOpt3,     qorel::kControlClientGuid,
                                           qorel::kControlCtxOpt15,    qorel::kControlLangCode,
                                           qorel::kControlIndustryCat, qorel::kControlXHeader};
    for (uint32_t controlId : kOthers) ReadRequest(request, controlId);
    for (const qorel::NumericOption& option : qorel::kNumericOptions) ReadRequest(request, option.controlId);
  }
  VEXA_Msg_DestroyDataHandle(&decoded);
  if (VEXA_MsgTest_LiveHandleCount() != handles || VEXA_MsgTest_LiveObjectCount() != objects) std::abort();
  return 0;
}
