// MultiByteToWide / WideToMultiByte against the answers of Windows' own conversions: the same
// tables pass under Wine against the real calls and on Linux against the emulation.
#include "platform/text.h"

#include "platform/errors.h"
#include "table_rows.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::literals;
using platform::GetLastErrorCode;
using platform::kCodePageSystem;
using platform::kCodePageUtf8;

// Any negative source length makes a conversion read up to the NUL and count that NUL in its
// result, so "abc" gives 4 units and not 3. The tables also use this value to mark the rows whose
// source is NUL-terminated.
constexpr int32_t kNulTerminated = -1;

using platform_test::PrintTo;
using platform_test::RowName;

// The conversions take and return sizes as int32_t, so both overloads cast to that type for
// passing and comparing. A NUL inside a view counts like any other unit: u"abc\0"sv has length 4.
int32_t Length(std::string_view text) { return static_cast<int32_t>(text.size()); }
int32_t Length(std::u16string_view text) { return static_cast<int32_t>(text.size()); }

// --- UTF-8 to UTF-16 -------------------------------------------------------------------------

struct DecodeRow {
  // Ends up in the gtest case name through RowName, so it has to be unique within its table and
  // made of letters, digits and underscores.
  const char* name;
  // Has to view a string literal when srcLen is kNulTerminated: the test passes only data(), and
  // the NUL that ends the read lies just past the view.
  std::string_view bytes;
  int32_t srcLen;                // kNulTerminated: bytes is followed by its NUL
  std::u16string_view expected;  // with the NUL when srcLen is kNulTerminated
  bool wellFormed;
};

// An explicit length is taken from the bytes themselves; srcLen only decides between that and a
// read up to the NUL. A row here therefore converts its whole view, never a part of it.
int32_t SourceLength(const DecodeRow& row) {
  return row.srcLen == kNulTerminated ? kNulTerminated : Length(row.bytes);
}

class Utf8ToUtf16Table : public ::testing::TestWithParam<DecodeRow> {};

// A null destination of size 0 asks for the length alone. The answer counts UTF-16 units and not
// code points: the four bytes of U+1F600 count as 2.
TEST_P(Utf8ToUtf16Table, LengthQueryCountsTheUnits) {
  const DecodeRow& row = GetParam();
  EXPECT_EQ(platform::MultiByteToWide(kCodePageUtf8, 0, row.bytes.data(), SourceLength(row), nullptr, 0),
            Length(row.expected));
}

TEST_P(Utf8ToUtf16Table, ConvertsIntoABufferOfTheQueriedSize) {
  const DecodeRow& row = GetParam();
  // The filler shows up in the comparison below if the call reports the right count but leaves a
  // unit unwritten.
  std::u16string out(row.expected.size(), u'#');
  ASSERT_EQ(platform::MultiByteToWide(kCodePageUtf8, 0, row.bytes.data(), SourceLength(row), out.data(),
                                      Length(out)),
            Length(row.expected));
  EXPECT_EQ(out, row.expected);
}

// No row expects an empty result, so 0 can only mean refusal. The refusal is asked for through a
// length query, which shows that strict mode checks the input even when there is no buffer to
// fill.
TEST_P(Utf8ToUtf16Table, StrictModeRefusesExactlyTheIllFormedInputs) {
  const DecodeRow& row = GetParam();
  // Cleared first, so that a code left behind by an earlier call cannot satisfy the check on the
  // error.
  platform::SetLastErrorCode(0);
  const int32_t result = platform::MultiByteToWide(kCodePageUtf8, platform::kMbErrInvalidChars,
                                                   row.bytes.data(), SourceLength(row), nullptr, 0);
  if (row.wellFormed) {
    EXPECT_EQ(result, Length(row.expected));
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetLastErrorCode(), platform::kErrorNoUnicodeTranslation);
  }
}

// The ill-formed rows fix how many U+FFFD come out, which is not always one per byte. E0 80 80
// gives two and F0 80 80 80 gives three, yet F5 80 80 80 gives four. A lead with valid
// continuations that is cut short gives one for the whole piece: in a F1 80 80 E1 80 C2 b, the six
// middle bytes give three. Literals are split before "A" or "b" because a hex escape swallows
// every hex digit that follows it.
const DecodeRow kDecodeRows[] = {
    {"Ascii", "abc", 3, u"abc", true},
    {"AsciiNulTerminated", "abc", kNulTerminated, u"abc\0"sv, true},
    {"EmptyNulTerminated", "", kNulTerminated, u"\0"sv, true},
    {"EmbeddedNulWithExplicitLength", "a\0b"sv, 3, u"a\0b"sv, true},
    {"TwoByteForm", "\xC3\xA9", 2, u"\u00E9", true},
    {"ThreeByteForm", "\xE2\x82\xAC", 3, u"\u20AC", true},
    {"ByteOrderMarkIsKept",
     "\xEF\xBB\xBF"
     "A",
     4, u"\uFEFFA", true},
    {"NoncharacterFFFF", "\xEF\xBF\xBF", 3, u"\uFFFF", true},
    {"LastBeforeSurrogates", "\xED\x9F\xBF", 3, u"\uD7FF", true},
    {"FourByteFormBecomesAPair", "\xF0\x9F\x98\x80", 4, u"\U0001F600", true},
    {"LastCodePoint", "\xF4\x8F\xBF\xBF", 4, u"\U0010FFFF", true},
    {"PairNulTerminated", "x\xF0\x9F\x98\x80", kNulTerminated, u"x\U0001F600\0"sv, true},
    {"StrayContinuationBytes", "\x80\xBF", 2, u"\uFFFD\uFFFD", false},
    {"BytesFEandFF", "\xFE\xFF", 2, u"\uFFFD\uFFFD", false},
    {"OverlongC0", "\xC0\x80", 2, u"\uFFFD\uFFFD", false},
    {"OverlongC1", "\xC1\xBF", 2, u"\uFFFD\uFFFD", false},
    {"OverlongThreeByte", "\xE0\x80\x80", 3, u"\uFFFD\uFFFD", false},
    {"OverlongFourByte", "\xF0\x80\x80\x80", 4, u"\uFFFD\uFFFD\uFFFD", false},
    {"EncodedHighSurrogate", "\xED\xA0\x80", 3, u"\uFFFD\uFFFD", false},
    {"EncodedLowSurrogate", "\xED\xB0\x80", 3, u"\uFFFD\uFFFD", false},
    {"AboveLastCodePoint", "\xF4\x90\x80\x80", 4, u"\uFFFD\uFFFD\uFFFD", false},
    {"LeadF5", "\xF5\x80\x80\x80", 4, u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
    {"FiveByteForm", "\xF8\x88\x80\x80\x80", 5, u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
    {"CutShortAtTheEnd", "A\xE2\x82", 3, u"A\uFFFD", false},
    {"CutShortBeforeAscii",
     "\xE2\x82"
     "A",
     3, u"\uFFFDA", false},
    {"CutShortFourByteBeforeAscii",
     "\xF0\x90\x80"
     "A",
     4, u"\uFFFDA", false},
    {"LeadWithTooFewBytesLeftTakesTheRest",
     "\xE2"
     "A",
     2, u"\uFFFD", false},
    {"NonContinuationEndsTheSequence", "\xE1\x80\xC2\xA9", 4, u"\uFFFD\u00A9", false},
    {"SeveralIllFormedInARow",
     "a\xF1\x80\x80\xE1\x80\xC2"
     "b",
     8, u"a\uFFFD\uFFFD\uFFFDb", false},
    {"IllFormedBeforeTheNul", "abc\xFF", kNulTerminated, u"abc\uFFFD\0"sv, false},
    {"LoneLeadBeforeTheNul", "\xC2", kNulTerminated, u"\uFFFD\0"sv, false},
    {"CutShortBeforeTheNul", "\xE2\x82", kNulTerminated, u"\uFFFD\0"sv, false},
    {"TwoIllFormedBeforeTheNul", "\xF0\x90\xC2", kNulTerminated, u"\uFFFD\uFFFD\0"sv, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, Utf8ToUtf16Table, ::testing::ValuesIn(kDecodeRows), RowName<DecodeRow>);

// --- UTF-16 to UTF-8 -------------------------------------------------------------------------

struct EncodeRow {
  const char* name;
  std::u16string_view units;
  int32_t srcLen;  // kNulTerminated: units is followed by its NUL
  std::string_view expected;
  bool wellFormed;
};

// Passes srcLen on as it stands, so a row may convert less than it holds: PairCutByTheLength gives
// 1 of its 2 units and leaves the high surrogate alone.
int32_t SourceLength(const EncodeRow& row) {
  return row.srcLen == kNulTerminated ? kNulTerminated : row.srcLen;
}

class Utf16ToUtf8Table : public ::testing::TestWithParam<EncodeRow> {};

// The count is in bytes: U+20AC is one unit and 3 bytes, while U+1F600 is two units and 4 bytes. A
// lone surrogate counts 3, the size of U+FFFD in UTF-8.
TEST_P(Utf16ToUtf8Table, LengthQueryCountsTheBytes) {
  const EncodeRow& row = GetParam();
  EXPECT_EQ(platform::WideToMultiByte(kCodePageUtf8, 0, row.units.data(), SourceLength(row), nullptr, 0),
            Length(row.expected));
}

TEST_P(Utf16ToUtf8Table, ConvertsIntoABufferOfTheQueriedSize) {
  const EncodeRow& row = GetParam();
  std::string out(row.expected.size(), '#');
  ASSERT_EQ(platform::WideToMultiByte(kCodePageUtf8, 0, row.units.data(), SourceLength(row), out.data(),
                                      Length(out)),
            Length(row.expected));
  EXPECT_EQ(out, row.expected);
}

// Unpaired surrogates are the only ill-formed UTF-16, so wellFormed is false for exactly the rows
// that hold one within the converted length. Noncharacters such as U+FFFF pass strict mode.
TEST_P(Utf16ToUtf8Table, StrictModeRefusesExactlyTheUnpairedSurrogates) {
  const EncodeRow& row = GetParam();
  platform::SetLastErrorCode(0);
  const int32_t result = platform::WideToMultiByte(kCodePageUtf8, platform::kWcErrInvalidChars,
                                                   row.units.data(), SourceLength(row), nullptr, 0);
  if (row.wellFormed) {
    EXPECT_EQ(result, Length(row.expected));
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetLastErrorCode(), platform::kErrorNoUnicodeTranslation);
  }
}

// Each unpaired surrogate becomes EF BF BD. In HighBeforeAPair the first D800 finds another high
// surrogate after it and is replaced alone; the second pairs with DC00 into U+10000, F0 90 80 80,
// which makes 7 bytes in all.
const EncodeRow kEncodeRows[] = {
    {"Ascii", u"abc", 3, "abc", true},
    {"AsciiNulTerminated", u"abc", kNulTerminated, "abc\0"sv, true},
    {"EmptyNulTerminated", u"", kNulTerminated, "\0"sv, true},
    {"EmbeddedNulWithExplicitLength", u"a\0b"sv, 3, "a\0b"sv, true},
    {"TwoByteForm", u"\u00E9", 1, "\xC3\xA9", true},
    {"ThreeByteForm", u"\u20AC", 1, "\xE2\x82\xAC", true},
    {"NoncharacterFFFF", u"\uFFFF", 1, "\xEF\xBF\xBF", true},
    {"PairBecomesFourBytes", u"\U0001F600", 2, "\xF0\x9F\x98\x80", true},
    {"LastCodePoint", u"\U0010FFFF", 2, "\xF4\x8F\xBF\xBF", true},
    {"LoneHighSurrogate", u"\xD800", 1, "\xEF\xBF\xBD", false},
    {"LoneLowSurrogate", u"\xDC00", 1, "\xEF\xBF\xBD", false},
    {"LowBeforeHigh", u"\xDC00\xD800", 2, "\xEF\xBF\xBD\xEF\xBF\xBD", false},
    {"HighBeforeAPair", u"\xD800\xD800\xDC00", 3, "\xEF\xBF\xBD\xF0\x90\x80\x80", false},
    {"HighBeforeAscii",
     u"\xD800"
     u"A",
     2,
     "\xEF\xBF\xBD"
     "A",
     false},
    {"PairCutByTheLength", u"\U0001F600", 1, "\xEF\xBF\xBD", false},
    {"HighBeforeTheNul", u"\xD83D", kNulTerminated, "\xEF\xBF\xBD\0"sv, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, Utf16ToUtf8Table, ::testing::ValuesIn(kEncodeRows), RowName<EncodeRow>);

// --- destination sizes -----------------------------------------------------------------------

struct BoundaryRow {
  const char* name;
  // Read only by the decoding test, as units is read only by the encoding one; each table leaves
  // the other view empty.
  std::string_view bytes;
  std::u16string_view units;
  int32_t srcLen;
  // Destination size that just suffices, counted in units of the destination and including the NUL
  // for a NUL-terminated source. Keep it at 2 or more: the test also passes needed - 1, and a size
  // of 0 would turn that call into a length query.
  int32_t needed;
};

class DecodeBoundary : public ::testing::TestWithParam<BoundaryRow> {};

// The same buffer serves both calls and really has room for needed units, so the second call fails
// because of the size it is told and not because of the memory behind it.
TEST_P(DecodeBoundary, FitsExactlyAndFailsOneUnitShort) {
  const BoundaryRow& row = GetParam();
  std::vector<char16_t> buffer(static_cast<size_t>(row.needed));
  EXPECT_EQ(
      platform::MultiByteToWide(kCodePageUtf8, 0, row.bytes.data(), row.srcLen, buffer.data(), row.needed),
      row.needed);
  platform::SetLastErrorCode(0);
  EXPECT_EQ(platform::MultiByteToWide(kCodePageUtf8, 0, row.bytes.data(), row.srcLen, buffer.data(),
                                      row.needed - 1),
            0);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInsufficientBuffer);
}

// For example, the emoji takes a surrogate pair and its NUL one more unit, which makes 3; two
// stray FF bytes become two U+FFFD, which makes 2.
const BoundaryRow kDecodeBoundaryRows[] = {
    {"AsciiNulTerminated", "ab", u"", kNulTerminated, 3},
    {"TwoByteForm", "a\xC3\xA9", u"", 3, 2},
    {"PairNulTerminated", "\xF0\x9F\x98\x80", u"", kNulTerminated, 3},
    {"Replacements", "\xFF\xFF", u"", 2, 2},
};
INSTANTIATE_TEST_SUITE_P(Rows, DecodeBoundary, ::testing::ValuesIn(kDecodeBoundaryRows),
                         RowName<BoundaryRow>);

class EncodeBoundary : public ::testing::TestWithParam<BoundaryRow> {};

// One byte short has to fail as a whole, even where the shortfall falls inside a character: a size
// of 3 for the 4 bytes of U+1F600 returns 0 and not a partial count.
TEST_P(EncodeBoundary, FitsExactlyAndFailsOneByteShort) {
  const BoundaryRow& row = GetParam();
  std::vector<char> buffer(static_cast<size_t>(row.needed));
  EXPECT_EQ(
      platform::WideToMultiByte(kCodePageUtf8, 0, row.units.data(), row.srcLen, buffer.data(), row.needed),
      row.needed);
  platform::SetLastErrorCode(0);
  EXPECT_EQ(platform::WideToMultiByte(kCodePageUtf8, 0, row.units.data(), row.srcLen, buffer.data(),
                                      row.needed - 1),
            0);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInsufficientBuffer);
}

// Pair and PairNulTerminated differ by the one byte of the NUL, 4 against 5. LoneSurrogate needs
// 3, because room is needed for its replacement.
const BoundaryRow kEncodeBoundaryRows[] = {
    {"AsciiNulTerminated", "", u"ab", kNulTerminated, 3},
    {"TwoByteForm", "", u"\u00E9", 1, 2},
    {"Pair", "", u"\U0001F600", 2, 4},
    {"PairNulTerminated", "", u"\U0001F600", kNulTerminated, 5},
    {"LoneSurrogate", "", u"\xD800", 1, 3},
};
INSTANTIATE_TEST_SUITE_P(Rows, EncodeBoundary, ::testing::ValuesIn(kEncodeBoundaryRows),
                         RowName<BoundaryRow>);

// --- refused calls ---------------------------------------------------------------------------

struct RefusalRow {
  const char* name;
  uint32_t codePage;
  uint32_t flags;
  // Replaces the source "ab" by a null pointer. The length is still passed as given, so the null
  // alone is what differs from a valid call.
  bool nullSource;
  int32_t srcLen;
  bool nullDestination;
  int32_t dstLen;
  uint32_t error;
};

constexpr uint32_t kUnknownCodePage = 12345;

// These rows run against both directions, so they may hold only refusals on which the two calls
// agree. Each breaks one argument of a call that would otherwise convert "ab" into 8 units.
// NullSourceQuery shows that a length query does not excuse a null source.
const RefusalRow kRefusalRows[] = {
    {"NullSource", kCodePageUtf8, 0, true, 2, false, 8, platform::kErrorInvalidParameter},
    {"NullSourceQuery", kCodePageUtf8, 0, true, kNulTerminated, true, 0, platform::kErrorInvalidParameter},
    {"ZeroSourceLength", kCodePageUtf8, 0, false, 0, false, 8, platform::kErrorInvalidParameter},
    {"NullDestinationWithASize", kCodePageUtf8, 0, false, 2, true, 8, platform::kErrorInvalidParameter},
    {"NegativeDestinationSize", kCodePageUtf8, 0, false, 2, false, -1, platform::kErrorInvalidParameter},
    {"UnknownCodePage", kUnknownCodePage, 0, false, 2, false, 8, platform::kErrorInvalidParameter},
};

class DecodeRefusal : public ::testing::TestWithParam<RefusalRow> {};

// The buffer has 8 units to match the dstLen of 8 in the tables; a row with a larger size would
// need a larger buffer here.
TEST_P(DecodeRefusal, ReturnsZeroWithTheError) {
  const RefusalRow& row = GetParam();
  char16_t buffer[8] = {};
  platform::SetLastErrorCode(0);
  EXPECT_EQ(platform::MultiByteToWide(row.codePage, row.flags, row.nullSource ? nullptr : "ab", row.srcLen,
                                      row.nullDestination ? nullptr : buffer, row.dstLen),
            0);
  EXPECT_EQ(GetLastErrorCode(), row.error);
}

const RefusalRow kDecodeOnlyRefusals[] = {
    {"UnknownFlag", kCodePageUtf8, 0x10, false, 2, false, 8, platform::kErrorInvalidFlags},
    {"UnknownHighFlag", kCodePageUtf8, 0x100, false, 2, false, 8, platform::kErrorInvalidFlags},
};
// One test class takes two tables. The prefixes Common and Flags keep their case names apart and
// have to differ within the class.
INSTANTIATE_TEST_SUITE_P(Common, DecodeRefusal, ::testing::ValuesIn(kRefusalRows), RowName<RefusalRow>);
INSTANTIATE_TEST_SUITE_P(Flags, DecodeRefusal, ::testing::ValuesIn(kDecodeOnlyRefusals), RowName<RefusalRow>);

class EncodeRefusal : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(EncodeRefusal, ReturnsZeroWithTheError) {
  const RefusalRow& row = GetParam();
  char buffer[8] = {};
  platform::SetLastErrorCode(0);
  EXPECT_EQ(platform::WideToMultiByte(row.codePage, row.flags, row.nullSource ? nullptr : u"ab", row.srcLen,
                                      row.nullDestination ? nullptr : buffer, row.dstLen),
            0);
  EXPECT_EQ(GetLastErrorCode(), row.error);
}

// Kept apart from the decoding flags because the two Windows calls define different flag sets.
const RefusalRow kEncodeOnlyRefusals[] = {
    {"UnknownFlag", kCodePageUtf8, 0x1, false, 2, false, 8, platform::kErrorInvalidFlags},
    {"UnknownHighFlag", kCodePageUtf8, 0x10000, false, 2, false, 8, platform::kErrorInvalidFlags},
};
INSTANTIATE_TEST_SUITE_P(Common, EncodeRefusal, ::testing::ValuesIn(kRefusalRows), RowName<RefusalRow>);
INSTANTIATE_TEST_SUITE_P(Flags, EncodeRefusal, ::testing::ValuesIn(kEncodeOnlyRefusals), RowName<RefusalRow>);

// --- source lengths and code pages -----------------------------------------------------------

TEST(SourceLength, AnyNegativeLengthMeansUpToTheNul) {
  for (int32_t srcLen : {-1, -2, -100}) {
    SCOPED_TRACE(srcLen);
    char16_t wide[8] = {};
    EXPECT_EQ(platform::MultiByteToWide(kCodePageUtf8, 0, "ab", srcLen, wide, 8), 3);
    // The view takes 3 units on purpose, so the terminating NUL is compared along with the two
    // letters.
    EXPECT_EQ(std::u16string_view(wide, 3), u"ab\0"sv);
    char narrow[8] = {};
    EXPECT_EQ(platform::WideToMultiByte(kCodePageUtf8, 0, u"ab", srcLen, narrow, 8), 3);
    EXPECT_EQ(std::string_view(narrow, 3), "ab\0"sv);
  }
}

// Only ASCII is converted, since the system code page differs between machines and other
// characters have no single expected answer. One byte then maps to one unit, so the source length
// also serves as the expected result both ways.
TEST(SystemCodePage, ConvertsAsciiBothWays) {
  for (std::string_view text : {"C:\\ProgramData"sv, "x"sv, "0123456789 !#$%&'()*+,-./:;<=>?@[]^_`{|}~"sv}) {
    SCOPED_TRACE(text);
    std::u16string wide(text.size(), u'#');
    ASSERT_EQ(
        platform::MultiByteToWide(kCodePageSystem, 0, text.data(), Length(text), wide.data(), Length(wide)),
        Length(text));
    // Widening char by char equals decoding only for ASCII; a byte from 0x80 up would need the
    // code page.
    EXPECT_EQ(wide, std::u16string(text.begin(), text.end()));
    std::string narrow(text.size(), '#');
    ASSERT_EQ(platform::WideToMultiByte(kCodePageSystem, 0, wide.data(), Length(wide), narrow.data(),
                                        Length(narrow)),
              Length(text));
    EXPECT_EQ(narrow, text);
  }
}

// --- whole-string conveniences ---------------------------------------------------------------

struct RoundTripRow {
  const char* name;
  std::string_view utf8;
  std::u16string_view utf16;
};

class WholeStrings : public ::testing::TestWithParam<RoundTripRow> {};

TEST_P(WholeStrings, ConvertBothWays) {
  const RoundTripRow& row = GetParam();
  EXPECT_EQ(platform::Utf8ToUtf16(row.utf8), row.utf16);
  EXPECT_EQ(platform::Utf16ToUtf8(row.utf16), row.utf8);
}

// The empty row matters because the raw calls refuse a source length of 0, while the whole-string
// functions have to return an empty string. An embedded NUL is ordinary data here and does not end
// the text.
const RoundTripRow kRoundTripRows[] = {
    {"Empty", "", u""},
    {"Ascii", "QOREL.log", u"QOREL.log"},
    {"Mixed", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", u"Gr\u00FC\u00DF \u20AC \U0001F600"},
    {"EmbeddedNulIsKept", "a\0b"sv, u"a\0b"sv},
};
INSTANTIATE_TEST_SUITE_P(Rows, WholeStrings, ::testing::ValuesIn(kRoundTripRows), RowName<RoundTripRow>);

// The whole-string functions follow the lenient mode: ill-formed input is replaced and the text
// around it is kept.
TEST(WholeStrings, ReplaceWhatIsIllFormed) {
  EXPECT_EQ(platform::Utf8ToUtf16("a\xFF"
                                  "b"),
            u"a\uFFFDb");
  EXPECT_EQ(platform::Utf16ToUtf8(u"a\xDC00"
                                  u"b"),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
