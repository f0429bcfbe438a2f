#include "QOREL_ContextOptions.h"

#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Copies the byte item into a field of `width` bytes, at most width - 1 of them so that the
// field always ends in its NUL; an empty or missing item leaves the field alone.
void ReadTextField(const VEXA_DataHandleWrapper& source, uint32_t item, char* field, size_t width) {
  std::vector<uint8_t> bytes;
  try {
    if (source.GetBinary(item, bytes) < 0 || bytes.empty()) return;
  } catch (const std::bad_alloc&) {
    return;
  }
  std::memcpy(field, bytes.data(), std::min(bytes.size(), width - 1));
}

void ReadShortNumber(const VEXA_DataHandleWrapper& source, uint32_t item, uint16_t& number) {
  uint8_t buffer[2] = {0, 0};
  uint32_t size = 0;
  VEXA_Msg_GetBinaryAt(source.Handle(), item, 0, buffer, sizeof(buffer), &size);
  std::memcpy(&number, buffer, sizeof(number));
}

}  // namespace

void ReadCtxOpt0Record(const VEXA_DataHandleWrapper& source, CtxOpt0Record& record) {
  std::memset(&record, 0, sizeof(record));
  ReadTextField(source, qorel::kItemCtxOpt0Text, record.szText, sizeof(record.szText));
  ReadShortNumber(source, qorel::kItemCtxOpt0Number, record.nNumber);
}

void ReadCtxOpt3Record(const VEXA_DataHandleWrapper& source, CtxOpt3Record& record) {
  std::memset(&record, 0, sizeof(record));
  VEXA_Msg_GetUInt32At(source.Handle(), qorel::kItemCtxOpt3Number32, 0, &record.nNumber);
  ReadTextField(source, qorel::kItemCtxOpt3Text, record.szText, sizeof(record.szText));
  ReadShortNumber(source, qorel::kItemCtxOpt3Number16, record.nShortNumber);
  ReadTextField(source, qorel::kItemCtxOpt3SecondText, record.szSecondText, sizeof(record.szSecondText));
  ReadTextField(source, qorel::kItemCtxOpt3ThirdText, record.szThirdText, sizeof(record.szThirdText));
}
