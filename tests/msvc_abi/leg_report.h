// Check lines of the MSVC-ABI leg: "ok - NAME" or "FAILED - NAME: DETAIL", and a closing line
// "msvc_abi: N passed, N failed". Texts are built in a fixed buffer (no C runtime formatting).
#pragma once

#include "freestanding.h"

class LegText {
 public:
  LegText& operator<<(const char* text) {
    while (*text != 0 && m_length < kCapacity) m_text[m_length++] = *text++;
    m_text[m_length] = 0;
    return *this;
  }
  // ASCII view of a wide text (other units as '?').
  LegText& operator<<(const wchar_t* text) {
    for (; *text != 0 && m_length < kCapacity; ++text)
      m_text[m_length++] = *text < 128 ? static_cast<char>(*text) : '?';
    m_text[m_length] = 0;
    return *this;
  }
  LegText& Hex(uint64_t value) {
    char digits[19] = "0x";
    int n = 0;
    char reversed[16];
    do {
      reversed[n++] = "0123456789abcdef"[value & 15];
      value >>= 4;
    } while (value != 0);
    for (int i = 0; i < n; ++i) digits[2 + i] = reversed[n - 1 - i];
    digits[2 + n] = 0;
    return *this << digits;
  }
  LegText& Number(uint64_t value) {
    char reversed[21];
    int n = 0;
    do {
      reversed[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    char digits[21];
    for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
    digits[n] = 0;
    return *this << digits;
  }
  const char* Text() const { return m_text; }
  bool Empty() const { return m_length == 0; }

 private:
  static constexpr size_t kCapacity = 1023;
  char m_text[kCapacity + 1] = {};
  size_t m_length = 0;
};

class LegReport {
 public:
  // A failed check prints its detail; the name says what was checked.
  void Check(const char* name, bool passed, const LegText& detail) {
    LegText line;
    line << (passed ? "ok - " : "FAILED - ") << name;
    if (!passed && !detail.Empty()) line << ": " << detail.Text();
    puts(line.Text());
    fflush(nullptr);  // a crash later must not swallow what was checked
    ++(passed ? m_passed : m_failed);
  }
  void Check(const char* name, bool passed) { Check(name, passed, LegText()); }
  int Finish(const char* leg) {
    LegText line;
    line << leg << ": ";
    line.Number(static_cast<uint64_t>(m_passed)) << " passed, ";
    line.Number(static_cast<uint64_t>(m_failed)) << " failed";
    puts(line.Text());
    return m_failed == 0 ? 0 : 1;
  }

 private:
  int m_passed = 0;
  int m_failed = 0;
};
