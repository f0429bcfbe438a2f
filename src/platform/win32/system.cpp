#include "platform/system.h"

#include "common/system_native.h"
#include "platform/errors.h"
#include "win32/windows_wrapper.h"

#include <ctime>
#include <optional>
#include <shlobj.h>
#include <string>
#include <utility>

namespace platform {

namespace {

// GetModuleFileNameW into a string that grows until the whole path fits. Empty on failure.
std::u16string ModuleFileName(HMODULE module) {
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(module, win32::W(path.data()), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A cut path returns the full buffer size, so only a smaller length proves a fit. A
    // 300-character path first returns 260, the buffer grows to 520, and the second call returns
    // 300.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

namespace detail {

bool ReadOsVersion(OsVersion* out) {
  OSVERSIONINFOEXW info{};
  // The size must be set before the call, since it tells Windows that the extended structure was
  // passed.
  info.dwOSVersionInfoSize = sizeof info;
  if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return false;
  OsVersion version;
  version.major = info.dwMajorVersion;
  version.minor = info.dwMinorVersion;
  version.build = info.dwBuildNumber;
  version.platformId = info.dwPlatformId;
  version.csdVersion = win32::U(info.szCSDVersion);
  version.servicePackMajor = info.wServicePackMajor;
  version.servicePackMinor = info.wServicePackMinor;
  version.suiteMask = info.wSuiteMask;
  version.productType = info.wProductType;
  *out = std::move(version);
  return true;
}

}  // namespace detail

void SleepMilliseconds(uint32_t milliseconds) { ::Sleep(milliseconds); }

bool LocalTime(std::time_t when, std::tm* out) {
  if (out == nullptr || localtime_s(out, &when) != 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

bool UniversalTime(std::time_t when, std::tm* out) {
  if (out == nullptr || gmtime_s(out, &when) != 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }

// Counts the bytes read over the whole life of the process; 0 also stands for a failed query.
uint64_t ProcessBytesRead() {
  IO_COUNTERS counters{};
  return ::GetProcessIoCounters(::GetCurrentProcess(), &counters) ? counters.ReadTransferCount : 0;
}
uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

// An unset variable gives no value, while one set to empty text gives an empty string.
std::optional<std::u16string> GetEnvironmentVariableText(const char16_t* name) {
  if (name == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  std::u16string value(128, u'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD length =
        ::GetEnvironmentVariableW(win32::W(name), win32::W(value.data()), static_cast<DWORD>(value.size()));
    if (length == 0) {
      // A variable set to the empty text also answers 0, but leaves the last error alone.
      if (::GetLastError() != ERROR_SUCCESS) return std::nullopt;
      return std::u16string();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    // A 200-character value first answers 201, then 200 once it fits. The loop goes round again if
    // the variable grew in between.
    value.resize(length);  // the length needed, NUL included
  }
}

bool SetEnvironmentVariableText(const char16_t* name, const char16_t* value) {
  if (name == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A null value removes the variable.
  return ::SetEnvironmentVariableW(win32::W(name), value ? win32::W(value) : nullptr) != 0;
}

uint32_t ExpandEnvironment(const char16_t* src, char16_t* dst, uint32_t dstChars) {
  if (src == nullptr || (dst == nullptr && dstChars != 0)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The count returned includes the NUL; one above dstChars means the buffer was too small.
  return ::ExpandEnvironmentStringsW(win32::W(src), dst ? win32::W(dst) : nullptr, dstChars);
}

int32_t GetSpecialFolder(int32_t csidl, char16_t* buffer) {
  if (buffer == nullptr) return kHResultInvalidArg;
  // No size is passed, so the buffer must hold at least MAX_PATH characters.
  return ::SHGetFolderPathW(nullptr, csidl, nullptr, 0, win32::W(buffer));
}

uint32_t GetExecutablePath(char16_t* buffer, uint32_t size) {
  if (buffer == nullptr && size != 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD length = ::GetModuleFileNameW(nullptr, win32::W(buffer), size);
  // Older Windows leaves a cut path without its NUL; the contract promises one.
  if (length == size && size != 0) buffer[size - 1] = u'\0';
  return length;
}

std::u16string GetModulePathOfAddress(const void* address) {
  if (address == nullptr) return {};
  HMODULE module = nullptr;
  // The address may lie anywhere inside the module. The reference count stays unchanged, so there
  // is nothing to release.
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  return ModuleFileName(module);
}

// This is a pseudo handle: it means whichever thread uses it and needs no closing.
ThreadHandle CurrentThread() { return ::GetCurrentThread(); }

}  // namespace platform
