// RegKey and ReadRegistryDword against the registry of the platform layer.
#include "platform/registry.h"

#include "platform/errors.h"
#include "platform/system.h"
#include "util/allocation.h"
#include "util/utilCommon.h"
#include "util_test_support.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using util::RegKey;
using util_test::DeleteRegistryKey;
using util_test::WriteRegistryValue;

// Tests write values below a scratch key, open it with RegKey and compare both the returned status
// and the caller's output variable. The RegistryScratchKey fixture supplies the key path, the
// helpers and the cleanup, and the table-driven suites for numbers, text and stored text derive
// from it. Output variables start with a recognisable value, so that one left untouched can be
// told from one written. A value is written before the open, even where the test reads a different
// one, so that there is a key to open.
constexpr int32_t kNotFound = static_cast<int32_t>(platform::kErrorFileNotFound);

// Puts the low byte of each unit first, the order in which registry text is stored, so u"ab" gives
// 61 00 62 00. No terminating NUL is added; a case that wants one appends two zero bytes itself.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

// A scratch key of this test's own under HKEY_LOCAL_MACHINE, removed afterwards from both views.
class RegistryScratchKey : public ::testing::Test {
 protected:
  RegistryScratchKey() {
    static std::atomic<unsigned> counter{0};
    key_ = u"SOFTWARE\\VexaUtilTests\\k" + util_test::U16(std::to_string(platform::CurrentProcessId())) +
           u"_" + util_test::U16(std::to_string(counter++));
  }
  ~RegistryScratchKey() override {
    util::testing::FailAllocations(util::AllocationSite::kUtilBuffer, 0);
    DeleteRegistryKey(key_);
    DeleteRegistryKey(key_, true);
  }
  void Write(const std::u16string& name, uint32_t type, const std::vector<uint8_t>& data,
             bool wow32 = false) {
    WriteRegistryValue(key_, name, type, data, wow32);
  }
  void Open(RegKey& key) {
    ASSERT_EQ(0, key.Open(platform::HkeyLocalMachine(), key_.c_str(), platform::kKeyRead));
  }

  // As a member it outlives the destructor's body, so both key deletions still run while it is in
  // place.
  util_test::IsolatedRegistry registry_;
  std::u16string key_;
};

TEST_F(RegistryScratchKey, OpenAndCloseAKey) {
  Write(u"v", platform::kRegDword, {1, 0, 0, 0});
  RegKey key;
  // Closing an object that holds no key counts as success, so callers need no check before Close.
  EXPECT_EQ(0, key.Close()) << "nothing open";
  ASSERT_EQ(0, key.Open(platform::HkeyLocalMachine(), key_.c_str(), platform::kKeyRead));
  EXPECT_NE(nullptr, key.Handle());
  EXPECT_EQ(0, key.Close());
  EXPECT_EQ(nullptr, key.Handle());
}

TEST_F(RegistryScratchKey, FailedOpenReportsTheErrorAndKeepsTheKeyHeld) {
  Write(u"v", platform::kRegDword, {1, 0, 0, 0});
  RegKey key;
  Open(key);
  const platform::RegKeyHandle held = key.Handle();
  // The parent exists and only the last path component is missing, which yields the not-found
  // status.
  EXPECT_EQ(kNotFound,
            key.Open(platform::HkeyLocalMachine(), (key_ + u"\\missing").c_str(), platform::kKeyRead));
  EXPECT_EQ(held, key.Handle());
  uint32_t value = 0;
  // An equal handle value alone would not show that the key is still open; a successful read
  // through it does.
  EXPECT_EQ(0, key.QueryValue(value, u"v"));
  EXPECT_EQ(1u, value);
}

// The caller passes no view flag and the value exists in the 32-bit view alone, so a successful
// open means that RegKey tried that view itself.
TEST_F(RegistryScratchKey, AKeyOnlyInThe32BitViewOpensThroughTheSecondAttempt) {
  Write(u"only32", platform::kRegDword, {7, 0, 0, 0}, /*wow32=*/true);
  RegKey key;
  ASSERT_EQ(0, key.Open(platform::HkeyLocalMachine(), key_.c_str(), platform::kKeyRead));
  uint32_t value = 0;
  EXPECT_EQ(0, key.QueryValue(value, u"only32"));
  EXPECT_EQ(7u, value);
}

// Both views hold the same value name with different data, so the number read identifies the view
// that was opened: 64 or 32.
TEST_F(RegistryScratchKey, The64BitViewIsAskedFirst) {
  Write(u"which", platform::kRegDword, {64, 0, 0, 0});
  Write(u"which", platform::kRegDword, {32, 0, 0, 0}, /*wow32=*/true);
  RegKey key;
  Open(key);
  uint32_t value = 0;
  EXPECT_EQ(0, key.QueryValue(value, u"which"));
  EXPECT_EQ(64u, value);
}

TEST_F(RegistryScratchKey, OpeningAnotherKeyReleasesTheFirst) {
  Write(u"v", platform::kRegDword, {1, 0, 0, 0});
  Write(u"w", platform::kRegDword, {2, 0, 0, 0}, /*wow32=*/false);
  RegKey key;
  Open(key);
  const platform::RegKeyHandle first = key.Handle();
  ASSERT_EQ(0, key.Open(platform::HkeyLocalMachine(), u"SOFTWARE", platform::kKeyRead));
  ASSERT_NE(nullptr, key.Handle());
  // The system may hand out the same handle value again after a close. Closing `first` would then
  // close the live key, so the check runs only when the two values differ.
  if (key.Handle() != first) {
    EXPECT_EQ(static_cast<int32_t>(platform::kErrorInvalidHandle), platform::CloseRegistryKey(first))
        << "the first handle was closed by the second open";
  }
}

struct DwordCase {
  const char* name;
  uint32_t type;
  std::vector<uint8_t> stored;  // empty with storedPresent false: no value
  bool present;
  int32_t result;
  uint32_t value;  // what the caller's 0xAAAAAAAA becomes
};

// GoogleTest finds this overload through the namespace of the type and prints the case name in
// place of the struct's raw bytes.
void PrintTo(const DwordCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RegKeyDword : public RegistryScratchKey, public ::testing::WithParamInterface<DwordCase> {};

TEST_P(RegKeyDword, ReadsAtMostFourBytes) {
  const DwordCase& c = GetParam();
  // Keeps the key in existence for the missing_value case, where the open must succeed and the
  // query alone must fail.
  Write(u"present", platform::kRegDword, {0, 0, 0, 0});
  if (c.present) Write(u"v", c.type, c.stored);
  RegKey key;
  Open(key);
  uint32_t value = 0xAAAAAAAA;
  EXPECT_EQ(c.result, key.QueryValue(value, u"v"));
  EXPECT_EQ(c.value, value);
}

// The fill pattern shows which bytes were written. Four bytes 78 56 34 12 read as 0x12345678,
// while two bytes 11 22 replace only the low half and give 0xAAAA2211. Eight bytes do not fit, so
// the query reports more data and the pattern stays whole.
INSTANTIATE_TEST_SUITE_P(
    Values, RegKeyDword,
    ::testing::Values(
        DwordCase{"dword", platform::kRegDword, {0x78, 0x56, 0x34, 0x12}, true, 0, 0x12345678},
        DwordCase{"missing_value", 0, {}, false, kNotFound, 0xAAAAAAAA},
        DwordCase{"larger_than_four_bytes",
                  platform::kRegBinary,
                  {1, 2, 3, 4, 5, 6, 7, 8},
                  true,
                  static_cast<int32_t>(platform::kErrorMoreData),
                  0xAAAAAAAA},
        DwordCase{"type_not_compared", platform::kRegBinary, {1, 0, 0, 0}, true, 0, 1},
        DwordCase{
            "shorter_data_writes_its_bytes_only", platform::kRegBinary, {0x11, 0x22}, true, 0, 0xAAAA2211}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
  const char* name;
  std::vector<uint8_t> stored;
  std::u16string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class RegKeyText : public RegistryScratchKey, public ::testing::WithParamInterface<TextCase> {};

TEST_P(RegKeyText, ReadsWithinTheStoredSizeUpToTheFirstNul) {
  Write(u"t", platform::kRegSz, GetParam().stored);
  RegKey key;
  Open(key);
  // A stored value without data must still replace this text with an empty string, since that read
  // succeeds.
  std::u16string value = u"stale";
  EXPECT_EQ(0, key.QueryValue(u"t", value));
  EXPECT_EQ(GetParam().expected, value);
}

// Takes the left side by value and appends to that copy, so calls can be chained to build text,
// NUL and more text in one expression.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Whole units alone count: seven bytes hold the three units of "abc" and a spare byte that is
// dropped, and a single byte holds no unit at all.
INSTANTIATE_TEST_SUITE_P(
    Stored, RegKeyText,
    ::testing::Values(TextCase{"terminated", Utf16Bytes(u"abc") + std::vector<uint8_t>{0, 0}, u"abc"},
                      TextCase{"without_terminating_nul", Utf16Bytes(u"abc"), u"abc"},
                      TextCase{"odd_byte_length", Utf16Bytes(u"abc") + std::vector<uint8_t>{0x41}, u"abc"},
                      TextCase{"embedded_nul",
                               Utf16Bytes(u"ab") + std::vector<uint8_t>{0, 0} + Utf16Bytes(u"cd"), u"ab"},
                      TextCase{"no_data", {}, u""}, TextCase{"single_byte", {0x41}, u""},
                      TextCase{"non_ascii", Utf16Bytes(u"C:\\Pr\u00f6gram\\") + std::vector<uint8_t>{0, 0},
                               u"C:\\Pr\u00f6gram\\"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing value differs from one without data: the string keeps its text here and is emptied
// there.
TEST_F(RegistryScratchKey, TextOfAMissingValueLeavesTheString) {
  Write(u"other", platform::kRegDword, {0, 0, 0, 0});
  RegKey key;
  Open(key);
  std::u16string value = u"kept";
  EXPECT_EQ(kNotFound, key.QueryValue(u"missing", value));
  EXPECT_EQ(u"kept", value);
}

TEST_F(RegistryScratchKey, TextWithoutABufferLeavesTheStringAndSaysSo) {
  Write(u"t", platform::kRegSz, Utf16Bytes(u"abc"));
  RegKey key;
  Open(key);
  std::u16string value = u"kept";
  util::testing::FailAllocations(util::AllocationSite::kUtilBuffer, 1);
  EXPECT_EQ(static_cast<int32_t>(platform::kErrorNotEnoughMemory), key.QueryValue(u"t", value));
  EXPECT_EQ(u"kept", value);
}

struct SetValueCase {
  const char* name;
  std::u16string text;
  std::vector<uint8_t> stored;
};

void PrintTo(const SetValueCase& c, std::ostream* os) { *os << c.name; }

class RegKeySetValue : public RegistryScratchKey, public ::testing::WithParamInterface<SetValueCase> {};

// Reads back through the platform call, because RegKey's own text query stops at the NUL and would
// hide whether it was stored.
TEST_P(RegKeySetValue, StoresTheTextWithItsNul) {
  Write(u"placeholder", platform::kRegDword, {0, 0, 0, 0});
  RegKey key;
  ASSERT_EQ(0, key.Open(platform::HkeyLocalMachine(), key_.c_str(), platform::kKeyAllAccess));
  ASSERT_EQ(0, key.SetValue(GetParam().text.c_str(), u"s", platform::kRegSz));
  uint32_t type = 0;
  // Goes in as the capacity in bytes and comes back as the stored size. For "ab" that is 6: two
  // units and the NUL, two bytes each.
  uint32_t size = 64;
  std::vector<uint8_t> data(64);
  ASSERT_EQ(0, platform::QueryRegistryValue(key.Handle(), u"s", &type, data.data(), &size));
  data.resize(size);
  EXPECT_EQ(platform::kRegSz, type);
  EXPECT_EQ(GetParam().stored, data);
}

INSTANTIATE_TEST_SUITE_P(Texts, RegKeySetValue,
                         ::testing::Values(SetValueCase{"text", u"ab", {'a', 0, 'b', 0, 0, 0}},
                                           SetValueCase{"empty_text_is_one_nul", u"", {0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A null text is an error, unlike an empty one, which is stored as a single NUL. The key is open
// for writing, so the refusal cannot come from missing access.
TEST_F(RegistryScratchKey, SetValueRefusesANullText) {
  Write(u"placeholder", platform::kRegDword, {0, 0, 0, 0});
  RegKey key;
  ASSERT_EQ(0, key.Open(platform::HkeyLocalMachine(), key_.c_str(), platform::kKeyAllAccess));
  EXPECT_EQ(static_cast<int32_t>(platform::kErrorInvalidParameter),
            key.SetValue(nullptr, u"s", platform::kRegSz));
}

TEST_F(RegistryScratchKey, ReadRegistryDwordNeedsTheKeyAndTheValue) {
  Write(u"dw", platform::kRegDword, {5, 0, 0, 0});
  Write(u"big", platform::kRegBinary, {1, 2, 3, 4, 5});
  uint32_t value = 0;
  EXPECT_TRUE(util::ReadRegistryDword(value, key_.c_str(), u"dw"));
  EXPECT_EQ(5u, value);
  // Reset so that the three failing reads below, for a missing value, a missing key and five bytes
  // of data, are shown to leave the caller's variable alone.
  value = 9;
  EXPECT_FALSE(util::ReadRegistryDword(value, key_.c_str(), u"missing"));
  EXPECT_FALSE(util::ReadRegistryDword(value, (key_ + u"\\none").c_str(), u"dw"));
  EXPECT_FALSE(util::ReadRegistryDword(value, key_.c_str(), u"big"));
  EXPECT_EQ(9u, value);
}

}  // namespace
