// Feeds arbitrary formats to util::Format (and so FormatV), narrow and wide, with arguments that
// match the format: the target reads the format's conversions itself (flags, '*' width and
// precision, the legacy F and N prefixes, the size prefixes hh h l ll L j z t I I32 I64, the
// type) and passes, for each argument the conversion takes, a value of exactly the type the
// conversion reads. Formats that take more than kMaxArguments arguments, or whose width or
// precision exceeds kMaxField units, are left out (the output of such a format is only longer).
//
// Input: byte 0 chooses the form (bit 0: wide) and bytes 1 to 8 * kMaxArguments the arguments'
// values; the rest is the format, one byte a unit in the narrow form and two (little-endian) in
// the wide form. Text arguments are one of a few fixed texts (empty, ASCII, UTF-8 with multi-byte
// sequences, ill-formed UTF-8, a surrogate pair, a lone surrogate, a long text) or null.
//
// A crash, a read outside a text or the format (AddressSanitizer), undefined behaviour, an output
// longer than the estimate the buffer was allocated for, two runs that answer differently, or a
// format of plain integer conversions that prints otherwise than the C runtime is the bug.
#include "util/Std_Utils_String.h"

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

constexpr size_t kMaxArguments = 3;
constexpr int64_t kMaxField = 4096;

// The types an argument can have: exactly the types the formatting reads with va_arg.
enum class Kind {
  kInt,
  kUnsigned,
  kLong,
  kULong,
  kLongLong,
  kULongLong,
  kDouble,
  kLongDouble,
  kConstPointer,
  kPointer
};
static_assert(std::is_same_v<intmax_t, long> && std::is_same_v<uintmax_t, unsigned long> &&
                  std::is_same_v<ptrdiff_t, long> && std::is_same_v<size_t, unsigned long>,
              "the kinds assume LP64 Linux");

enum class Text { kNone, kNarrow, kWide };

struct Slot {
  Kind kind = Kind::kInt;
  Text text = Text::kNone;  // a text argument: which text it points to
  bool star = false;        // a '*' width or precision
};

struct Plan {
  Slot slots[kMaxArguments];
  size_t count = 0;
  bool tooMany = false;
  bool tooWide = false;
  bool plainIntegers =
      true;  // only d i o u x X with C's own prefixes (and "%%"): the C runtime prints it alike
};

// Only ASCII letters: strchr would find the terminating NUL for a unit whose low byte is 0.
bool IsTypeLetter(uint32_t c) {
  return c != 0 && c < 0x80 && std::strchr("diouxXeEfFgGaAcCsSpn", static_cast<int>(c)) != nullptr;
}

bool Take(Plan& plan, Slot slot) {
  if (plan.count == kMaxArguments) {
    plan.tooMany = true;
    return false;
  }
  plan.slots[plan.count++] = slot;
  return true;
}

// Reads the format as the formatting does and lists the arguments it takes.
template <class CharT>
Plan PlanOf(const CharT* format, bool wideForm) {
  Plan plan;
  const CharT* p = format;
  auto digits = [&](int64_t& value) {
    value = 0;
    for (; *p >= CharT('0') && *p <= CharT('9'); ++p)
      value = std::min<int64_t>(value * 10 + (*p - CharT('0')), INT_MAX + 1LL);
  };
  while (*p != 0) {
    if (*p != CharT('%')) {
      ++p;
      continue;
    }
    if (p[1] == CharT('%')) {
      p += 2;
      continue;
    }
    ++p;
    while (*p == CharT('-') || *p == CharT('+') || *p == CharT(' ') || *p == CharT('0') || *p == CharT('#'))
      ++p;
    int64_t number = 0;
    if (*p == CharT('*')) {
      if (!Take(plan, Slot{Kind::kInt, Text::kNone, true})) return plan;
      ++p;
    } else {
      digits(number);
      if (number > kMaxField) plan.tooWide = true;
    }
    if (*p == CharT('.')) {
      ++p;
      if (*p == CharT('*')) {
        if (!Take(plan, Slot{Kind::kInt, Text::kNone, true})) return plan;
        ++p;
      } else {
        digits(number);
        if (number > kMaxField) plan.tooWide = true;
      }
    }
    bool legacy = false;
    while ((*p == CharT('F') || *p == CharT('N')) &&
           (IsTypeLetter(static_cast<uint32_t>(p[1])) || p[1] == CharT('h') || p[1] == CharT('l'))) {
      ++p;
      legacy = true;
    }
    enum { kNone, kHH, kH, kL, kLL, kBigL, kJ, kZ, kT, kI, kI32, kI64 } length = kNone;
    switch (static_cast<uint32_t>(*p)) {
      case 'h':
        length = p[1] == CharT('h') ? kHH : kH;
        p += length == kHH ? 2 : 1;
        break;
      case 'l':
        length = p[1] == CharT('l') ? kLL : kL;
        p += length == kLL ? 2 : 1;
        break;
      case 'L':
        length = kBigL, ++p;
        break;
      case 'j':
        length = kJ, ++p;
        break;
      case 'z':
        length = kZ, ++p;
        break;
      case 't':
        length = kT, ++p;
        break;
      case 'I':
        if (p[1] == CharT('6') && p[2] == CharT('4')) {
          length = kI64, p += 3;
        } else if (p[1] == CharT('3') && p[2] == CharT('2')) {
          length = kI32, p += 3;
        } else {
          length = kI, ++p;
        }
        break;
      default:
        break;
    }
    const uint32_t type = static_cast<uint32_t>(*p);
    if (type == 0) {  // the format ends inside the conversion
      plan.plainIntegers = false;
      return plan;
    }
    ++p;
    const bool cPrefix = length != kBigL && length != kI && length != kI32 && length != kI64;
    Slot slot;
    switch (type) {
      case 'd':
      case 'i':
        slot.kind = length == kL || length == kJ || length == kZ || length == kT || length == kI ? Kind::kLong
                    : length == kLL || length == kI64 || length == kBigL ? Kind::kLongLong
                                                                         : Kind::kInt;
        if (length == kZ || length == kT || length == kI) slot.kind = Kind::kLong;  // ptrdiff_t
        if (!cPrefix || legacy) plan.plainIntegers = false;
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        slot.kind = length == kL || length == kJ || length == kZ || length == kI ? Kind::kULong
                    : length == kT                                       ? Kind::kLong  // read as ptrdiff_t
                    : length == kLL || length == kI64 || length == kBigL ? Kind::kULongLong
                                                                         : Kind::kUnsigned;
        if (!cPrefix || legacy) plan.plainIntegers = false;
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        slot.kind = length == kBigL ? Kind::kLongDouble : Kind::kDouble;
        plan.plainIntegers = false;
        break;
      case 'p':
        slot.kind = Kind::kConstPointer;
        plan.plainIntegers = false;
        break;
      case 'c':
      case 'C':
        slot.kind = Kind::kInt;
        plan.plainIntegers = false;
        break;
      case 's':
      case 'S': {
        slot.kind = Kind::kConstPointer;
        const bool upper = type == 'S';
        const bool wide = length == kH ? false : length == kL ? true : (wideForm ? !upper : upper);
        slot.text = wide ? Text::kWide : Text::kNarrow;
        plan.plainIntegers = false;
        break;
      }
      case 'n':
        slot.kind = Kind::kPointer;
        plan.plainIntegers = false;
        break;
      default:
        plan.plainIntegers = false;  // an unknown conversion takes no argument
        continue;
    }
    if (!Take(plan, slot)) return plan;
  }
  return plan;
}

const char* const kNarrowTexts[] = {"", "abc", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
                                    "\xC3\x28\xFF\xE2\x82",
                                    "0123456789012345678901234567890123456789012345678901234567890123456789"};
const char16_t* const kWideTexts[] = {
    u"", u"abc", u"gr\u00FC\u00DF \u20AC \xD83D\xDE00", u"\xD800x\xDC00",
    u"0123456789012345678901234567890123456789012345678901234567890123456789"};

struct Values {
  uint64_t raw[kMaxArguments] = {};
};

int g_counted = 0;  // where "%n" points; nothing is stored through it

template <class CharT>
size_t EstimateOf(const CharT* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t estimate = util::EstimateFormatLength(format, args);
  va_end(args);
  return estimate;
}

template <class CharT, class... A>
void Run(const CharT* format, const Plan& plan, A... a) {
  using StringT = std::basic_string<CharT>;
  StringT first, second;
  util::Format(first, format, a...);
  util::Format(second, format, a...);
  if (first != second) std::abort();
  if (first.size() > EstimateOf(format, a...) + 1) std::abort();
  if constexpr (std::is_same_v<CharT, char>) {
    if (plan.plainIntegers) {
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat-security"
      const int needed = std::snprintf(nullptr, 0, format, a...);
      if (needed >= 0) {
        std::string expected(static_cast<size_t>(needed) + 1, '\0');
        std::snprintf(expected.data(), expected.size(), format, a...);
#pragma clang diagnostic pop
        expected.resize(static_cast<size_t>(needed));
        if (expected.find('\0') != std::string::npos) expected.resize(expected.find('\0'));
        if (first != expected) std::abort();
      }
    }
  }
}

// Passes the arguments one by one, each as the type the plan gives it.
template <class CharT, class... A>
void Call(const CharT* format, const Plan& plan, const Values& values, size_t i, A... a) {
  if constexpr (sizeof...(A) == kMaxArguments) {
    Run(format, plan, a...);
  } else {
    if (i == plan.count) {
      Run(format, plan, a...);
      return;
    }
    const uint64_t v = values.raw[i];
    const Slot& slot = plan.slots[i];
    switch (slot.kind) {
      case Kind::kInt:
        // A '*' width or precision stays small; a character is any value.
        return Call(format, plan, values, i + 1, a...,
                    slot.star ? static_cast<int>(v % 601) - 300 : static_cast<int>(v));
      case Kind::kUnsigned:
        return Call(format, plan, values, i + 1, a..., static_cast<unsigned>(v));
      case Kind::kLong:
        return Call(format, plan, values, i + 1, a..., static_cast<long>(v));
      case Kind::kULong:
        return Call(format, plan, values, i + 1, a..., static_cast<unsigned long>(v));
      case Kind::kLongLong:
        return Call(format, plan, values, i + 1, a..., static_cast<long long>(v));
      case Kind::kULongLong:
        return Call(format, plan, values, i + 1, a..., static_cast<unsigned long long>(v));
      case Kind::kDouble: {
        double d;
        std::memcpy(&d, &v, sizeof d);
        return Call(format, plan, values, i + 1, a..., d);
      }
      case Kind::kLongDouble: {
        double d;
        std::memcpy(&d, &v, sizeof d);
        return Call(format, plan, values, i + 1, a..., static_cast<long double>(d) * (v & 1 ? 1e300L : 1.0L));
      }
      case Kind::kConstPointer: {
        const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(v));
        if (slot.text != Text::kNone) {
          const size_t pick = v % 6;  // 5: null
          p = pick == 5                    ? nullptr
              : slot.text == Text::kNarrow ? static_cast<const void*>(kNarrowTexts[pick])
                                           : static_cast<const void*>(kWideTexts[pick]);
        }
        return Call(format, plan, values, i + 1, a..., p);
      }
      case Kind::kPointer:
        return Call(format, plan, values, i + 1, a..., static_cast<void*>(&g_counted));
    }
  }
}

template <class CharT>
void Fuzz(const std::basic_string<CharT>& format, bool wideForm, const Values& values) {
  const Plan plan = PlanOf(format.c_str(), wideForm);
  if (plan.tooMany || plan.tooWide) return;
  Call(format.c_str(), plan, values, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 1 + 8 * kMaxArguments;
  if (size < kHeader) return 0;
  const bool wide = data[0] & 1;
  Values values;
  for (size_t i = 0; i < kMaxArguments; ++i) std::memcpy(&values.raw[i], data + 1 + 8 * i, 8);
  data += kHeader;
  size -= kHeader;
  if (wide) {
    std::u16string format;
    for (size_t i = 0; i + 1 < size; i += 2)
      format.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    Fuzz(format.substr(0, format.find(u'\0')), true, values);
  } else {
    std::string format(reinterpret_cast<const char*>(data), size);
    Fuzz(format.substr(0, format.find('\0')), false, values);
  }
  return 0;
}
