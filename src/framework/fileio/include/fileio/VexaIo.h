// VexaIo: the plain file strategy.
//
// The file is opened through the native open that never waits for another process's oplock
// (CreateFileViaNt, NtDllFileFunctions.h) with read, write and delete sharing, "open existing"
// and backup semantics (so a folder opens too; reading it fails). After an open the system is
// told that the file will be read sequentially. Reads, seeks and the size use the ordinary file
// calls on the handle; attributes work on the path and need no handle.
//
// lseek takes the offset as an unsigned 32-bit distance. Results, ownership and threads: as
// IFileStrategy says; the destructor frees the path only.
#pragma once

#include "fileio/IFileStrategy.h"

#include <cstdint>
#include <string>

class VexaIo final : public IFileStrategy {
 public:
  explicit VexaIo(const std::u16string& path);

  [[nodiscard]] bool isLockMode() override;
  [[nodiscard]] uint32_t read(uint32_t count, void* buffer) override;
  [[nodiscard]] uint32_t lseek(int32_t offset, uint32_t origin) override;
  [[nodiscard]] std::optional<uint64_t> size() override;
  [[nodiscard]] uint32_t write(uint32_t count, const void* buffer) override;
  // Seek to n (not checked), then end the file there.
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
};
