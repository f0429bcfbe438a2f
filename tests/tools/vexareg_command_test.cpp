// The vexareg command in-process, against the emulated store on Linux and the real registry under
// Wine: syntax, messages, exit codes, data encodings, views and the confirmation rule.
#include "vexareg_command.h"

#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support.h"

#include <cstring>
#include <deque>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform_test::ScratchRegistry;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The three texts are compared whole, newline included. The first two are expected on the
// console's out and kNotFound on its err.
constexpr char16_t kDone[] = u"The operation completed successfully.\n";
constexpr char16_t kCancelled[] = u"The operation was cancelled.\n";
constexpr char16_t kNotFound[] =
    u"ERROR: The system was unable to find the specified registry key or value.\n";

// A console whose input is a script of answers (or a non-interactive stream) and whose output is
// kept.
class ScriptedConsole : public vexareg::Console {
 public:
  // Leaves interactive_ false and the script empty, so ReadLine reports the end of input at once.
  ScriptedConsole() = default;
  // Interactive even when the script is empty. That keeps a terminal whose input ends
  // ("input_ends") apart from an input that is no terminal at all.
  explicit ScriptedConsole(std::deque<std::u16string> answers)
      : interactive_(true), answers_(std::move(answers)) {}
  // Text is appended, so the questions of one run, and the output of several runs on one console,
  // add up in order.
  void Out(std::u16string_view text) override { out += text; }
  void Err(std::u16string_view text) override { err += text; }
  bool InputIsInteractive() override { return interactive_; }
  std::optional<std::u16string> ReadLine() override {
    // Counted before the script is looked at, so an attempt to read past its end counts too. A
    // linesRead of 0 therefore means that no read was tried.
    ++linesRead;
    // The end of input is nullopt. An empty line is a real answer, u"", and
    // "asks_again_until_it_understands" depends on the difference.
    if (answers_.empty()) return std::nullopt;
    auto line = answers_.front();
    answers_.pop_front();
    return line;
  }

  std::u16string out, err;
  int linesRead = 0;

 private:
  bool interactive_ = false;
  std::deque<std::u16string> answers_;
};

// A char stream has no operator<< for std::u16string, so failure messages and substring matchers
// get UTF-8.
std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

class VexaRegTest : public ::testing::Test {
 protected:
  // "HKLM\SOFTWARE\VexaTest\<unique>\below".
  std::u16string Key(std::u16string_view below = u"") const {
    return u"HKLM\\" + (below.empty() ? scratch_.path() : scratch_.path(below));
  }
  std::u16string Shown(std::u16string_view below = u"") const {
    return u"HKEY_LOCAL_MACHINE\\" + (below.empty() ? scratch_.path() : scratch_.path(below));
  }
  int Run(std::vector<std::u16string> arguments, ScriptedConsole& console) {
    return vexareg::Run(arguments, console);
  }
  int Run(std::vector<std::u16string> arguments) {
    last_ = ScriptedConsole();
    return vexareg::Run(arguments, last_);
  }
  // The stored bytes of a value, through the registry itself.
  static std::vector<uint8_t> Stored(const std::u16string& path, const char16_t* name, uint32_t view,
                                     uint32_t* type) {
    platform::RegKeyHandle key = nullptr;
    std::vector<uint8_t> data;
    if (platform::OpenRegistryKey(platform::HkeyLocalMachine(), path.c_str(), 0, platform::kKeyRead | view,
                                  &key) != 0) {
      return data;
    }
    uint32_t size = 0;
    if (platform::QueryRegistryValue(key, name, type, nullptr, &size) == 0) {
      data.resize(size);
      EXPECT_EQ(platform::QueryRegistryValue(key, name, type, data.data(), &size), 0);
    }
    EXPECT_EQ(platform::CloseRegistryKey(key), 0);
    return data;
  }
  static bool KeyExists(const std::u16string& path, uint32_t view = 0) {
    platform::RegKeyHandle key = nullptr;
    if (platform::OpenRegistryKey(platform::HkeyLocalMachine(), path.c_str(), 0, platform::kKeyRead | view,
                                  &key) != 0) {
      return false;
    }
    EXPECT_EQ(platform::CloseRegistryKey(key), 0);
    return true;
  }

  // gtest builds a fixture object for each test, so neither the scratch key's holder nor last_ is
  // carried from one test to the next.
  ScratchRegistry scratch_;
  ScriptedConsole last_;
};

// --- round trips in each view -------------------------------------------------------------------

struct ViewCase {
  // Becomes the suffix of the test's name, where gtest takes only letters, digits and underscores.
  const char* name;
  std::vector<std::u16string> flag;  // the view option, if any
  uint32_t view;                     // the same view for the registry calls
  // Selects a view in which the value written through flag must not be found.
  std::vector<std::u16string> otherFlag;
};

class VexaRegViewTest : public VexaRegTest, public ::testing::WithParamInterface<ViewCase> {
 protected:
  // Puts the view option behind all other arguments. For the default view flag is empty and the
  // command line stays unchanged.
  std::vector<std::u16string> With(std::vector<std::u16string> arguments,
                                   const std::vector<std::u16string>& flag) {
    arguments.insert(arguments.end(), flag.begin(), flag.end());
    return arguments;
  }
};

// One value's life in one view: add, check the raw bytes, query, look from the other view, delete
// the value, then the key. The steps build on each other, so the two adds are ASSERTs.
TEST_P(VexaRegViewTest, AddQueryAndDeleteTextAndNumbers) {
  const auto& v = GetParam();
  // The name leaves ASCII and Latin-1, and the text ends in a character outside the 16-bit range,
  // so a conversion that loses or splits characters shows in both name and data.
  const std::u16string name = u"Gr\u00FC\u00DFe \u6771\u4EAC";
  const std::u16string text = u"Stra\u00DFe \u00E9t\u00E9 \U0001F30D";
  ASSERT_EQ(Run(With({u"add", Key(), u"/v", name, u"/t", u"REG_SZ", u"/d", text}, v.flag)), 0)
      << Utf8(last_.err);
  EXPECT_EQ(last_.out, kDone);
  // Operation, options and type name are in the other letter case here, and the number is in hex;
  // all must be understood as before.
  ASSERT_EQ(Run(With({u"ADD", Key(), u"/V", u"Count", u"/T", u"reg_dword", u"/D", u"0x1F"}, v.flag)), 0);

  uint32_t type = 0;
  // UTF-16, low byte first, with a closing NUL of two bytes. The last character, U+1F30D, takes a
  // surrogate pair: 0x1F30D - 0x10000 = 0xF30D, whose upper ten bits give D83C and lower ten bits
  // DF0D, stored as 3C D8 0D DF.
  EXPECT_EQ(Stored(scratch_.path(), name.c_str(), v.view, &type),
            (std::vector<uint8_t>{'S',  0, 't', 0, 'r',  0, 'a', 0, 0xDF, 0,    'e',  0,    ' ', 0,
                                  0xE9, 0, 't', 0, 0xE9, 0, ' ', 0, 0x3C, 0xD8, 0x0D, 0xDF, 0,   0}));
  EXPECT_EQ(type, platform::kRegSz);
  // 0x1F as a 32-bit number, low byte first.
  EXPECT_EQ(Stored(scratch_.path(), u"Count", v.view, &type), (std::vector<uint8_t>{0x1F, 0, 0, 0}));
  EXPECT_EQ(type, platform::kRegDword);

  EXPECT_EQ(Run(With({u"query", Key(), u"/v", name}, v.flag)), 0);
  // The layout of a query: an empty line, the key, then name, type and data behind four spaces
  // each, and a closing empty line.
  EXPECT_EQ(last_.out, u"\n" + Shown() + u"\n    " + name + u"    REG_SZ    " + text + u"\n\n");
  EXPECT_EQ(Run(With({u"query", Key(), u"/v", u"Count"}, v.flag)), 0);
  EXPECT_EQ(last_.out, u"\n" + Shown() + u"\n    Count    REG_DWORD    0x1f\n\n");
  EXPECT_EQ(Run(With({u"query", Key()}, v.flag)), 0);
  // With two values in the key their order is not fixed by this test, so each line is looked for
  // by itself.
  EXPECT_THAT(Utf8(last_.out), StartsWith(Utf8(u"\n" + Shown() + u"\n")));
  EXPECT_THAT(Utf8(last_.out), HasSubstr(Utf8(u"    " + name + u"    REG_SZ    " + text + u"\n")));
  EXPECT_THAT(Utf8(last_.out), HasSubstr("    Count    REG_DWORD    0x1f\n"));

  // Count still exists in the first view at this point, so a success here would mean that the view
  // option had no effect.
  EXPECT_EQ(Run(With({u"query", Key(), u"/v", u"Count"}, v.otherFlag)), 1)
      << "the other view does not see it";
  EXPECT_EQ(last_.err, kNotFound);

  // Deleting one value must leave the key in place: the delete of the whole key below has to find
  // it, with Count still inside.
  EXPECT_EQ(Run(With({u"delete", Key(), u"/v", name, u"/f"}, v.flag)), 0);
  EXPECT_EQ(last_.out, kDone);
  EXPECT_EQ(Run(With({u"query", Key(), u"/v", name}, v.flag)), 1);
  EXPECT_EQ(last_.err, kNotFound);
  EXPECT_EQ(Run(With({u"delete", Key(), u"/f"}, v.flag)), 0);
  EXPECT_EQ(last_.out, kDone);
  // Checked in the view that was deleted from, since the key of the other view is a different one.
  EXPECT_FALSE(KeyExists(scratch_.path(), v.view));
  EXPECT_EQ(Run(With({u"query", Key()}, v.flag)), 1);
  EXPECT_EQ(last_.err, kNotFound);
}

// The default view is tested against /reg:32 like the 64-bit one, so it must differ from the
// 32-bit view. /REG:32 also checks that the option's letter case does not matter.
INSTANTIATE_TEST_SUITE_P(
    Views, VexaRegViewTest,
    ::testing::Values(ViewCase{"default", {}, 0, {u"/reg:32"}},
                      ViewCase{"reg64", {u"/reg:64"}, platform::kKeyWow6464Key, {u"/reg:32"}},
                      ViewCase{"reg32", {u"/REG:32"}, platform::kKeyWow6432Key, {u"/reg:64"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- data ---------------------------------------------------------------------------------------

struct DataCase {
  const char* name;
  // The arguments that follow "/v value /f", so a case may leave out the type, the data or both.
  std::vector<std::u16string> typeAndData;
  uint32_t type;
  std::vector<uint8_t> stored;
  // The rest of the value's line after its name: type, four spaces, data.
  std::u16string shown;
};

class VexaRegDataTest : public VexaRegTest, public ::testing::WithParamInterface<DataCase> {};

// Each case is checked twice, as stored bytes and as printed text, because a wrong encoding undone
// by the same error in query would pass the second check alone.
TEST_P(VexaRegDataTest, StoresTheDataAndShowsItAsRegDoes) {
  const auto& c = GetParam();
  // /f stands before the case's own arguments. For "sz_looking_like_an_option" the line ends in
  // "/f /d /f": if the last word were taken as an option, it would be a repeated /f, which is
  // refused.
  std::vector<std::u16string> arguments{u"add", Key(), u"/v", u"value", u"/f"};
  arguments.insert(arguments.end(), c.typeAndData.begin(), c.typeAndData.end());
  ASSERT_EQ(Run(arguments), 0) << Utf8(last_.err);
  uint32_t type = 0;
  EXPECT_EQ(Stored(scratch_.path(), u"value", 0, &type), c.stored);
  EXPECT_EQ(type, c.type);
  ASSERT_EQ(Run({u"query", Key(), u"/v", u"value"}), 0);
  EXPECT_EQ(last_.out, u"\n" + Shown() + u"\n    value    " + c.shown + u"\n\n");
}

// Missing data means an empty string (only the NUL), the number 0, or no bytes; the four spaces
// after the type are printed even then. Numbers are shown in lower-case hex without leading zeros,
// so 0XaBc is stored as BC 0A 00 00 and shown as 0xabc, while binary data is shown in upper case
// with two digits a byte. 4294967295 is the largest number that fits in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Encodings, VexaRegDataTest,
    ::testing::Values(
        DataCase{"sz_by_default",
                 {u"/d", u"abc"},
                 platform::kRegSz,
                 {'a', 0, 'b', 0, 'c', 0, 0, 0},
                 u"REG_SZ    abc"},
        DataCase{"sz_without_data", {u"/t", u"REG_SZ"}, platform::kRegSz, {0, 0}, u"REG_SZ    "},
        DataCase{"sz_looking_like_an_option",
                 {u"/d", u"/f"},
                 platform::kRegSz,
                 {'/', 0, 'f', 0, 0, 0},
                 u"REG_SZ    /f"},
        DataCase{"expand_sz",
                 {u"/t", u"REG_EXPAND_SZ", u"/d", u"%P%"},
                 platform::kRegExpandSz,
                 {'%', 0, 'P', 0, '%', 0, 0, 0},
                 u"REG_EXPAND_SZ    %P%"},
        DataCase{"dword_decimal",
                 {u"/t", u"REG_DWORD", u"/d", u"4294967295"},
                 platform::kRegDword,
                 {0xFF, 0xFF, 0xFF, 0xFF},
                 u"REG_DWORD    0xffffffff"},
        DataCase{"dword_hex",
                 {u"/t", u"REG_DWORD", u"/d", u"0XaBc"},
                 platform::kRegDword,
                 {0xBC, 0x0A, 0, 0},
                 u"REG_DWORD    0xabc"},
        DataCase{"dword_zero",
                 {u"/t", u"REG_DWORD", u"/d", u"0"},
                 platform::kRegDword,
                 {0, 0, 0, 0},
                 u"REG_DWORD    0x0"},
        DataCase{"dword_without_data",
                 {u"/t", u"REG_DWORD"},
                 platform::kRegDword,
                 {0, 0, 0, 0},
                 u"REG_DWORD    0x0"},
        DataCase{"binary",
                 {u"/t", u"REG_BINARY", u"/d", u"00ff1A"},
                 platform::kRegBinary,
                 {0x00, 0xFF, 0x1A},
                 u"REG_BINARY    00FF1A"},
        DataCase{"binary_empty", {u"/t", u"REG_BINARY"}, platform::kRegBinary, {}, u"REG_BINARY    "}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShowCase {
  const char* name;
  // Null stands for the key's default value, which query shows as (Default).
  const char16_t* valueName;
  uint32_t type;
  std::vector<uint8_t> data;
  // The whole line, indent included, unlike DataCase::shown.
  std::u16string line;
};

class VexaRegShowTest : public VexaRegTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(VexaRegShowTest, QueryShowsValuesThatOthersWrote) {
  const auto& c = GetParam();
  platform::RegKeyHandle key = nullptr;
  ASSERT_EQ(platform::CreateRegistryKey(platform::HkeyLocalMachine(), scratch_.path().c_str(),
                                        platform::kKeyAllAccess, &key),
            0);
  ASSERT_EQ(platform::SetRegistryValue(key, c.valueName, c.type, c.data.data(),
                                       static_cast<uint32_t>(c.data.size())),
            0);
  EXPECT_EQ(platform::CloseRegistryKey(key), 0);
  ASSERT_EQ(Run({u"query", Key()}), 0);
  EXPECT_EQ(last_.out, u"\n" + Shown() + u"\n" + c.line + u"\n\n");
}

// A multi-string is shown with a backslash and a zero between its parts: "a", "bc" becomes a\0bc.
// The eight bytes EF CD .. 01 are read low byte first, and the leading zero is dropped, giving
// 0x123456789abcdef. A dword of the wrong size and an unknown type fall back to plain hex bytes,
// so {1, 2} is shown as 0102 and not as a number.
INSTANTIATE_TEST_SUITE_P(
    Types, VexaRegShowTest,
    ::testing::Values(
        ShowCase{"default_value", nullptr, platform::kRegSz, {'d', 0, 0, 0}, u"    (Default)    REG_SZ    d"},
        ShowCase{
            "sz_stops_at_nul", u"s", platform::kRegSz, {'a', 0, 0, 0, 'b', 0, 0, 0}, u"    s    REG_SZ    a"},
        ShowCase{"multi_sz",
                 u"m",
                 7,
                 {'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0},
                 u"    m    REG_MULTI_SZ    a\\0bc"},
        ShowCase{"qword",
                 u"q",
                 11,
                 {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01},
                 u"    q    REG_QWORD    0x123456789abcdef"},
        ShowCase{"dword_of_the_wrong_size", u"d", platform::kRegDword, {1, 2}, u"    d    REG_DWORD    0102"},
        ShowCase{"none", u"n", platform::kRegNone, {0xAB}, u"    n    REG_NONE    AB"},
        ShowCase{"unknown_type", u"u", 0x4000, {0x0C}, u"    u    REG_UNKNOWN    0C"}),
    [](const auto& info) { return std::string(info.param.name); });

// Beta is created before alpha but listed after it, so the order is neither that of creation nor
// of character codes ('B' is below 'a') but alphabetical without regard to case. Adding
// alpha\deeper also creates alpha, and only alpha is listed, because query shows direct subkeys.
TEST_F(VexaRegTest, QueryListsTheSubKeysAfterTheValues) {
  ASSERT_EQ(Run({u"add", Key(u"Beta")}), 0);
  ASSERT_EQ(Run({u"add", Key(u"alpha\\deeper")}), 0);
  ASSERT_EQ(Run({u"add", Key(), u"/v", u"x", u"/d", u"1"}), 0);
  ASSERT_EQ(Run({u"query", Key()}), 0);
  // The empty line closes the values; none follows the subkeys.
  EXPECT_EQ(last_.out,
            u"\n" + Shown() + u"\n    x    REG_SZ    1\n\n" + Shown() + u"\\alpha\n" + Shown() + u"\\Beta\n");
}

TEST_F(VexaRegTest, QueryWithSListsEveryKeyBelowWithItsValues) {
  ASSERT_EQ(Run({u"add", Key(), u"/v", u"top", u"/d", u"1"}), 0);
  ASSERT_EQ(Run({u"add", Key(u"alpha\\deeper"), u"/v", u"low", u"/t", u"REG_DWORD", u"/d", u"7"}), 0);
  ASSERT_EQ(Run({u"add", Key(u"Beta")}), 0);
  ASSERT_EQ(Run({u"query", Key(), u"/s"}), 0);
  EXPECT_EQ(last_.out, u"\n" + Shown() + u"\n    top    REG_SZ    1\n" +  //
                           u"\n" + Shown() + u"\\alpha\n" +               //
                           u"\n" + Shown() + u"\\alpha\\deeper\n    low    REG_DWORD    0x7\n" + u"\n" +
                           Shown() + u"\\Beta\n\n");
  EXPECT_EQ(Run({u"query", Key(), u"/s", u"/v", u"top"}), 1) << "a search for one value is not offered";
  EXPECT_EQ(Run({u"add", Key(), u"/s"}), 1) << "/s belongs to query";
  EXPECT_THAT(Utf8(last_.err), HasSubstr("Invalid argument/option - '/s'"));
}

// --- refusals -----------------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  // A placeholder is needed because the parameters are built outside any fixture, and the scratch
  // path is known only inside one.
  std::vector<std::u16string> arguments;  // "<key>" stands for the scratch key
  std::u16string error;
};

class VexaRegRefusalTest : public VexaRegTest, public ::testing::WithParamInterface<RefusalCase> {};

// The scratch key is never created first, so besides the message and the empty out its absence
// afterwards shows that the command failed before it wrote.
TEST_P(VexaRegRefusalTest, FailsWithRegsMessageAndChangesNothing) {
  std::vector<std::u16string> arguments = GetParam().arguments;
  for (auto& argument : arguments) {
    // Only an argument equal to the placeholder is replaced, so it cannot be part of a longer
    // path.
    if (argument == u"<key>") argument = Key();
  }
  EXPECT_EQ(Run(arguments), 1);
  EXPECT_EQ(last_.err, GetParam().error);
  EXPECT_EQ(last_.out, u"");
  // An add that created the key first and read /d or /t afterwards would fail here, even with the
  // right message.
  EXPECT_FALSE(KeyExists(scratch_.path())) << "no key was made";
}

// For add commands whose options are known words but whose values, number or combination are
// wrong.
const std::u16string kAddSyntax = u"ERROR: Invalid syntax.\nType \"VEXAREG ADD /?\" for usage.\n";

// A word that has no place in the operation is named in the message; a bad value, a missing one or
// a repeated option is only "Invalid syntax". The hint names the operation once that is
// recognised. Both dword limits are one past the end: 4294967296 and 0x100000000 are the same
// number, 2^32. /v with /ve counts as naming the value twice. The last two cases are well formed
// and fail only because the key is missing, so no usage hint follows.
INSTANTIATE_TEST_SUITE_P(
    Syntax, VexaRegRefusalTest,
    ::testing::Values(
        RefusalCase{"no_arguments", {}, u"ERROR: Invalid syntax.\nType \"VEXAREG /?\" for usage.\n"},
        RefusalCase{"unknown_operation",
                    {u"copy", u"<key>"},
                    u"ERROR: Invalid argument/option - 'copy'.\nType \"VEXAREG /?\" for usage.\n"},
        RefusalCase{"no_key", {u"query"}, u"ERROR: Invalid syntax.\nType \"VEXAREG QUERY /?\" for usage.\n"},
        RefusalCase{"other_root",
                    {u"add", u"HKCU\\Software\\x", u"/v", u"a", u"/f"},
                    u"ERROR: Invalid key name.\nType \"VEXAREG ADD /?\" for usage.\n"},
        RefusalCase{"remote_machine",
                    {u"query", u"\\\\host\\HKLM\\Software"},
                    u"ERROR: Invalid key name.\nType \"VEXAREG QUERY /?\" for usage.\n"},
        RefusalCase{"delete_the_root",
                    {u"delete", u"HKLM", u"/f"},
                    u"ERROR: Invalid key name.\nType \"VEXAREG DELETE /?\" for usage.\n"},
        RefusalCase{"dword_not_a_number",
                    {u"add", u"<key>", u"/v", u"a", u"/t", u"REG_DWORD", u"/d", u"12x"},
                    kAddSyntax},
        RefusalCase{
            "dword_negative", {u"add", u"<key>", u"/v", u"a", u"/t", u"REG_DWORD", u"/d", u"-1"}, kAddSyntax},
        RefusalCase{"dword_too_large",
                    {u"add", u"<key>", u"/v", u"a", u"/t", u"REG_DWORD", u"/d", u"4294967296"},
                    kAddSyntax},
        RefusalCase{"dword_hex_too_large",
                    {u"add", u"<key>", u"/v", u"a", u"/t", u"REG_DWORD", u"/d", u"0x100000000"},
                    kAddSyntax},
        RefusalCase{"dword_bare_prefix",
                    {u"add", u"<key>", u"/v", u"a", u"/t", u"REG_DWORD", u"/d", u"0x"},
                    kAddSyntax},
        RefusalCase{
            "dword_empty", {u"add", u"<key>", u"/v", u"a", u"/t", u"REG_DWORD", u"/d", u""}, kAddSyntax},
        RefusalCase{"binary_odd_digits",
                    {u"add", u"<key>", u"/v", u"a", u"/t", u"REG_BINARY", u"/d", u"abc"},
                    kAddSyntax},
        RefusalCase{"binary_not_hex",
                    {u"add", u"<key>", u"/v", u"a", u"/t", u"REG_BINARY", u"/d", u"zz"},
                    kAddSyntax},
        RefusalCase{
            "unknown_type", {u"add", u"<key>", u"/v", u"a", u"/t", u"REG_FOO", u"/d", u"1"}, kAddSyntax},
        RefusalCase{"data_without_value_name", {u"add", u"<key>", u"/d", u"1"}, kAddSyntax},
        RefusalCase{"value_name_missing", {u"add", u"<key>", u"/v"}, kAddSyntax},
        RefusalCase{"value_name_twice", {u"add", u"<key>", u"/v", u"a", u"/ve"}, kAddSyntax},
        RefusalCase{"force_twice", {u"add", u"<key>", u"/v", u"a", u"/f", u"/F"}, kAddSyntax},
        RefusalCase{"both_views", {u"add", u"<key>", u"/v", u"a", u"/reg:32", u"/reg:64"}, kAddSyntax},
        RefusalCase{"type_on_query",
                    {u"query", u"<key>", u"/t", u"REG_SZ"},
                    u"ERROR: Invalid argument/option - '/t'.\nType \"VEXAREG QUERY /?\" for usage.\n"},
        RefusalCase{"data_on_delete",
                    {u"delete", u"<key>", u"/d", u"x"},
                    u"ERROR: Invalid argument/option - '/d'.\nType \"VEXAREG DELETE /?\" for usage.\n"},
        RefusalCase{"stray_word",
                    {u"add", u"<key>", u"extra"},
                    u"ERROR: Invalid argument/option - 'extra'.\nType \"VEXAREG ADD /?\" for usage.\n"},
        RefusalCase{"query_missing_key", {u"query", u"<key>"}, kNotFound},
        RefusalCase{"delete_missing_key", {u"delete", u"<key>", u"/f"}, kNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VexaRegTest, AMissingValueOfAnExistingKeyIsNotFound) {
  // The key must exist, or the same message would come from the missing key and prove nothing
  // about the value.
  ASSERT_EQ(Run({u"add", Key()}), 0);
  // /ve asks for the default value, which counts as missing until something sets it, though the
  // key is there.
  const std::vector<std::u16string> commands[] = {
      {u"query", Key(), u"/v", u"absent"},
      {u"query", Key(), u"/ve"},
      {u"delete", Key(), u"/v", u"absent", u"/f"},
  };
  for (const auto& command : commands) {
    EXPECT_EQ(Run(command), 1) << Utf8(command[0] + u" " + command[2]);
    EXPECT_EQ(last_.err, kNotFound) << Utf8(command[0] + u" " + command[2]);
  }
}

TEST_F(VexaRegTest, HelpGoesToStandardOutputWithExitCodeZero) {
  struct Case {
    const char* name;
    std::vector<std::u16string> arguments;
    std::u16string firstLine;
  } cases[] = {
      {"general", {u"/?"}, u"VEXAREG Operation [Parameter List]"},
      {"query", {u"query", u"/?"}, u"VEXAREG QUERY KeyName"},
      {"add", {u"ADD", u"-?"}, u"VEXAREG ADD KeyName"},
      {"delete", {u"delete", u"HKLM\\x", u"/?"}, u"VEXAREG DELETE KeyName"},
      {"general_double_dash", {u"--help"}, u"VEXAREG Operation [Parameter List]"},
      {"query_double_dash", {u"query", u"--help"}, u"VEXAREG QUERY KeyName [/v ValueName | /ve] [/s]"},
      {"delete_double_dash", {u"delete", u"HKLM\\x", u"--help"}, u"VEXAREG DELETE KeyName"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.arguments), 0) << c.name;
    EXPECT_THAT(Utf8(last_.out), StartsWith(Utf8(u"\n" + c.firstLine))) << c.name;
    EXPECT_EQ(last_.err, u"") << c.name;
  }
}

// --- confirmation -------------------------------------------------------------------------------

struct ConfirmCase {
  const char* name;
  bool interactive;
  // Not used when interactive is false.
  std::deque<std::u16string> answers;
  bool goesAhead;
  int questions;  // how often the question is put
};

class VexaRegConfirmTest : public VexaRegTest, public ::testing::WithParamInterface<ConfirmCase> {
 protected:
  // A value of 1 to be overwritten or deleted. If this add fails, gtest skips the test's body.
  void SetUp() override {
    ASSERT_EQ(Run({u"add", Key(), u"/v", u"kept", u"/t", u"REG_DWORD", u"/d", u"1"}), 0);
  }
  // Made for each test from the parameter, since reading uses up the answers.
  ScriptedConsole MakeConsole() const {
    return GetParam().interactive ? ScriptedConsole(GetParam().answers) : ScriptedConsole();
  }
  // Builds the complete output: the question as often as it is put, then the outcome. For
  // {"maybe", "", "NO"} that is three questions and the cancel message, without a line break
  // between them, as the script does not echo what is typed.
  void ExpectOutcome(const ScriptedConsole& console, int exitCode, const std::u16string& question) {
    const auto& c = GetParam();
    EXPECT_EQ(exitCode, c.goesAhead ? 0 : 1);
    std::u16string expected;
    for (int i = 0; i < c.questions; ++i) expected += question;
    // When the input ends at the question, no Enter has moved to a new line, so one is expected
    // before the cancel message.
    if (c.interactive && !c.goesAhead && c.answers.empty()) expected += u"\n";  // the input ended
    expected += c.goesAhead ? kDone : kCancelled;
    EXPECT_EQ(console.out, expected);
    // A cancelled command exits with 1, but its message belongs to out, not err.
    EXPECT_EQ(console.err, u"");
  }
};

// KEPT must be recognised as the existing value kept, as value names ignore letter case. The
// question repeats the name as typed.
TEST_P(VexaRegConfirmTest, AddOverAnExistingValueAsksFirst) {
  ScriptedConsole console = MakeConsole();
  int exitCode = Run({u"add", Key(), u"/v", u"KEPT", u"/t", u"REG_DWORD", u"/d", u"2"}, console);
  ExpectOutcome(console, exitCode, u"Value KEPT exists, overwrite(Yes/No)? ");
  uint32_t type = 0;
  // The first byte decides: 2 if the overwrite went ahead, 1 if the old number stayed.
  EXPECT_EQ(Stored(scratch_.path(), u"kept", 0, &type),
            (std::vector<uint8_t>{static_cast<uint8_t>(GetParam().goesAhead ? 2 : 1), 0, 0, 0}));
}

TEST_P(VexaRegConfirmTest, DeletingAValueAsksFirst) {
  ScriptedConsole console = MakeConsole();
  int exitCode = Run({u"delete", Key(), u"/v", u"kept"}, console);
  ExpectOutcome(console, exitCode, u"Delete the registry value kept (Yes/No)? ");
  uint32_t type = 0;
  // Stored gives four bytes while the value is there and none once it is gone.
  EXPECT_EQ(Stored(scratch_.path(), u"kept", 0, &type).empty(), GetParam().goesAhead);
}

// The key still holds kept, so going ahead also removes a key that is not empty.
TEST_P(VexaRegConfirmTest, DeletingAKeyAsksFirst) {
  ScriptedConsole console = MakeConsole();
  int exitCode = Run({u"delete", Key()}, console);
  ExpectOutcome(console, exitCode, u"Permanently delete the registry key " + Shown() + u" (Yes/No)? ");
  EXPECT_EQ(KeyExists(scratch_.path()), !GetParam().goesAhead);
}

// Short and long answers count in any letter case, with spaces around them ignored. An answer that
// is neither yes nor no, the empty one included, brings the question again; the end of input and
// an input that is no terminal both mean no, the latter without a question.
INSTANTIATE_TEST_SUITE_P(
    Answers, VexaRegConfirmTest,
    ::testing::Values(ConfirmCase{"not_a_terminal", false, {}, false, 0},
                      ConfirmCase{"input_ends", true, {}, false, 1},
                      ConfirmCase{"no", true, {u"n"}, false, 1}, ConfirmCase{"yes", true, {u"Yes"}, true, 1},
                      ConfirmCase{"y_with_spaces", true, {u"  y "}, true, 1},
                      ConfirmCase{"asks_again_until_it_understands", true, {u"maybe", u"", u"NO"}, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VexaRegTest, ForceNeitherAsksNorReads) {
  ASSERT_EQ(Run({u"add", Key(), u"/v", u"v", u"/d", u"old"}), 0);
  // The answer "n" lies ready, so a command that asked in spite of /f would be cancelled and its
  // exit code would give it away.
  ScriptedConsole console({u"n"});
  EXPECT_EQ(Run({u"add", Key(), u"/v", u"v", u"/d", u"new", u"/f"}, console), 0);
  EXPECT_EQ(console.out, kDone);
  EXPECT_EQ(Run({u"delete", Key(), u"/v", u"v", u"/f"}, console), 0);
  EXPECT_EQ(Run({u"delete", Key(), u"/f"}, console), 0);
  // Covers all three forced commands, which share this console.
  EXPECT_EQ(console.linesRead, 0);
  EXPECT_FALSE(KeyExists(scratch_.path()));
}

TEST_F(VexaRegTest, AddingANewValueNeedsNoConfirmation) {
  // As above, a needless question would be answered with "n". The key does not exist yet either,
  // so creating it needs no confirmation too.
  ScriptedConsole console({u"n"});
  EXPECT_EQ(Run({u"add", Key(), u"/v", u"fresh", u"/d", u"x"}, console), 0);
  EXPECT_EQ(console.out, kDone);
  EXPECT_EQ(console.linesRead, 0);
}

}  // namespace
