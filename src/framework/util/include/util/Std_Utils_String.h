// printf-style formatting into string objects, and conversions between 8-bit text and UTF-16.
//
// FormatV / Format
// ----------------
// The length of the output is estimated by one scan of the format and its arguments (on a copy
// of the argument list); a buffer of estimate + 2 units is allocated and the text is formatted
// once into it, bounded by the buffer's length; the output is replaced by the text up to its
// first NUL. Units are bytes in the narrow form and UTF-16 units in the wide form.
//
// The estimate per conversion (see EstimateFormatLength):
//   c, C                 2
//   s, S                 the argument's length in its own units, at least 1; 6 for null
//                        (for c, C, s, S then cut to a non-zero precision, raised to the width)
//   d i o u x X p        max(32, width + precision)
//   e g G                max(128, width + precision)
//   f                    GetItemLengthF(width, precision)
//   n                    0
//   each '#' flag        2 more
//   other characters     1 each, "%%" 1
// where width and precision are 0 when not given. This estimate is not always enough (a sign
// flag with a large precision, a negative width given through '*', a '+' on "%f", wide text in
// the narrow form that needs several UTF-8 bytes per unit), and it does not cover conversions
// outside the table (E, F, a, A, and the size prefixes hh, ll, j, z, t, I, I32, I64, and L on
// floating types). So every conversion is also measured exactly as it will print (numbers with
// the C runtime's own length query, snprintf(nullptr, 0, ...)), and the item length is the
// greater of the two: the buffer is never smaller than the output. Where the table is enough,
// the estimate is exactly the table's.
//
// Arguments are taken by their real types (a long double for L on floating types, 64-bit for
// ll and I64, pointer-sized for I, z, t), so that the scan and the formatting always agree on
// which argument belongs to which conversion. A string conversion with a precision reads at
// most that many units of its argument, which need not be NUL-terminated then.
//
// Conversions are done by this module itself, identically on every platform; numbers go
// through the C runtime's snprintf one conversion at a time:
//   - Wide text is always char16_t (UTF-16). In the narrow form, wide text is converted to UTF-8;
//     in the wide form, narrow text is taken as UTF-8 and converted to UTF-16 (ill-formed input
//     becomes U+FFFD). A precision counts units of the argument and never splits a UTF-8
//     sequence or a surrogate pair; the width counts units of the output and pads with spaces.
//   - Which text a string or character type reads:
//                         narrow FormatV    wide FormatV
//       s, c              narrow            wide (char16_t), as Microsoft's wide printf does
//       S, C              wide (char16_t)   narrow
//       hs, hS, hc, hC    narrow            narrow
//       ls, lS, lc, lC    wide              wide
//   - A null text pointer prints "(null)".
//   - "n" takes its pointer from the list and stores nothing through it (the C runtime's own
//     default refuses it); it prints nothing.
//   - "F" followed by a conversion type is an ignored size prefix, as "N" is; otherwise it is the
//     upper-case fixed-point type.
//   - An unknown conversion takes no argument and prints as it stands; a '%' right before the
//     terminating NUL prints nothing.
//   - A conversion that the C runtime refuses (an output longer than it can count) makes the
//     output empty.
// A null format leaves the output as it is.
// When the buffer cannot be allocated, "Failed to allocate memory in FormatV. Buffer length = "
// and the length are logged at severity 5 and the output is left as it was.
//
// Conversions
// -----------
// MultiByteToWideString, WideToMultiByteString and WideToMultiByteBuffer return vexa::kResultDoneCommon or
// a code of util/ResultCodes.h; the string outputs are emptied first, so a failure leaves an
// empty string. Every caller passes code page 65001 (UTF-8).
//
// Nothing here throws. Log entries: module "Util COMMON", source file "Std_Utils_String".
#pragma once

#include "util/ResultCodes.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace util {

void Format(std::string& out, const char* format, ...);
void FormatV(std::string& out, const char* format, va_list args);
void Format(std::u16string& out, const char16_t* format, ...);
void FormatV(std::u16string& out, const char16_t* format, va_list args);

// The estimate that FormatV allocates for (the buffer is this + 2 units). Takes the arguments
// from its own copy of the list.
size_t EstimateFormatLength(const char* format, va_list args);
size_t EstimateFormatLength(const char16_t* format, va_list args);

// The estimated length of one "f" conversion, for either form (the output of "%f" is ASCII):
// the scratch size is max(width, precision + 318) + 1 units (a negative precision counts as 0);
// the next argument is taken from *args as a double, whether or not the scratch buffer was had;
// the value is printed with "%*.*f", width and precision + 6, bounded by the scratch size, and
// the length printed (at most the scratch size) is the result. Without a scratch buffer,
// "Failed to allocate memory in GetItemLengthF. Buffer length = " and the size are logged at
// severity 5 and the result is the scratch size.
size_t GetItemLengthF(va_list* args, int32_t width, int32_t precision);

// 8-bit text (NUL-terminated) to UTF-16. Codes: vexa::kResultInvalidParameter for a null pointer,
// vexa::kResultMultiByteToWideNoLength when no length can be had, vexa::kResultOutOfMemory,
// vexa::ConversionFailure(last error) when the conversion itself fails.
int32_t MultiByteToWideString(const char* text, std::u16string& out, uint32_t codePage);
int32_t MultiByteToWideString(const std::string& text, std::u16string& out, uint32_t codePage);

// UTF-16 text (NUL-terminated) to 8-bit text, through WideToMultiByteBuffer.
int32_t WideToMultiByteString(const char16_t* text, std::string& out, uint32_t codePage);
int32_t WideToMultiByteString(const std::u16string& text, std::string& out, uint32_t codePage);

// UTF-16 text of `length` units (-1: NUL-terminated, the NUL then converted and counted) into a
// new zeroed buffer of the needed size + 1 bytes, stored in *buffer after the buffer it held
// before is freed (with FreeMultiByteBuffer). *written receives the bytes converted. On an
// allocation failure *buffer is null. Codes: vexa::kResultInvalidParameter for a null text (or a null
// buffer or written pointer), vexa::kResultWideToMultiByteNoLength, vexa::kResultOutOfMemory,
// vexa::ConversionFailure(last error).
int32_t WideToMultiByteBuffer(const char16_t* text, int32_t length, char** buffer, uint32_t* written,
                              uint32_t codePage);
// Frees a buffer of WideToMultiByteBuffer; null is ignored.
void FreeMultiByteBuffer(char* buffer);

}  // namespace util
