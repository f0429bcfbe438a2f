#include "fileio/RcmLockIo.h"

#include "platform/errors.h"
#include "rcmio_internal.h"
#include "strategy_helpers.h"
#include "util/allocation.h"

#include <algorithm>
#include <cstring>

using fileio::kIoFailure;

namespace {
constexpr uint32_t kDefaultSectorSize = 512;
}

RcmLockIo::RcmLockIo(const RcmFunctionTable* functions, const std::u16string& path)
    : m_wstrFileName(path), m_pFunctions(functions) {
  uint32_t bytes = 0;
  if (!fileio::detail::QuerySectorSize(&bytes) || bytes == 0) {
    bytes = kDefaultSectorSize;
    RCMIO_LOG(util::kLogSeverityError) << "sector size is zero";
  }
  m_nSectorSize = bytes;
}

bool RcmLockIo::isLockMode() { return false; }

std::optional<uint64_t> RcmLockIo::size() { return fileio::detail::ServiceFileSize(*m_pFunctions, m_hfd); }

uint32_t RcmLockIo::write(uint32_t count, const void* buffer) {
  return fileio::detail::WriteToHandle(m_hfd, count, buffer);
}

uint32_t RcmLockIo::chsize(int32_t n) { return fileio::detail::ServiceChangeSize(*m_pFunctions, m_hfd, n); }

uint32_t RcmLockIo::getattr() { return fileio::detail::ServiceAttributes(*m_pFunctions, m_hfd); }

bool RcmLockIo::setattr(uint32_t attributes) {
  return fileio::detail::ServiceSetAttributes(*m_pFunctions, m_hfd, attributes);
}

bool RcmLockIo::getfiletime(platform::FileTime* creation, platform::FileTime* lastAccess,
                            platform::FileTime* lastWrite) {
  return fileio::detail::ServiceFileTimes(*m_pFunctions, m_hfd, creation, lastAccess, lastWrite);
}

platform::FileHandle RcmLockIo::open(uint32_t desiredAccess) {
  if (HasHandle()) close();
  void* opened = platform::kInvalidFileHandle;
  if (m_pFunctions->pfOpenLockFileW != nullptr) {
    opened = m_pFunctions->pfOpenLockFileW(m_wstrFileName.c_str(), desiredAccess, fileio::kShareAll, nullptr,
                                           platform::kOpenExisting, fileio::kOpenFlags, nullptr);
    m_dwLastOpenError = platform::TakeHostLastError();
  } else {
    m_dwLastOpenError = platform::kErrorCallNotImplemented;
  }
  m_hfd = platform::FromHostFileHandle(opened);
  if (HasHandle()) {
    m_pSectorBuffer = util::AllocateArray<unsigned char>(util::AllocationSite::kFileReader,
                                                         static_cast<size_t>(m_nSectorSize) * 2, false);
    if (m_pSectorBuffer == nullptr) {
      if (m_pFunctions->pfCloseLockFile != nullptr) {
        m_pFunctions->pfCloseLockFile(platform::ToHostFileHandle(m_hfd));
      }
      m_hfd = platform::kInvalidFileHandle;
    }
  } else {
    RCMIO_LOG(util::kLogSeverityError)
        << "RcmLockIo::open() OpenLockFile() failed. error=" << m_dwLastOpenError;
  }
  platform::SetLastErrorCode(m_dwLastOpenError);
  return m_hfd;
}

void RcmLockIo::close() {
  util::FreeBuffer(m_pSectorBuffer);
  m_pSectorBuffer = nullptr;
  if (!HasHandle()) return;
  if (m_pFunctions->pfCloseLockFile != nullptr) {
    m_pFunctions->pfCloseLockFile(platform::ToHostFileHandle(m_hfd));
    platform::TakeHostLastError();
  }
  m_hfd = platform::kInvalidFileHandle;
}

uint32_t RcmLockIo::lseek(int32_t offset, uint32_t origin) {
  if (!HasHandle() || m_pFunctions->pfSetLockFilePointerEx == nullptr) return kIoFailure;
  int64_t position = 0;
  const int32_t ok = m_pFunctions->pfSetLockFilePointerEx(platform::ToHostFileHandle(m_hfd),
                                                          static_cast<uint32_t>(offset), &position, origin);
  platform::TakeHostLastError();
  if (ok == 0) return kIoFailure;
  // Changed only after a successful seek. ReadLock() does not update it, which is why read() ends
  // with a seek of its own.
  m_nPosition = static_cast<uint32_t>(position);
  return m_nPosition;
}

bool RcmLockIo::ReadLock(void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  if (m_pFunctions->pfReadLockFile == nullptr) {
    platform::SetLastErrorCode(platform::kErrorCallNotImplemented);
    return false;
  }
  const int32_t ok =
      m_pFunctions->pfReadLockFile(platform::ToHostFileHandle(m_hfd), buffer, count, got, nullptr);
  platform::TakeHostLastError();
  // A reply that claims more bytes than were asked for cannot be true: which of them the buffer
  // holds is unknown, so the read fails rather than handing out bytes nobody delivered.
  if (ok != 0 && *got > count) {
    *got = 0;
    // Set after the host's own code has been taken, so that the caller sees this error and not the
    // host's.
    platform::SetLastErrorCode(platform::kErrorInvalidData);
    return false;
  }
  return ok != 0;
}

uint32_t RcmLockIo::read(uint32_t count, void* buffer) {
  if (!HasHandle() || m_pSectorBuffer == nullptr) return kIoFailure;
  // A count above 0x7FFFFFFF turns negative here. Like a count of 0, it then lands in the
  // one-sector branch, where n < 1 makes it fail.
  const int64_t n = static_cast<int32_t>(count);
  const uint32_t sector = m_nSectorSize;
  const uint32_t start = m_nPosition;
  const uint32_t r = start % sector;
  // The signed test rejects kIoFailure and also any aligned position of 2 GiB or more.
  if (static_cast<int32_t>(lseek(static_cast<int32_t>(start - r), platform::kFileBegin)) < 0) {
    RCMIO_LOG(util::kLogSeverityError) << "lseek error: " << platform::GetLastErrorCode();
    return kIoFailure;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  uint32_t got = 0;
  if (n + r < sector) {
    // Inside one sector.
    if (!ReadLock(m_pSectorBuffer, sector, &got) || n < 1) return kIoFailure;
    // Bytes before r belong to the sector but not to the request. Example: sector 512, start 1000,
    // n 10 gives r = 488; if the file ends 490 bytes into the sector, 490 - 488 = 2 bytes are
    // delivered, and with got at or below 488 none are.
    done = got > r ? static_cast<uint32_t>(std::min<int64_t>(n, got - r)) : 0;
    std::memcpy(out, m_pSectorBuffer + r, done);
  } else {
    // Example: sector 512, start 1000, n 1000 gives r = 488, head = 24, tail = 1488 % 512 = 464
    // and middle = 512. The middle is always a multiple of the sector size, as the direct read
    // needs. No seek stands between the three reads, so each one relies on the host's pointer
    // having moved on with the one before.
    const uint32_t head = r != 0 ? sector - r : 0;
    const uint32_t tail = static_cast<uint32_t>((n + r) % sector);
    const uint32_t middle = static_cast<uint32_t>(n - head - tail);
    // A sector read that delivers less than asked for has met the end of the file: what comes
    // after it is not read, so nothing beyond the delivered bytes is handed out.
    bool ended = false;
    if (head > 0) {
      if (!ReadLock(m_pSectorBuffer, sector, &got)) return kIoFailure;
      done = got > r ? std::min(head, got - r) : 0;
      std::memcpy(out, m_pSectorBuffer + r, done);
      ended = got < sector;
    }
    if (!ended && middle != 0) {
      if (!ReadLock(out + done, middle, &got)) return kIoFailure;
      done += got;
      ended = got < middle;
    }
    if (!ended && tail > 0) {
      // A whole sector is read although only tail bytes are wanted; it goes through the block
      // because the caller's buffer has no room for the rest.
      if (!ReadLock(m_pSectorBuffer, sector, &got)) return kIoFailure;
      const uint32_t used = std::min(tail, got);
      std::memcpy(out + done, m_pSectorBuffer, used);
      done += used;
    }
  }
  // The sector reads can leave the host's pointer past the bytes handed out. In the example above
  // it moves from 2048 back to 2000, so the next read continues without a gap.
  const uint32_t end = start + done;
  if (lseek(static_cast<int32_t>(end), platform::kFileBegin) != end) return kIoFailure;
  return done;
}
