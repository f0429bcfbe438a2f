// System helpers: the registry key wrapper, the OS version code and the thread priority helper.
//
// Registry results are Win32 error numbers (0 = success) as the registry functions return them;
// outputs are left as they were on failure, and nothing here logs a registry failure (callers
// do). Log entries of SetThreadMemoryAndIoPriority: module "Util COMMON", source file
// "utilCommon".
#pragma once

#include "platform/registry.h"
#include "platform/system.h"

#include <cstdint>
#include <string>

namespace util {

// Owner of one registry key handle; closes it when destroyed. Belongs to one thread at a time.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey();
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens parent\subKey with the access mask, asking for the 64-bit view first; when that fails,
  // asks for the 32-bit view (so a key that exists only there is found). On success the key
  // held before is closed and the result of that close is returned (0 when nothing was held);
  // on failure the error of the second attempt is returned and the key held before stays.
  int32_t Open(platform::RegKeyHandle parent, const char16_t* subKey, uint32_t access);
  // 0 when nothing was open, else the result of closing the key.
  int32_t Close();

  // A 32-bit value: at most 4 bytes of the stored data are written into `value` (whatever the
  // stored type); data larger than 4 bytes fails with kErrorMoreData.
  int32_t QueryValue(uint32_t& value, const char16_t* valueName);
  // A text value: `value` becomes the stored text up to its first NUL, never beyond the stored
  // size (the data need not be NUL-terminated; an odd last byte is not read as a unit). When the
  // buffer for the data cannot be allocated, `value` stays as it was and the result is
  // kErrorNotEnoughMemory.
  int32_t QueryValue(const char16_t* valueName, std::u16string& value);
  // Stores NUL-terminated text with its NUL ((characters + 1) * 2 bytes) and the given type
  // (REG_SZ at every call site). A null text is kErrorInvalidParameter.
  int32_t SetValue(const char16_t* text, const char16_t* valueName, uint32_t type);

  platform::RegKeyHandle Handle() const { return m_hKey; }

 private:
  platform::RegKeyHandle m_hKey = nullptr;
};

// Opens HKEY_LOCAL_MACHINE\subKey for reading through a RegKey and reads a 32-bit value; true
// only when both the open and the read succeeded.
bool ReadRegistryDword(uint32_t& value, const char16_t* subKey, const char16_t* valueName);

// The running Windows version as one code that only grows with the version.
inline constexpr int32_t kOsCodeUnknown = -99;         // unreadable, or none of the rows below
inline constexpr int32_t kOsCodeWindowsXp = 1;         // 5.0, 5.1, 5.2
inline constexpr int32_t kOsCodeWindows7 = 70;         // 6.0, 6.1
inline constexpr int32_t kOsCodeWindows8 = 80;         // 6.2
inline constexpr int32_t kOsCodeWindows81 = 81;        // 6.3 and any 6.x above
inline constexpr int32_t kOsCodeWindows10 = 100;       // 10.0
inline constexpr int32_t kOsCodeAfterWindows10 = 101;  // 10.x with minor other than 0, any major above 10

// Reads "CurrentMajorVersionNumber" and "CurrentMinorVersionNumber" under
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion" (0 when unreadable) and the version that
// GetVersionExW reports (platform::GetOsVersion; kOsCodeUnknown when it fails). The registry's
// pair wins when its major number is greater. Caches nothing.
int32_t GetOSVersionCode();

// Lowers a thread's memory (page) priority and I/O priority through whichever system functions
// the running Windows offers, and logs each outcome:
//  - a null thread: returns at once, nothing cached, nothing logged;
//  - the first call caches GetOSVersionCode(), "SetThreadInformation" of "Kernel32.dll" (only
//    where the code is 80 or more) and "NtSetInformationThread" of "NTDLL.DLL", for the life of
//    the process (a failed look-up is not retried);
//  - code 80 or more: the memory priority through SetThreadInformation (ThreadMemoryPriority);
//  - code 70 or less (also -99 and 1): the page priority through NtSetInformationThread
//    (ThreadPagePriority);
//  - always, when NtSetInformationThread is known: the I/O priority (ThreadIoPriority).
// A failed setting is logged at severity 3 with the thread's last error as it stood right after
// the call, and the next setting is still tried; successes at severity 2. Concurrent first calls
// store the same values; a call never sees the cached code before the functions it selects.
void SetThreadMemoryAndIoPriority(platform::ThreadHandle thread, uint32_t memoryPriority,
                                  uint32_t ioPriority);

}  // namespace util
