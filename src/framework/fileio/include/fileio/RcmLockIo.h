// RcmLockIo: the strategy that opens a file through the service's lock open (pfOpenLockFileW)
// and reads it only in whole, aligned sectors through pfReadLockFile, keeping the file position
// itself; size, end of file, attributes and times go through the table's information functions
// as for RcmIo, writes through the ordinary file call. Made only by CRCMIoObject::openwithlock
// (the lock mode, 2, is the only one it has).
//
// Sector size: GetDiskFreeSpaceW for the drive of the current folder; 0 or a failure gives 512
// and the log line "sector size is zero". A block of two sectors is allocated at a successful
// open and freed at close; an open that cannot have it closes the handle and fails.
//
// read(n): a request inside one sector is one sector read; a longer one is at most three reads
// (the partial first sector, the whole sectors between straight into the caller's buffer, the
// partial last sector). A read that reaches past the end of the file hands out only the bytes
// the file delivered and counts exactly those; the position then follows the bytes handed out
// (a read at the end answers 0). A count of 0 (or above 0x7FFFFFFF) fails, and so does a read
// whose pfReadLockFile reports more bytes than it was asked for (last error 13): such a reply
// cannot be true, and the bytes it claims were never delivered.
#pragma once

#include "fileio/IFileStrategy.h"
#include "vexa/VEXA_FileAccess.h"

#include <cstdint>
#include <string>

class RcmLockIo final : public IFileStrategy {
 public:
  RcmLockIo(const RcmFunctionTable* functions, const std::u16string& path);

  // Always false.
  [[nodiscard]] bool isLockMode() override;
  [[nodiscard]] uint32_t read(uint32_t count, void* buffer) override;
  // The offset as an unsigned 32-bit distance; keeps the new position's low 32 bits.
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

  [[nodiscard]] uint32_t SectorSize() const { return m_nSectorSize; }

 private:
  [[nodiscard]] bool HasHandle() const { return platform::IsValidFileHandle(m_hfd); }
  // One pfReadLockFile of count bytes; false on failure.
  [[nodiscard]] bool ReadLock(void* buffer, uint32_t count, uint32_t* got);

  std::u16string m_wstrFileName;
  platform::FileHandle m_hfd = platform::kInvalidFileHandle;
  uint32_t m_dwLastOpenError = 0;
  const RcmFunctionTable* m_pFunctions;

  unsigned char* m_pSectorBuffer = nullptr;
  uint32_t m_nSectorSize = 512;
  uint32_t m_nPosition = 0;
};
