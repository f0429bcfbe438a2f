#include "platform/system.h"

#include "common/system_native.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "posix/errno_map.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

namespace {

// getenv and setenv may not run at the same time; the layer's own callers take this lock.
std::mutex& EnvironmentMutex() {
  // The mutex is not recursive: code that holds it must use LookUpVariable, since
  // GetEnvironmentVariableText would lock it again.
  static std::mutex mutex;
  return mutex;
}

// Windows refuses such names, so no variable ever has one.
bool IsValidVariableName(std::u16string_view name) {
  return !name.empty() && name.find(u'=') == std::u16string_view::npos;
}

// The caller holds EnvironmentMutex().
std::optional<std::u16string> LookUpVariable(std::u16string_view name) {
  if (!IsValidVariableName(name)) return std::nullopt;
  const char* value = std::getenv(Utf16ToUtf8(name).c_str());
  if (value == nullptr) return std::nullopt;
  // Converting makes a copy while the lock is held; a later setenv may invalidate the pointer from
  // getenv.
  return Utf8ToUtf16(value);
}

// Unsigned decimal digits at text[pos...]; false when there are none.
bool ParseNumber(const char* text, size_t& pos, uint32_t* value) {
  size_t start = pos;
  uint64_t number = 0;
  while (text[pos] >= '0' && text[pos] <= '9') {
    number = number * 10 + static_cast<uint64_t>(text[pos] - '0');
    // Clamping after each digit keeps the 64-bit product from overflowing, however long the
    // number: "4294967296" gives 4294967295. All digits are still consumed, so pos ends behind
    // them.
    if (number > UINT32_MAX) number = UINT32_MAX;
    ++pos;
  }
  *value = static_cast<uint32_t>(number);
  return pos != start;
}

bool ReadExecutableLink(std::string* target) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      SetLastErrorCode(detail::Win32ErrorFromErrno(errno));
      return false;
    }
    // readlink adds no terminator and cuts long targets without an error. A result that fills the
    // buffer may be incomplete, so it is read again with twice the room.
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      *target = std::move(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

namespace detail {

bool ReadOsVersion(OsVersion* out) {
  utsname names{};
  if (uname(&names) != 0) {
    SetLastErrorCode(detail::Win32ErrorFromErrno(errno));
    return false;
  }
  // "6.1.0-18-amd64": major.minor, the patch level as the build number.
  OsVersion version;
  size_t pos = 0;
  if (!ParseNumber(names.release, pos, &version.major)) {
    SetLastErrorCode(kErrorInvalidData);
    return false;
  }
  // ++pos steps over the dot and passes pos itself by reference, so parsing resumes behind the
  // digits. A release without a second or third number keeps the defaults for those fields; only a
  // missing major number is an error.
  if (names.release[pos] == '.' && ParseNumber(names.release, ++pos, &version.minor) &&
      names.release[pos] == '.') {
    ParseNumber(names.release, ++pos, &version.build);
  }
  version.platformId = 2;   // VER_PLATFORM_WIN32_NT
  version.productType = 1;  // VER_NT_WORKSTATION
  *out = std::move(version);
  return true;
}

}  // namespace detail

void SleepMilliseconds(uint32_t milliseconds) {
  // 2500 ms becomes 2 s and 500000000 ns; the nanosecond part must stay below one second.
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep stores the time left, so the next round waits
  // only for the rest.
  while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
  }
}

bool LocalTime(std::time_t when, std::tm* out) {
  if (out == nullptr || localtime_r(&when, out) == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  return true;
}

bool UniversalTime(std::time_t when, std::tm* out) {
  if (out == nullptr || gmtime_r(&when, out) == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  return true;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

// rchar counts the bytes returned by read calls, including those served from the page cache. The
// result is 0 when the file cannot be opened or has no such line.
uint64_t ProcessBytesRead() {
  FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return 0;
  char line[128];
  unsigned long long bytes = 0;
  while (std::fgets(line, sizeof line, io) != nullptr) {
    if (std::sscanf(line, "rchar: %llu", &bytes) == 1) break;
  }
  std::fclose(io);
  return bytes;
}
uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }

std::optional<std::u16string> GetEnvironmentVariableText(const char16_t* name) {
  if (name == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return std::nullopt;
  }
  std::lock_guard lock(EnvironmentMutex());
  std::optional<std::u16string> value = LookUpVariable(name);
  // An invalid name such as "A=B" also ends up here as not found. A variable set to an empty
  // string is found and returned as empty text.
  if (!value) SetLastErrorCode(kErrorEnvvarNotFound);
  return value;
}

bool SetEnvironmentVariableText(const char16_t* name, const char16_t* value) {
  if (name == nullptr || !IsValidVariableName(name)) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  std::string narrowName = Utf16ToUtf8(name);
  std::lock_guard lock(EnvironmentMutex());
  // A null value removes the variable, while an empty one sets it to empty text.
  int result = value == nullptr ? unsetenv(narrowName.c_str())
                                : setenv(narrowName.c_str(), Utf16ToUtf8(value).c_str(), 1);
  if (result != 0) {
    SetLastErrorCode(detail::Win32ErrorFromErrno(errno));
    return false;
  }
  return true;
}

// Returns the length including the terminator, also when dst is too small, so a first call with
// null and 0 tells how much to allocate. With X set to "/opt", "%X%/a" needs 7 units. Inserted
// values are not expanded again.
uint32_t ExpandEnvironment(const char16_t* src, char16_t* dst, uint32_t dstChars) {
  if (src == nullptr || (dst == nullptr && dstChars != 0)) {
    SetLastErrorCode(kErrorInvalidParameter);
    return 0;
  }
  std::u16string expanded;
  try {
    const std::u16string_view text(src);
    std::lock_guard lock(EnvironmentMutex());
    size_t pos = 0;
    while (pos < text.size()) {
      size_t open = text.find(u'%', pos);
      if (open == std::u16string_view::npos) open = text.size();
      expanded.append(text.substr(pos, open - pos));
      if (open == text.size()) break;
      size_t close = text.find(u'%', open + 1);
      if (close == std::u16string_view::npos) {
        // An unpaired '%' and what follows it stay as they are.
        expanded.append(text.substr(open));
        break;
      }
      // "%%" looks up an empty name, which is never found, so both signs stay. In "%NO%X%" with NO
      // unset, the second sign is used up as the closing one, so X is not expanded.
      std::optional<std::u16string> value = LookUpVariable(text.substr(open + 1, close - open - 1));
      // An unknown name keeps its percent signs; the scan goes on after the closing one.
      expanded.append(value ? std::u16string_view(*value) : text.substr(open, close - open + 1));
      pos = close + 1;
    }
  } catch (const std::bad_alloc&) {
    SetLastErrorCode(kErrorNotEnoughMemory);
    return 0;
  }
  // Keeps the length plus terminator within 32 bits.
  if (expanded.size() >= UINT32_MAX) {
    SetLastErrorCode(kErrorInsufficientBuffer);
    return 0;
  }
  const uint32_t needed = static_cast<uint32_t>(expanded.size()) + 1;
  if (needed > dstChars) {
    SetLastErrorCode(kErrorInsufficientBuffer);
    return needed;
  }
  std::memcpy(dst, expanded.data(), expanded.size() * sizeof(char16_t));
  dst[expanded.size()] = u'\0';
  return needed;
}

// No size is passed, so the buffer must have room for kMaxPath units, terminator included. It is
// emptied first, so later failures leave an empty string.
int32_t GetSpecialFolder(int32_t csidl, char16_t* buffer) {
  if (buffer == nullptr) return kHResultInvalidArg;
  buffer[0] = u'\0';
  if (csidl != kCsidlCommonAppData) return kHResultInvalidArg;
  try {
    // An unset variable leaves a last-error code behind even though the default folder is then
    // returned with success.
    std::optional<std::u16string> configured = GetEnvironmentVariableText(u"VEXA_COMMON_APPDATA");
    const std::u16string folder = configured && !configured->empty() ? *configured : u"/var/lib";
    if (folder.size() >= kMaxPath) return kHResultFail;
    std::memcpy(buffer, folder.c_str(), (folder.size() + 1) * sizeof(char16_t));
    return kHResultOk;
  } catch (const std::bad_alloc&) {
    return kHResultFail;
  }
}

uint32_t GetExecutablePath(char16_t* buffer, uint32_t size) {
  if (buffer == nullptr && size != 0) {
    SetLastErrorCode(kErrorInvalidParameter);
    return 0;
  }
  std::u16string path;
  try {
    std::string target;
    if (!ReadExecutableLink(&target)) return 0;
    path = Utf8ToUtf16(target);
  } catch (const std::bad_alloc&) {
    SetLastErrorCode(kErrorNotEnoughMemory);
    return 0;
  }
  // Handled apart because size - 1 below would wrap around.
  if (size == 0) {
    SetLastErrorCode(kErrorInsufficientBuffer);
    return 0;
  }
  if (path.size() < size) {
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    return static_cast<uint32_t>(path.size());
  }
  // The path is cut to fit and size is returned, which tells truncation from success. For 20 units
  // and a size of 10, 9 units and the terminator are written and 10 is returned; a full copy needs
  // 21.
  std::memcpy(buffer, path.data(), (size - 1) * sizeof(char16_t));
  buffer[size - 1] = u'\0';
  SetLastErrorCode(kErrorInsufficientBuffer);
  return size;
}

std::u16string GetModulePathOfAddress(const void* address) {
  if (address == nullptr) return {};
  Dl_info info{};
  link_map* module = nullptr;
  // Besides the symbol data, this call yields the link map entry of the module containing the
  // address. An address outside every loaded module gives an empty string.
  if (dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 || module == nullptr) {
    return {};
  }
  // The program itself has no name in the link map; the loader only knows how it was started.
  if (module->l_name == nullptr || module->l_name[0] == '\0') {
    std::string target;
    return ReadExecutableLink(&target) ? Utf8ToUtf16(target) : std::u16string();
  }
  std::error_code error;
  // The loader may hold a relative name, which is resolved against the current folder; if that
  // fails, the name is returned as it is.
  std::filesystem::path path = std::filesystem::absolute(module->l_name, error);
  return Utf8ToUtf16(error ? std::string(module->l_name) : path.string());
}

// The same value as the Windows pseudo handle for the calling thread; going through intptr_t
// extends the sign to pointer width.
ThreadHandle CurrentThread() { return reinterpret_cast<ThreadHandle>(static_cast<intptr_t>(-2)); }

}  // namespace platform
