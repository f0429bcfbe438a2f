#include "fileio/RcmIo.h"

#include "platform/errors.h"
#include "rcmio_internal.h"
#include "strategy_helpers.h"

using fileio::kIoFailure;

namespace {
constexpr int64_t kMaxOffset = 0x7FFFFFFF;
}  // namespace

RcmIo::RcmIo(const RcmFunctionTable* functions, const std::u16string& path, uint32_t rcmMode)
    : m_wstrFileName(path), m_pFunctions(functions), RcmMode(rcmMode) {}

bool RcmIo::isLockMode() { return RcmMode == 2 || RcmMode == 16; }

uint32_t RcmIo::read(uint32_t count, void* buffer) {
  return fileio::detail::ReadFromHandle(m_hfd, count, buffer);
}

uint32_t RcmIo::write(uint32_t count, const void* buffer) {
  return fileio::detail::WriteToHandle(m_hfd, count, buffer);
}

platform::FileHandle RcmIo::open(uint32_t desiredAccess) {
  if (HasHandle()) close();
  // With bit 0x04 the handle is opened without data access, so the positioning check below is
  // skipped as well.
  const uint32_t access = (RcmMode & 0x04) ? 0 : desiredAccess;
  void* opened = platform::kInvalidFileHandle;
  if (m_pFunctions->pfCreateFileWOplock != nullptr) {
    opened = m_pFunctions->pfCreateFileWOplock(m_wstrFileName.c_str(), access, fileio::kShareAll, nullptr,
                                               platform::kOpenExisting, fileio::kOpenFlags, nullptr);
    m_dwLastOpenError = platform::TakeHostLastError();
  } else {
    m_dwLastOpenError = platform::kErrorCallNotImplemented;
  }
  // m_hfd must be set before the check below, since lseek() works on the held handle. When the
  // table has no open entry, opened is still the invalid handle and the open fails here.
  m_hfd = platform::FromHostFileHandle(opened);
  // A handle that cannot be positioned at 0 is of no use for reading, so it is closed and the
  // caller gets the invalid handle.
  if (HasHandle() && !(RcmMode & 0x04) && lseek(0, platform::kFileBegin) == kIoFailure) {
    close();
  }
  // The cannot-break-oplock error gets no log entry: CRCMIoObject can answer it by retrying
  // through RcmLockIo.
  if (!HasHandle() && m_dwLastOpenError != platform::kErrorCannotBreakOplock) {
    RCMIO_LOG(util::kLogSeverityError)
        << "RcmIo::open(m_wstrFileName = " << m_wstrFileName << ", dwAccess = " << access
        << ") set invalid handle. m_dwLastOpenError = " << m_dwLastOpenError;
  }
  // The seek, the close and the logging above can change the thread's last error, so the open's
  // own code is put back for the caller.
  platform::SetLastErrorCode(m_dwLastOpenError);
  return m_hfd;
}

void RcmIo::close() {
  if (!HasHandle()) return;
  if (m_pFunctions->pfCloseFile != nullptr) {
    m_pFunctions->pfCloseFile(platform::ToHostFileHandle(m_hfd));
    platform::TakeHostLastError();
  }
  // Reset even when the table has no close entry, so that later calls fail at their handle check
  // and a second close() does nothing.
  m_hfd = platform::kInvalidFileHandle;
}

uint32_t RcmIo::lseek(int32_t offset, uint32_t origin) {
  if (!HasHandle()) {
    RCMIO_LOG(util::kLogSeverityError)
        << "RcmIo::lseek() handle (m_hfd = " << (m_hfd == platform::kInvalidFileHandle)
        << ") is invalid. m_wstrFileName = " << m_wstrFileName;
    return kIoFailure;
  }
  int64_t target = 0;
  switch (origin) {
    case platform::kFileBegin:
      target = offset;
      break;
    case platform::kFileCurrent: {
      RcmFilePositionInformation position{};
      if (!fileio::detail::QueryInformation(*m_pFunctions, m_hfd, &position, sizeof position,
                                            RCM_FILE_POSITION_INFORMATION)) {
        RCMIO_LOG(util::kLogSeverityError) << "RcmIo::lseek() pfZwQueryInformationFileW failed";
        return kIoFailure;
      }
      if (position.currentByteOffset > kMaxOffset) {
        RCMIO_LOG(util::kLogSeverityError) << "RcmIo::lseek() current byte offset > 0x7FFFFFFF";
        return kIoFailure;
      }
      target = static_cast<int64_t>(offset) + position.currentByteOffset;
      break;
    }
    case platform::kFileEnd: {
      const std::optional<uint64_t> bytes = size();
      if (!bytes) return kIoFailure;
      target = static_cast<int64_t>(offset) + static_cast<int64_t>(*bytes);
      break;
    }
    default:
      return kIoFailure;
  }
  if (target < 0) {
    RCMIO_LOG(util::kLogSeverityError) << "RcmIo::lseek() return of offset is negative value";
    return kIoFailure;
  }
  RcmFilePositionInformation position{target};
  if (!fileio::detail::SetInformation(*m_pFunctions, m_hfd, &position, sizeof position,
                                      RCM_FILE_POSITION_INFORMATION)) {
    RCMIO_LOG(util::kLogSeverityError) << "RcmIo::lseek() pfZwSetInformationFileW failed";
    return kIoFailure;
  }
  return static_cast<uint32_t>(target);
}

std::optional<uint64_t> RcmIo::size() { return fileio::detail::ServiceFileSize(*m_pFunctions, m_hfd); }

uint32_t RcmIo::chsize(int32_t n) { return fileio::detail::ServiceChangeSize(*m_pFunctions, m_hfd, n); }

uint32_t RcmIo::getattr() { return fileio::detail::ServiceAttributes(*m_pFunctions, m_hfd); }

bool RcmIo::setattr(uint32_t attributes) {
  return fileio::detail::ServiceSetAttributes(*m_pFunctions, m_hfd, attributes);
}

bool RcmIo::getfiletime(platform::FileTime* creation, platform::FileTime* lastAccess,
                        platform::FileTime* lastWrite) {
  return fileio::detail::ServiceFileTimes(*m_pFunctions, m_hfd, creation, lastAccess, lastWrite);
}
