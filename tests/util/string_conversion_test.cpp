// The conversions between 8-bit text and UTF-16 and their result codes.
#include "platform/text.h"
#include "util/Std_Utils_String.h"
#include "util/allocation.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

// Converts text between 8-bit code pages and UTF-16 and checks the result code and the output of
// each call together. The string forms empty their output on failure, so the tables start from
// stale text. The raw-buffer form works through a pointer the caller owns: it replaces the buffer
// held there, and the caller releases the last one with FreeMultiByteBuffer. That pointer
// therefore has to be null or an earlier result when a call begins. Out-of-memory cases arm the
// allocation seam just before the conversion.
constexpr uint32_t kUtf8 = platform::kCodePageUtf8;
constexpr uint32_t kUnknownCodePage = 12345;

class Conversion : public ::testing::Test {
 protected:
  ~Conversion() override { util::testing::FailAllocations(util::AllocationSite::kUtilBuffer, 0); }
};

struct ToWideCase {
  const char* name;
  // A plain pointer and not a string object, so that a case can pass null.
  const char* text;
  uint32_t codePage;
  bool failAllocation;
  int32_t result;
  std::u16string output;
};

void PrintTo(const ToWideCase& c, std::ostream* os) { *os << c.name; }

class MultiByteToWideString : public Conversion, public ::testing::WithParamInterface<ToWideCase> {};

TEST_P(MultiByteToWideString, GivesTheTextOrEmptyWithTheCode) {
  const ToWideCase& c = GetParam();
  std::u16string out = u"stale";
  if (c.failAllocation) util::testing::FailAllocations(util::AllocationSite::kUtilBuffer, 1);
  EXPECT_EQ(c.result, util::MultiByteToWideString(c.text, out, c.codePage));
  EXPECT_EQ(c.output, out);
}

// The expected units follow the encoding: c3 a9 is one unit, while the four bytes f0 9f 92 a9
// become a surrogate pair. The byte ff cannot occur in UTF-8 and turns into U+FFFD, yet the call
// still reports success. An unknown code page fails while the length is being asked for, before
// the allocation that the last case makes fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiByteToWideString,
    ::testing::Values(ToWideCase{"ascii", "abc", kUtf8, false, vexa::kResultDoneCommon, u"abc"},
                      ToWideCase{"empty", "", kUtf8, false, vexa::kResultDoneCommon, u""},
                      ToWideCase{"multibyte", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xa9", kUtf8, false,
                                 vexa::kResultDoneCommon, u"caf\u00e9 \u20ac \U0001F4A9"},
                      ToWideCase{"ill_formed_becomes_replacement", "a\xff", kUtf8, false,
                                 vexa::kResultDoneCommon, u"a\ufffd"},
                      ToWideCase{"null_text", nullptr, kUtf8, false, vexa::kResultInvalidParameter, u""},
                      ToWideCase{"unknown_code_page", "abc", kUnknownCodePage, false,
                                 vexa::kResultMultiByteToWideNoLength, u""},
                      ToWideCase{"no_buffer", "abc", kUtf8, true, vexa::kResultOutOfMemory, u""}),
    [](const auto& info) { return std::string(info.param.name); });

// The explicit count of 5 puts the NUL and "cd" into the string; built from the literal alone it
// would already end at "ab" and the test would show nothing.
TEST_F(Conversion, MultiByteStringFormStopsAtTheFirstNul) {
  std::u16string out;
  EXPECT_EQ(vexa::kResultDoneCommon, util::MultiByteToWideString(std::string("ab\0cd", 5), out, kUtf8));
  EXPECT_EQ(u"ab", out);
}

struct ToNarrowCase {
  const char* name;
  const char16_t* text;
  uint32_t codePage;
  bool failAllocation;
  int32_t result;
  std::string output;
};

void PrintTo(const ToNarrowCase& c, std::ostream* os) { *os << c.name; }

class WideToMultiByteString : public Conversion, public ::testing::WithParamInterface<ToNarrowCase> {};

TEST_P(WideToMultiByteString, GivesTheTextOrEmptyWithTheCode) {
  const ToNarrowCase& c = GetParam();
  std::string out = "stale";
  if (c.failAllocation) util::testing::FailAllocations(util::AllocationSite::kUtilBuffer, 1);
  EXPECT_EQ(c.result, util::WideToMultiByteString(c.text, out, c.codePage));
  EXPECT_EQ(c.output, out);
}

// A surrogate without its partner has no UTF-8 form and becomes ef bf bd, the encoding of U+FFFD,
// again with a success code. Null text is refused, whereas empty text converts to empty output.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideToMultiByteString,
    ::testing::Values(ToNarrowCase{"ascii", u"abc", kUtf8, false, vexa::kResultDoneCommon, "abc"},
                      ToNarrowCase{"empty", u"", kUtf8, false, vexa::kResultDoneCommon, ""},
                      ToNarrowCase{"multibyte", u"caf\u00e9 \U0001F4A9", kUtf8, false,
                                   vexa::kResultDoneCommon, "caf\xc3\xa9 \xf0\x9f\x92\xa9"},
                      ToNarrowCase{"lone_surrogate_becomes_replacement", u"a\xd800", kUtf8, false,
                                   vexa::kResultDoneCommon, "a\xef\xbf\xbd"},
                      ToNarrowCase{"null_text", nullptr, kUtf8, false, vexa::kResultInvalidParameter, ""},
                      ToNarrowCase{"unknown_code_page", u"abc", kUnknownCodePage, false,
                                   vexa::kResultWideToMultiByteNoLength, ""},
                      ToNarrowCase{"no_buffer", u"abc", kUtf8, true, vexa::kResultOutOfMemory, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct BufferCase {
  const char* name;
  std::u16string text;
  // Number of UTF-16 units to convert, or -1 to go up to and including the terminating NUL.
  int32_t length;
  // Counts bytes of output, not units of input, and includes the NUL only when the length was -1.
  uint32_t written;
  std::string bytes;  // the buffer's contents up to its first NUL
};

void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

class WideToMultiByteBuffer : public Conversion, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(WideToMultiByteBuffer, FillsANewTerminatedBuffer) {
  const BufferCase& c = GetParam();
  char* buffer = nullptr;
  uint32_t written = 0;
  // Fatal on failure, because the lines below read the buffer.
  ASSERT_EQ(vexa::kResultDoneCommon,
            util::WideToMultiByteBuffer(c.text.c_str(), c.length, &buffer, &written, kUtf8));
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(c.written, written);
  // Reading up to the NUL requires the buffer to be terminated even for a counted part: "ab"
  // reports 2 bytes written, with the terminator beyond that count.
  EXPECT_EQ(c.bytes, std::string(buffer));
  util::FreeMultiByteBuffer(buffer);
}

// With -1 the euro sign takes three bytes and the NUL one, hence 4, and an empty text still writes
// 1.
INSTANTIATE_TEST_SUITE_P(Cases, WideToMultiByteBuffer,
                         ::testing::Values(BufferCase{"terminated_counts_the_nul", u"abc", -1, 4, "abc"},
                                           BufferCase{"counted_part", u"abc", 2, 2, "ab"},
                                           BufferCase{"multibyte_terminated", u"\u20ac", -1, 4,
                                                      "\xe2\x82\xac"},
                                           BufferCase{"empty_terminated", u"", -1, 1, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Conversion, BufferReplacesAndFreesTheBufferItHeld) {
  char* buffer = nullptr;
  uint32_t written = 0;
  ASSERT_EQ(vexa::kResultDoneCommon, util::WideToMultiByteBuffer(u"first", -1, &buffer, &written, kUtf8));
  char* first = buffer;
  // The pointer still holds the first result here; the call takes it over, so the test must not
  // free it itself.
  ASSERT_EQ(vexa::kResultDoneCommon,
            util::WideToMultiByteBuffer(u"second one", -1, &buffer, &written, kUtf8));
  EXPECT_EQ("second one", std::string(buffer));
  // Ten characters and the NUL.
  EXPECT_EQ(11u, written);
  (void)first;  // freed by the second call; the leak checker of the sanitizer build sees it
  util::FreeMultiByteBuffer(buffer);
}

TEST_F(Conversion, BufferAllocationFailureFreesTheOldBufferAndLeavesNull) {
  char* buffer = nullptr;
  uint32_t written = 0;
  ASSERT_EQ(vexa::kResultDoneCommon, util::WideToMultiByteBuffer(u"first", -1, &buffer, &written, kUtf8));
  util::testing::FailAllocations(util::AllocationSite::kUtilBuffer, 1);
  EXPECT_EQ(vexa::kResultOutOfMemory, util::WideToMultiByteBuffer(u"second", -1, &buffer, &written, kUtf8));
  EXPECT_EQ(nullptr, buffer);
}

TEST_F(Conversion, BufferRefusesANullTextAndKeepsTheBuffer) {
  char* buffer = nullptr;
  uint32_t written = 0;
  ASSERT_EQ(vexa::kResultDoneCommon, util::WideToMultiByteBuffer(u"kept", -1, &buffer, &written, kUtf8));
  // The text is checked before the held buffer is touched, so this failure, unlike a failed
  // allocation, leaves ownership and contents as they were.
  EXPECT_EQ(vexa::kResultInvalidParameter,
            util::WideToMultiByteBuffer(nullptr, -1, &buffer, &written, kUtf8));
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ("kept", std::string(buffer));
  util::FreeMultiByteBuffer(buffer);
}

// A length of 0 is an error and not an empty conversion. To convert empty text a caller passes -1,
// which gives one byte, the NUL.
TEST_F(Conversion, BufferWithoutLengthFailsWithNoLength) {
  char* buffer = nullptr;
  uint32_t written = 0;
  EXPECT_EQ(vexa::kResultWideToMultiByteNoLength,
            util::WideToMultiByteBuffer(u"abc", 0, &buffer, &written, kUtf8));
  EXPECT_EQ(nullptr, buffer);
}

}  // namespace
