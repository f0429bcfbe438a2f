#include "platform/errors.h"

namespace platform {

namespace {
thread_local uint32_t t_lastError = kErrorSuccess;
}

uint32_t GetLastErrorCode() { return t_lastError; }
void SetLastErrorCode(uint32_t error) { t_lastError = error; }

}  // namespace platform
