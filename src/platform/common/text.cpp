/*
 * Converts between UTF-8 and UTF-16 in two passes: a call without a buffer gives the size, a
 * second one fills the result. Lengths are passed explicitly, so no terminator is needed. Empty
 * input and failed conversions both give an empty text.
 */
#include "platform/text.h"

#include <cstdint>
#include <stdexcept>

namespace platform {

namespace {

// The conversion calls take a signed 32-bit length. A larger size could turn negative in the cast,
// and -1 would mean NUL-terminated text, so it throws instead.
int32_t CheckedLength(size_t size) {
  if (size > static_cast<size_t>(INT32_MAX)) throw std::length_error("text too long to convert");
  return static_cast<int32_t>(size);
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  if (text.empty()) return {};
  const int32_t length = CheckedLength(text.size());
  const int32_t needed = MultiByteToWide(kCodePageUtf8, 0, text.data(), length, nullptr, 0);
  std::u16string result(static_cast<size_t>(needed > 0 ? needed : 0), u'\0');
  if (needed > 0) {
    // A conversion that fails the second time leaves no units behind, not a run of NULs.
    const int32_t written = MultiByteToWide(kCodePageUtf8, 0, text.data(), length, result.data(), needed);
    result.resize(static_cast<size_t>(written > 0 ? written : 0));
  }
  return result;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  const int32_t length = CheckedLength(text.size());
  const int32_t needed = WideToMultiByte(kCodePageUtf8, 0, text.data(), length, nullptr, 0);
  std::string result(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
  if (needed > 0) {
    const int32_t written = WideToMultiByte(kCodePageUtf8, 0, text.data(), length, result.data(), needed);
    result.resize(static_cast<size_t>(written > 0 ? written : 0));
  }
  return result;
}

}  // namespace platform
