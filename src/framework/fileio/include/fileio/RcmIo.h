// RcmIo: the strategy that opens a file through the host file-access service's function table
// (pfCreateFileWOplock, which never waits for an oplock) and reads and writes it with the
// ordinary file calls; seek, size, end of file, attributes and times go through the table's
// query and set functions (file information classes 14, 5, 20 and 4).
//
// Mode: the RcmMode of CRCMIoObject. With bit 0x04 the open asks for access 0 and skips the
// check that the new handle can be positioned at 0. The table belongs to the owner
// (CRCMIoObject) and outlives the strategy. A table entry that the service left null fails its
// call with last error 120 (ERROR_CALL_NOT_IMPLEMENTED) instead of being called.
//
// The last error of a table function is taken right after the call (platform::TakeHostLastError),
// so it is the host's on every platform. Log lines: module "Util COMMON", source "util_rcmio".
// Threads: one thread at a time.
#pragma once

#include "fileio/IFileStrategy.h"
#include "vexa/VEXA_FileAccess.h"

#include <cstdint>
#include <string>

class RcmIo final : public IFileStrategy {
 public:
  RcmIo(const RcmFunctionTable* functions, const std::u16string& path, uint32_t rcmMode);

  // True when the mode is exactly 2 or 16.
  [[nodiscard]] bool isLockMode() override;
  [[nodiscard]] uint32_t read(uint32_t count, void* buffer) override;
  // The offset is signed here: the target is offset + the origin's position, and a negative
  // target fails.
  [[nodiscard]] uint32_t lseek(int32_t offset, uint32_t origin) override;
  [[nodiscard]] std::optional<uint64_t> size() override;
  [[nodiscard]] uint32_t write(uint32_t count, const void* buffer) override;
  [[nodiscard]] uint32_t chsize(int32_t n) override;
  [[nodiscard]] platform::FileHandle open(uint32_t desiredAccess) override;
  void close() override;
  [[nodiscard]] uint32_t getattr() override;
  [[nodiscard]] bool setattr(uint32_t attributes) override;
  [[nodiscard]] bool getfiletime(platform::FileTime* creation, platform::FileTime* lastAccess,
                                 platform::FileTime* lastWrite) override;
  [[nodiscard]] uint32_t GetLastOpenError() const override { return m_dwLastOpenError; }

 private:
  [[nodiscard]] bool HasHandle() const { return platform::IsValidFileHandle(m_hfd); }

  std::u16string m_wstrFileName;
  platform::FileHandle m_hfd = platform::kInvalidFileHandle;
  uint32_t m_dwLastOpenError = 0;
  const RcmFunctionTable* m_pFunctions;
  uint32_t RcmMode;
};
