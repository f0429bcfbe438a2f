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
[[nodiscard]] bool GetOsVersion(OsVersion* out);

// Sleep(milliseconds).
void SleepMilliseconds(uint32_t milliseconds);

// Thread-safe local time (localtime_r / localtime_s). False (kErrorInvalidParameter) when out is
// null or the time cannot be converted (Windows refuses times before 1970 and after 3000).
[[nodiscard]] bool LocalTime(std::time_t when, std::tm* out);
// The same in UTC (gmtime_r / gmtime_s), with the same failures.
[[nodiscard]] bool UniversalTime(std::time_t when, std::tm* out);

[[nodiscard]] uint32_t CurrentProcessId();
// The bytes this process has read so far through read calls of any kind (files, pipes):
// Linux's rchar of /proc/self/io, Windows' ReadTransferCount of GetProcessIoCounters. 0 when the
// system does not say. For progress displays, not for accounting.
[[nodiscard]] uint64_t ProcessBytesRead();
[[nodiscard]] uint32_t CurrentThreadId();

// The environment, as wide text (GetEnvironmentVariableW / getenv in UTF-8). A variable set to
// the empty text is set. Not set: nullopt, last error kErrorEnvvarNotFound. Windows compares
// names without regard to case, POSIX exactly. An empty name or one with '=' is refused by the
// setter (kErrorInvalidParameter) and never set. The layer's own readers and writers of the
// environment do not race each other.
[[nodiscard]] std::optional<std::u16string> GetEnvironmentVariableText(const char16_t* name);
[[nodiscard]] bool SetEnvironmentVariableText(const char16_t* name, const char16_t* value /* null removes */);

// ExpandEnvironmentStringsW: replaces each %NAME% that names a set variable, names looked up as
// GetEnvironmentVariableText does. An unknown name keeps its percent signs and the scan goes
// on after the closing one ("%U%A%" stays as it is even when A is set, "%%" stays "%%"); an
// unpaired '%' stays as it is; a value is not expanded again. Returns the characters needed
// including the NUL, also when dst is too small (then with the last error
// kErrorInsufficientBuffer, and dst's contents are unspecified); 0 on failure with the last
// error set (kErrorInvalidParameter for a null src, or a null dst with dstChars > 0).
[[nodiscard]] uint32_t ExpandEnvironment(const char16_t* src, char16_t* dst, uint32_t dstChars);

// SHGetFolderPathW(no window, csidl, no token, 0) into a buffer of kMaxPath characters.
// Returns an HRESULT (0 = S_OK). Only kCsidlCommonAppData is known on POSIX, where it is
// $VEXA_COMMON_APPDATA (an empty value counts as unset), default /var/lib; a value that does
// not fit fails with E_FAIL and leaves the buffer empty, any other csidl fails with
// E_INVALIDARG. A null buffer fails with E_INVALIDARG on every platform.
inline constexpr int32_t kCsidlCommonAppData = 0x23;
inline constexpr int32_t kHResultOk = 0;
inline constexpr int32_t kHResultFail = static_cast<int32_t>(0x80004005);
inline constexpr int32_t kHResultInvalidArg = static_cast<int32_t>(0x80070057);
[[nodiscard]] int32_t GetSpecialFolder(int32_t csidl, char16_t* buffer /* kMaxPath characters */);

// GetModuleFileNameW(NULL, ...): the running executable's path (POSIX: /proc/self/exe). Returns
// the characters written without the NUL; when the buffer is too small the path is cut to
// size - 1 characters plus NUL (also where Windows itself would leave the NUL out), the result
// is size and the last error kErrorInsufficientBuffer; size 0 gives 0 with the same error. 0 on
// failure; a null buffer with a size is kErrorInvalidParameter.
[[nodiscard]] uint32_t GetExecutablePath(char16_t* buffer, uint32_t size);

// The path of the module that contains the given address (GetModuleHandleExW + GetModuleFileNameW
// / dladdr; for the program itself POSIX answers /proc/self/exe). Empty when no module holds the
// address (the heap, a stack) and for a null address.
[[nodiscard]] std::u16string GetModulePathOfAddress(const void* address);

// --- threads -----------------------------------------------------------------------------------

// An opaque thread handle (HANDLE on Windows).
using ThreadHandle = void*;
// The pseudo handle of the calling thread (GetCurrentThread(), the value -2 on every platform).
[[nodiscard]] ThreadHandle CurrentThread();

// The two system functions that lower a thread's memory and I/O priority, in their Windows
// form (x64 calling convention; BOOL and NTSTATUS are 32-bit):
//   SetThreadInformation(thread, class, info, size)   -> nonzero on success, last error set
//   NtSetInformationThread(thread, class, info, size) -> NTSTATUS, negative on failure
// Windows: FindSymbol(FindSystemModule(u"Kernel32.dll"), "SetThreadInformation") and
// FindSymbol(FindSystemModule(u"NTDLL.DLL"), "NtSetInformationThread") give the real ones.
// POSIX: the same look-ups give the nearest Linux equivalents: I/O priority (class 22) through
// ioprio_set on the calling thread (0 very low -> idle class, 1 low -> best effort 7, 2 normal ->
// best effort 4; 3 high and 4 critical, which Windows grants by privilege only, fail with
// STATUS_NOT_SUPPORTED); memory priority (class 0) and page priority (class 24) have no
// equivalent and fail: nothing is done and the caller learns so (FALSE with kErrorNotSupported,
// STATUS_NOT_SUPPORTED 0xC00000BB). Each record is a 4-byte value. Only the calling thread's
// pseudo handle is accepted there (STATUS_INVALID_HANDLE / kErrorInvalidHandle otherwise), and a
// failing native call also sets the matching last error so that a caller logging it says why.
using SetThreadInformationFn = int32_t (*)(ThreadHandle thread, int32_t infoClass, void* info, uint32_t size);
using NtSetInformationThreadFn = int32_t (*)(ThreadHandle thread, int32_t infoClass, void* info,
                                             uint32_t size);
inline constexpr int32_t kThreadMemoryPriority = 0;
inline constexpr int32_t kThreadIoPriority = 22;
inline constexpr int32_t kThreadPagePriority = 24;
inline constexpr int32_t kStatusNotSupported = static_cast<int32_t>(0xC00000BB);

}  // namespace platform
