/*
 * Reads and writes registry values through an owned key handle, derives an ordered OS version code
 * from them, and uses that code to pick the system call that lowers a thread's priorities. Control
 * runs upwards through the layers: the priority helper asks for the version code on its first
 * call, and the version code comes from two short-lived registry reads compared with the version
 * the system reports. The only shared state is three process-wide atomics, where a code of 0 means
 * that nothing is cached yet. Registry failures travel back as return values, while priority
 * failures are only logged.
 */
#include "util/utilCommon.h"

#include "platform/dynamic_library.h"
#include "platform/errors.h"
#include "util/LogMessageBuilder.h"
#include "util/allocation.h"
#include "util/util_test_seams.h"

#include <atomic>
#include <cstring>

namespace util {

namespace {

constexpr const char16_t* kSourceFile = u"utilCommon";
constexpr const char16_t* kCurrentVersionKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

#define UTIL_COMMON_LOG(severity) VEXA_LOG_ENTRY(kModuleUtilCommon, (severity), kSourceFile)

}  // namespace

// --- RegKey ---------------------------------------------------------------------------------------

RegKey::~RegKey() { Close(); }

// The new key is opened into a local before the old one is closed, so a failed open loses nothing
// and parent may even be this object's own handle. A non-zero result can also come from closing
// the old key, in which case the new key is held all the same.
int32_t RegKey::Open(platform::RegKeyHandle parent, const char16_t* subKey, uint32_t access) {
  platform::RegKeyHandle opened = nullptr;
  int32_t result = platform::OpenRegistryKey(parent, subKey, 0, access | platform::kKeyWow6464Key, &opened);
  if (result != 0) {
    // This module is 64-bit, so the 32-bit view has to be named to be reached.
    result = platform::OpenRegistryKey(parent, subKey, 0, access | platform::kKeyWow6432Key, &opened);
    if (result != 0) return result;
  }
  const int32_t closed = Close();
  m_hKey = opened;
  return closed;
}

// The handle is cleared whatever the close returns, so a second call, or the destructor after an
// explicit call, finds null and does nothing.
int32_t RegKey::Close() {
  if (m_hKey == nullptr) return 0;
  const int32_t result = platform::CloseRegistryKey(m_hKey);
  m_hKey = nullptr;
  return result;
}

int32_t RegKey::QueryValue(uint32_t& value, const char16_t* valueName) {
  uint32_t type = platform::kRegDword;
  uint32_t size = sizeof(uint32_t);
  // Starts from the caller's value because stored data may be shorter than 4 bytes: with 2 bytes
  // stored, the other 2 keep what the caller passed in. Reading into a copy keeps value untouched
  // on failure.
  uint32_t data = value;
  const int32_t result =
      platform::QueryRegistryValue(m_hKey, valueName, &type, reinterpret_cast<uint8_t*>(&data), &size);
  if (result == 0) value = data;
  return result;
}

int32_t RegKey::QueryValue(const char16_t* valueName, std::u16string& value) {
  uint32_t type = 0;
  uint32_t size = 0;
  // With no buffer this call only yields the size in bytes. The type is received but not checked,
  // so data of another type is also read as text, and REG_EXPAND_SZ text comes back unexpanded.
  int32_t result = platform::QueryRegistryValue(m_hKey, valueName, &type, nullptr, &size);
  if (result != 0) return result;
  // An empty value (size 0) still gets a buffer of its own, so null here means only that the
  // allocation failed.
  auto* data = AllocateArray<uint8_t>(AllocationSite::kUtilBuffer, size, true);
  if (data == nullptr) return static_cast<int32_t>(platform::kErrorNotEnoughMemory);
  // Here size goes in as the buffer's capacity and comes back as the bytes stored. A value that
  // grew since the first query fails with an error and is not tried again.
  result = platform::QueryRegistryValue(m_hKey, valueName, &type, data, &size);
  if (result == 0) {
    // Up to the first NUL within the stored size; an odd last byte is no unit.
    const size_t storedUnits = size / sizeof(char16_t);
    size_t units = 0;
    for (char16_t unit; units < storedUnits; ++units) {
      std::memcpy(&unit, data + units * sizeof(char16_t), sizeof(unit));
      if (unit == 0) break;
    }
    // The string may throw, and the catch keeps that inside so that the buffer is still freed
    // below. Building a separate string and swapping it in leaves value unchanged in that case.
    try {
      std::u16string text(units, u'\0');
      if (units != 0) std::memcpy(text.data(), data, units * sizeof(char16_t));
      value.swap(text);
    } catch (...) {
      result = static_cast<int32_t>(platform::kErrorNotEnoughMemory);
    }
  }
  FreeBuffer(data);
  return result;
}

int32_t RegKey::SetValue(const char16_t* text, const char16_t* valueName, uint32_t type) {
  if (text == nullptr) return static_cast<int32_t>(platform::kErrorInvalidParameter);
  const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
  // The registry call takes a 32-bit byte count, so longer text is refused instead of having its
  // size cut. "abc" gives (3 + 1) * 2 = 8 bytes.
  if (bytes > UINT32_MAX) return static_cast<int32_t>(platform::kErrorInvalidParameter);
  return platform::SetRegistryValue(m_hKey, valueName, type, reinterpret_cast<const uint8_t*>(text),
                                    static_cast<uint32_t>(bytes));
}

bool ReadRegistryDword(uint32_t& value, const char16_t* subKey, const char16_t* valueName) {
  RegKey key;
  if (key.Open(platform::HkeyLocalMachine(), subKey, platform::kKeyRead) != 0) return false;
  const int32_t result = key.QueryValue(value, valueName);
  key.Close();
  return result == 0;
}

// --- OS version code ------------------------------------------------------------------------------

namespace {

// No result is 0, which the priority cache relies on as its mark for "not filled yet".
int32_t OsCodeOf(uint32_t major, uint32_t minor) {
  if (major > 10) return kOsCodeAfterWindows10;
  if (major == 10) return minor == 0 ? kOsCodeWindows10 : kOsCodeAfterWindows10;
  if (major == 6) {
    if (minor >= 3) return kOsCodeWindows81;
    if (minor == 2) return kOsCodeWindows8;
    return kOsCodeWindows7;
  }
  if (major == 5 && minor <= 2) return kOsCodeWindowsXp;
  return kOsCodeUnknown;
}

}  // namespace

int32_t GetOSVersionCode() {
  uint32_t registryMajor = 0;
  uint32_t registryMinor = 0;
  // A failed read counts as 0, and major 0 can never exceed the reported major below, so the
  // reported version then stands.
  if (!ReadRegistryDword(registryMajor, kCurrentVersionKey, u"CurrentMajorVersionNumber")) registryMajor = 0;
  if (!ReadRegistryDword(registryMinor, kCurrentVersionKey, u"CurrentMinorVersionNumber")) registryMinor = 0;
  platform::OsVersion version;
  if (!platform::GetOsVersion(&version)) return kOsCodeUnknown;
  uint32_t major = version.major;
  uint32_t minor = version.minor;
  // Major and minor are taken as a pair, never mixed. With 6.2 reported and 10.0 in the registry,
  // 10 > 6 selects 10.0 and gives code 100; with equal majors the reported minor is kept.
  if (registryMajor > major) {
    major = registryMajor;
    minor = registryMinor;
  }
  return OsCodeOf(major, minor);
}

// --- thread priorities ----------------------------------------------------------------------------

namespace {

// Filled on the first call with a thread; the code is stored last, so a call that sees it
// also sees the functions.
std::atomic<int32_t> g_cachedOsCode{0};
// Null means either not looked up yet or not available; callers test for it before calling.
std::atomic<platform::SetThreadInformationFn> MySetThreadInformation{nullptr};
std::atomic<platform::NtSetInformationThreadFn> MySetInformationThread{nullptr};

template <class Fn>
Fn LookUp(platform::LibraryHandle module, const char* name) {
  return reinterpret_cast<Fn>(platform::FindSymbol(module, name));
}

void CacheSystemFunctions() {
  const int32_t code = GetOSVersionCode();
  if (code >= kOsCodeWindows8) {
    const platform::LibraryHandle kernel32 = platform::FindSystemModule(u"Kernel32.dll");
    if (kernel32 == nullptr) {
      const uint32_t gle = platform::GetLastErrorCode();
      UTIL_COMMON_LOG(kLogSeverityError) << "GetModuleHandleW Kernel32.dll failed. gle=" << gle;
    } else {
      MySetThreadInformation.store(
          LookUp<platform::SetThreadInformationFn>(kernel32, "SetThreadInformation"));
    }
  }
  const platform::LibraryHandle ntdll = platform::FindSystemModule(u"NTDLL.DLL");
  if (ntdll != nullptr) {
    MySetInformationThread.store(LookUp<platform::NtSetInformationThreadFn>(ntdll, "NtSetInformationThread"));
  }
  g_cachedOsCode.store(code, std::memory_order_release);
}

}  // namespace

void SetThreadMemoryAndIoPriority(platform::ThreadHandle thread, uint32_t memoryPriority,
                                  uint32_t ioPriority) {
  if (thread == nullptr) return;
  // Threads that both see 0 both fill the cache, which is harmless because they store the same
  // values.
  if (g_cachedOsCode.load(std::memory_order_acquire) == 0) CacheSystemFunctions();
  const int32_t code = g_cachedOsCode.load(std::memory_order_acquire);

  const platform::SetThreadInformationFn setThreadInformation = MySetThreadInformation.load();
  if (code >= kOsCodeWindows8 && setThreadInformation != nullptr) {
    uint32_t priority = memoryPriority;  // MEMORY_PRIORITY_INFORMATION
    const int32_t ok =
        setThreadInformation(thread, platform::kThreadMemoryPriority, &priority, sizeof(priority));
    // Read before logging, since building the log entry may itself change the thread's last error.
    const uint32_t gle = platform::GetLastErrorCode();
    if (ok != 0) {
      UTIL_COMMON_LOG(kLogSeverityTrace)
          << "MySetThreadInformation (ThreadMemoryPriority) success. Priority Level: " << memoryPriority;
    } else {
      UTIL_COMMON_LOG(kLogSeverityNotice)
          << "MySetThreadInformation (ThreadMemoryPriority) failed. nPriority=" << memoryPriority
          << " gle=" << gle;
    }
  }

  const platform::NtSetInformationThreadFn setInformationThread = MySetInformationThread.load();
  if (setInformationThread == nullptr) return;
  if (code <= kOsCodeWindows7) {
    uint32_t priority = memoryPriority;
    const int32_t status =
        setInformationThread(thread, platform::kThreadPagePriority, &priority, sizeof(priority));
    const uint32_t gle = platform::GetLastErrorCode();
    // An NTSTATUS is a success when it is not negative, unlike the non-zero success of
    // SetThreadInformation above.
    if (status >= 0) {
      UTIL_COMMON_LOG(kLogSeverityTrace)
          << "MySetInformationThread (ThreadPagePriority) success. MemoryPriority: " << memoryPriority;
    } else {
      UTIL_COMMON_LOG(kLogSeverityNotice)
          << "MySetInformationThread (ThreadPagePriority) failed. MemoryPriority=" << memoryPriority
          << " gle=" << gle;
    }
  }
  uint32_t priority = ioPriority;
  const int32_t status =
      setInformationThread(thread, platform::kThreadIoPriority, &priority, sizeof(priority));
  const uint32_t gle = platform::GetLastErrorCode();
  if (status >= 0) {
    UTIL_COMMON_LOG(kLogSeverityTrace)
        << "MySetInformationThread (ThreadIoPriority) success. IoPriority: " << ioPriority;
  } else {
    UTIL_COMMON_LOG(kLogSeverityNotice)
        << "MySetInformationThread (ThreadIoPriority) failed. IoPriority=" << ioPriority << " gle=" << gle;
  }
}

namespace testing {

void ResetThreadPriorityCache() {
  // The pointers must be cleared too, because the next fill stores a function only when its module
  // is found and would otherwise leave the old one in place.
  MySetThreadInformation.store(nullptr);
  MySetInformationThread.store(nullptr);
  g_cachedOsCode.store(0);
}

}  // namespace testing

}  // namespace util
