// UTF-8 <-> UTF-16 with the results of MultiByteToWideChar / WideCharToMultiByte. The system
// code page is UTF-8 here, so both code pages convert alike.
//
// Ill-formed UTF-8 is replaced the way Windows replaces it: one U+FFFD stands for
//  - a byte that cannot start a sequence (80..C1, F5..FF);
//  - a lead byte followed by fewer bytes than it asks for before the input ends: everything
//    that is left (but never the terminating NUL of a text of length -1);
//  - a lead byte and the continuation bytes read before the sequence proved ill-formed: a byte
//    that is no continuation ends the sequence and is not taken; an overlong form (E0 80..9F,
//    F0 80..8F) or a surrogate (ED A0..BF) is found after the first continuation byte, which is
//    taken; a value above U+10FFFF (F4 90..BF) is found at the second, which is not taken.
// An unpaired UTF-16 surrogate becomes the UTF-8 form of U+FFFD (EF BF BD).
// A character is written whole or not at all: a buffer with room for only the first half of a
// surrogate pair is too small.
#include "platform/text.h"

#include "platform/errors.h"
#include "utf8cpp/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Counts the units of a conversion and, when there is a buffer, writes them into it.
template <typename Unit>
class BoundedOutput {
 public:
  BoundedOutput(Unit* buffer, int32_t capacity)
      : buffer_(buffer), capacity_(buffer != nullptr ? static_cast<uint64_t>(capacity) : UINT64_MAX) {}

  // All units of one character, or none when they do not fit.
  bool Append(const Unit* units, size_t count) {
    if (capacity_ - written_ < count) return false;
    if (buffer_ != nullptr) std::copy(units, units + count, buffer_ + written_);
    written_ += count;
    return true;
  }

  uint64_t written() const { return written_; }

 private:
  Unit* buffer_;
  uint64_t capacity_;
  uint64_t written_ = 0;
};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many bytes one U+FFFD replaces at `p`, where an ill-formed sequence starts.
size_t IllFormedLength(const unsigned char* p, const unsigned char* end, bool endsWithNul) {
  const unsigned char lead = p[0];
  size_t wanted = 0;  // continuation bytes the lead byte asks for
  if (lead >= 0xC2 && lead <= 0xDF) {
    wanted = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    wanted = 2;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    wanted = 3;
  } else {
    return 1;
  }
  const size_t left = static_cast<size_t>(end - p) - 1;
  if (left < wanted) return endsWithNul ? left : left + 1;

  if (wanted == 1 || !IsContinuation(p[1])) return 1;
  // A three-byte form is ill-formed here by its first or its last continuation byte: either
  // way the first one is taken.
  if (wanted == 2) return 2;
  const unsigned char first = p[1];
  const bool overlong = lead == 0xF0 && first < 0x90;
  const bool aboveLastCodePoint = lead == 0xF4 && first > 0x8F;
  if (overlong || aboveLastCodePoint || !IsContinuation(p[2])) return 2;
  return 3;
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int32_t Finish(uint64_t written, bool sawInvalid, bool strict) {
  if (written > static_cast<uint64_t>(INT32_MAX)) {
    SetLastErrorCode(kErrorInsufficientBuffer);
    return 0;
  }
  if (sawInvalid && strict) {
    SetLastErrorCode(kErrorNoUnicodeTranslation);
    return 0;
  }
  return static_cast<int32_t>(written);
}

int32_t TooSmall() {
  SetLastErrorCode(kErrorInsufficientBuffer);
  return 0;
}

bool AppendUtf16(BoundedOutput<char16_t>& out, uint32_t cp) {
  if (cp < 0x10000) {
    const char16_t unit = static_cast<char16_t>(cp);
    return out.Append(&unit, 1);
  }
  const char16_t pair[2] = {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                            static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
  return out.Append(pair, 2);
}

bool AppendUtf8(BoundedOutput<char>& out, uint32_t cp) {
  char units[4];
  char* end = utf8::append(cp, units);
  return out.Append(units, static_cast<size_t>(end - units));
}

bool IsSupportedCodePage(uint32_t codePage) {
  return codePage == kCodePageSystem || codePage == kCodePageUtf8;
}

// The argument checks both conversions share, with their last errors: false when the call ends
// here.
template <typename Source, typename Destination>
bool ConversionArgumentsValid(uint32_t codePage, uint32_t flags, uint32_t allowedFlags, const Source* src,
                              int32_t srcLen, const Destination* dst, int32_t dstLen) {
  if (src == nullptr || srcLen == 0 || (dst == nullptr && dstLen != 0) || dstLen < 0 ||
      (dst != nullptr && static_cast<const void*>(dst) == static_cast<const void*>(src)) ||
      !IsSupportedCodePage(codePage)) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  if ((flags & ~allowedFlags) != 0) {
    SetLastErrorCode(kErrorInvalidFlags);
    return false;
  }
  return true;
}

}  // namespace

int32_t MultiByteToWide(uint32_t codePage, uint32_t flags, const char* src, int32_t srcLen, char16_t* dst,
                        int32_t dstLen) {
  if (!ConversionArgumentsValid(codePage, flags, kMbErrInvalidChars, src, srcLen, dst, dstLen)) return 0;
  const bool endsWithNul = srcLen < 0;
  const size_t length = endsWithNul ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  const auto* pos = reinterpret_cast<const unsigned char*>(src);
  const unsigned char* const end = pos + length;

  BoundedOutput<char16_t> out(dst, dstLen);
  bool sawInvalid = false;
  while (pos != end) {
    const unsigned char* invalid = utf8::find_invalid(pos, end);
    while (pos != invalid) {
      if (!AppendUtf16(out, utf8::next(pos, invalid))) return TooSmall();
    }
    if (invalid == end) break;
    sawInvalid = true;
    pos += IllFormedLength(pos, end, endsWithNul);
    if (!AppendUtf16(out, kReplacementCharacter)) return TooSmall();
  }
  return Finish(out.written(), sawInvalid, (flags & kMbErrInvalidChars) != 0);
}

int32_t WideToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int32_t srcLen, char* dst,
                        int32_t dstLen) {
  if (!ConversionArgumentsValid(codePage, flags, kWcErrInvalidChars, src, srcLen, dst, dstLen)) return 0;
  const size_t length =
      srcLen < 0 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<size_t>(srcLen);

  BoundedOutput<char> out(dst, dstLen);
  bool sawInvalid = false;
  for (size_t i = 0; i < length;) {
    uint32_t cp = src[i++];
    if (IsHighSurrogate(cp) && i < length && IsLowSurrogate(src[i])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(src[i++]) - 0xDC00);
    } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
      sawInvalid = true;
      cp = kReplacementCharacter;
    }
    if (!AppendUtf8(out, cp)) return TooSmall();
  }
  return Finish(out.written(), sawInvalid, (flags & kWcErrInvalidChars) != 0);
}

}  // namespace platform
