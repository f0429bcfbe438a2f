// The log message builder and the one way a log entry is written.
#include "hostkit/VEXA_LogTest.h"
#include "platform/text.h"
#include "util/LogMessageBuilder.h"
#include "util_test_support.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using util::LogMessageBuilder;
using util_test::LogCapture;

// 8-bit text as the system code page reads it (UTF-8 on POSIX, the ANSI code page on Windows).
std::u16string InSystemCodePage(const std::string& text) {
  // One UTF-16 unit per input byte is enough room: the three UTF-8 bytes of the euro sign, for
  // example, become a single unit. The surplus is cut off below.
  std::u16string wide(text.size(), u'\0');
  // Both lengths are passed explicitly, so no terminator is needed in the input or counted in the
  // result.
  const int32_t n =
      platform::MultiByteToWide(platform::kCodePageSystem, 0, text.data(), static_cast<int32_t>(text.size()),
                                wide.data(), static_cast<int32_t>(wide.size()));
  // The count of units written becomes the length. Zero, for empty input or a failed conversion,
  // gives an empty string.
  wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return wide;
}

// Runs the appends on a fresh builder and copies the view into a string while the builder still
// exists, so the result does not depend on the builder's lifetime.
std::u16string Built(const std::function<void(LogMessageBuilder&)>& append) {
  LogMessageBuilder builder;
  append(builder);
  return std::u16string(builder.View());
}

struct AppendCase {
  const char* name;
  std::function<void(LogMessageBuilder&)> append;
  std::u16string expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.name; }

class LogMessageBuilderAppends : public ::testing::TestWithParam<AppendCase> {};

TEST_P(LogMessageBuilderAppends, BuildsTheExpectedText) {
  EXPECT_EQ(GetParam().expected, Built(GetParam().append));
}

// Integers other than zero are expected as 0x and lowercase hex without leading zeros, while zero
// is a bare 0. Signed values show their two's complement bits: -300 is 2^32 - 300, so 0xfffffed4.
// A bool takes its own path, since true gives 1 where uint32_t{1} gives 0x1. Null text of either
// width becomes (NULL), but empty text adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Forms, LogMessageBuilderAppends,
    ::testing::Values(
        AppendCase{"unsigned_zero_is_a_lone_zero", [](auto& b) { b << uint32_t{0}; }, u"0"},
        AppendCase{"unsigned_one", [](auto& b) { b << uint32_t{1}; }, u"0x1"},
        AppendCase{"result_code_in_lowercase_hex", [](auto& b) { b << uint32_t{0xE0FF0002}; }, u"0xe0ff0002"},
        AppendCase{"signed_negative_as_unsigned_bits", [](auto& b) { b << int32_t{-300}; }, u"0xfffffed4"},
        AppendCase{"signed_zero", [](auto& b) { b << int32_t{0}; }, u"0"},
        AppendCase{"signed_result_code", [](auto& b) { b << static_cast<int32_t>(0xE0250001); },
                   u"0xe0250001"},
        AppendCase{"no_leading_zeros", [](auto& b) { b << uint32_t{0x00A0}; }, u"0xa0"},
        AppendCase{"sixty_four_bit", [](auto& b) { b << uint64_t{0x1234567890ABCDEF}; },
                   u"0x1234567890abcdef"},
        AppendCase{"sixty_four_bit_max", [](auto& b) { b << UINT64_MAX; }, u"0xffffffffffffffff"},
        AppendCase{"sixty_four_bit_zero", [](auto& b) { b << uint64_t{0}; }, u"0"},
        AppendCase{"narrow_unsigned_widened", [](auto& b) { b << uint16_t{0xFFFF}; }, u"0xffff"},
        AppendCase{"boolean_true", [](auto& b) { b << true; }, u"1"},
        AppendCase{"boolean_false", [](auto& b) { b << false; }, u"0"},
        AppendCase{"wide_text", [](auto& b) { b << u"abc"; }, u"abc"},
        AppendCase{"wide_string", [](auto& b) { b << std::u16string(u"x\u00e9y"); }, u"x\u00e9y"},
        AppendCase{"null_wide_text", [](auto& b) { b << static_cast<const char16_t*>(nullptr); }, u"(NULL)"},
        AppendCase{"narrow_text", [](auto& b) { b << "key ="; }, u"key ="},
        AppendCase{"narrow_text_in_the_system_code_page", [](auto& b) { b << "caf\xc3\xa9 \xe2\x82\xac"; },
                   InSystemCodePage("caf\xc3\xa9 \xe2\x82\xac")},
        AppendCase{"null_narrow_text", [](auto& b) { b << static_cast<const char*>(nullptr); }, u"(NULL)"},
        AppendCase{"empty_narrow_text_adds_nothing", [](auto& b) { b << "" << u"x"; }, u"x"},
        AppendCase{"line_feed_kept",
                   [](auto& b) {
                     b << "a!\n"
                       << "b";
                   },
                   u"a!\nb"},
        AppendCase{"pieces_in_order", [](auto& b) { b << "gle=" << uint32_t{5} << u" " << true; },
                   u"gle=0x5 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogMessageBuilder, EmptyBuilderHasNoText) {
  LogMessageBuilder builder;
  // With nothing appended the data pointer is null, not a pointer to empty text. An entry logged
  // without operands is likewise expected to arrive with null text.
  EXPECT_EQ(nullptr, builder.Data());
  EXPECT_EQ(0u, builder.SizeInBytes());
}

TEST(LogMessageBuilder, SizeCountsBytesOfUtf16Units) {
  LogMessageBuilder builder;
  builder << u"ab" << "cd";
  // Narrow text counts after widening: two units from each piece make four, at two bytes each.
  EXPECT_EQ(8u, builder.SizeInBytes());
}

TEST(LogMessageBuilder, LongNarrowTextBeyondTheStackBufferIsConvertedWhole) {
  std::string narrow;
  // Each round adds three bytes, so with the final mark there are 2101. Read as UTF-8 they make
  // 700 * 2 + 1 = 1401 units.
  for (int i = 0; i < 700; ++i) narrow += "\xc3\xa9x";
  // A distinct last character makes a lost tail show up in the comparison.
  narrow += "!";
  const std::u16string wide = InSystemCodePage(narrow);
  // Guards the premise of the test: a shorter text, or an empty one from a failed conversion,
  // would not reach past 512 units and the comparison would prove little.
  ASSERT_GT(wide.size(), 512u);
  EXPECT_EQ(wide, Built([&](auto& b) { b << narrow; }));
}

TEST(LogMessageBuilder, KeepsEverythingAcrossManyGrowths) {
  std::u16string expected;
  LogMessageBuilder builder;
  // The 2000 short pieces add up to 13726 units, so content written early has to survive each
  // later enlargement of the storage.
  for (uint32_t i = 0; i < 2000; ++i) {
    builder << u"n" << i << ";";
    expected += u"n";
    if (i == 0) {
      expected += u"0";
    } else {
      std::u16string hex;
      // Takes the lowest four bits first and inserts each digit at the front: 300 gives c, 2, 1
      // and so "12c". Zero would give no digits at all, hence its own branch above.
      for (uint32_t v = i; v != 0; v >>= 4) hex.insert(hex.begin(), u"0123456789abcdef"[v & 0xF]);
      expected += u"0x" + hex;
    }
    expected += u";";
  }
  EXPECT_EQ(expected, std::u16string(builder.View()));
}

// --- writing entries ------------------------------------------------------------------------------

struct AdmissionCase {
  const char* name;
  bool hostLog;       // whether the host log exists (capture on)
  int32_t threshold;  // the module's threshold
  int32_t severity;   // of the entry
  bool written;
};

void PrintTo(const AdmissionCase& c, std::ostream* os) { *os << c.name; }

class LogEntryAdmission : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(LogEntryAdmission, WritesOnlyWhatTheThresholdAdmits) {
  const AdmissionCase& c = GetParam();
  LogCapture capture;
  capture.SetLevel(u"Util COMMON", c.threshold);
  int evaluated = 0;
  // The operand has a visible side effect, so the counter tells whether the macro evaluated what
  // stands to the right of it.
  auto operand = [&] {
    ++evaluated;
    return u"text";
  };
  // Capture is off just around the entry and on again before the entries are read.
  if (!c.hostLog) VEXA_LogTest_EnableCapture(0);
  VEXA_LOG_ENTRY(u"Util COMMON", c.severity, u"utilCommon") << operand();
  if (!c.hostLog) VEXA_LogTest_EnableCapture(1);
  EXPECT_EQ(c.written ? 1u : 0u, capture.Entries().size());
  EXPECT_EQ(c.written ? 1 : 0, evaluated) << "operands are evaluated only for an admitted entry";
}

// An entry is expected only if the host log exists, the threshold is not 0 and the severity is at
// least the threshold. The first case would pass on its numbers alone, as 2 against 5 does further
// down, so it isolates the missing host log.
INSTANTIATE_TEST_SUITE_P(Thresholds, LogEntryAdmission,
                         ::testing::Values(AdmissionCase{"no_host_log", false, 2, 5, false},
                                           AdmissionCase{"module_off", true, 0, 5, false},
                                           AdmissionCase{"threshold_above_severity", true, 3, 2, false},
                                           AdmissionCase{"threshold_equal_to_severity", true, 3, 3, true},
                                           AdmissionCase{"threshold_below_severity", true, 2, 5, true},
                                           AdmissionCase{"error_threshold_admits_errors", true, 5, 5, true},
                                           AdmissionCase{"error_threshold_refuses_notices", true, 5, 3,
                                                         false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogEntry, PassesModuleSeveritySourceFileLineAndText) {
  LogCapture capture;
  // The expected number is that of the very next line, so the log statement must stay directly
  // below this one; even a comment between them would make the test fail.
  const int32_t line = __LINE__ + 1;
  VEXA_LOG_ENTRY(u"Plugin QOREL", 3, u"QOREL_Interface") << "nRet=" << static_cast<int32_t>(-300);
  const auto entries = capture.Entries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(u"Plugin QOREL", entries[0].module);
  EXPECT_EQ(3, entries[0].severity);
  EXPECT_EQ(u"QOREL_Interface", entries[0].sourceFile);
  EXPECT_EQ(line, entries[0].line);
  EXPECT_EQ(u"nRet=0xfffffed4", entries[0].text);
  // "nRet=" has 5 units and "0xfffffed4" has 10, and 15 units take 30 bytes.
  EXPECT_EQ(30u, entries[0].textBytes);
  EXPECT_FALSE(entries[0].textWasNull);
}

TEST(LogEntry, AnEntryWithoutTextPassesNull) {
  LogCapture capture;
  VEXA_LOG_ENTRY(u"Util COMMON", 5, u"utilCommon");
  const auto entries = capture.Entries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_TRUE(entries[0].textWasNull);
  EXPECT_EQ(0u, entries[0].textBytes);
}

TEST(LogEntry, TheMacroIsOneStatementInsideIfElse) {
  LogCapture capture;
  bool elseTaken = false;
  for (bool condition : {true, false}) {
    // The missing braces are the point of the test. If the macro expanded to a bare if, the else
    // would attach to that one and elseTaken would stay false.
    if (condition)
      VEXA_LOG_ENTRY(u"Util COMMON", 5, u"utilCommon") << "taken";
    else
      elseTaken = true;
  }
  EXPECT_TRUE(elseTaken);
  ASSERT_EQ(1u, capture.Entries().size());
  EXPECT_EQ(u"taken", capture.Entries()[0].text);
}

}  // namespace
