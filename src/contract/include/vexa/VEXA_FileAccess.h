// The host's file-access service (VEXA_FILE_ACCESS_SERVICE, VEXA_HostRecords.h): its function
// table, its backup-read records and the file information records that the table's query and
// set functions carry.
//
// Function 0x200006 (VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS): no input; output a RcmFunctionTable
// that the caller presets (nPreset0 = 104, nPreset1 = 64, every other byte 0) and the service
// fills. Function 0x200007 (VEXA_FUNC_FILE_ACCESS_QUERY_LOCK_OPEN): input the path (wide text),
// output one byte that the caller presets to 0; not 0 means "retry an open that failed with
// ERROR_CANNOT_BREAK_OPLOCK through the lock open". Function 44221
// (VEXA_FUNC_FILE_ACCESS_BACKUP_READ): input a VEXA_BackupReadRequest, output a
// VEXA_BackupReadReply.
//
// Handles and the last error: a handle from the table is invalid when all its bits are set (0
// also counts as invalid). Windows: the entries are the Win32 functions' own signatures and a
// failing entry sets the thread's last error. POSIX: a handle is the file descriptor as a
// pointer value, and an entry stores the Win32 error number in errno before it returns (the
// caller's thread-locals are not the host's); the caller reads errno right after the call.
#ifndef VEXA_FILEACCESS_H
#define VEXA_FILEACCESS_H

#include "vexa/VEXA_Api.h"

#include <stddef.h>
#include <stdint.h>

typedef void* (*RCM_PFN_CREATE_FILE)(const VEXA_Char16* path, uint32_t desiredAccess, uint32_t shareMode,
                                     void* securityAttributes, uint32_t creationDisposition,
                                     uint32_t flagsAndAttributes, void* templateFile);
typedef int32_t (*RCM_PFN_CLOSE)(void* handle);
typedef int32_t (*RCM_PFN_READ)(void* handle, void* buf, uint32_t count, uint32_t* bytesRead,
                                void* overlapped);
typedef int32_t (*RCM_PFN_SET_POINTER)(void* handle, int64_t distance, int64_t* newPosition,
                                       uint32_t moveMethod);
typedef int32_t (*RCM_PFN_FILE_INFORMATION)(void* handle, void* buf, uint32_t length,
                                            uint32_t informationClass);

VEXA_CONSTANT(uint32_t, RCM_FUNCTION_TABLE_PRESET0, 104);
VEXA_CONSTANT(uint32_t, RCM_FUNCTION_TABLE_PRESET1, 64);

// The service's file functions (224 bytes). Bytes not named here are not read by callers.
typedef struct RcmFunctionTable {
  uint32_t nPreset0;  // 104 before the request
  uint32_t nPreset1;  // 64 before the request
  uint8_t reserved0[24];
  RCM_PFN_CREATE_FILE pfCreateFileWOplock;  // CreateFileW's arguments; never waits for an oplock
  RCM_PFN_CLOSE pfCloseFile;                // closes a handle of pfCreateFileWOplock
  RCM_PFN_CREATE_FILE pfOpenLockFileW;      // the lock open, same arguments
  RCM_PFN_READ pfReadLockFile;              // ReadFile on a lock handle (overlapped null)
  void* reserved1;
  RCM_PFN_CLOSE pfCloseLockFile;  // closes a lock handle
  void* reserved2;
  RCM_PFN_SET_POINTER pfSetLockFilePointerEx;  // SetFilePointerEx on a lock handle
  void* reserved3[3];
  RCM_PFN_FILE_INFORMATION pfZwQueryInformationFileW;  // (handle, buffer, length, class) -> nonzero
  RCM_PFN_FILE_INFORMATION pfZwSetInformationFileW;    // likewise
  uint8_t reserved4[88];
} RcmFunctionTable;
static_assert(offsetof(RcmFunctionTable, pfCreateFileWOplock) == 32, "RcmFunctionTable open");
static_assert(offsetof(RcmFunctionTable, pfCloseFile) == 40, "RcmFunctionTable close");
static_assert(offsetof(RcmFunctionTable, pfOpenLockFileW) == 48, "RcmFunctionTable lock open");
static_assert(offsetof(RcmFunctionTable, pfReadLockFile) == 56, "RcmFunctionTable lock read");
static_assert(offsetof(RcmFunctionTable, pfCloseLockFile) == 72, "RcmFunctionTable lock close");
static_assert(offsetof(RcmFunctionTable, pfSetLockFilePointerEx) == 88, "RcmFunctionTable lock seek");
static_assert(offsetof(RcmFunctionTable, pfZwQueryInformationFileW) == 120, "RcmFunctionTable query");
static_assert(offsetof(RcmFunctionTable, pfZwSetInformationFileW) == 128, "RcmFunctionTable set");
static_assert(sizeof(RcmFunctionTable) == 224, "RcmFunctionTable size");

// File information classes of the query and set functions, and their records.
VEXA_CONSTANT(uint32_t, RCM_FILE_BASIC_INFORMATION, 4);
VEXA_CONSTANT(uint32_t, RCM_FILE_STANDARD_INFORMATION, 5);
VEXA_CONSTANT(uint32_t, RCM_FILE_POSITION_INFORMATION, 14);
VEXA_CONSTANT(uint32_t, RCM_FILE_END_OF_FILE_INFORMATION, 20);

// Times are FILETIMEs; on a set, a time of 0 leaves that time unchanged, attributes 0 leave
// the attributes unchanged.
typedef struct RcmFileBasicInformation {
  int64_t creationTime;
  int64_t lastAccessTime;
  int64_t lastWriteTime;
  int64_t changeTime;
  uint32_t fileAttributes;
  uint32_t reserved;
} RcmFileBasicInformation;
static_assert(sizeof(RcmFileBasicInformation) == 40, "RcmFileBasicInformation size");
static_assert(offsetof(RcmFileBasicInformation, fileAttributes) == 32, "RcmFileBasicInformation attributes");

typedef struct RcmFileStandardInformation {
  int64_t allocationSize;
  int64_t endOfFile;
  uint32_t numberOfLinks;
  uint8_t deletePending;
  uint8_t directory;
  uint8_t reserved[2];
} RcmFileStandardInformation;
static_assert(sizeof(RcmFileStandardInformation) == 24, "RcmFileStandardInformation size");
static_assert(offsetof(RcmFileStandardInformation, endOfFile) == 8, "RcmFileStandardInformation end of file");

typedef struct RcmFilePositionInformation {
  int64_t currentByteOffset;
} RcmFilePositionInformation;
static_assert(sizeof(RcmFilePositionInformation) == 8, "RcmFilePositionInformation size");

typedef struct RcmFileEndOfFileInformation {
  int64_t endOfFile;
} RcmFileEndOfFileInformation;
static_assert(sizeof(RcmFileEndOfFileInformation) == 8, "RcmFileEndOfFileInformation size");

// The caller's backup block (16 bytes). Callers read only the size of the data; the other
// bytes are the host's (the host kit keeps the backing file's path there, see its service).
typedef struct VEXA_BackupBlock {
  uint32_t nDataSize;
  uint8_t reserved[12];
} VEXA_BackupBlock;
static_assert(sizeof(VEXA_BackupBlock) == 16, "VEXA_BackupBlock size");

// Function 44221: read count bytes of the backed-up data from position into the reply's buffer.
typedef struct VEXA_BackupReadRequest {
  VEXA_BackupBlock block;  // the caller's block, copied
  uint32_t nPosition;
  uint32_t nCount;
  uint32_t nCountAgain;  // the count once more
} VEXA_BackupReadRequest;
static_assert(sizeof(VEXA_BackupReadRequest) == 28, "VEXA_BackupReadRequest size");
static_assert(offsetof(VEXA_BackupReadRequest, nPosition) == 16, "VEXA_BackupReadRequest position");

typedef struct VEXA_BackupReadReply {
  void* pBuffer;        // the caller's buffer of at least nCount bytes, which the service fills
  uint32_t nBytesRead;  // preset to 0xFFFFFFFF by the caller
} VEXA_BackupReadReply;
static_assert(offsetof(VEXA_BackupReadReply, nBytesRead) == 8, "VEXA_BackupReadReply bytes read");

#endif  // VEXA_FILEACCESS_H
