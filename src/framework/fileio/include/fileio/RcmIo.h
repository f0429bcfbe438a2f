// RcmIo: the strategy that opens a file through the host file-access service's function table
// (pfCreateFileWOplock, which never waits for an oplock) and reads it with the ordinary file
// calls; seek, size, end of file, attributes and times go through the table's query and set
// functions (file information classes 14, 5, 20 and 4).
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

#include "fileio/VexaIo.h"
#include "vexa/VEXA_FileAccess.h"

#include <cstdint>
#include <string>

class RcmIo : public VexaIo {
 public:
  RcmIo(const RcmFunctionTable* functions, const std::u16string& path, uint32_t rcmMode);

  [[nodiscard]] bool isLockMode() override;
  // The offset is signed here: the target is offset + the origin's position, and a negative
  // target fails.
  [[nodiscard]] uint32_t lseek(int32_t offset, uint32_t origin) override;
  [[nodiscard]] uint32_t size() override;
  [[nodiscard]] uint32_t chsize(int32_t n) override;
  [[nodiscard]] platform::FileHandle open(uint32_t desiredAccess) override;
  void close() override;
  [[nodiscard]] uint32_t getattr() override;
  [[nodiscard]] bool setattr(uint32_t attributes) override;
  [[nodiscard]] bool getfiletime(platform::FileTime* creation, platform::FileTime* lastAccess,
                                 platform::FileTime* lastWrite) override;

 protected:
  // The table's file information functions on the held handle; false (last error set) on
  // failure or a missing entry.
  [[nodiscard]] bool QueryInformation(void* buffer, uint32_t length, uint32_t informationClass);
  [[nodiscard]] bool SetInformation(void* buffer, uint32_t length, uint32_t informationClass);

  const RcmFunctionTable* m_pFunctions;
  uint32_t RcmMode;
};
