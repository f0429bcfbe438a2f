/*
 * Forwards both pairs of error functions to the one last-error value that Windows keeps per
 * thread.
 */
#include "platform/errors.h"

#include "win32/windows_wrapper.h"

namespace platform {

uint32_t GetLastErrorCode() { return ::GetLastError(); }
void SetLastErrorCode(uint32_t error) { ::SetLastError(error); }
void ReportHostLastError(uint32_t error) { ::SetLastError(error); }
uint32_t TakeHostLastError() { return ::GetLastError(); }

}  // namespace platform
