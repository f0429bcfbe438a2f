// CRCMIoObject: the reader of one file for feedback. It opens the file at construction through
// one of four strategies, falls back among them, and keeps a status code.
//
// Strategy at open:
//  - a backup block with a non-zero size and an organizer: BackupReadIo (nothing is opened); a
//    failing backup read switches once to the file itself at the same position (reopenIfBackupRead);
//  - RcmMode 0x80: no strategy at all;
//  - the service's function table obtained (RcmMode not 0, 0x80 clear, the holder holds the
//    service, command 0x200006 succeeded): RcmIo; an open that fails with 742, or with 802 while
//    ShouldRetryOnCannotBreakOplock says yes, is retried through RcmLockIo at once; then mode
//    0x10 retries through RcmLockIo after any failure, mode 0x02 after 32 and 2 only. A table
//    without the open, close, query or set entry (one the service's strategy needs for every
//    file) is not taken: error line "The file-access service's function table lacks an entry:
//    the file is opened without the service", and the plain strategy reads the file;
//  - otherwise the plain VexaIo (mode 0x04: nothing is opened).
// Access: 0xFFFFFFFF with mode 0x40 (service open only), else FILE_READ_ATTRIBUTES with 0x100,
// else GENERIC_READ.
//
// Status (status()): 0x20FF0000 at construction; 0xE00F0015 when the open left no handle,
// 0xE0FF000F when the strategy's last open error was 2; 0xE0FF0009 a failed read, 0xE00F000A a
// failed or impossible lseek, 0xE0FF000B a failed or impossible size, 0xE0FF000C chsize or
// setattr; 0xE0190016 when the path itself could not be copied (nothing is opened then).
//
// size() is signed: a file of 2 GiB or more answers a negative size (bit 31 set, also at 4 GiB
// and above where the low bits are small), and callers read nothing of it. The strategies
// answer the whole 64-bit size; only this answer is cut to 32 bits.
//
// Ownership: the holder, the backup block and the organizer are the caller's, not owned, and
// must outlive the object. The object owns its strategies (at most a file strategy and the
// backup read, while the backup read is being replaced) and closes what it holds when it is
// destroyed. Threads: one thread at a time. Nothing throws. Log lines: module "Util COMMON",
// source "util_rcmio".
#pragma once

#include "fileio/IFileStrategy.h"
#include "vexa/VEXA_FileAccess.h"
#include "vexa/VEXA_PluginContract.h"

#include <cstdint>
#include <memory>
#include <string>

class BackupReadIo;
class PluginInterfaceClass;

namespace fileio {

// RcmMode bits.
inline constexpr uint32_t kRcmModeLockOnCertainErrors = 0x02;
inline constexpr uint32_t kRcmModeNoAccess = 0x04;
inline constexpr uint32_t kRcmModeLockOnAnyError = 0x10;
inline constexpr uint32_t kRcmModeAllAccess = 0x40;
inline constexpr uint32_t kRcmModeOpenNothing = 0x80;
inline constexpr uint32_t kRcmModeAttributesOnly = 0x100;

// Command 0x200007 of the file-access service for the path (a non-zero answer is yes), else
// IsOplockRetryEnabled(). organizer may be null.
[[nodiscard]] bool ShouldRetryOnCannotBreakOplock(SPluginInterfaceOrganizer* organizer,
                                                  const std::u16string& path);
// On unless HKLM\SOFTWARE\Kestrova\VEXA "RetryOpenLockFileIfErrorCannotBreakOplock" is the
// DWORD 0; read once in the life of the process.
[[nodiscard]] bool IsOplockRetryEnabled();

}  // namespace fileio

class CRCMIoObject {
 public:
  CRCMIoObject(PluginInterfaceClass* fileAccess, const std::u16string& path, uint32_t rcmMode,
               const VEXA_BackupBlock* backupInfo, SPluginInterfaceOrganizer* organizer);
  virtual ~CRCMIoObject();
  CRCMIoObject(const CRCMIoObject&) = delete;
  CRCMIoObject& operator=(const CRCMIoObject&) = delete;

  [[nodiscard]] virtual uint32_t read(uint32_t count, void* buffer);
  [[nodiscard]] virtual uint32_t lseek(int32_t offset, uint32_t origin);
  [[nodiscard]] virtual uint32_t chsize(int32_t n);
  [[nodiscard]] virtual uint32_t getattr();
  [[nodiscard]] virtual bool setattr(uint32_t attributes);
  [[nodiscard]] virtual bool getfiletime(platform::FileTime* creation, platform::FileTime* lastAccess,
                                         platform::FileTime* lastWrite);
  // open and close return 0 always (the slots' form); open's outcome is status().
  virtual int32_t open();
  virtual int32_t close();
  [[nodiscard]] virtual bool reopenIfBackupRead();

  [[nodiscard]] int32_t size();
  void openwithlock(uint32_t desiredAccess);
  void openwithlock_OnCertainErrors(uint32_t desiredAccess);

  [[nodiscard]] int32_t status() const { return m_Status; }
  [[nodiscard]] platform::FileHandle handle() const { return m_hFile; }
  [[nodiscard]] bool hasFunctionTable() const { return m_bRcmFunctions != 0; }
  // The strategy in use (null when none), for tests and diagnostics.
  [[nodiscard]] const IFileStrategy* strategy() const { return m_pIo; }

 private:
  [[nodiscard]] uint32_t DesiredAccess() const;
  // Closes and destroys the file strategy, if there is one; the backup read stays.
  void DropFileStrategy();

  // The strategy in use: the file strategy's or the backup read's object, or null.
  IFileStrategy* m_pIo = nullptr;
  std::unique_ptr<IFileStrategy> m_pFileIo;
  std::unique_ptr<BackupReadIo> m_pBackupReadIo;
  int32_t m_Status;
  platform::FileHandle m_hFile = platform::kInvalidFileHandle;
  uint32_t m_dwAttributes = 0xFFFFFFFF;
  PluginInterfaceClass* m_pInterface;
  RcmFunctionTable m_RcmFunctions;
  std::u16string m_wstrFileName;
  uint32_t RcmMode;
  uint8_t m_bRcmFunctions = 0;
  uint32_t m_nReopenLeft = 1;
  const VEXA_BackupBlock* m_pBackupInfo;
  SPluginInterfaceOrganizer* m_pOrganizer;
};
