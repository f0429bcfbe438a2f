// RcmLockIo: the variant of RcmIo that opens a file through the service's lock open
// (pfOpenLockFileW) and reads it only in whole, aligned sectors through pfReadLockFile, keeping
// the file position itself. Made only by CRCMIoObject::openwithlock, with mode 2.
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

#include "fileio/RcmIo.h"

#include <cstdint>
#include <string>

class RcmLockIo : public RcmIo {
 public:
  RcmLockIo(const RcmFunctionTable* functions, const std::u16string& path, uint32_t rcmMode);

  [[nodiscard]] bool isLockMode() override;
  [[nodiscard]] uint32_t read(uint32_t count, void* buffer) override;
  // The offset as an unsigned 32-bit distance; keeps the new position's low 32 bits.
  [[nodiscard]] uint32_t lseek(int32_t offset, uint32_t origin) override;
  [[nodiscard]] platform::FileHandle open(uint32_t desiredAccess) override;
  void close() override;

  [[nodiscard]] uint32_t SectorSize() const { return m_nSectorSize; }

 private:
  // One pfReadLockFile of count bytes; false on failure.
  [[nodiscard]] bool ReadLock(void* buffer, uint32_t count, uint32_t* got);

  unsigned char* m_pSectorBuffer = nullptr;
  uint32_t m_nSectorSize = 512;
  uint32_t m_nPosition = 0;
};
