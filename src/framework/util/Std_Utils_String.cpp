// printf-style formatting into std::string and std::u16string, with the estimate that sizes its
// buffer; text conversion is in Std_Utils_StringConversion.cpp.
#include "util/Std_Utils_String.h"

#include "platform/errors.h"
#include "platform/text.h"
#include "util/LogMessageBuilder.h"
#include "util/allocation.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>

namespace util {

namespace {

constexpr const char16_t* kSourceFile = u"Std_Utils_String";

// Text inside FormatV is converted between the forms as UTF-8 <-> UTF-16.
constexpr uint32_t kFormatCodePage = platform::kCodePageUtf8;

enum class Length {
  kNone,
  kChar,
  kShort,
  kLong,
  kLongLong,
  kIntMax,
  kSize,
  kPtrDiff,
  kLongDouble,
  kInt32,
  kInt64,
  kPointerSized
};

enum class Category { kSigned, kUnsigned, kFloat, kPointer, kChar, kText, kCount, kPercent, kUnknown };

struct Conversion {
  size_t textUnits = 0;  // from '%' to the type character, both included
  bool left = false, plus = false, space = false, zero = false;
  int hashes = 0;
  int64_t specWidth = 0;      // as the estimate sees it: signed, 0 when not given
  int64_t specPrecision = 0;  // as the estimate sees it: 0 when not given
  int64_t width = 0;          // as it prints: never negative
  bool hasPrecision = false;
  int64_t precision = 0;  // as it prints, when hasPrecision
  bool tooLarge = false;  // a width or precision beyond what the C runtime can count
  Length length = Length::kNone;
  bool tableLength = true;    // no size prefix other than h, l, L, F, N
  bool narrowPrefix = false;  // "h"
  bool widePrefix = false;    // "l"
  char32_t type = 0;
  Category category = Category::kUnknown;
};

struct Argument {
  enum class Kind {
    kNone,
    kSigned,
    kUnsigned,
    kDouble,
    kLongDouble,
    kPointer,
    kNarrowText,
    kWideText,
    kNarrowChar,
    kWideChar
  };
  Kind kind = Kind::kNone;
  long long i = 0;
  unsigned long long u = 0;
  double d = 0;
  long double ld = 0;
  const void* p = nullptr;
};

template <class CharT>
bool IsDigit(CharT c) {
  return c >= CharT('0') && c <= CharT('9');
}

template <class CharT>
const CharT* ParseNumber(const CharT* p, int64_t* value) {
  int64_t v = 0;
  for (; IsDigit(*p); ++p) v = std::min<int64_t>(v * 10 + (*p - CharT('0')), int64_t{INT_MAX} + 1);
  *value = v;
  return p;
}

bool IsTypeLetter(char32_t c) {
  return c != 0 && std::u32string_view(U"diouxXeEfFgGaAcCsSpn").find(c) != std::u32string_view::npos;
}

Category CategoryOf(char32_t type) {
  switch (type) {
    case U'd':
    case U'i':
      return Category::kSigned;
    case U'o':
    case U'u':
    case U'x':
    case U'X':
      return Category::kUnsigned;
    case U'e':
    case U'E':
    case U'f':
    case U'F':
    case U'g':
    case U'G':
    case U'a':
    case U'A':
      return Category::kFloat;
    case U'p':
      return Category::kPointer;
    case U'c':
    case U'C':
      return Category::kChar;
    case U's':
    case U'S':
      return Category::kText;
    case U'n':
      return Category::kCount;
    case U'%':
      return Category::kPercent;
    default:
      return Category::kUnknown;
  }
}

// Reads one conversion starting after its '%'; the '*' arguments are taken on the way. Returns
// the position after the type character (c->type is 0 when the format ends first).
template <class CharT>
const CharT* ParseConversion(const CharT* p, va_list* args, Conversion* c) {
  for (;; ++p) {
    if (*p == CharT('-'))
      c->left = true;
    else if (*p == CharT('+'))
      c->plus = true;
    else if (*p == CharT(' '))
      c->space = true;
    else if (*p == CharT('0'))
      c->zero = true;
    else if (*p == CharT('#'))
      ++c->hashes;
    else
      break;
  }
  if (*p == CharT('*')) {
    const int w = va_arg(*args, int);
    c->specWidth = w;
    if (w < 0) c->left = true;
    c->width = w < 0 ? -static_cast<int64_t>(w) : w;
    ++p;
  } else {
    p = ParseNumber(p, &c->width);
    c->specWidth = c->width;
  }
  if (*p == CharT('.')) {
    ++p;
    if (*p == CharT('*')) {
      const int pr = va_arg(*args, int);
      c->hasPrecision = pr >= 0;  // a negative precision counts as none
      c->precision = pr < 0 ? 0 : pr;
      ++p;
    } else {
      c->hasPrecision = true;
      p = ParseNumber(p, &c->precision);
    }
    c->specPrecision = c->precision;
  }
  c->tooLarge = c->width > INT_MAX || c->precision > INT_MAX;

  // Ignored legacy prefixes, when a conversion follows.
  while ((*p == CharT('F') || *p == CharT('N')) &&
         (IsTypeLetter(static_cast<char32_t>(p[1])) || p[1] == CharT('h') || p[1] == CharT('l'))) {
    ++p;
  }
  switch (static_cast<char32_t>(*p)) {
    case U'h':
      if (p[1] == CharT('h')) {
        c->length = Length::kChar, c->tableLength = false, p += 2;
      } else {
        c->length = Length::kShort, c->narrowPrefix = true, ++p;
      }
      break;
    case U'l':
      if (p[1] == CharT('l')) {
        c->length = Length::kLongLong, c->tableLength = false, p += 2;
      } else {
        c->length = Length::kLong, c->widePrefix = true, ++p;
      }
      break;
    case U'L':
      c->length = Length::kLongDouble, ++p;
      break;
    case U'j':
      c->length = Length::kIntMax, c->tableLength = false, ++p;
      break;
    case U'z':
      c->length = Length::kSize, c->tableLength = false, ++p;
      break;
    case U't':
      c->length = Length::kPtrDiff, c->tableLength = false, ++p;
      break;
    case U'I':
      c->tableLength = false;
      if (p[1] == CharT('6') && p[2] == CharT('4')) {
        c->length = Length::kInt64, p += 3;
      } else if (p[1] == CharT('3') && p[2] == CharT('2')) {
        c->length = Length::kInt32, p += 3;
      } else {
        c->length = Length::kPointerSized, ++p;
      }
      break;
    default:
      break;
  }
  c->type = static_cast<char32_t>(*p);
  if (c->type == 0) return p;
  c->category = CategoryOf(c->type);
  return p + 1;
}

// Whether a string or character conversion reads wide text, in the form of CharT.
template <class CharT>
bool ReadsWideText(const Conversion& c) {
  if (c.narrowPrefix) return false;
  if (c.widePrefix) return true;
  const bool upper = c.type == U'S' || c.type == U'C';
  return std::is_same_v<CharT, char16_t> ? !upper : upper;
}

template <class CharT>
Argument FetchArgument(const Conversion& c, va_list* args) {
  Argument a;
  switch (c.category) {
    case Category::kSigned:
      a.kind = Argument::Kind::kSigned;
      switch (c.length) {
        case Length::kChar:
          // %hhd converts to signed char, as printf does.
          // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c)
          a.i = static_cast<signed char>(va_arg(*args, int));
          break;
        case Length::kShort:
          a.i = static_cast<short>(va_arg(*args, int));
          break;
        case Length::kLong:
          a.i = va_arg(*args, long);
          break;
        case Length::kLongLong:
        case Length::kInt64:
        case Length::kLongDouble:
          a.i = va_arg(*args, long long);
          break;
        // NOLINTNEXTLINE(bugprone-branch-clone): long, intmax_t and ptrdiff_t are one type on LP64 only
        case Length::kIntMax:
          a.i = va_arg(*args, intmax_t);
          break;
        case Length::kSize:
        case Length::kPtrDiff:
        case Length::kPointerSized:
          a.i = va_arg(*args, ptrdiff_t);
          break;
        default:
          a.i = va_arg(*args, int);
          break;
      }
      break;
    case Category::kUnsigned:
      a.kind = Argument::Kind::kUnsigned;
      switch (c.length) {
        case Length::kChar:
          a.u = static_cast<unsigned char>(va_arg(*args, unsigned));
          break;
        case Length::kShort:
          a.u = static_cast<unsigned short>(va_arg(*args, unsigned));
          break;
        case Length::kLong:
          a.u = va_arg(*args, unsigned long);
          break;
        case Length::kLongLong:
        case Length::kInt64:
        case Length::kLongDouble:
          a.u = va_arg(*args, unsigned long long);
          break;
        case Length::kIntMax:
          a.u = va_arg(*args, uintmax_t);
          break;
        case Length::kPtrDiff:
          a.u = static_cast<size_t>(va_arg(*args, ptrdiff_t));
          break;
        // NOLINTNEXTLINE(bugprone-branch-clone): ptrdiff_t and size_t are read each as its own type
        case Length::kSize:
        case Length::kPointerSized:
          a.u = va_arg(*args, size_t);
          break;
        default:
          a.u = va_arg(*args, unsigned);
          break;
      }
      break;
    case Category::kFloat:
      if (c.length == Length::kLongDouble) {
        a.kind = Argument::Kind::kLongDouble;
        a.ld = va_arg(*args, long double);
      } else {
        a.kind = Argument::Kind::kDouble;
        a.d = va_arg(*args, double);
      }
      break;
    case Category::kPointer:
      a.kind = Argument::Kind::kPointer;
      a.p = va_arg(*args, const void*);
      break;
    case Category::kChar:
      a.kind = ReadsWideText<CharT>(c) ? Argument::Kind::kWideChar : Argument::Kind::kNarrowChar;
      a.u = static_cast<unsigned>(va_arg(*args, int));
      a.u &= a.kind == Argument::Kind::kWideChar ? 0xFFFFu : 0xFFu;
      break;
    case Category::kText:
      a.kind = ReadsWideText<CharT>(c) ? Argument::Kind::kWideText : Argument::Kind::kNarrowText;
      a.p = va_arg(*args, const void*);
      break;
    case Category::kCount:
      a.kind = Argument::Kind::kPointer;
      a.p = va_arg(*args, void*);  // taken, never written through
      break;
    default:
      break;
  }
  return a;
}

// The printf conversion that prints a number argument: explicit width and precision, and the
// size prefix of the value as FetchArgument holds it.
char* AppendDecimal(char* p, int64_t value) {
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n != 0) *p++ = digits[--n];
  return p;
}

// Writes e.g. "%-#12.5llx" into spec (room for 64 characters). A width of 0 is not written:
// "%0p" would read as the '0' flag.
void BuildNumberSpec(const Conversion& c, const Argument& a, char* spec) {
  char* p = spec;
  *p++ = '%';
  if (c.left) *p++ = '-';
  if (c.plus) *p++ = '+';
  if (c.space) *p++ = ' ';
  if (c.hashes > 0) *p++ = '#';
  if (c.zero) *p++ = '0';
  if (c.width > 0) p = AppendDecimal(p, c.width);
  if (c.hasPrecision) {
    *p++ = '.';
    p = AppendDecimal(p, c.precision);
  }
  if (a.kind == Argument::Kind::kSigned || a.kind == Argument::Kind::kUnsigned) {
    *p++ = 'l';
    *p++ = 'l';
  } else if (a.kind == Argument::Kind::kLongDouble) {
    *p++ = 'L';
  }
  *p++ = static_cast<char>(c.type);
  *p = 0;
}

int PrintNumber(char* dst, size_t capacity, const Conversion& c, const Argument& a) {
  char spec[64];
  BuildNumberSpec(c, a, spec);
  switch (a.kind) {
    case Argument::Kind::kSigned:
      return std::snprintf(dst, capacity, spec, a.i);
    case Argument::Kind::kUnsigned:
      return std::snprintf(dst, capacity, spec, a.u);
    case Argument::Kind::kDouble:
      return std::snprintf(dst, capacity, spec, a.d);
    case Argument::Kind::kLongDouble:
      return std::snprintf(dst, capacity, spec, a.ld);
    case Argument::Kind::kPointer:
      return std::snprintf(dst, capacity, spec, a.p);
    default:
      return -1;
  }
}

// --- text pieces --------------------------------------------------------------------------------

// The units of a text argument that print: at most the precision, without a broken UTF-8
// sequence or surrogate pair at the cut. Reads no unit beyond the precision.
size_t TakenUnits(const char* s, const Conversion& c) {
  size_t n = c.hasPrecision ? strnlen(s, static_cast<size_t>(c.precision)) : std::strlen(s);
  if (c.hasPrecision && n == static_cast<size_t>(c.precision) && n > 0) {
    size_t lead = n;
    while (lead > 0 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80 && n - lead < 3) --lead;
    if (lead > 0) {
      const auto b = static_cast<unsigned char>(s[lead - 1]);
      const size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (want > 1 && n - (lead - 1) < want) n = lead - 1;
    }
  }
  return n;
}

size_t TakenUnits(const char16_t* s, const Conversion& c) {
  size_t n = 0;
  const size_t limit = c.hasPrecision ? static_cast<size_t>(c.precision) : SIZE_MAX;
  while (n < limit && s[n] != 0) ++n;
  if (c.hasPrecision && n == limit && n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
  return n;
}

constexpr char kNullNarrow[] = "(null)";
constexpr char16_t kNullWide[] = u"(null)";

// One text piece of a conversion, before padding.
struct TextSource {
  const char* narrow = nullptr;
  const char16_t* wide = nullptr;
  size_t units = 0;  // in the source's own units
};

template <class CharT>
TextSource TextOf(const Conversion& c, const Argument& a, char (&charBuffer)[2],
                  char16_t (&wideCharBuffer)[2]) {
  TextSource t;
  switch (a.kind) {
    case Argument::Kind::kNarrowText:
      t.narrow = a.p != nullptr ? static_cast<const char*>(a.p) : kNullNarrow;
      t.units = TakenUnits(t.narrow, c);
      break;
    case Argument::Kind::kWideText:
      t.wide = a.p != nullptr ? static_cast<const char16_t*>(a.p) : kNullWide;
      t.units = TakenUnits(t.wide, c);
      break;
    case Argument::Kind::kNarrowChar:
      charBuffer[0] = static_cast<char>(a.u);
      t.narrow = charBuffer;
      t.units = 1;
      break;
    case Argument::Kind::kWideChar:
      wideCharBuffer[0] = static_cast<char16_t>(a.u);
      t.wide = wideCharBuffer;
      t.units = 1;
      break;
    default:
      break;
  }
  return t;
}

// Units of the text in the output form CharT; nullopt when it cannot be converted.
template <class CharT>
std::optional<size_t> OutputUnits(const TextSource& t) {
  if (t.units == 0) return 0;
  if (t.units > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  const auto n = static_cast<int32_t>(t.units);
  int32_t converted;
  if constexpr (std::is_same_v<CharT, char>) {
    if (t.narrow != nullptr) return t.units;
    converted = platform::WideToMultiByte(kFormatCodePage, 0, t.wide, n, nullptr, 0);
  } else {
    if (t.wide != nullptr) return t.units;
    converted = platform::MultiByteToWide(kFormatCodePage, 0, t.narrow, n, nullptr, 0);
  }
  if (converted <= 0) return std::nullopt;
  return static_cast<size_t>(converted);
}

// Copies or converts the text into dst (room for `capacity` units); returns the units written.
template <class CharT>
std::optional<size_t> WriteText(const TextSource& t, CharT* dst, size_t capacity) {
  if (t.units == 0) return 0;
  if constexpr (std::is_same_v<CharT, char>) {
    if (t.narrow != nullptr) {
      if (t.units > capacity) return std::nullopt;
      std::memcpy(dst, t.narrow, t.units);
      return t.units;
    }
    const int32_t written =
        platform::WideToMultiByte(kFormatCodePage, 0, t.wide, static_cast<int32_t>(t.units), dst,
                                  static_cast<int32_t>(std::min<size_t>(capacity, INT32_MAX)));
    if (written <= 0) return std::nullopt;
    return static_cast<size_t>(written);
  } else {
    if (t.wide != nullptr) {
      if (t.units > capacity) return std::nullopt;
      std::memcpy(dst, t.wide, t.units * sizeof(char16_t));
      return t.units;
    }
    const int32_t written =
        platform::MultiByteToWide(kFormatCodePage, 0, t.narrow, static_cast<int32_t>(t.units), dst,
                                  static_cast<int32_t>(std::min<size_t>(capacity, INT32_MAX)));
    if (written <= 0) return std::nullopt;
    return static_cast<size_t>(written);
  }
}

template <class CharT>
size_t BoundedLength(const CharT* s, size_t limit) {
  size_t n = 0;
  while (n < limit && s[n] != 0) ++n;
  return n;
}

size_t GetItemLengthFOfValue(double value, int32_t width, int32_t precision) {
  const int64_t p = std::max<int32_t>(precision, 0);
  const auto scratchUnits = static_cast<size_t>(std::max<int64_t>(width, p + 318) + 1);
  char* scratch = AllocateArray<char>(AllocationSite::kUtilBuffer, scratchUnits, true);
  if (scratch == nullptr) {
    VEXA_LOG_ENTRY(kModuleUtilCommon, kLogSeverityError, kSourceFile)
        << "Failed to allocate memory in GetItemLengthF. Buffer length = "
        << static_cast<uint64_t>(scratchUnits);
    return scratchUnits;
  }
  std::snprintf(scratch, scratchUnits, "%*.*f", width, static_cast<int>(std::min<int64_t>(p + 6, INT_MAX)),
                value);
  const size_t length = strnlen(scratch, scratchUnits);
  FreeBuffer(scratch);
  return length;
}

// --- the exact length of a conversion -----------------------------------------------------------

template <class CharT>
std::optional<size_t> ExactUnits(const Conversion& c, const Argument& a) {
  if (c.tooLarge) return std::nullopt;
  switch (c.category) {
    case Category::kSigned:
    case Category::kUnsigned:
    case Category::kFloat:
    case Category::kPointer: {
      const int n = PrintNumber(nullptr, 0, c, a);
      if (n < 0) return std::nullopt;
      return static_cast<size_t>(n);  // bytes; never fewer than the UTF-16 units of the same text
    }
    case Category::kChar:
    case Category::kText: {
      char narrowChar[2] = {};
      char16_t wideChar[2] = {};
      const auto units = OutputUnits<CharT>(TextOf<CharT>(c, a, narrowChar, wideChar));
      if (!units) return std::nullopt;
      return std::max(*units, static_cast<size_t>(c.width));
    }
    case Category::kCount:
      return 0;
    case Category::kPercent:
      return 1;
    default:
      return c.textUnits;
  }
}

// The estimate of a conversion in the table (0 for those outside it), '#' flags included.
template <class CharT>
int64_t TableUnits(const Conversion& c, const Argument& a) {
  int64_t item = 0;
  const bool inTable = c.tableLength &&
                       std::u32string_view(U"cCsSdiouxXpegGfn").find(c.type) != std::u32string_view::npos &&
                       !(c.type == U'f' && c.length == Length::kLongDouble);
  if (inTable) {
    switch (c.type) {
      case U'c':
      case U'C':
        item = 2;
        break;
      case U's':
      case U'S':
        if (a.p == nullptr) {
          item = 6;
        } else {
          // Measured up to a non-zero precision only: the argument need not go on beyond it.
          const size_t limit = c.specPrecision != 0 ? static_cast<size_t>(c.specPrecision) : SIZE_MAX;
          const size_t units = a.kind == Argument::Kind::kWideText
                                   ? BoundedLength(static_cast<const char16_t*>(a.p), limit)
                                   : BoundedLength(static_cast<const char*>(a.p), limit);
          item = std::max<int64_t>(static_cast<int64_t>(units), 1);
        }
        break;
      case U'e':
      case U'g':
      case U'G':
        item = std::max<int64_t>(128, c.specWidth + c.specPrecision);
        break;
      case U'f':
        item = static_cast<int64_t>(GetItemLengthFOfValue(
            a.d, static_cast<int32_t>(std::clamp<int64_t>(c.specWidth, INT_MIN, INT_MAX)),
            static_cast<int32_t>(std::min<int64_t>(c.specPrecision, INT_MAX))));
        break;
      case U'n':
        item = 0;
        break;
      default:
        item = std::max<int64_t>(32, c.specWidth + c.specPrecision);
        break;
    }
    if (c.category == Category::kChar || c.category == Category::kText) {
      if (c.specPrecision != 0) item = std::min(item, c.specPrecision);
      if (c.specWidth > item) item = c.specWidth;
    }
  }
  return std::max<int64_t>(item, 0) + 2 * static_cast<int64_t>(c.hashes);
}

// --- the walk over a format, shared by the estimate and the formatting -------------------------

// Calls visitor.Literal(units, count) for plain text and visitor.Convert(conversion, argument,
// start) for each conversion, taking the arguments in order. False when the visitor refuses.
template <class CharT, class Visitor>
bool WalkFormat(const CharT* format, va_list* args, Visitor& visitor) {
  const CharT* p = format;
  while (*p != 0) {
    if (*p != CharT('%')) {
      const CharT* run = p;
      while (*p != 0 && *p != CharT('%')) ++p;
      if (!visitor.Literal(run, static_cast<size_t>(p - run))) return false;
      continue;
    }
    if (p[1] == CharT('%')) {
      if (!visitor.Literal(p + 1, 1)) return false;
      p += 2;
      continue;
    }
    Conversion c;
    const CharT* end = ParseConversion(p + 1, args, &c);
    if (c.type == 0) break;  // the format ends inside the conversion: nothing more prints
    c.textUnits = static_cast<size_t>(end - p);
    const Argument a = FetchArgument<CharT>(c, args);
    if (!visitor.Convert(c, a, p)) return false;
    p = end;
  }
  return true;
}

constexpr size_t kMaxUnits = SIZE_MAX / 4;

template <class CharT>
struct Estimator {
  size_t total = 0;

  bool Add(size_t units) {
    total = units > kMaxUnits - total ? kMaxUnits : total + units;
    return true;
  }
  bool Literal(const CharT*, size_t count) { return Add(count); }
  bool Convert(const Conversion& c, const Argument& a, const CharT*) {
    const auto exact = ExactUnits<CharT>(c, a);
    if (!exact) return false;
    return Add(std::max(static_cast<size_t>(TableUnits<CharT>(c, a)), *exact));
  }
};

template <class CharT>
struct Writer {
  CharT* buffer;
  size_t capacity;  // units available for text, the terminating NUL not included
  size_t used = 0;

  size_t Room() const { return capacity - used; }
  bool Literal(const CharT* units, size_t count) {
    if (count > Room()) return false;
    std::memcpy(buffer + used, units, count * sizeof(CharT));
    used += count;
    return true;
  }
  bool Pad(size_t count) {
    if (count > Room()) return false;
    std::fill_n(buffer + used, count, CharT(' '));
    used += count;
    return true;
  }
  bool Number(const Conversion& c, const Argument& a) {
    if constexpr (std::is_same_v<CharT, char>) {
      const int n = PrintNumber(buffer + used, Room() + 1, c, a);
      if (n < 0 || static_cast<size_t>(n) > Room()) return false;
      used += static_cast<size_t>(n);
      return true;
    } else {
      char local[128];
      int n = PrintNumber(local, sizeof(local), c, a);
      if (n < 0) return false;
      char* text = local;
      if (static_cast<size_t>(n) >= sizeof(local)) {
        text = new (std::nothrow) char[static_cast<size_t>(n) + 1];
        if (text == nullptr) return false;
        PrintNumber(text, static_cast<size_t>(n) + 1, c, a);
      }
      const auto bytes = static_cast<size_t>(n);
      bool ok = true;
      if (std::all_of(text, text + bytes, [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        ok = Literal16(text, bytes);
      } else {
        TextSource t;
        t.narrow = text;
        t.units = bytes;
        const auto written = WriteText<CharT>(t, buffer + used, Room());
        ok = written.has_value();
        if (ok) used += *written;
      }
      if (text != local) delete[] text;
      return ok;
    }
  }
  bool Literal16(const char* ascii, size_t count) {
    if (count > Room()) return false;
    for (size_t i = 0; i < count; ++i) buffer[used + i] = static_cast<CharT>(ascii[i]);
    used += count;
    return true;
  }
  bool Convert(const Conversion& c, const Argument& a, const CharT* start) {
    if (c.tooLarge) return false;
    switch (c.category) {
      case Category::kSigned:
      case Category::kUnsigned:
      case Category::kFloat:
      case Category::kPointer:
        return Number(c, a);
      case Category::kChar:
      case Category::kText: {
        char narrowChar[2] = {};
        char16_t wideChar[2] = {};
        const TextSource t = TextOf<CharT>(c, a, narrowChar, wideChar);
        const auto units = OutputUnits<CharT>(t);
        if (!units) return false;
        const size_t padding =
            static_cast<size_t>(c.width) > *units ? static_cast<size_t>(c.width) - *units : 0;
        if (!c.left && !Pad(padding)) return false;
        const auto written = WriteText<CharT>(t, buffer + used, Room());
        if (!written) return false;
        used += *written;
        return c.left ? Pad(padding) : true;
      }
      case Category::kCount:
        return true;
      case Category::kPercent: {
        const CharT percent = CharT('%');
        return Literal(&percent, 1);
      }
      default:
        return Literal(start, c.textUnits);
    }
  }
};

template <class CharT>
bool Estimate(const CharT* format, va_list* args, size_t* total) {
  Estimator<CharT> estimator;
  if (!WalkFormat(format, args, estimator)) return false;
  *total = estimator.total;
  return true;
}

template <class CharT, class StringT>
void FormatVImpl(StringT& out, const CharT* format, va_list args) {
  if (format == nullptr) return;
  va_list scan;
  va_copy(scan, args);
  size_t total = 0;
  const bool measured = Estimate(format, &scan, &total);
  va_end(scan);
  if (!measured) {
    out.clear();
    return;
  }
  const size_t bufferUnits = total + 2;
  CharT* buffer = AllocateArray<CharT>(AllocationSite::kUtilBuffer, bufferUnits, false);
  if (buffer == nullptr) {
    VEXA_LOG_ENTRY(kModuleUtilCommon, kLogSeverityError, kSourceFile)
        << "Failed to allocate memory in FormatV. Buffer length = " << static_cast<uint64_t>(bufferUnits);
    return;
  }
  va_list formatting;
  va_copy(formatting, args);
  Writer<CharT> writer{buffer, bufferUnits - 1};
  const bool formatted = WalkFormat(format, &formatting, writer);
  va_end(formatting);
  buffer[writer.used] = 0;
  try {
    if (formatted) {
      out.assign(buffer, std::char_traits<CharT>::length(buffer));
    } else {
      out.clear();
    }
  } catch (...) {
    VEXA_LOG_ENTRY(kModuleUtilCommon, kLogSeverityError, kSourceFile)
        << "Failed to allocate memory in FormatV. Buffer length = " << static_cast<uint64_t>(bufferUnits);
  }
  FreeBuffer(buffer);
}

template <class CharT>
size_t EstimateImpl(const CharT* format, va_list args) {
  if (format == nullptr) return 0;
  va_list scan;
  va_copy(scan, args);
  size_t total = 0;
  if (!Estimate(format, &scan, &total)) total = 0;
  va_end(scan);
  return total;
}

}  // namespace

void FormatV(std::string& out, const char* format, va_list args) { FormatVImpl(out, format, args); }

void FormatV(std::u16string& out, const char16_t* format, va_list args) { FormatVImpl(out, format, args); }

void Format(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(out, format, args);
  va_end(args);
}

void Format(std::u16string& out, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(out, format, args);
  va_end(args);
}

size_t EstimateFormatLength(const char* format, va_list args) { return EstimateImpl(format, args); }

size_t EstimateFormatLength(const char16_t* format, va_list args) { return EstimateImpl(format, args); }

size_t GetItemLengthF(va_list* args, int32_t width, int32_t precision) {
  const double value = va_arg(*args, double);
  return GetItemLengthFOfValue(value, width, precision);
}

}  // namespace util
