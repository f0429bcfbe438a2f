// BackupReadIo: reads a file's contents through the host file-access service's backup read
// (function 44221) instead of opening the file. The data's size is the first field of the
// caller's 16-byte backup block; the strategy keeps its position itself. Nothing is ever opened:
// open answers the invalid handle, close does nothing, write, chsize and getfiletime always
// fail; attributes work on the path.
//
// read: a PluginInterfaceClass for (organizer, 20001, 200011) per read, released in every case;
// without the service the read fails at once. seek: origin 0 takes a non-negative offset,
// origin 1 adds the position, origin 2 takes an offset of 0 or less from the size; a negative
// target fails. The block and the organizer are the caller's and must outlive the strategy.
#pragma once

#include "fileio/IFileStrategy.h"
#include "vexa/VEXA_FileAccess.h"
#include "vexa/VEXA_PluginContract.h"

#include <cstdint>
#include <string>

class BackupReadIo final : public IFileStrategy {
 public:
  BackupReadIo(const std::u16string& path, const VEXA_BackupBlock* backupInfo,
               SPluginInterfaceOrganizer* organizer);

  // Always false.
  [[nodiscard]] bool isLockMode() override;
  [[nodiscard]] uint32_t read(uint32_t count, void* buffer) override;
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
  // Always 0: nothing is opened.
  [[nodiscard]] uint32_t GetLastOpenError() const override { return 0; }

 private:
  std::u16string m_wstrFileName;
  uint32_t m_nPosition = 0;
  const VEXA_BackupBlock* m_pBackupInfo;
  SPluginInterfaceOrganizer* m_pOrganizer;
};
