#include "platform/errors.h"
#include "platform/file.h"
#include "posix/errno_map.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace platform {

bool GetFileProtection(const char16_t* path, FileProtection* out) {
  if (path == nullptr || out == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  const std::string native = ToNativePath(path);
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
