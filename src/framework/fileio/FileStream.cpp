#include "fileio/FileStream.h"

#include "fileio/CRCMIoObject.h"

namespace fileio {

StreamResult StreamFile(CRCMIoObject& file, PieceSink sink) {
  const int32_t size = file.size();
  uint32_t remaining = size > 0 ? static_cast<uint32_t>(size) : 0;
  uint8_t buffer[kStreamPieceBytes];
  while (remaining > 0) {
    const uint32_t wanted = remaining < kStreamPieceBytes ? remaining : kStreamPieceBytes;
    const uint32_t got = file.read(wanted, buffer);
    if (got < 1 || got == kIoFailure || got > wanted) return StreamResult::kReadFailed;
    if (!sink(buffer, got, remaining <= kStreamPieceBytes)) return StreamResult::kStopped;
    remaining -= got;
  }
  return StreamResult::kComplete;
}

}  // namespace fileio
