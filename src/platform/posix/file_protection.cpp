#include "platform/errors.h"
#include "platform/file.h"
#include "posix/errno_map.h"

#include <cerrno>
#include <new>
#include <string>
#include <sys/stat.h>

namespace platform {

bool GetFileProtection(const char16_t* path, FileProtection* out) {
  if (path == nullptr || out == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  // The path's native copy is the only allocation: a refused one fails the question (callers
  // such as the engine's pre-load check are noexcept and must not see the exception).
  std::string native;
  try {
    native = ToNativePath(path);
  } catch (const std::bad_alloc&) {
    SetLastErrorCode(kErrorNotEnoughMemory);
    return false;
  }
  struct stat info {};
  if (::lstat(native.c_str(), &info) != 0) {
    SetLastErrorCode(detail::Win32ErrorFromPathErrno(errno, native));
    return false;
  }
  FileProtection protection;
  if (S_ISREG(info.st_mode)) {
    protection.kind = FileKind::kRegular;
  } else if (S_ISDIR(info.st_mode)) {
    protection.kind = FileKind::kDirectory;
  } else if (S_ISLNK(info.st_mode)) {
    protection.kind = FileKind::kLink;
  } else {
    protection.kind = FileKind::kOther;
  }
  protection.writableByOthers = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  *out = protection;
  SetLastErrorCode(kErrorSuccess);
  return true;
}

}  // namespace platform
