// Where the conversions keep their stated contract although Wine's conversions answer
// otherwise (so these cases cannot run in the shared tables): the NUL of a text of length -1
// is always kept, a character is written whole or not at all, the source and the destination
// must differ, and only the flags that Windows documents for UTF-8 are taken. The system code
// page is UTF-8 here.
#include "platform/errors.h"
#include "platform/text.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

using namespace std::literals;
using platform::GetLastErrorCode;
using platform::kCodePageUtf8;

TEST(NulTerminatedText, TheNulSurvivesASequenceCutShortBeforeIt) {
  struct Row {
    std::string_view bytes;
    std::u16string_view expected;
  };
  for (const Row& row :
       {Row{"\xE2", u"\uFFFD\0"sv}, Row{"\xF0\x9F", u"\uFFFD\0"sv}, Row{"abc\xE2", u"abc\uFFFD\0"sv}}) {
    SCOPED_TRACE(std::string(row.bytes));
    char16_t buffer[8];
    ASSERT_EQ(platform::MultiByteToWide(kCodePageUtf8, 0, row.bytes.data(), -1, buffer, 8),
              static_cast<int32_t>(row.expected.size()));
    EXPECT_EQ(std::u16string_view(buffer, row.expected.size()), row.expected);
  }
}

TEST(SurrogatePairs, AreNeverWrittenByHalves) {
  for (std::string_view bytes : {"\xF0\x9F\x98\x80"sv, "a\xF0\x9F\x98\x80"sv}) {
    SCOPED_TRACE(std::string(bytes));
    const int32_t needed = static_cast<int32_t>(bytes.size() == 4 ? 2 : 3);
    char16_t buffer[4] = {};
    platform::SetLastErrorCode(0);
    EXPECT_EQ(platform::MultiByteToWide(kCodePageUtf8, 0, bytes.data(), static_cast<int32_t>(bytes.size()),
                                        buffer, needed - 1),
              0);
    EXPECT_EQ(GetLastErrorCode(), platform::kErrorInsufficientBuffer);
  }
}

TEST(Buffers, SourceAndDestinationMustDiffer) {
  alignas(char16_t) char shared[16] = "ab";
  platform::SetLastErrorCode(0);
  EXPECT_EQ(platform::MultiByteToWide(kCodePageUtf8, 0, shared, 2, reinterpret_cast<char16_t*>(shared), 8),
            0);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInvalidParameter);
  platform::SetLastErrorCode(0);
  EXPECT_EQ(
      platform::WideToMultiByte(kCodePageUtf8, 0, reinterpret_cast<const char16_t*>(shared), 1, shared, 8),
      0);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInvalidParameter);
}

TEST(Flags, OnlyTheInvalidCharacterFlagIsTakenForUtf8) {
  char16_t wide[8];
  for (uint32_t flags : {0x1u, 0x2u, 0x4u}) {
    SCOPED_TRACE(flags);
    platform::SetLastErrorCode(0);
    EXPECT_EQ(platform::MultiByteToWide(kCodePageUtf8, flags, "ab", 2, wide, 8), 0);
    EXPECT_EQ(GetLastErrorCode(), platform::kErrorInvalidFlags);
  }
  char narrow[8];
  for (uint32_t flags : {0x20u, 0x200u, 0x400u}) {
    SCOPED_TRACE(flags);
    platform::SetLastErrorCode(0);
    EXPECT_EQ(platform::WideToMultiByte(kCodePageUtf8, flags, u"ab", 2, narrow, 8), 0);
    EXPECT_EQ(GetLastErrorCode(), platform::kErrorInvalidFlags);
  }
}

TEST(SystemCodePage, IsUtf8) {
  char16_t wide[8];
  ASSERT_EQ(platform::MultiByteToWide(platform::kCodePageSystem, 0, "\xC3\xA9\xF0\x9F\x98\x80", 6, wide, 8),
            3);
  EXPECT_EQ(std::u16string_view(wide, 3), u"\u00E9\U0001F600");
  char narrow[8];
  ASSERT_EQ(platform::WideToMultiByte(platform::kCodePageSystem, 0, u"\u00E9\xD800", 2, narrow, 8), 5);
  EXPECT_EQ(std::string_view(narrow, 5), "\xC3\xA9\xEF\xBF\xBD");
}

}  // namespace
