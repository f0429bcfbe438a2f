/*
 * Translates errno values into Win32 error numbers through one fixed table. The path variant
 * settles ENOENT with a second look at the file system and hands every other code to the table.
 */
#include "posix/errno_map.h"

#include "platform/errors.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform::detail {

uint32_t Win32ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrorAccessDenied;
    case EEXIST:
      return kErrorFileExists;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EINVAL:
    case EFAULT:
      return kErrorInvalidParameter;
    case ENAMETOOLONG:
      return kErrorFilenameExcedRange;
    case ELOOP:
      return kErrorInvalidName;
    case ETXTBSY:
    case EBUSY:
      return kErrorSharingViolation;
    case EROFS:
      return kErrorWriteProtect;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case EIO:
      return kErrorIoDevice;
    case ENOSYS:
    case EOPNOTSUPP:
      return kErrorNotSupported;
    // Codes the table does not list end up here, so a failure is never reported as success.
    default:
      return kErrorGenFailure;
  }
}

uint32_t Win32ErrorFromPathErrno(int error, const std::string& nativePath) {
  if (error != ENOENT) return Win32ErrorFromErrno(error);
  auto slash = nativePath.find_last_of('/');
  // A bare name lies in the current folder and "/x" in the root, so there is no parent worth
  // probing.
  if (slash == std::string::npos || slash == 0) return kErrorFileNotFound;
  struct stat st {};
  std::string folder = nativePath.substr(0, slash);
  // For "/a/b/c.txt" this checks "/a/b": if that is a folder, just the file is missing; otherwise
  // the path is.
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kErrorFileNotFound;
  return kErrorPathNotFound;
}

}  // namespace platform::detail
