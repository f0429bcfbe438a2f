// MultiByteToWideChar / WideCharToMultiByte for code page 65001 (UTF-8) and the system code
// page, with Windows' semantics for lengths and failures.
//
// Windows: the real calls. POSIX: utfcpp underneath; the system code page is UTF-8.
// With flags 0, invalid input is not an error: an ill-formed UTF-8 sequence becomes U+FFFD, and
// an unpaired UTF-16 surrogate becomes the UTF-8 encoding of U+FFFD. srcLen -1 means "up to and
// including the NUL", and the NUL is then counted in the result. dstLen 0 asks for the length
// needed. A destination too small returns 0 with kErrorInsufficientBuffer; srcLen 0, a null
// source, or dst == src give 0 with kErrorInvalidParameter; unknown flags for code page 65001
// give kErrorInvalidFlags; an unknown code page kErrorInvalidParameter. Any negative srcLen
// counts as -1. With kMbErrInvalidChars / kWcErrInvalidChars, ill-formed input fails with
// kErrorNoUnicodeTranslation instead (a destination too small is reported first).
//
// POSIX keeps these promises, which not every Win32 implementation keeps (Wine's does not):
// the NUL of a text of length -1 is always kept, also after a sequence cut short before it; a
// surrogate pair is written whole or not at all; dst == src is refused; only 0 and the
// invalid-character flag are taken for either code page. Which bytes one U+FFFD replaces is
// written down in posix/text.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint32_t kCodePageSystem = 0;  // CP_ACP
inline constexpr uint32_t kCodePageUtf8 = 65001;
inline constexpr uint32_t kMbErrInvalidChars = 0x08;  // MB_ERR_INVALID_CHARS
inline constexpr uint32_t kWcErrInvalidChars = 0x80;  // WC_ERR_INVALID_CHARS

[[nodiscard]] int32_t MultiByteToWide(uint32_t codePage, uint32_t flags, const char* src, int32_t srcLen,
                                      char16_t* dst, int32_t dstLen);
[[nodiscard]] int32_t WideToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int32_t srcLen,
                                      char* dst, int32_t dstLen);

// Whole-string conveniences on top of the two calls (code page 65001, flags 0).
[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view text);
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace platform
