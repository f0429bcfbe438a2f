#include "util/LogMessageBuilder.h"

#include "platform/text.h"
#include "vexa/VEXA_Log.h"

#include <cstring>
#include <new>

namespace util {

namespace {

constexpr char16_t kNullText[] = u"(NULL)";
constexpr size_t kStackConversionUnits = 512;

}  // namespace

LogMessageBuilder::~LogMessageBuilder() { delete[] m_buffer; }

bool LogMessageBuilder::Reserve(size_t needed) {
  if (needed <= m_capacity) return true;
  const size_t grown = needed * 2;
  if (grown > UINT32_MAX) return false;
  auto* bigger = new (std::nothrow) unsigned char[grown];
  if (bigger == nullptr) return false;
  if (m_size != 0) std::memcpy(bigger, m_buffer, m_size);
  delete[] m_buffer;
  m_buffer = bigger;
  m_capacity = static_cast<uint32_t>(grown);
  return true;
}

void LogMessageBuilder::AppendBytes(const void* bytes, size_t count) {
  if (count == 0 || !Reserve(static_cast<size_t>(m_size) + count)) return;
  std::memcpy(m_buffer + m_size, bytes, count);
  m_size += static_cast<uint32_t>(count);
}

LogMessageBuilder& LogMessageBuilder::operator<<(const char16_t* text) {
  if (text == nullptr) return *this << std::u16string_view(kNullText);
  return *this << std::u16string_view(text);
}

LogMessageBuilder& LogMessageBuilder::operator<<(std::u16string_view text) {
  AppendBytes(text.data(), text.size() * sizeof(char16_t));
  return *this;
}

LogMessageBuilder& LogMessageBuilder::operator<<(const char* text) {
  if (text == nullptr) return *this << std::u16string_view(kNullText);
  return *this << std::string_view(text);
}

LogMessageBuilder& LogMessageBuilder::operator<<(std::string_view text) {
  if (text.empty()) return *this;
  if (text.size() > static_cast<size_t>(INT32_MAX)) return *this;
  const auto length = static_cast<int32_t>(text.size());
  const int32_t needed =
      platform::MultiByteToWide(platform::kCodePageSystem, 0, text.data(), length, nullptr, 0);
  if (needed > 0) {
    char16_t stackBuffer[kStackConversionUnits];
    char16_t* buffer = stackBuffer;
    if (static_cast<size_t>(needed) > kStackConversionUnits) {
      buffer = new (std::nothrow) char16_t[static_cast<size_t>(needed)];
    }
    if (buffer != nullptr) {
      const int32_t converted =
          platform::MultiByteToWide(platform::kCodePageSystem, 0, text.data(), length, buffer, needed);
      if (converted > 0) AppendBytes(buffer, static_cast<size_t>(converted) * sizeof(char16_t));
      if (buffer != stackBuffer) delete[] buffer;
      if (converted > 0) return *this;
    }
  }
  AppendBytes(text.data(), text.size());
  return *this;
}

LogMessageBuilder& LogMessageBuilder::operator<<(bool value) { return *this << (value ? u"1" : u"0"); }

LogMessageBuilder& LogMessageBuilder::AppendHex(uint64_t value) {
  if (value == 0) return *this << u"0";
  char16_t digits[2 + 16];
  size_t pos = sizeof(digits) / sizeof(digits[0]);
  while (value != 0) {
    digits[--pos] = u"0123456789abcdef"[value & 0xF];
    value >>= 4;
  }
  digits[--pos] = u'x';
  digits[--pos] = u'0';
  return *this << std::u16string_view(digits + pos, sizeof(digits) / sizeof(digits[0]) - pos);
}

LogEntry::LogEntry(const char16_t* module, int32_t severity, const char16_t* sourceFile,
                   int32_t line) noexcept
    : m_module(module), m_severity(severity), m_sourceFile(sourceFile), m_line(line) {
  void* log = Log_GetDefaultHandle();
  if (log == nullptr) return;
  const int32_t threshold = Log_GetLogLevel(log, module);
  if (threshold == 0 || threshold > severity) return;
  m_log = log;
}

LogEntry::~LogEntry() {
  if (m_log == nullptr) return;
  Log_Flush(m_log, m_module, m_severity, m_sourceFile, m_line, m_text.Data(), m_text.SizeInBytes());
}

}  // namespace util
