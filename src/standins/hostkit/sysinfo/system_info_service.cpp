#include "hostkit/SystemInfoService.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstring>

namespace hostkit {

namespace {

constexpr uint32_t kDosHeaderBytes = 64;   // through the PE offset at 0x3C
constexpr uint32_t kPeOffsetField = 0x3C;  // 32-bit little-endian
constexpr unsigned char kPeSignature[4] = {'P', 'E', 0, 0};

enum class ReadOutcome { kComplete, kShort, kFailed };

// Reads count bytes from the current position; kShort when the file ends (or, for a file that
// is not a plain file, has nothing more at the moment) before that.
ReadOutcome ReadExactly(platform::FileHandle file, unsigned char* buffer, uint32_t count) {
  uint32_t total = 0;
  while (total < count) {
    uint32_t got = 0;
    if (!platform::ReadFromFile(file, buffer + total, count - total, &got)) {
      return platform::GetLastErrorCode() == platform::kErrorNoData ? ReadOutcome::kShort
                                                                    : ReadOutcome::kFailed;
    }
    if (got == 0) return ReadOutcome::kShort;
    total += got;
  }
  return ReadOutcome::kComplete;
}

// kHostOk with *isPe set, or kHostServiceFailed.
int32_t ReadPeHeaders(platform::FileHandle file, bool* isPe) {
  *isPe = false;
  unsigned char dos[kDosHeaderBytes];
  switch (ReadExactly(file, dos, sizeof dos)) {
    case ReadOutcome::kFailed:
      return kHostServiceFailed;
    case ReadOutcome::kShort:
      return kHostOk;
    case ReadOutcome::kComplete:
      break;
  }
  if (dos[0] != 'M' || dos[1] != 'Z') return kHostOk;
  const uint32_t peOffset = static_cast<uint32_t>(dos[kPeOffsetField]) |
                            static_cast<uint32_t>(dos[kPeOffsetField + 1]) << 8 |
                            static_cast<uint32_t>(dos[kPeOffsetField + 2]) << 16 |
                            static_cast<uint32_t>(dos[kPeOffsetField + 3]) << 24;
  if (peOffset > 0x7FFFFFFFu) return kHostOk;  // negative as the signed field it is
  int64_t size = 0;
  if (!platform::GetFileSizeOf(file, &size)) return kHostServiceFailed;
  if (static_cast<int64_t>(peOffset) + static_cast<int64_t>(sizeof kPeSignature) > size) return kHostOk;
  if (!platform::SetFilePosition(file, peOffset, nullptr, platform::kFileBegin)) return kHostServiceFailed;
  unsigned char signature[sizeof kPeSignature];
  switch (ReadExactly(file, signature, sizeof signature)) {
    case ReadOutcome::kFailed:
      return kHostServiceFailed;
    case ReadOutcome::kShort:
      return kHostOk;  // the file shrank since its size was taken
    case ReadOutcome::kComplete:
      break;
  }
  *isPe = std::memcmp(signature, kPeSignature, sizeof kPeSignature) == 0;
  return kHostOk;
}

int32_t QueryFileStat(const VEXA_SiQueryFileStatIn& request, VEXA_SiQueryFileStatOut& reply) {
  if (request.pwszPath == nullptr) return kHostInvalidParameter;
  // Only what can hold headers is opened: never a folder, device, FIFO or socket.
  platform::FileProtection look;
  if (!platform::GetFileProtection(request.pwszPath, &look)) return kHostServiceFailed;
  if (look.kind != platform::FileKind::kRegular && look.kind != platform::FileKind::kLink) return kHostOk;

  platform::FileHandle file = platform::OpenFileNoOplockWait(
      request.pwszPath, platform::kGenericRead,
      platform::kFileShareRead | platform::kFileShareWrite | platform::kFileShareDelete,
      platform::kOpenExisting, platform::kFileAttributeNormal);
  if (!platform::IsValidFileHandle(file) && platform::GetLastErrorCode() == platform::kErrorAppInitFailure &&
      platform::LoadNativeFileFunctions()) {
    // Someone in the process released the native functions; this service needs them again.
    file = platform::OpenFileNoOplockWait(
        request.pwszPath, platform::kGenericRead,
        platform::kFileShareRead | platform::kFileShareWrite | platform::kFileShareDelete,
        platform::kOpenExisting, platform::kFileAttributeNormal);
  }
  if (!platform::IsValidFileHandle(file)) return kHostServiceFailed;
  bool isPe = false;
  const int32_t result = ReadPeHeaders(file, &isPe);
  (void)platform::CloseNativeFile(file);  // the headers are read; a failed close changes nothing
  reply.bIsPE = result == kHostOk && isPe ? 1u : 0u;
  return result;
}

}  // namespace

// A native function that is missing fails the calls that need it.
SystemInfoService::SystemInfoService() { (void)platform::LoadNativeFileFunctions(); }

int32_t SystemInfoService::Call(uint32_t funcId, void* in, void* out) {
  if (funcId != CMD_SI_QUERY_FILE_STAT) return kHostUnknownFunction;
  if (out != nullptr) std::memset(out, 0, sizeof(VEXA_SiQueryFileStatOut));
  if (in == nullptr || out == nullptr) return kHostInvalidParameter;
  return QueryFileStat(*static_cast<const VEXA_SiQueryFileStatIn*>(in),
                       *static_cast<VEXA_SiQueryFileStatOut*>(out));
}

}  // namespace hostkit
