/*
 * Keeps one last-error number per thread and copies it to or from errno when an error crosses
 * between this layer and its host.
 */
#include "platform/errors.h"

#include <cerrno>

namespace platform {

namespace {
thread_local uint32_t t_lastError = kErrorSuccess;
}

uint32_t GetLastErrorCode() { return t_lastError; }
void SetLastErrorCode(uint32_t error) { t_lastError = error; }

void ReportHostLastError(uint32_t error) {
  t_lastError = error;
  errno = static_cast<int>(error);
}

uint32_t TakeHostLastError() {
  const uint32_t error = static_cast<uint32_t>(errno);
  t_lastError = error;
  return error;
}

}  // namespace platform
