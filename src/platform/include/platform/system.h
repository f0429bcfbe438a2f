// Operating-system facts and small services: version, sleeping, clocks, ids, the environment,
// the common application data folder, the running executable, and thread priorities.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace platform {

inline constexpr uint32_t kMaxPath = 260;

// GetVersionExW with an OSVERSIONINFOEXW record. Windows: the real call (whatever the
// manifest lets it report). POSIX: the kernel release's major.minor (build = its patch level),
// platform id 2, product type 1, an empty service-pack text.
struct OsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platformId = 0;
  std::u16string csdVersion;
  uint16_t servicePackMajor = 0;
  uint16_t servicePackMinor = 0;
  uint16_t suiteMask = 0;
  uint8_t productType = 0;
};
// False (last error set) when the version cannot be read.
bool GetOsVersion(OsVersion* out);

// Sleep(milliseconds).
void SleepMilliseconds(uint32_t milliseconds);

// Thread-safe local time (localtime_r / localtime_s). False when the time cannot be converted.
bool LocalTime(std::time_t when, std::tm* out);

uint32_t CurrentProcessId();
uint32_t CurrentThreadId();

// The environment, as wide text (GetEnvironmentVariableW / getenv in UTF-8).
std::optional<std::u16string> GetEnvironmentVariableText(const char16_t* name);
bool SetEnvironmentVariableText(const char16_t* name, const char16_t* value /* null removes */);

// ExpandEnvironmentStringsW: replaces each %NAME% that names a set variable; unknown names and
// an unpaired '%' stay as they are. Returns the characters needed including the NUL (also
// when dst is too small, in which case dst's contents are unspecified), 0 on failure with the
// last error set. dst may be null when dstChars is 0.
uint32_t ExpandEnvironment(const char16_t* src, char16_t* dst, uint32_t dstChars);

// SHGetFolderPathW(no window, csidl, no token, 0) into a buffer of kMaxPath characters.
// Returns an HRESULT (0 = S_OK). Only kCsidlCommonAppData is known on POSIX, where it is
// $VEXA_COMMON_APPDATA, default /var/lib; a value that does not fit fails with E_FAIL and
// leaves the buffer empty.
inline constexpr int32_t kCsidlCommonAppData = 0x23;
int32_t GetSpecialFolder(int32_t csidl, char16_t* buffer /* kMaxPath characters */);

// GetModuleFileNameW(NULL, ...): the running executable's path. Returns the characters written
// without the NUL; when the buffer is too small the path is cut to size - 1 characters plus NUL,
// the result is size and the last error kErrorInsufficientBuffer. 0 on failure.
uint32_t GetExecutablePath(char16_t* buffer, uint32_t size);

// The path of the module that contains the given address (GetModuleHandleExW + GetModuleFileNameW
// / dladdr). Empty when it cannot be found.
std::u16string GetModulePathOfAddress(const void* address);

// --- threads -----------------------------------------------------------------------------------

// An opaque thread handle (HANDLE on Windows).
using ThreadHandle = void*;
// The pseudo handle of the calling thread (GetCurrentThread()).
ThreadHandle CurrentThread();

// The two system functions that lower a thread's memory and I/O priority, in their Windows
// form (x64 calling convention; BOOL and NTSTATUS are 32-bit):
//   SetThreadInformation(thread, class, info, size)   -> nonzero on success, last error set
//   NtSetInformationThread(thread, class, info, size) -> NTSTATUS, negative on failure
// Windows: FindSymbol(FindSystemModule(u"Kernel32.dll"), "SetThreadInformation") and
// FindSymbol(FindSystemModule(u"NTDLL.DLL"), "NtSetInformationThread") give the real ones.
// POSIX: the same look-ups give the nearest Linux equivalents: I/O priority (class 22) through
// ioprio_set on the calling thread (0 very low -> idle class, 1 low -> best effort 7, 2 normal ->
// best effort 4); memory priority (class 0) and page priority (class 24) have no equivalent and
// fail (FALSE with kErrorNotSupported, STATUS_NOT_SUPPORTED 0xC00000BB). Only the calling
// thread's pseudo handle is accepted there.
using SetThreadInformationFn = int32_t (*)(ThreadHandle thread, int32_t infoClass, void* info, uint32_t size);
using NtSetInformationThreadFn = int32_t (*)(ThreadHandle thread, int32_t infoClass, void* info, uint32_t size);
inline constexpr int32_t kThreadMemoryPriority = 0;
inline constexpr int32_t kThreadIoPriority = 22;
inline constexpr int32_t kThreadPagePriority = 24;
inline constexpr int32_t kStatusNotSupported = static_cast<int32_t>(0xC00000BB);

}  // namespace platform
