#include "platform/file.h"

#include "common/file_paths.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "posix/errno_map.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Access bits that need the data: generic read/all/execute/maximum, FILE_READ_DATA, FILE_EXECUTE;
// generic write/all, FILE_WRITE_DATA, FILE_APPEND_DATA.
constexpr uint32_t kReadAccessBits =
    kGenericRead | 0x10000000 | 0x20000000 | 0x02000000 | kFileReadData | 0x0020;
constexpr uint32_t kWriteAccessBits = kGenericWrite | 0x10000000 | 0x0002 | 0x0004;

// A handle is the descriptor plus one, so that descriptor 0 is not the null handle.
FileHandle HandleFromFd(int fd) { return reinterpret_cast<FileHandle>(static_cast<uintptr_t>(fd) + 1); }

int FdFromHandle(FileHandle file) {
  if (!IsValidFileHandle(file)) return -1;
  uintptr_t value = reinterpret_cast<uintptr_t>(file) - 1;
  return value > static_cast<uintptr_t>(INT_MAX) ? -1 : static_cast<int>(value);
}

// The descriptor of a handle, or -1 with kErrorInvalidHandle.
int FdOrFail(FileHandle file) {
  int fd = FdFromHandle(file);
  if (fd < 0) SetLastErrorCode(kErrorInvalidHandle);
  return fd;
}

// EBADF on a descriptor that is open means it lacks the access (Windows: access denied).
uint32_t Win32ErrorFromIoErrno(int error, int fd) {
  if (error == EBADF && ::fcntl(fd, F_GETFL) != -1) return kErrorAccessDenied;
  return detail::Win32ErrorFromErrno(error);
}

std::atomic<bool> g_nativeFunctionsLoaded{false};

struct OpenRequest {
  uint32_t desiredAccess;
  uint32_t creationDisposition;
  uint32_t flagsAndAttributes;
  // The open that never waits for a lease break (O_NONBLOCK), with NtCreateFile's errors.
  bool native;
};

// The file as CreateFileW / NtCreateFile would open it. *existed tells whether a creating
// disposition found the file there already.
FileHandle OpenNative(const std::string& native, const OpenRequest& request, bool* existed) {
  *existed = false;
  const bool wantsRead = (request.desiredAccess & kReadAccessBits) != 0;
  const bool wantsWrite = (request.desiredAccess & kWriteAccessBits) != 0;
  int accessFlags = wantsRead && wantsWrite ? O_RDWR : wantsWrite ? O_WRONLY : O_RDONLY;
  int common = O_CLOEXEC | O_NOCTTY | (request.native ? O_NONBLOCK : 0);
  const mode_t mode = (request.flagsAndAttributes & kFileAttributeReadonly) ? 0444 : 0666;

  bool creates = false, truncates = false, createsOnlyNew = false;
  switch (request.creationDisposition) {
    case kCreateNew:
      creates = createsOnlyNew = true;
      break;
    case kCreateAlways:
      creates = truncates = true;
      break;
    case kOpenAlways:
      creates = true;
      break;
    case kTruncateExisting:
      truncates = true;
      break;
    default:
      break;  // kOpenExisting
  }
  // Without any data access an existing file is opened for its metadata only, which (as on
  // Windows) breaks no lease.
  if (!wantsRead && !wantsWrite && !creates && !truncates) accessFlags = O_PATH;

  int fd = -1;
  if (creates) {
    // First try to make a new file, so that "was it there?" is known without a race.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
      fd = ::open(native.c_str(), accessFlags | common | O_CREAT | O_EXCL, mode);
      if (fd >= 0 || errno != EEXIST || createsOnlyNew) break;
      *existed = true;
      fd = ::open(native.c_str(), accessFlags | common | (truncates ? O_TRUNC : 0));
      if (fd < 0 && errno != ENOENT) break;
      *existed = fd >= 0;
    }
  } else {
    do {
      fd = ::open(native.c_str(), accessFlags | common | (truncates ? O_TRUNC : 0));
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    int error = errno;
    if (request.native && (error == EWOULDBLOCK || error == EAGAIN)) {
      SetLastErrorCode(kErrorCannotBreakOplock);
    } else if (error == EEXIST) {
      // CreateFileW says "file exists", the native open "already exists".
      SetLastErrorCode(request.native ? kErrorAlreadyExists : kErrorFileExists);
    } else {
      SetLastErrorCode(detail::Win32ErrorFromPathErrno(error, native));
    }
    return kInvalidFileHandle;
  }
  // Folders open only with backup semantics, as on Windows.
  struct stat st {};
  if (!(request.flagsAndAttributes & kFileFlagBackupSemantics) && ::fstat(fd, &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastErrorCode(kErrorAccessDenied);
    return kInvalidFileHandle;
  }
  // Delete-on-close: the name goes now, the data when the last descriptor closes.
  if (request.flagsAndAttributes & kFileFlagDeleteOnClose) ::unlink(native.c_str());
  return HandleFromFd(fd);
}

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
  if (seconds < -kSecondsFrom1601To1970) return 0;
  return static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * 10000000ULL +
         static_cast<uint64_t>(nanoseconds) / 100ULL;
}

void StoreFileTime(FileTime* out, uint64_t value) {
  if (out == nullptr) return;
  out->low = static_cast<uint32_t>(value);
  out->high = static_cast<uint32_t>(value >> 32);
}

// The logical sector size of a block device as sysfs gives it; 0 when it has none there
// (a partition's queue is its disk's).
uint32_t SysfsLogicalBlockSize(dev_t device) {
  for (const char* queue : {"queue", "../queue"}) {
    char path[128];
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/%s/logical_block_size", major(device),
                  minor(device), queue);
    std::FILE* f = std::fopen(path, "re");
    if (f == nullptr) continue;
    unsigned long value = 0;
    int fields = std::fscanf(f, "%lu", &value);
    std::fclose(f);
    if (fields == 1 && value > 0 && value <= (1UL << 20)) return static_cast<uint32_t>(value);
  }
  return 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ToNativePath(const std::u16string& path) {
  std::string native = Utf16ToUtf8(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

bool LoadNativeFileFunctions() {
  g_nativeFunctionsLoaded = true;
  return true;
}

void UnloadNativeFileFunctions() { g_nativeFunctionsLoaded = false; }

bool NativeFileFunctionsLoaded() { return g_nativeFunctionsLoaded; }

FileHandle OpenFileNoOplockWait(const char16_t* path, uint32_t desiredAccess, uint32_t /*shareMode*/,
                                uint32_t creationDisposition, uint32_t flagsAndAttributes,
                                const void* /*securityDescriptor*/) {
  if (!g_nativeFunctionsLoaded) {
    SetLastErrorCode(kErrorAppInitFailure);
    return kInvalidFileHandle;
  }
  if (path == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return kInvalidFileHandle;
  }
  if (detail::LengthOf(path, kMaxNativePathChars) > kMaxNativePathChars) {
    SetLastErrorCode(kErrorFilenameExcedRange);
    return kInvalidFileHandle;
  }
  // NtCreateFile takes any other disposition as "open existing".
  if (creationDisposition < kCreateNew || creationDisposition > kTruncateExisting)
    creationDisposition = kOpenExisting;
  bool existed = false;
  FileHandle file = OpenNative(ToNativePath(path),
                               {desiredAccess, creationDisposition, flagsAndAttributes, true}, &existed);
  if (IsValidFileHandle(file)) SetLastErrorCode(kErrorSuccess);
  return file;
}

bool CloseNativeFile(FileHandle file) { return CloseFileHandle(file); }

FileHandle CreateFileHandle(const char16_t* path, uint32_t desiredAccess, uint32_t /*shareMode*/,
                            uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  if (path == nullptr || creationDisposition < kCreateNew || creationDisposition > kTruncateExisting) {
    SetLastErrorCode(kErrorInvalidParameter);
    return kInvalidFileHandle;
  }
  bool existed = false;
  FileHandle file = OpenNative(ToNativePath(path),
                               {desiredAccess, creationDisposition, flagsAndAttributes, false}, &existed);
  if (IsValidFileHandle(file)) {
    const bool reportsExisting = creationDisposition == kCreateAlways || creationDisposition == kOpenAlways;
    SetLastErrorCode(reportsExisting && existed ? kErrorAlreadyExists : kErrorSuccess);
  }
  return file;
}

bool CloseFileHandle(FileHandle file) {
  int fd = FdOrFail(file);
  if (fd < 0) return false;
  // The descriptor is gone after close(2) even when it reports EINTR.
  if (::close(fd) != 0 && errno != EINTR) {
    SetLastErrorCode(detail::Win32ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool ReadFromFile(FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) {
  if (bytesRead != nullptr) *bytesRead = 0;
  int fd = FdOrFail(file);
  if (fd < 0) return false;
  if (buffer == nullptr && count != 0) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  // One read, as ReadFile makes one: a file gives the count unless its end comes first, a pipe
  // or device what it has (never waiting on a descriptor opened without blocking).
  ssize_t n;
  do {
    n = ::read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastErrorCode((errno == EAGAIN || errno == EWOULDBLOCK) ? kErrorNoData
                                                               : Win32ErrorFromIoErrno(errno, fd));
    return false;
  }
  if (bytesRead != nullptr) *bytesRead = static_cast<uint32_t>(n);
  return true;
}

bool WriteToFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) {
  int fd = FdOrFail(file);
  if (fd < 0) return false;
  if (buffer == nullptr && count != 0) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  uint32_t total = 0;
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (total < count) {
    ssize_t n = ::write(fd, in + total, count - total);
    if (n >= 0) {
      total += static_cast<uint32_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (bytesWritten != nullptr) *bytesWritten = total;
    SetLastErrorCode(Win32ErrorFromIoErrno(errno, fd));
    return false;
  }
  if (bytesWritten != nullptr) *bytesWritten = total;
  return true;
}

bool SetFilePosition(FileHandle file, int64_t distance, int64_t* newPosition, uint32_t moveMethod) {
  int fd = FdOrFail(file);
  if (fd < 0) return false;
  int whence = moveMethod == kFileBegin ? SEEK_SET : moveMethod == kFileCurrent ? SEEK_CUR : SEEK_END;
  if (moveMethod > kFileEnd) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  off_t position = ::lseek(fd, static_cast<off_t>(distance), whence);
  if (position < 0) {
    // With a valid origin, EINVAL means the target lies before the start.
    SetLastErrorCode(errno == EINVAL ? kErrorNegativeSeek : Win32ErrorFromIoErrno(errno, fd));
    return false;
  }
  if (newPosition != nullptr) *newPosition = position;
  return true;
}

bool GetFileSizeOf(FileHandle file, int64_t* size) {
  int fd = FdOrFail(file);
  if (fd < 0) return false;
  if (size == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    SetLastErrorCode(detail::Win32ErrorFromErrno(errno));
    return false;
  }
  *size = st.st_size;
  return true;
}

bool SetEndOfFileAtPosition(FileHandle file) {
  int fd = FdOrFail(file);
  if (fd < 0) return false;
  off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(fd, position) != 0) {
    SetLastErrorCode(errno == EINVAL ? kErrorAccessDenied : Win32ErrorFromIoErrno(errno, fd));
    return false;
  }
  return true;
}

namespace {

// stat of a caller's path, the failures as Windows' last errors (a null path is 87).
bool StatPath(const char16_t* path, std::string& native, struct stat& st) {
  if (path == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  native = ToNativePath(path);
  if (::stat(native.c_str(), &st) != 0) {
    SetLastErrorCode(detail::Win32ErrorFromPathErrno(errno, native));
    return false;
  }
  return true;
}

}  // namespace

uint32_t GetPathAttributes(const char16_t* path) {
  std::string native;
  struct stat st {};
  if (!StatPath(path, native, st)) return kInvalidFileAttributes;
  if (S_ISDIR(st.st_mode)) return kFileAttributeDirectory;
  if (!S_ISREG(st.st_mode)) return kFileAttributeNormal;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) ? kFileAttributeArchive : kFileAttributeReadonly;
}

bool SetPathAttributes(const char16_t* path, uint32_t attributes) {
  std::string native;
  struct stat st {};
  if (!StatPath(path, native, st)) return false;
  // A read-only folder still takes new files on Windows; its mode is left alone.
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  mode_t wanted =
      (attributes & kFileAttributeReadonly) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  if (wanted != mode && ::chmod(native.c_str(), wanted) != 0) {
    SetLastErrorCode(detail::Win32ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool GetFileTimes(FileHandle file, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite) {
  int fd = FdOrFail(file);
  if (fd < 0) return false;
  struct statx stx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
    SetLastErrorCode(detail::Win32ErrorFromErrno(errno));
    return false;
  }
  // File systems that keep no birth time report the last write as the creation.
  const statx_timestamp& born = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
  StoreFileTime(creation, FileTimeFromUnix(born.tv_sec, born.tv_nsec));
  StoreFileTime(lastAccess, FileTimeFromUnix(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec));
  StoreFileTime(lastWrite, FileTimeFromUnix(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec));
  return true;
}

bool GetDiskSectorSize(const char16_t* rootPath, uint32_t* bytesPerSector) {
  if (bytesPerSector == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  std::string native = rootPath == nullptr ? std::string(".") : ToNativePath(rootPath);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) {
    SetLastErrorCode(errno == ENOENT ? kErrorPathNotFound : detail::Win32ErrorFromErrno(errno));
    return false;
  }
  constexpr uint32_t kConventionalSectorSize = 512;
  uint32_t size = SysfsLogicalBlockSize(st.st_dev);
  *bytesPerSector = size != 0 ? size : kConventionalSectorSize;
  return true;
}

uint32_t CreateDirectoryPath(const char16_t* path, bool everyoneReadWrite) {
  if (path == nullptr) return kErrorInvalidParameter;
  auto probe = [](const std::string& folder, uint32_t* error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
      return S_ISDIR(st.st_mode) ? detail::PathKind::kFolder : detail::PathKind::kOther;
    if (errno == ENOENT) return detail::PathKind::kMissing;
    *error = detail::Win32ErrorFromErrno(errno);
    return detail::PathKind::kError;
  };
  auto make = [everyoneReadWrite](const std::string& folder) -> uint32_t {
    if (::mkdir(folder.c_str(), 0777) != 0) {
      if (errno == EEXIST && IsFolder(folder)) return kErrorSuccess;  // made by someone else meanwhile
      return detail::Win32ErrorFromErrno(errno);
    }
    // mkdir is subject to the umask; "everyone" means exactly 0777.
    if (everyoneReadWrite && ::chmod(folder.c_str(), 0777) != 0) return detail::Win32ErrorFromErrno(errno);
    return kErrorSuccess;
  };
  return detail::CreateFolderWalk(ToNativePath(path), probe, make);
}

void* ToHostFileHandle(FileHandle file) {
  int fd = FdFromHandle(file);
  return fd < 0 ? kInvalidFileHandle : reinterpret_cast<void*>(static_cast<intptr_t>(fd));
}

FileHandle FromHostFileHandle(void* hostHandle) {
  if (!IsValidFileHandle(hostHandle)) return kInvalidFileHandle;
  intptr_t fd = reinterpret_cast<intptr_t>(hostHandle);
  return fd < 0 || fd > INT_MAX ? kInvalidFileHandle : HandleFromFd(static_cast<int>(fd));
}

void AdviseSequentialRead(FileHandle file) {
  int fd = FdFromHandle(file);
  if (fd >= 0) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool BackslashCanBeInFileName() { return true; }

}  // namespace platform
