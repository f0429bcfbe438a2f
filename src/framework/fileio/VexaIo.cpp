#include "fileio/VexaIo.h"

#include "fileio/NtDllFileFunctions.h"
#include "platform/errors.h"
#include "strategy_helpers.h"

using fileio::kIoFailure;

VexaIo::VexaIo(const std::u16string& path) : m_wstrFileName(path) {}

bool VexaIo::isLockMode() { return false; }

uint32_t VexaIo::read(uint32_t count, void* buffer) {
  return fileio::detail::ReadFromHandle(m_hfd, count, buffer);
}

uint32_t VexaIo::lseek(int32_t offset, uint32_t origin) {
  if (!HasHandle()) return kIoFailure;
  int64_t position = 0;
  // The cast goes through uint32_t, so -1 becomes a distance of 4294967295 forward and not one
  // byte back.
  const int64_t distance = static_cast<uint32_t>(offset);
  if (!platform::SetFilePosition(m_hfd, distance, &position, origin)) return kIoFailure;
  return static_cast<uint32_t>(position);
}

std::optional<uint64_t> VexaIo::size() {
  if (!HasHandle()) return std::nullopt;
  int64_t bytes = 0;
  if (!platform::GetFileSizeOf(m_hfd, &bytes)) return std::nullopt;
  return static_cast<uint64_t>(bytes);
}

uint32_t VexaIo::write(uint32_t count, const void* buffer) {
  return fileio::detail::WriteToHandle(m_hfd, count, buffer);
}

uint32_t VexaIo::chsize(int32_t n) {
  // A negative size or a seek that fails would cut the file at another place.
  if (!HasHandle() || n < 0 || lseek(n, platform::kFileBegin) == kIoFailure) return kIoFailure;
  return platform::SetEndOfFileAtPosition(m_hfd) ? 0 : kIoFailure;
}

platform::FileHandle VexaIo::open(uint32_t desiredAccess) {
  if (HasHandle()) close();
  m_hfd = fileio::CreateFileViaNt(m_wstrFileName.c_str(), desiredAccess, fileio::kShareAll, nullptr,
                                  platform::kOpenExisting, fileio::kOpenFlags, nullptr);
  // Read before the advice call below, which may change the thread's last error; the saved code is
  // put back after it.
  m_dwLastOpenError = platform::GetLastErrorCode();
  if (HasHandle()) {
    platform::AdviseSequentialRead(m_hfd);
    platform::SetLastErrorCode(m_dwLastOpenError);
  }
  return m_hfd;
}

void VexaIo::close() {
  if (!HasHandle()) return;
  fileio::CloseFileViaNt(m_hfd);
  // Marks the handle as gone, so that a repeated close() does not close it twice.
  m_hfd = platform::kInvalidFileHandle;
}

uint32_t VexaIo::getattr() { return platform::GetPathAttributes(m_wstrFileName.c_str()); }

bool VexaIo::setattr(uint32_t attributes) {
  return platform::SetPathAttributes(m_wstrFileName.c_str(), attributes);
}

bool VexaIo::getfiletime(platform::FileTime* creation, platform::FileTime* lastAccess,
                         platform::FileTime* lastWrite) {
  if (!HasHandle()) return false;
  return platform::GetFileTimes(m_hfd, creation, lastAccess, lastWrite);
}
