/*
 * Opens a file for appending, creating it if missing, writes the whole buffer in as many calls as
 * that takes, and leaves the outcome as the thread's last error, success included.
 */
#include "platform/errors.h"
#include "platform/file.h"
#include "posix/errno_map.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform {

bool AppendToFile(const char16_t* path, const void* data, uint32_t size) {
  if (path == nullptr || (data == nullptr && size > 0)) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  const std::string native = ToNativePath(path);
  const int fd = ::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    SetLastErrorCode(detail::Win32ErrorFromPathErrno(errno, native));
    return false;
  }
  const char* next = static_cast<const char*>(data);
  size_t left = size;
  uint32_t error = kErrorSuccess;
  // A short write continues from where it stopped. After a failure, the bytes already appended
  // stay in the file.
  while (left > 0) {
    const ssize_t written = ::write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = detail::Win32ErrorFromErrno(errno);
      break;
    }
    next += written;
    left -= static_cast<size_t>(written);
  }
  ::close(fd);
  SetLastErrorCode(error);
  return error == kErrorSuccess;
}

}  // namespace platform
