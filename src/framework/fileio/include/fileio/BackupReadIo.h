// BackupReadIo: reads a file's contents through the host file-access service's backup read
// (function 44221) instead of opening the file. The data's size is the first field of the
// caller's 16-byte backup block; the strategy keeps its position itself. write, chsize and
// getfiletime always fail, close does nothing, attributes work on the path.
//
// read: a PluginInterfaceClass for (organizer, 20001, 200011) per read, released in every case;
// without the service the read fails at once. seek: origin 0 takes a non-negative offset,
// origin 1 adds the position, origin 2 takes an offset of 0 or less from the size; a negative
// target fails. The block and the organizer are the caller's and must outlive the strategy.
#pragma once

#include "fileio/VexaIo.h"
#include "vexa/VEXA_FileAccess.h"
#include "vexa/VEXA_PluginContract.h"

#include <cstdint>
#include <string>

class BackupReadIo : public VexaIo {
 public:
  BackupReadIo(const std::u16string& path, const VEXA_BackupBlock* backupInfo,
               SPluginInterfaceOrganizer* organizer);

  [[nodiscard]] uint32_t read(uint32_t count, void* buffer) override;
  [[nodiscard]] uint32_t lseek(int32_t offset, uint32_t origin) override;
  [[nodiscard]] uint32_t size() override;
  [[nodiscard]] uint32_t write(uint32_t count, const void* buffer) override;
  [[nodiscard]] uint32_t chsize(int32_t n) override;
  void close() override;
  [[nodiscard]] bool getfiletime(platform::FileTime* creation, platform::FileTime* lastAccess,
                                 platform::FileTime* lastWrite) override;

 private:
  uint32_t m_nPosition = 0;
  const VEXA_BackupBlock* m_pBackupInfo;
  SPluginInterfaceOrganizer* m_pOrganizer;
};
