/*
 * Drives one file through a table of host functions. open() obtains the handle; seeks, the size,
 * the end of file, attributes and times then go through QueryInformation and SetInformation, which
 * check the handle and the table entry before calling. Relative seeks are worked out here: the
 * current position or the size is queried, the offset added, and the absolute target set. Reads
 * and writes are not overridden, so they use the base class's ordinary file calls on the same
 * handle. Apart from open() itself, the operations need a successful open() first.
 */
#include "fileio/RcmIo.h"

#include "platform/errors.h"
#include "rcmio_internal.h"

using fileio::kIoFailure;

namespace {

// Highest current position from which a relative seek is accepted, 2 GiB - 1.
constexpr int64_t kMaxOffset = 0x7FFFFFFF;

// The low 32 bits of a size, with bit 31 set when it has 4 GiB or more.
uint32_t SizeBits(int64_t bytes) {
  const uint64_t value = static_cast<uint64_t>(bytes);
  // Example: 5 GiB is 0x140000000; its low half 0x40000000 would pass for 1 GiB, so bit 31 is
  // added and the result is 0xC0000000. A size of 3 GiB, 0xC0000000, has bit 31 already and comes
  // back unchanged.
  return static_cast<uint32_t>(value) | ((value >> 32) != 0 ? 0x80000000u : 0u);
}

}  // namespace

RcmIo::RcmIo(const RcmFunctionTable* functions, const std::u16string& path, uint32_t rcmMode)
    : VexaIo(path), m_pFunctions(functions), RcmMode(rcmMode) {}

bool RcmIo::isLockMode() { return RcmMode == 2 || RcmMode == 16; }

bool RcmIo::QueryInformation(void* buffer, uint32_t length, uint32_t informationClass) {
  if (!HasHandle()) return false;
  if (m_pFunctions->pfZwQueryInformationFileW == nullptr) {
    platform::SetLastErrorCode(platform::kErrorCallNotImplemented);
    return false;
  }
  const int32_t ok = m_pFunctions->pfZwQueryInformationFileW(platform::ToHostFileHandle(m_hfd), buffer,
                                                             length, informationClass);
  // The host's error is taken before anything else runs, because the callers log after a failure
  // and setattr() prints this code.
  platform::TakeHostLastError();
  return ok != 0;
}

bool RcmIo::SetInformation(void* buffer, uint32_t length, uint32_t informationClass) {
  if (!HasHandle()) return false;
  if (m_pFunctions->pfZwSetInformationFileW == nullptr) {
    platform::SetLastErrorCode(platform::kErrorCallNotImplemented);
    return false;
  }
  const int32_t ok = m_pFunctions->pfZwSetInformationFileW(platform::ToHostFileHandle(m_hfd), buffer, length,
                                                           informationClass);
  platform::TakeHostLastError();
  return ok != 0;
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
      if (!QueryInformation(&position, sizeof position, RCM_FILE_POSITION_INFORMATION)) {
        RCMIO_LOG(util::kLogSeverityError) << "RcmIo::lseek() pfZwQueryInformationFileW failed";
        return kIoFailure;
      }
      // With the position capped at 0x7FFFFFFF, the largest sum is 0x7FFFFFFF + 0x7FFFFFFF =
      // 0xFFFFFFFE, so a good result cannot be mistaken for kIoFailure.
      if (position.currentByteOffset > kMaxOffset) {
        RCMIO_LOG(util::kLogSeverityError) << "RcmIo::lseek() current byte offset > 0x7FFFFFFF";
        return kIoFailure;
      }
      target = static_cast<int64_t>(offset) + position.currentByteOffset;
      break;
    }
    case platform::kFileEnd: {
      const uint32_t bytes = size();
      // Without this check the failure value 0xFFFFFFFF would be used as a size. Example of a good
      // case: size 1000 and offset -100 give target 900.
      if (bytes == kIoFailure) return kIoFailure;
      target = static_cast<int64_t>(offset) + bytes;
      break;
    }
    default:
      return kIoFailure;
  }
  // The sums are made in 64 bits, so a target before the start shows up as negative instead of
  // wrapping: position 100 with offset -130 gives -30 and fails, and the file position stays where
  // it was.
  if (target < 0) {
    RCMIO_LOG(util::kLogSeverityError) << "RcmIo::lseek() return of offset is negative value";
    return kIoFailure;
  }
  RcmFilePositionInformation position{target};
  if (!SetInformation(&position, sizeof position, RCM_FILE_POSITION_INFORMATION)) {
    RCMIO_LOG(util::kLogSeverityError) << "RcmIo::lseek() pfZwSetInformationFileW failed";
    return kIoFailure;
  }
  return static_cast<uint32_t>(target);
}

uint32_t RcmIo::size() {
  RcmFileStandardInformation standard{};
  if (!QueryInformation(&standard, sizeof standard, RCM_FILE_STANDARD_INFORMATION)) {
    RCMIO_LOG(util::kLogSeverityError) << "RcmIo::size() pfZwQueryInformationFileW failed";
    return kIoFailure;
  }
  return SizeBits(standard.endOfFile);
}

// Sets the end of file directly, without the seek that the base class makes first. A negative n is
// refused before any host call.
uint32_t RcmIo::chsize(int32_t n) {
  if (n < 0) return kIoFailure;
  RcmFileEndOfFileInformation end{n};
  return SetInformation(&end, sizeof end, RCM_FILE_END_OF_FILE_INFORMATION) ? 0 : kIoFailure;
}

// Asks through the held handle, unlike the base class, which asks by path; it therefore fails
// before open().
uint32_t RcmIo::getattr() {
  RcmFileBasicInformation basic{};
  if (!QueryInformation(&basic, sizeof basic, RCM_FILE_BASIC_INFORMATION)) return kIoFailure;
  return basic.fileAttributes;
}

bool RcmIo::setattr(uint32_t attributes) {
  // The time fields stay zero, which in the NT basic information record means that the file's
  // times are left unchanged.
  RcmFileBasicInformation basic{};
  basic.fileAttributes = attributes;
  if (SetInformation(&basic, sizeof basic, RCM_FILE_BASIC_INFORMATION)) return true;
  RCMIO_LOG(util::kLogSeverityError) << "RCM set file attribute error, last error code is "
                                     << platform::GetLastErrorCode();
  return false;
}

bool RcmIo::getfiletime(platform::FileTime* creation, platform::FileTime* lastAccess,
                        platform::FileTime* lastWrite) {
  RcmFileBasicInformation basic{};
  if (!QueryInformation(&basic, sizeof basic, RCM_FILE_BASIC_INFORMATION)) return false;
  // Splits a 64-bit time into the two 32-bit halves of FileTime; a null pointer skips that time,
  // so callers can ask for just the ones they need.
  auto store = [](platform::FileTime* out, int64_t time) {
    if (out == nullptr) return;
    out->low = static_cast<uint32_t>(static_cast<uint64_t>(time));
    out->high = static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32);
  };
  store(creation, basic.creationTime);
  store(lastAccess, basic.lastAccessTime);
  store(lastWrite, basic.lastWriteTime);
  return true;
}
