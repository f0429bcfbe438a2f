// IFileStrategy: the interface of the four ways CRCMIoObject reads a file (VexaIo, RcmIo,
// RcmLockIo, BackupReadIo). The strategies are siblings: each implements every operation, and
// what two of them share lives in helpers, not in a base class.
//
// Results: every operation answers fileio::kIoFailure (0xFFFFFFFF), false or the invalid handle
// when it fails, and at once when no handle is held for an operation that needs one; size()
// answers nothing (nullopt). Nothing throws.
//
// Ownership: a strategy's destructor never closes a handle or frees the lock strategy's sector
// block; the owner (CRCMIoObject) calls close() before it destroys a strategy. Threads: one
// thread at a time; no locks.
#pragma once

#include "platform/file.h"

#include <cstdint>
#include <optional>

namespace fileio {

inline constexpr uint32_t kIoFailure = 0xFFFFFFFF;

// The flags and sharing of every strategy's open: FILE_FLAG_BACKUP_SEMANTICS |
// FILE_ATTRIBUTE_NORMAL, and read, write and delete sharing.
inline constexpr uint32_t kOpenFlags = 0x2000080;
inline constexpr uint32_t kShareAll = 7;

}  // namespace fileio

// The operations keep the order of the strategies' virtual table: destructor, isLockMode, read,
// lseek, size, write, chsize, open, close, getattr, setattr, getfiletime; GetLastOpenError
// comes after them.
class IFileStrategy {
 public:
  IFileStrategy() = default;
  virtual ~IFileStrategy() = default;
  IFileStrategy(const IFileStrategy&) = delete;
  IFileStrategy& operator=(const IFileStrategy&) = delete;

  [[nodiscard]] virtual bool isLockMode() = 0;
  // Bytes read (0 at the end of the file), or kIoFailure.
  [[nodiscard]] virtual uint32_t read(uint32_t count, void* buffer) = 0;
  // origin 0 start, 1 current, 2 end. The low 32 bits of the new position, or kIoFailure.
  [[nodiscard]] virtual uint32_t lseek(int32_t offset, uint32_t origin) = 0;
  // The whole size in bytes (64 bits), or nullopt.
  [[nodiscard]] virtual std::optional<uint64_t> size() = 0;
  // Bytes written, or kIoFailure.
  [[nodiscard]] virtual uint32_t write(uint32_t count, const void* buffer) = 0;
  // Ends the file at n: 0 or kIoFailure.
  [[nodiscard]] virtual uint32_t chsize(int32_t n) = 0;
  // Closes a held handle first; returns the new handle (invalid on failure) and keeps the last
  // error of the attempt for GetLastOpenError.
  [[nodiscard]] virtual platform::FileHandle open(uint32_t desiredAccess) = 0;
  virtual void close() = 0;
  // File attributes, or kIoFailure.
  [[nodiscard]] virtual uint32_t getattr() = 0;
  [[nodiscard]] virtual bool setattr(uint32_t attributes) = 0;
  // Each time is optional (null: not asked for).
  [[nodiscard]] virtual bool getfiletime(platform::FileTime* creation, platform::FileTime* lastAccess,
                                         platform::FileTime* lastWrite) = 0;

  // The last error right after the latest open attempt; 0 before the first.
  [[nodiscard]] virtual uint32_t GetLastOpenError() const = 0;
};
