// Log entry texts and the one way every part of the module writes a log entry.
//
// Writing one entry:
//   1. Log_GetDefaultHandle (asked afresh for every entry); with no host log, nothing happens.
//      Log_GetLogLevel for the module name; the entry is written only when that threshold is not
//      0 and not greater than the entry's severity. Nothing is built for an entry that is not
//      written.
//   2. The text is built with a LogMessageBuilder.
//   3. Log_Flush with the handle, module name, severity, source file name, line, the text (null
//      when nothing was appended) and its size in bytes.
//
// Usage (the line is the line of the macro):
//
//   VEXA_LOG_ENTRY(u"Util COMMON", kLogSeverityError, u"utilCommon")
//       << "GetModuleHandleW Kernel32.dll failed. gle=" << platform::GetLastErrorCode();
//
// The operands after the macro are evaluated only when the entry is admitted.
//
// Numbers: the builder knows unsigned and boolean forms only. An unsigned value is appended as
// "0x" and lowercase hexadecimal digits without leading zeros, zero as "0" alone; a signed 32-bit
// value (a result code) is appended as its unsigned 32-bit bits (-300 -> "0xfffffed4"); a boolean
// as "1" or "0". Wider signed types are refused at compile time: cast them on purpose.
//
// Allocation: the builder's buffer is allocated without throwing; when it cannot grow, the text
// appended so far is kept and the rest of that append is dropped (an entry is never lost for it).
//
// Threads: a builder or an entry belongs to one thread; any number of entries may be written at
// once from different threads (the logging library accepts that).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace util {

// Severities in use.
inline constexpr int32_t kLogSeverityTrace = 2;
inline constexpr int32_t kLogSeverityNotice = 3;
inline constexpr int32_t kLogSeverityError = 5;

// Module names in use.
inline constexpr const char16_t* kModulePluginQorel = u"Plugin QOREL";
inline constexpr const char16_t* kModuleUtilCommon = u"Util COMMON";

class LogMessageBuilder {
 public:
  LogMessageBuilder() = default;
  ~LogMessageBuilder();
  LogMessageBuilder(const LogMessageBuilder&) = delete;
  LogMessageBuilder& operator=(const LogMessageBuilder&) = delete;

  // Wide text without its NUL; a null pointer appends "(NULL)".
  LogMessageBuilder& operator<<(const char16_t* text);
  LogMessageBuilder& operator<<(std::u16string_view text);
  // 8-bit text converted with the system code page (UTF-8 on POSIX); when the conversion fails
  // the raw bytes are appended. A null pointer appends "(NULL)" as for wide text.
  LogMessageBuilder& operator<<(const char* text);
  LogMessageBuilder& operator<<(std::string_view text);
  LogMessageBuilder& operator<<(bool value);

  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
           !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t> &&
           (std::unsigned_integral<T> || sizeof(T) == 4)) LogMessageBuilder&
  operator<<(T value) {
    if constexpr (sizeof(T) > 4) {
      return AppendHex(static_cast<uint64_t>(value));
    } else {
      // Signed 32-bit values as their unsigned bits; narrower unsigned values widened.
      return AppendHex(static_cast<uint32_t>(value));
    }
  }

  // The text built so far: UTF-16 units, not NUL-terminated; null when nothing was appended.
  const char16_t* Data() const { return m_size == 0 ? nullptr : reinterpret_cast<const char16_t*>(m_buffer); }
  // Bytes used (odd only after raw 8-bit bytes were appended).
  uint32_t SizeInBytes() const { return m_size; }
  // Data() as a string view of whole units.
  std::u16string_view View() const { return {reinterpret_cast<const char16_t*>(m_buffer), m_size / 2}; }

 private:
  LogMessageBuilder& AppendHex(uint64_t value);
  void AppendBytes(const void* bytes, size_t count);
  // Grows the buffer to twice the size needed; false when that cannot be had.
  bool Reserve(size_t needed);

  unsigned char* m_buffer = nullptr;
  uint32_t m_capacity = 0;
  uint32_t m_size = 0;
};

// One log entry: decides at construction whether it is admitted, collects the text through
// Text() and writes the entry when destroyed.
class LogEntry {
 public:
  LogEntry(const char16_t* module, int32_t severity, const char16_t* sourceFile, int32_t line) noexcept;
  ~LogEntry();
  LogEntry(const LogEntry&) = delete;
  LogEntry& operator=(const LogEntry&) = delete;

  bool IsAdmitted() const { return m_log != nullptr; }
  LogMessageBuilder& Text() { return m_text; }

 private:
  void* m_log = nullptr;
  const char16_t* m_module;
  int32_t m_severity;
  const char16_t* m_sourceFile;
  int32_t m_line;
  LogMessageBuilder m_text;
};

}  // namespace util

// Writes one entry at the line of the macro; the operands that follow are evaluated only when
// the entry is admitted. The entry is written at the end of the full statement.
#define VEXA_LOG_ENTRY(module, severity, sourceFile)                                \
  if (::util::LogEntry vexaLogEntry_{(module), (severity), (sourceFile), __LINE__}; \
      !vexaLogEntry_.IsAdmitted()) {                                                \
  } else                                                                            \
    vexaLogEntry_.Text()
