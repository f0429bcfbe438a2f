// The host kit's file-access service (module 20001, interface 200011), over real file calls.
//
//  - 0x200006 (no input; output a RcmFunctionTable, VEXA_FileAccess.h): fills the entries at
//    offsets 32 to 128 and leaves every other byte as the caller preset it. The functions:
//      pfCreateFileWOplock, pfOpenLockFileW  the platform layer's open that never waits for an
//                                            oplock (a file under another process's oplock or
//                                            lease fails at once with 742 or 802); the
//                                            security attributes and the template are ignored;
//      pfCloseFile, pfCloseLockFile          close;
//      pfReadLockFile                        one ReadFile (the overlapped pointer must be null);
//      pfSetLockFilePointerEx                SetFilePointerEx;
//      pfZwQueryInformationFileW             classes 4 (times, attributes), 5 (size; allocation
//                                            is the size, one link), 14 (position);
//      pfZwSetInformationFileW               4 (attributes only: times must be 0, attributes 0
//                                            leave them), 14 (position), 20 (end of file; the
//                                            position stays).
//    A buffer shorter than the class's record fails with 24, an unknown class with 87. Each
//    function reports its last error as the contract says (POSIX: errno), 0 on success.
//  - 0x200007 (input the path, output one byte): the answer set with SetOplockRetryAnswer
//    (0 by default).
//  - 44221 (VEXA_BackupReadRequest in, VEXA_BackupReadReply out): reads from the backing file
//    that the backup block names (HostBackupBlock below), at most up to the block's data size;
//    a block without a backing file or a file that cannot be opened or read fails with
//    kHostServiceFailed. SetBackupReadResult makes the command answer a chosen failure.
// Missing input or output: kHostInvalidParameter; other IDs: kHostUnknownFunction.
//
// Test seams (process-wide, since the table's functions carry no context): any table function
// can be made to fail with a chosen last error, and its calls are counted; the opens are
// recorded with their access, the lock reads with the position they started at.
//
// Threads: Call and the table's functions may run on any thread; the seams are for set-up.
#pragma once

#include "hostkit/HostRuntime.h"
#include "vexa/VEXA_FileAccess.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace hostkit {

// The host kit's use of the 16 bytes of a backup block: the data size, 4 unused bytes, and a
// pointer to the backing file's path (wide text), which must outlive the reads.
struct HostBackupBlock {
  static VEXA_BackupBlock Make(uint32_t dataSize, const char16_t* backingFile);
  static const char16_t* BackingFile(const VEXA_BackupBlock& block);
};

enum class FileAccessFunction {
  kCreateFileWOplock,
  kCloseFile,
  kOpenLockFileW,
  kReadLockFile,
  kCloseLockFile,
  kSetLockFilePointerEx,
  kQueryInformationFile,
  kSetInformationFile,
  kCount
};

struct OpenRecord {
  FileAccessFunction function;  // kCreateFileWOplock or kOpenLockFileW
  uint32_t desiredAccess;
};

struct LockReadRecord {
  int64_t position;  // the file position the read started at
  uint32_t count;
};

class FileAccessService : public HostService {
 public:
  FileAccessService();

  int32_t Call(uint32_t funcId, void* in, void* out) override;

  void SetOplockRetryAnswer(uint8_t answer);
  // kHostOk (the default) reads; any other result is answered as it is, with nothing read.
  void SetBackupReadResult(int32_t result);
  uint32_t BackupReadCalls() const;

  // The next `times` calls of the function fail with lastError (its failure value: the invalid
  // handle or 0), after `skip` calls that work.
  static void FailFunction(FileAccessFunction function, uint32_t lastError, uint32_t times = 0xFFFFFFFF,
                           uint32_t skip = 0);
  static uint32_t CallsOf(FileAccessFunction function);
  // Fills a table whose entries work on the file but answer absurd numbers: the size (class 5)
  // 1 GiB larger than the file's, the position (class 14) 0x7FFFFFFFFFFF, the attributes (class
  // 4) 0xFFFFFFFF, and a lock read reports twice the bytes asked for, plus one. The runtime's
  // garbage fault kAbsurdNumbers on 0x200006 (HostServiceFaults.h) answers with it.
  static void FillGarbageTable(RcmFunctionTable& table);
  static std::vector<LockReadRecord> LockReads();
  // The opens of both open functions, in order, failed ones included.
  static std::vector<OpenRecord> Opens();
  // Ends every failure and clears the counts and records.
  static void ResetTestState();

 private:
  int32_t BackupRead(const VEXA_BackupReadRequest& request, VEXA_BackupReadReply& reply);

  std::atomic<uint8_t> oplockRetryAnswer_{0};
  std::atomic<int32_t> backupReadResult_{kHostOk};
  std::atomic<uint32_t> backupReadCalls_{0};
};

}  // namespace hostkit
