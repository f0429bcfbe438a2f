// VexaIo: the plain file strategy, and the base of the other strategies.
//
// The file is opened through the native open that never waits for another process's oplock
// (CreateFileViaNt, NtDllFileFunctions.h) with read, write and delete sharing, "open existing"
// and backup semantics (so a folder opens too; reading it fails). After an open the system is
// told that the file will be read sequentially. Reads, seeks and the size use the ordinary file
// calls on the handle; attributes work on the path and need no handle.
//
// Results: every operation answers fileio::kIoFailure (0xFFFFFFFF), false or the invalid handle
// when it fails, and at once when no handle is held for an operation that needs one. Nothing
// throws. size() answers the low 32 bits of the size with bit 31 set when the file has 4 GiB or
// more, so any file of 2 GiB or more has bit 31 set (a negative size to callers that read it
// signed).
//
// Ownership: the destructor frees the path only and never closes the handle; the owner
// (CRCMIoObject) calls close() first. Threads: one thread at a time; no locks.
#pragma once

#include "platform/file.h"

#include <cstdint>
#include <string>

namespace fileio {

inline constexpr uint32_t kIoFailure = 0xFFFFFFFF;

// The flags and sharing of every strategy's open: FILE_FLAG_BACKUP_SEMANTICS |
// FILE_ATTRIBUTE_NORMAL, and read, write and delete sharing.
inline constexpr uint32_t kOpenFlags = 0x2000080;
inline constexpr uint32_t kShareAll = 7;

}  // namespace fileio

class VexaIo {
 public:
  explicit VexaIo(const std::u16string& path);
  virtual ~VexaIo();
  VexaIo(const VexaIo&) = delete;
  VexaIo& operator=(const VexaIo&) = delete;

  [[nodiscard]] virtual bool isLockMode();
  // Bytes read (0 at the end of the file), or kIoFailure.
  [[nodiscard]] virtual uint32_t read(uint32_t count, void* buffer);
  // origin 0 start, 1 current, 2 end. The plain strategy takes the offset as an unsigned 32-bit
  // distance. The low 32 bits of the new position, or kIoFailure.
  [[nodiscard]] virtual uint32_t lseek(int32_t offset, uint32_t origin);
  [[nodiscard]] virtual uint32_t size();
  [[nodiscard]] virtual uint32_t write(uint32_t count, const void* buffer);
  // Seek to n (not checked), then end the file there: 0 or kIoFailure.
  [[nodiscard]] virtual uint32_t chsize(int32_t n);
  // Closes a held handle first; returns the new handle (invalid on failure) and keeps the
  // thread's last error of the attempt for GetLastOpenError.
  [[nodiscard]] virtual platform::FileHandle open(uint32_t desiredAccess);
  virtual void close();
  [[nodiscard]] virtual uint32_t getattr();
  [[nodiscard]] virtual bool setattr(uint32_t attributes);
  [[nodiscard]] virtual bool getfiletime(platform::FileTime* creation, platform::FileTime* lastAccess,
                                         platform::FileTime* lastWrite);

  [[nodiscard]] uint32_t GetLastOpenError() const { return m_dwLastOpenError; }

 protected:
  [[nodiscard]] bool HasHandle() const { return platform::IsValidFileHandle(m_hfd); }

  std::u16string m_wstrFileName;
  platform::FileHandle m_hfd = platform::kInvalidFileHandle;
  uint32_t m_dwLastOpenError = 0;
};
