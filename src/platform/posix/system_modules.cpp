// The emulated "kernel32.dll" and "ntdll.dll": the two thread priority functions of system.h,
// done with Linux's nearest equivalents.
#include "common/system_native.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "posix/errno_map.h"

#include <cerrno>
#include <cstring>
#include <linux/ioprio.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::detail {

namespace {

// Distinct addresses stand for the two modules; nothing is behind them.
char g_kernel32Module;
char g_ntdllModule;

constexpr int32_t kStatusSuccess = 0;
constexpr int32_t kStatusUnsuccessful = static_cast<int32_t>(0xC0000001);
constexpr int32_t kStatusInvalidInfoClass = static_cast<int32_t>(0xC0000003);
constexpr int32_t kStatusInfoLengthMismatch = static_cast<int32_t>(0xC0000004);
constexpr int32_t kStatusInvalidHandle = static_cast<int32_t>(0xC0000008);
constexpr int32_t kStatusInvalidParameter = static_cast<int32_t>(0xC000000D);
constexpr int32_t kStatusAccessDenied = static_cast<int32_t>(0xC0000022);

// IO_PRIORITY_HINT values.
constexpr uint32_t kIoPriorityVeryLow = 0;
constexpr uint32_t kIoPriorityLow = 1;
constexpr uint32_t kIoPriorityNormal = 2;
constexpr uint32_t kIoPriorityCritical = 4;

// The native call reports an NTSTATUS only; the emulation also sets the matching last error,
// so that a caller that logs the last error after a failure says why nothing was done.
int32_t Fail(int32_t status, uint32_t lastError) {
  SetLastErrorCode(lastError);
  return status;
}

int32_t SetIoPriority(const void* info, uint32_t size) {
  if (size != sizeof(uint32_t)) return Fail(kStatusInfoLengthMismatch, kErrorBadLength);
  if (info == nullptr) return Fail(kStatusInvalidParameter, kErrorInvalidParameter);
  uint32_t hint = 0;
  std::memcpy(&hint, info, sizeof hint);
  int ioprio = 0;
  switch (hint) {
    case kIoPriorityVeryLow:
      ioprio = IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0);
      break;
    case kIoPriorityLow:
      ioprio = IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 7);
      break;
    case kIoPriorityNormal:
      ioprio = IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 4);
      break;
    default:
      // High and critical raise a thread above others, which Windows grants by privilege only;
      // Linux has no matching rule, so they are not offered.
      if (hint <= kIoPriorityCritical) return Fail(kStatusNotSupported, kErrorNotSupported);
      return Fail(kStatusInvalidParameter, kErrorInvalidParameter);
  }
  if (syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, static_cast<int>(gettid()), ioprio) == 0)
    return kStatusSuccess;
  const int error = errno;
  const uint32_t lastError = Win32ErrorFromErrno(error);
  switch (error) {
    case EPERM:
      return Fail(kStatusAccessDenied, lastError);
    case EINVAL:
      return Fail(kStatusInvalidParameter, lastError);
    case ENOSYS:
      return Fail(kStatusNotSupported, lastError);
    default:
      return Fail(kStatusUnsuccessful, lastError);
  }
}

int32_t EmulatedSetThreadInformation(ThreadHandle thread, int32_t infoClass, void* info, uint32_t size) {
  if (thread != CurrentThread()) {
    SetLastErrorCode(kErrorInvalidHandle);
    return 0;
  }
  if (infoClass != kThreadMemoryPriority || info == nullptr || size != sizeof(uint32_t)) {
    SetLastErrorCode(kErrorInvalidParameter);
    return 0;
  }
  // Linux has no memory priority of a thread: nothing is done, and the caller is told so.
  SetLastErrorCode(kErrorNotSupported);
  return 0;
}

int32_t EmulatedNtSetInformationThread(ThreadHandle thread, int32_t infoClass, void* info, uint32_t size) {
  if (thread != CurrentThread()) return Fail(kStatusInvalidHandle, kErrorInvalidHandle);
  switch (infoClass) {
    case kThreadIoPriority:
      return SetIoPriority(info, size);
    case kThreadPagePriority:
      if (size != sizeof(uint32_t)) return Fail(kStatusInfoLengthMismatch, kErrorBadLength);
      if (info == nullptr) return Fail(kStatusInvalidParameter, kErrorInvalidParameter);
      // No page priority either (the kernel ages pages by use only).
      return Fail(kStatusNotSupported, kErrorNotSupported);
    default:
      return Fail(kStatusInvalidInfoClass, kErrorInvalidParameter);
  }
}

}  // namespace

LibraryHandle SystemModuleHandle(SystemModule module) {
  char* tag = module == SystemModule::kKernel32 ? &g_kernel32Module : &g_ntdllModule;
  return reinterpret_cast<LibraryHandle>(tag);
}

void* SystemModuleSymbol(SystemModule module, const char* name) {
  if (module == SystemModule::kKernel32 && std::strcmp(name, "SetThreadInformation") == 0) {
    return reinterpret_cast<void*>(&EmulatedSetThreadInformation);
  }
  if (module == SystemModule::kNtdll && std::strcmp(name, "NtSetInformationThread") == 0) {
    return reinterpret_cast<void*>(&EmulatedNtSetInformationThread);
  }
  SetLastErrorCode(kErrorProcNotFound);
  return nullptr;
}

}  // namespace platform::detail
