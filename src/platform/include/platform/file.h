// File calls used by the file readers, with Win32 semantics: results and failures as the
// Win32 calls report them, the reason in the thread's last error.
//
// Paths are wide text. POSIX treats '\' and '/' as separators and turns '\' into '/' where it
// touches the file system.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Whether the system takes '\' for a character of a file name, so that a name it accepts can hold
// one that the layer's calls split at. POSIX: true. Windows: false ('\' separates there too).
[[nodiscard]] bool BackslashCanBeInFileName();

// An opaque file handle (HANDLE on Windows). kInvalidFileHandle (all bits set) and null both
// mean "no file".
using FileHandle = void*;
inline FileHandle const kInvalidFileHandle = reinterpret_cast<FileHandle>(~static_cast<uintptr_t>(0));
[[nodiscard]] inline bool IsValidFileHandle(FileHandle h) { return h != nullptr && h != kInvalidFileHandle; }

// Access rights, share modes, dispositions and flags of CreateFileW.
inline constexpr uint32_t kGenericRead = 0x80000000;
inline constexpr uint32_t kGenericWrite = 0x40000000;
inline constexpr uint32_t kFileReadData = 0x0001;
inline constexpr uint32_t kFileReadAttributes = 0x0080;
inline constexpr uint32_t kFileShareRead = 1, kFileShareWrite = 2, kFileShareDelete = 4;
inline constexpr uint32_t kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4,
                          kTruncateExisting = 5;
inline constexpr uint32_t kFileAttributeReadonly = 0x1;
inline constexpr uint32_t kFileAttributeHidden = 0x2;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeArchive = 0x20;
inline constexpr uint32_t kFileAttributeNormal = 0x80;
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;
inline constexpr uint32_t kFileFlagBackupSemantics = 0x02000000;
inline constexpr uint32_t kFileFlagDeleteOnClose = 0x04000000;
inline constexpr uint32_t kFileFlagRandomAccess = 0x10000000;
inline constexpr uint32_t kFileFlagNoBuffering = 0x20000000;
inline constexpr uint32_t kFileFlagOverlapped = 0x40000000;
inline constexpr uint32_t kFileBegin = 0, kFileCurrent = 1, kFileEnd = 2;

// Longest path accepted by the native open, in characters.
inline constexpr uint32_t kMaxNativePathChars = 0xFFFF;

// The native open that never waits for another process's oplock, with CreateFileW's arguments
// (the template is not taken).
// Windows: NtCreateFile with FILE_COMPLETE_IF_OPLOCKED, resolved from ntdll at run time; an
// open that reports an oplock-break, wait-for-oplock, not-implemented, oplock-not-granted,
// cannot-break-oplock or sharing-violation status is closed and fails.
// POSIX: open(2) with O_NONBLOCK, so a conflicting lease (F_SETLEASE, Linux's oplock) fails at
// once with EWOULDBLOCK, reported as kErrorCannotBreakOplock (Windows reports the break in
// progress as kErrorOplockBreakInProgress); share modes are not enforced.
// Errors: kErrorAppInitFailure while the native functions are not loaded, kErrorInvalidParameter
// for a null path, kErrorFilenameExcedRange for a path over kMaxNativePathChars (both before any
// system call), otherwise the mapped status. Returns kInvalidFileHandle on failure, and sets the
// last error in every case (0 on success). securityDescriptor: Windows puts it into the object
// attributes of a file the open creates; POSIX has no use for it.
[[nodiscard]] FileHandle OpenFileNoOplockWait(const char16_t* path, uint32_t desiredAccess,
                                              uint32_t shareMode, uint32_t creationDisposition,
                                              uint32_t flagsAndAttributes,
                                              const void* securityDescriptor = nullptr);
// NtClose on such a handle. False for an invalid handle. A handle still open when the native
// functions were released is closed all the same (CloseHandle / close), never leaked.
[[nodiscard]] bool CloseNativeFile(FileHandle file);

// Resolves the native functions (module load) and releases them (module unload). Without a
// successful load, OpenFileNoOplockWait fails with kErrorAppInitFailure. POSIX always succeeds.
// Loading twice is harmless, also from two threads at once (one of them loads, the library is
// held once); load and unload are serialised with each other, not with concurrent opens.
[[nodiscard]] bool LoadNativeFileFunctions();
void UnloadNativeFileFunctions();
[[nodiscard]] bool NativeFileFunctionsLoaded();

// CreateFileW, for tests and tools that need an ordinary handle. Invalid handle on failure; a
// disposition other than kCreateNew..kTruncateExisting fails with kErrorInvalidParameter.
// On success the last error is kErrorAlreadyExists when kCreateAlways / kOpenAlways found the
// file there, 0 otherwise.
//
// How POSIX opens, for both calls: the access picks O_RDONLY, O_WRONLY or O_RDWR (generic and
// file-specific read/write rights alike); an access without data rights opens an existing file
// for its metadata only (O_PATH), which breaks no lease, as such opens break no oplock on
// Windows. A folder opens only with kFileFlagBackupSemantics (else kErrorAccessDenied).
// kFileAttributeReadonly makes a new file mode 0444. kFileFlagDeleteOnClose removes the name
// right after the open (the data lives until the last descriptor closes). The caching and
// overlapped flags are ignored: POSIX I/O here is synchronous and cached.
[[nodiscard]] FileHandle CreateFileHandle(const char16_t* path, uint32_t desiredAccess, uint32_t shareMode,
                                          uint32_t creationDisposition, uint32_t flagsAndAttributes);
[[nodiscard]] bool CloseFileHandle(FileHandle file);

// ReadFile: one read. A file delivers the count unless its end comes first (0 at the end, which
// is no error); a pipe or device what it has at the moment. POSIX: a descriptor opened without
// blocking (the native open) that has nothing yet fails with kErrorNoData instead of waiting.
// *bytesRead is 0 on failure.
[[nodiscard]] bool ReadFromFile(FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead);
[[nodiscard]] bool WriteToFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten);
// SetFilePointerEx. newPosition may be null.
[[nodiscard]] bool SetFilePosition(FileHandle file, int64_t distance, int64_t* newPosition,
                                   uint32_t moveMethod);
[[nodiscard]] bool GetFileSizeOf(FileHandle file, int64_t* size);
// SetEndOfFile at the current position.
[[nodiscard]] bool SetEndOfFileAtPosition(FileHandle file);

// GetFileAttributesW / SetFileAttributesW on a path. POSIX maps: directory -> 0x10, a regular
// file without any write bit -> read-only 0x1, otherwise 0x20 (archive), any other kind of file
// -> 0x80; SetPathAttributes honours only the read-only bit there (set: every write bit is
// cleared; clear: the owner's write bit is given) and leaves folders alone, which stay
// writable on Windows whatever their read-only bit says.
[[nodiscard]] uint32_t GetPathAttributes(const char16_t* path);
[[nodiscard]] bool SetPathAttributes(const char16_t* path, uint32_t attributes);

// FILETIME: 100-ns intervals since 1601-01-01 UTC.
struct FileTime {
  uint32_t low = 0;
  uint32_t high = 0;
};
// GetFileTime; each output may be null. POSIX: creation is the birth time where the file
// system keeps one, else the last write.
[[nodiscard]] bool GetFileTimes(FileHandle file, FileTime* creation, FileTime* lastAccess,
                                FileTime* lastWrite);

// GetDiskFreeSpaceW's bytes per sector for the root given (null: the drive of the current
// directory). Windows: a folder without a trailing backslash gets one. POSIX: the logical block
// size of the file system's device from /sys/dev/block/MAJ:MIN/queue (a partition's from its
// disk); statvfs's f_bsize is not used, it is the block size of the file system, not the
// sector. File systems without a block device (tmpfs, overlay, network) answer the
// conventional 512. A missing path fails with kErrorPathNotFound.
[[nodiscard]] bool GetDiskSectorSize(const char16_t* rootPath, uint32_t* bytesPerSector);

// Creates a folder and its missing parents. With everyoneReadWrite the new folders are
// readable and writable by everyone (a DACL granting Everyone on Windows, mode 0777 on POSIX).
// Returns 0 or the Win32 error; an existing folder is success.
[[nodiscard]] uint32_t CreateDirectoryPath(const char16_t* path, bool everyoneReadWrite);

// What kind of file a path names, looked at without following a final link, and whether anyone
// besides the file's owner and the administrators may change it. For checks on a file before it
// is used (the engine library before it is loaded).
enum class FileKind { kRegular, kDirectory, kLink, kOther };
struct FileProtection {
  FileKind kind = FileKind::kOther;
  // True when an account other than the owner and the administrators may write the file's data,
  // change its permissions or take it over.
  bool writableByOthers = false;
};
// False (last error set) when the file cannot be looked at: kErrorFileNotFound /
// kErrorPathNotFound for a missing one, kErrorInvalidParameter for null arguments.
// POSIX: lstat. kLink for a symbolic link, kOther for a device, FIFO or socket; writableByOthers
//        when the group or others have the write bit. The owner (any account) and root may
//        write; access control lists beyond the mode bits are not read.
// Windows: GetFileAttributesW: a reparse point (junction, symbolic link) is kLink, a folder
//        kDirectory, a device kOther. writableByOthers from the DACL of GetNamedSecurityInfoW: a
//        null DACL, or an allow entry that applies to the file and grants data, permission or
//        owner changes (write/append data, write DAC, write owner, delete, generic write or all)
//        to any account other than the owner, BUILTIN\Administrators, LocalSystem and
//        TrustedInstaller. Deny entries are not weighed (they only take rights away).
[[nodiscard]] bool GetFileProtection(const char16_t* path, FileProtection* out);

// Appends the bytes to a file in one write at its end, creating the file (never its folder) when
// it is missing, and closes it again. Writes from several threads do not overwrite each other
// (POSIX O_APPEND, also between processes; Windows an open for append data only, and the appends
// of one process one at a time, since not every Windows implementation appends atomically). False (last error
// set) when the file cannot be opened or the bytes not all written; a null path is kErrorInvalidParameter. A
// new file gets the default permissions (POSIX 0666 less the umask).
[[nodiscard]] bool AppendToFile(const char16_t* path, const void* data, uint32_t size);

// A handle in the form that file functions handed between modules take and return (a host's
// file function table): Windows: the HANDLE itself; POSIX: the descriptor as a pointer value.
// Invalid handles stay invalid both ways.
[[nodiscard]] void* ToHostFileHandle(FileHandle file);
[[nodiscard]] FileHandle FromHostFileHandle(void* hostHandle);

// Tells the system that the file will be read from start to end. POSIX: posix_fadvise
// SEQUENTIAL; Windows: nothing (the open's flags are what the caller gave).
void AdviseSequentialRead(FileHandle file);

// The path as the file system spells it (POSIX: UTF-8, '\' turned into '/'; Windows: unchanged).
[[nodiscard]] std::string ToNativePath(const std::u16string& path);

}  // namespace platform
