// FormatV / Format in both forms: the size estimate, whole output for every conversion, the
// text types, and the failure paths.
#include "util/Std_Utils_String.h"
#include "util/allocation.h"
#include "util_test_support.h"

#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using util_test::LogCapture;

// Runs the 8-bit and UTF-16 forms of the formatter over tables of formats and checks both the
// finished text and the buffer size estimated for it. Helpers pass the same arguments once to the
// estimate and once to Format, then return the text as UTF-16 so that one table type serves both
// forms. Some suites fix exact estimates; others only require that the estimate covers the output,
// and take the expected text from the C runtime or from the table. The remaining tests cover odd
// formats, failed allocations with their log entries, and the measuring of %f on its own. An
// estimate reads through its argument list, so each pass starts a list of its own.
size_t NarrowEstimate(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t estimate = util::EstimateFormatLength(format, args);
  va_end(args);
  return estimate;
}

// The char16_t format selects the UTF-16 overload, in which a bare %s reads UTF-16 text, so
// callers must pass their text arguments in that type.
size_t WideEstimate(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t estimate = util::EstimateFormatLength(format, args);
  va_end(args);
  return estimate;
}

// Copies one character to one unit, which is right for ASCII only; UTF-8 sequences would come out
// as separate units.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// What FormatV made of one format, and what it estimated for it.
struct Measured {
  // Leaves out the terminating NUL: "100%% sure" counts 9 and an empty format 0.
  size_t estimate = 0;
  std::u16string output;  // the narrow form's output converted from UTF-8
};

// Arguments are taken by value so that string literals decay to pointers, as a variadic call
// expects, and can be passed on twice.
template <class... Args>
Measured Narrow(const char* format, Args... args) {
  Measured m;
  m.estimate = NarrowEstimate(format, args...);
  // Stale text makes a Format that leaves its output alone visible, above all in the cases that
  // expect an empty result.
  std::string out = "stale";
  util::Format(out, format, args...);
  m.output = util_test::U16(out);
  return m;
}

// The counterpart for UTF-16 formats; its output needs no conversion before the comparison.
template <class... Args>
Measured Wide(const char16_t* format, Args... args) {
  Measured m;
  m.estimate = WideEstimate(format, args...);
  std::u16string out = u"stale";
  util::Format(out, format, args...);
  m.output = out;
  return m;
}

// --- the estimate of the conversions that it measures -------------------------------------------

struct EstimateCase {
  const char* name;
  // A callable, because the cases differ in the number and types of their arguments; the
  // formatting happens when the test calls it, not when the table is built.
  std::function<Measured()> run;
  size_t estimate;
  std::u16string output;
};

void PrintTo(const EstimateCase& c, std::ostream* os) { *os << c.name; }

class FormatEstimate : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(FormatEstimate, CountsAsTheTableSaysAndFormatsWhole) {
  const Measured m = GetParam().run();
  EXPECT_EQ(GetParam().estimate, m.estimate);
  EXPECT_EQ(GetParam().output, m.output);
}

// Padding for the star width case: a width of 50 less the single digit.
const std::u16string k49Spaces(49, u' ');

// An integer counts at least 32, so four of them with three dots make 131, and '#' adds 2. Width
// and precision are summed once they exceed that: "%30.10d" counts 40. Text is measured, cut to
// the precision and then raised to the width: "abcdef" under "%5.2s" goes from 6 to 2 to 5. A %f
// is measured with six decimals more than asked for, so 3.125 under "%.1f" counts 9, a digit, the
// point and seven decimals, though only "3.1" is printed.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatEstimate,
    ::testing::Values(
        EstimateCase{"four_integers", [] { return Narrow("%d.%d.%d.%d", 1, 2, 3, 4); }, 4 * 32 + 3,
                     u"1.2.3.4"},
        EstimateCase{"four_integers_wide", [] { return Wide(u"%d.%d.%d.%d", 1, 2, 3, 4); }, 4 * 32 + 3,
                     u"1.2.3.4"},
        EstimateCase{"two_escaped_signs_and_wide_text", [] { return Wide(u"%%%s%% ok", u"abcdef"); },
                     1 + 6 + 1 + 3, u"%abcdef% ok"},
        EstimateCase{"null_text_counts_six", [] { return Narrow("%s", static_cast<const char*>(nullptr)); },
                     6, u"(null)"},
        EstimateCase{"null_wide_text_counts_six",
                     [] { return Wide(u"%s", static_cast<const char16_t*>(nullptr)); }, 6, u"(null)"},
        EstimateCase{"empty_text_counts_one", [] { return Narrow("%s", ""); }, 1, u""},
        EstimateCase{"text_cut_to_precision_then_raised_to_width", [] { return Narrow("%5.2s", "abcdef"); },
                     5, u"   ab"},
        EstimateCase{"text_cut_to_precision", [] { return Narrow("%.2s", "abcdef"); }, 2, u"ab"},
        EstimateCase{"text_raised_to_width", [] { return Wide(u"%-8s|", u"abc"); }, 8 + 1, u"abc     |"},
        EstimateCase{"hash_flag_adds_two", [] { return Narrow("%#x", 255); }, 2 + 32, u"0xff"},
        EstimateCase{"star_width_takes_two_arguments", [] { return Narrow("%*d", 50, 7); }, 50,
                     k49Spaces + u"7"},
        EstimateCase{"width_plus_precision", [] { return Narrow("%30.10d", 5); }, 40,
                     std::u16string(20, u' ') + u"0000000005"},
        EstimateCase{"star_precision", [] { return Narrow("%.*d", 40, 5); }, 40,
                     std::u16string(39, u'0') + u"5"},
        EstimateCase{"f_counts_six_decimals", [] { return Narrow("%f", 3.25); }, 8, u"3.250000"},
        EstimateCase{"f_with_precision_counts_six_more", [] { return Narrow("%.1f", 3.125); }, 9, u"3.1"},
        EstimateCase{"g_counts_128", [] { return Narrow("%g", 0.5); }, 128, u"0.5"},
        EstimateCase{"character_counts_two", [] { return Narrow("%c", 'x'); }, 2, u"x"},
        EstimateCase{"wide_character_counts_two", [] { return Wide(u"%c", u'\u00e9'); }, 2, u"\u00e9"},
        EstimateCase{"plain_text_and_escaped_sign", [] { return Narrow("100%% sure"); }, 9, u"100% sure"},
        EstimateCase{"lone_sign_at_the_end_prints_nothing", [] { return Narrow("abc%"); }, 3, u"abc"},
        EstimateCase{"empty_format", [] { return Narrow(""); }, 0, u""},
        EstimateCase{"empty_wide_format", [] { return Wide(u""); }, 0, u""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- conversions the table gets wrong or does not measure: the output is whole ------------------

struct Checked {
  // Covers the whole format including the "|%s" tail, so it can be compared directly with the size
  // of the output.
  size_t estimate = 0;
  std::u16string output;
  std::u16string oracle;  // the C runtime's own text for the standard spelling
};

// Formats `ours` and, with the C runtime, `standard`, each followed by "|%s" and a last text
// argument, so that a conversion taking the wrong argument shows in the tail.
template <class... Args>
Checked CheckNarrow(const char* ours, const char* standard, Args... args) {
  const std::string oursWithTail = std::string(ours) + "|%s";
  const std::string standardWithTail = std::string(standard) + "|%s";
  Checked c;
  // The tail's argument comes last, so a conversion that reads too few or too many bytes of the
  // list would print something other than "end".
  c.estimate = NarrowEstimate(oursWithTail.c_str(), args..., "end");
  std::string out;
  util::Format(out, oursWithTail.c_str(), args..., "end");
  c.output = util_test::U16(out);
  // With no buffer and size 0 the runtime only returns the length it needs, without the NUL.
  const int n = std::snprintf(nullptr, 0, standardWithTail.c_str(), args..., "end");
  std::string oracle(static_cast<size_t>(n), '\0');
  // The extra 1 is room for the NUL, which lands on the string's own terminator; without it the
  // last character would be cut off.
  std::snprintf(oracle.data(), oracle.size() + 1, standardWithTail.c_str(), args..., "end");
  c.oracle = util_test::U16(oracle);
  return c;
}

// The reference comes from the narrow runtime function, since the standard library has no printf
// for char16_t. The same arguments go to both sides, so this helper suits numbers but not text;
// only the tail is spelled once in each type.
template <class... Args>
Checked CheckWide(const char16_t* ours, const char* standard, Args... args) {
  const std::u16string oursWithTail = std::u16string(ours) + u"|%s";
  const std::string standardWithTail = std::string(standard) + "|%s";
  Checked c;
  c.estimate = WideEstimate(oursWithTail.c_str(), args..., u"end");
  util::Format(c.output, oursWithTail.c_str(), args..., u"end");
  const int n = std::snprintf(nullptr, 0, standardWithTail.c_str(), args..., "end");
  std::string oracle(static_cast<size_t>(n), '\0');
  std::snprintf(oracle.data(), oracle.size() + 1, standardWithTail.c_str(), args..., "end");
  // Plain widening is enough because the reference holds only numbers and the ASCII tail.
  c.oracle = Widen(oracle);
  return c;
}

// Gives %p an address that stays the same while both sides print it.
const int kAnchor = 0;

struct WholeCase {
  const char* name;
  std::function<Checked()> run;
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

class FormatOutputIsWhole : public ::testing::TestWithParam<WholeCase> {};

// The estimate may be larger than the text but never smaller, because the output buffer is sized
// from it.
TEST_P(FormatOutputIsWhole, MatchesTheCRuntimeAndFitsTheEstimate) {
  const Checked c = GetParam().run();
  EXPECT_EQ(c.oracle, c.output);
  EXPECT_GE(c.estimate, c.output.size());
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, FormatOutputIsWhole,
    ::testing::Values(
        // Measured by the table, but too small for it.
        WholeCase{"sign_with_large_precision",
                  [] { return CheckNarrow("%+.40d%+.40d", "%+.40d%+.40d", 1, 2); }},
        WholeCase{"space_flag_with_large_precision",
                  [] { return CheckNarrow("% .31d% .31d", "% .31d% .31d", 1, 2); }},
        WholeCase{"negative_star_width", [] { return CheckNarrow("%*d", "%*d", -50, 7); }},
        WholeCase{"plus_on_f", [] { return CheckNarrow("%+f%+f%+f", "%+f%+f%+f", 1.0, 2.0, 3.0); }},
        WholeCase{"e_with_large_precision", [] { return CheckNarrow("%.200e", "%.200e", 1.0); }},
        WholeCase{"g_with_hash_and_large_precision", [] { return CheckNarrow("%#.300g", "%#.300g", 1e300); }},
        WholeCase{"huge_f", [] { return CheckNarrow("%f%f", "%f%f", -DBL_MAX, DBL_MAX); }},
        WholeCase{"octal_with_hash", [] { return CheckNarrow("%#llo", "%#llo", ULLONG_MAX); }},
        // Outside the table.
        WholeCase{"upper_e", [] { return CheckNarrow("%E", "%E", 12345.678); }},
        WholeCase{"hex_float", [] { return CheckNarrow("%a", "%a", 0.1); }},
        WholeCase{"upper_hex_float", [] { return CheckNarrow("%.20A", "%.20A", 1e-300); }},
        WholeCase{"upper_f", [] { return CheckNarrow("%F", "%F", 1.5); }},
        WholeCase{"long_long", [] { return CheckNarrow("%lld", "%lld", LLONG_MIN); }},
        WholeCase{"unsigned_long_long", [] { return CheckNarrow("%llu", "%llu", ULLONG_MAX); }},
        WholeCase{"long_long_hex_wide_width", [] { return CheckNarrow("%40llx", "%40llx", ULLONG_MAX); }},
        WholeCase{"i64", [] { return CheckNarrow("%I64d", "%lld", LLONG_MIN); }},
        WholeCase{"i64_hex", [] { return CheckNarrow("%I64X", "%llX", 0xFEDCBA9876543210ULL); }},
        WholeCase{"i32", [] { return CheckNarrow("%I32d", "%d", INT_MIN); }},
        WholeCase{"pointer_sized", [] { return CheckNarrow("%Iu", "%zu", SIZE_MAX); }},
        WholeCase{"size_t", [] { return CheckNarrow("%zu", "%zu", SIZE_MAX); }},
        WholeCase{"intmax", [] { return CheckNarrow("%jd", "%jd", INTMAX_MIN); }},
        WholeCase{"ptrdiff", [] { return CheckNarrow("%td", "%td", static_cast<ptrdiff_t>(PTRDIFF_MIN)); }},
        WholeCase{"char_sized", [] { return CheckNarrow("%hhd", "%hhd", 300); }},
        WholeCase{"short_sized", [] { return CheckNarrow("%hd", "%hd", 70000); }},
        WholeCase{"long", [] { return CheckNarrow("%ld", "%ld", LONG_MIN); }},
        WholeCase{"long_double_f", [] { return CheckNarrow("%Lf", "%Lf", 1e300L); }},
        WholeCase{"long_double_g", [] { return CheckNarrow("%.30Lg", "%.30Lg", 1.0L / 3); }},
        WholeCase{"pointer", [] { return CheckNarrow("%p", "%p", static_cast<const void*>(&kAnchor)); }},
        WholeCase{"wide_upper_e", [] { return CheckWide(u"%E", "%E", 12345.678); }},
        WholeCase{"wide_i64", [] { return CheckWide(u"%I64d", "%lld", LLONG_MIN); }},
        WholeCase{"wide_long_double", [] { return CheckWide(u"%Lf", "%Lf", 1e300L); }},
        WholeCase{"wide_sign_with_large_precision",
                  [] { return CheckWide(u"%+.40d%+.40d", "%+.40d%+.40d", 1, 2); }},
        WholeCase{"wide_hex_float", [] { return CheckWide(u"%a", "%a", 0.1); }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- which text each string and character type reads --------------------------------------------

struct TextCase {
  const char* name;
  std::function<Measured()> run;
  // Always UTF-16, also for the narrow form, whose UTF-8 output is converted before the
  // comparison.
  std::u16string output;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class FormatTextTypes : public ::testing::TestWithParam<TextCase> {};

TEST_P(FormatTextTypes, ReadAndConvertTheirArgument) {
  const Measured m = GetParam().run();
  EXPECT_EQ(GetParam().output, m.output);
  // For narrow cases this compares a count of bytes with a count of UTF-16 units. UTF-8 never
  // needs fewer bytes than UTF-16 needs units, so the check still holds for a sufficient estimate.
  EXPECT_GE(m.estimate, m.output.size());
}

// Three units in all, so a precision of 2 would cut the pair and yields only "a", while 3 keeps it
// whole. The precision thus counts units of the source text, since as UTF-8 the text takes five
// bytes.
const char16_t kPileOfPoo[] = u"a\U0001F4A9";  // 'a' and a surrogate pair

// Lower-case s and c read the form's own character type and upper-case ones the other type; h
// forces narrow and l forces wide in either case. Width counts units of the output: in the narrow
// form U+00E9 takes two bytes, so "%4S" adds two spaces. Precision stops before a character that
// does not fit: "%.2s" of h c3 a9 gives "h" alone. The last case mixes types so that one argument
// read with the wrong type would disturb those after it.
INSTANTIATE_TEST_SUITE_P(
    Types, FormatTextTypes,
    ::testing::Values(
        TextCase{"narrow_s_reads_narrow", [] { return Narrow("[%s]", "abc"); }, u"[abc]"},
        TextCase{"narrow_upper_s_reads_wide", [] { return Narrow("[%S]", u"abc"); }, u"[abc]"},
        TextCase{"narrow_hs_reads_narrow", [] { return Narrow("[%hs]", "abc"); }, u"[abc]"},
        TextCase{"narrow_hupper_s_reads_narrow", [] { return Narrow("[%hS]", "abc"); }, u"[abc]"},
        TextCase{"narrow_ls_reads_wide", [] { return Narrow("[%ls]", u"abc"); }, u"[abc]"},
        TextCase{"narrow_lupper_s_reads_wide", [] { return Narrow("[%lS]", u"abc"); }, u"[abc]"},
        TextCase{"wide_text_in_narrow_form_becomes_utf8", [] { return Narrow("%S", u"\u20ac\u20ac\u20ac"); },
                 u"\u20ac\u20ac\u20ac"},
        TextCase{"wide_character_in_narrow_form_becomes_utf8", [] { return Narrow("%C", u'\u20ac'); },
                 u"\u20ac"},
        TextCase{"narrow_lc_reads_wide", [] { return Narrow("%lc", u'\u00e9'); }, u"\u00e9"},
        TextCase{"narrow_hc_reads_narrow", [] { return Narrow("%hc", 'y'); }, u"y"},
        TextCase{"wide_s_reads_wide", [] { return Wide(u"[%s]", u"abc"); }, u"[abc]"},
        TextCase{"wide_upper_s_reads_narrow", [] { return Wide(u"[%S]", "abc"); }, u"[abc]"},
        TextCase{"wide_hs_reads_narrow", [] { return Wide(u"[%hs]", "abc"); }, u"[abc]"},
        TextCase{"wide_hupper_s_reads_narrow", [] { return Wide(u"[%hS]", "abc"); }, u"[abc]"},
        TextCase{"wide_ls_reads_wide", [] { return Wide(u"[%ls]", u"abc"); }, u"[abc]"},
        TextCase{"wide_lupper_s_reads_wide", [] { return Wide(u"[%lS]", u"abc"); }, u"[abc]"},
        TextCase{"utf8_in_wide_form_becomes_utf16", [] { return Wide(u"%S", "caf\xc3\xa9"); }, u"caf\u00e9"},
        TextCase{"ill_formed_utf8_becomes_replacement", [] { return Wide(u"%S", "\xff"); }, u"\ufffd"},
        TextCase{"wide_c_reads_wide", [] { return Wide(u"%c", u'\u00e9'); }, u"\u00e9"},
        TextCase{"wide_upper_c_reads_narrow", [] { return Wide(u"%C", 'x'); }, u"x"},
        TextCase{"null_wide_in_narrow_form",
                 [] { return Narrow("%S", static_cast<const char16_t*>(nullptr)); }, u"(null)"},
        TextCase{"precision_never_splits_a_surrogate_pair", [] { return Narrow("%.2S", kPileOfPoo); }, u"a"},
        TextCase{"precision_keeps_a_whole_pair", [] { return Narrow("%.3S", kPileOfPoo); }, kPileOfPoo},
        TextCase{"precision_never_splits_utf8", [] { return Narrow("%.2s", "h\xc3\xa9"); }, u"h"},
        TextCase{"precision_keeps_whole_utf8", [] { return Narrow("%.3s", "h\xc3\xa9"); }, u"h\u00e9"},
        TextCase{"width_counts_output_units", [] { return Narrow("%4S|", u"\u00e9"); }, u"  \u00e9|"},
        TextCase{"left_aligned_character", [] { return Wide(u"%-3c|", u'z'); }, u"z  |"},
        TextCase{
            "mixed_arguments_stay_in_step",
            [] { return Narrow("%s %d %S %.2f %c %ls %x %hs", "a", -5, u"b", 0.5, 'c', u"d", 255u, "e"); },
            u"a -5 b 0.50 c d ff e"}),
    [](const auto& info) { return std::string(info.param.name); });

// The arrays have no NUL, so looking for one, in the estimate or in the formatting, would read
// past their end. The precision is the only bound, whether it is written in the format or passed
// through a star.
TEST(FormatV, PrecisionBoundsTheReadOfAnUnterminatedText) {
  const char narrow[3] = {'a', 'b', 'c'};
  const char16_t wide[3] = {u'x', u'y', u'z'};
  std::string out;
  util::Format(out, "%.3s|%.*s", narrow, 2, narrow);
  EXPECT_EQ("abc|ab", out);
  std::u16string wideOut;
  util::Format(wideOut, u"%.3s|%.*S", wide, 1, narrow);
  EXPECT_EQ(u"xyz|a", wideOut);
}

// %n prints nothing, and the number behind the pointer stays 77 where the standard function would
// store 2.
TEST(FormatV, CountConversionStoresNothing) {
  int count = 77;
  std::string out;
  util::Format(out, "ab%ncd", &count);
  EXPECT_EQ("abcd", out);
  EXPECT_EQ(77, count);
}

// Had %y taken an argument, "next" would be used up and %s would read beyond the list.
TEST(FormatV, UnknownConversionPrintsAsItStandsAndTakesNoArgument) {
  std::string out;
  util::Format(out, "%y %s", "next");
  EXPECT_EQ("%y next", out);
}

// 2147483648 is one more than the largest 32-bit int, so the runtime cannot return such a length.
// The output is emptied, not kept, whether the number is a width or a precision and whether the
// conversion is an integer, text or a float.
TEST(FormatV, AConversionTheRuntimeCannotCountEmptiesTheOutput) {
  std::string out = "stale";
  util::Format(out, "%2147483648d", 1);
  EXPECT_EQ("", out);
  out = "stale";
  util::Format(out, "%.2147483648s", "x");
  EXPECT_EQ("", out);
  std::u16string wide = u"stale";
  util::Format(wide, u"%2147483648f", 1.0);
  EXPECT_EQ(u"", wide);
}

// The cast picks the narrow overload. A null format leaves the old text, while an empty format
// replaces it with an empty string.
TEST(FormatV, NullFormatLeavesTheOutput) {
  std::string out = "kept";
  util::Format(out, static_cast<const char*>(nullptr));
  EXPECT_EQ("kept", out);
}

// The formatted characters are 'a', 'b', NUL, 'c', 'd'; the result is taken up to the first NUL
// and not by the formatted length.
TEST(FormatV, TextEndsAtAnEmbeddedNulCharacter) {
  std::string out;
  util::Format(out, "ab%ccd", 0);
  EXPECT_EQ("ab", out);
}

// --- allocation failures --------------------------------------------------------------------------

class FormatAllocationFailure : public ::testing::Test {
 protected:
  ~FormatAllocationFailure() override {
    util::testing::FailAllocations(util::AllocationSite::kUtilBuffer, 0);
  }
  LogCapture capture_;
};

TEST_F(FormatAllocationFailure, NarrowLogsTheBufferLengthAndLeavesTheOutput) {
  std::string out = "kept";
  util::testing::FailAllocations(util::AllocationSite::kUtilBuffer, 1);
  util::Format(out, "%d", 5);
  EXPECT_EQ("kept", out);
  const auto entries = capture_.Entries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(u"Util COMMON", entries[0].module);
  EXPECT_EQ(u"Std_Utils_String", entries[0].sourceFile);
  EXPECT_EQ(5, entries[0].severity);
  EXPECT_GT(entries[0].line, 0);
  EXPECT_EQ(u"Failed to allocate memory in FormatV. Buffer length = 0x22", entries[0].text);  // 32 + 2
}

TEST_F(FormatAllocationFailure, WideLogsTheBufferLengthAndLeavesTheOutput) {
  std::u16string out = u"kept";
  util::testing::FailAllocations(util::AllocationSite::kUtilBuffer, 1);
  util::Format(out, u"");
  EXPECT_EQ(u"kept", out);
  ASSERT_EQ(1u, capture_.Entries().size());
  EXPECT_EQ(u"Failed to allocate memory in FormatV. Buffer length = 0x2", capture_.Entries()[0].text);
}

TEST_F(FormatAllocationFailure, FScratchFailureCountsTheScratchSize) {
  util::testing::FailAllocations(util::AllocationSite::kUtilBuffer, 1);
  EXPECT_EQ(319u, NarrowEstimate("%f", 1.5));
  ASSERT_EQ(1u, capture_.Entries().size());
  EXPECT_EQ(5, capture_.Entries()[0].severity);
  EXPECT_EQ(u"Failed to allocate memory in GetItemLengthF. Buffer length = 0x13f",
            capture_.Entries()[0].text);
}

TEST_F(FormatAllocationFailure, FScratchFailureStillFormatsWhole) {
  std::string out;
  util::testing::FailAllocations(util::AllocationSite::kUtilBuffer, 1);
  util::Format(out, "%f|%d", 1.5, 7);
  EXPECT_EQ("1.500000|7", out);
}

// --- GetItemLengthF -------------------------------------------------------------------------------

struct ItemLengthCase {
  const char* name;
  int32_t width;
  int32_t precision;
  double value;
  size_t expected;
};

void PrintTo(const ItemLengthCase& c, std::ostream* os) { *os << c.name; }

// Takes one double from the list, then reads the int behind it.
std::pair<size_t, int> ItemLengthThenNext(int32_t width, int32_t precision, ...) {
  // The list starts after `precision`, the last named parameter. A double has to come first in it
  // and an int second, as the calls below read exactly those types.
  va_list args;
  va_start(args, precision);
  // Passed by address, so that the step past the double is visible here and va_arg continues
  // behind it.
  const size_t length = util::GetItemLengthF(&args, width, precision);
  const int next = va_arg(args, int);
  va_end(args);
  return {length, next};
}

class GetItemLengthF : public ::testing::TestWithParam<ItemLengthCase> {};

TEST_P(GetItemLengthF, MeasuresWithSixMoreDecimalsAndTakesOneDouble) {
  const ItemLengthCase& c = GetParam();
  // 4242 is a marker: it comes back only if exactly one double was taken from the list.
  const auto [length, next] = ItemLengthThenNext(c.width, c.precision, c.value, 4242);
  EXPECT_EQ(c.expected, length);
  EXPECT_EQ(4242, next);
}

// The precision is raised by six, so 1.0 with precision 2 has eight decimals and counts 10. The
// width is a lower bound: 1.0 needs 8 and width 20 makes it 20. A precision of -50 counts as 0 and
// does not shorten the six decimals.
INSTANTIATE_TEST_SUITE_P(Values, GetItemLengthF,
                         ::testing::Values(ItemLengthCase{"plain", 0, 0, 3.25, 8},          // 3.250000
                                           ItemLengthCase{"negative", 0, 0, -1.0, 9},       // -1.000000
                                           ItemLengthCase{"precision_two", 0, 2, 1.0, 10},  // 1.00000000
                                           ItemLengthCase{"width_pads", 20, 0, 1.0, 20},
                                           ItemLengthCase{"largest_double", 0, 0, DBL_MAX, 316},  // 309 + 7
                                           ItemLengthCase{"negative_precision_counts_as_none", 0, -50, 1.0,
                                                          8},
                                           ItemLengthCase{"width_above_the_scratch_base", 400, 0, 1.0, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
