// Path macros: tokens, expansion, the environment and folder helpers, and the installation
// folder, in this process and (for what is fixed at load) in fresh probe processes.
#include "platform/file.h"
#include "platform/system.h"
#include "util/util_EnvironmentVar.h"
#include "util_test_support.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using util_test::LogCapture;
using util_test::ScopedEnvironment;
using util_test::U16;
using util_test::U8;
using Tokens = std::vector<std::pair<size_t, size_t>>;

// Checks how percent signs are paired into tokens, how tokens are replaced from the macro table,
// and where the table's values come from. Table-driven cases cover the pairing, the expansion and
// the environment lookup in this process. The InstallPath tests change an isolated registry and
// compare both the returned folder and the log entries. Since the table is filled at load, the
// LoadTimeTable tests first prepare registry and environment, then start a probe program and parse
// the report and the log it leaves behind.
constexpr const char16_t* kVexaKey = u"SOFTWARE\\Kestrova\\VEXA";

// --- FindPathMacroTokens --------------------------------------------------------------------------

struct TokenCase {
  const char* name;
  std::u16string text;
  // 1 when every sign found a partner, 0 when one was left over.
  int32_t result;
  // Offset and length of each token, both signs included: in "x%ab%y" the token is {1, 4}.
  Tokens tokens;
};

// GoogleTest finds this overload by its name and signature and prints the case name in messages
// instead of the bytes of the struct.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

// The suite has the name of the function it tests, so calls to the function have to spell out
// util::.
class FindPathMacroTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(FindPathMacroTokens, PairsSignsFromLeftToRight) {
  Tokens tokens;
  EXPECT_EQ(GetParam().result, util::FindPathMacroTokens(GetParam().text, tokens));
  // Checked for result 0 as well: tokens completed before the left-over sign stay in the list.
  EXPECT_EQ(GetParam().tokens, tokens);
}

// Signs pair strictly from the left and none is used twice. "%a%b%c%" has signs at 0, 2, 4 and 6,
// which gives {0, 3} and {4, 3}, and the b between them is plain text. "%a%%" has signs at 0, 2
// and 3, so the last one stays alone. A token of length 2 is an escaped sign.
INSTANTIATE_TEST_SUITE_P(Texts, FindPathMacroTokens,
                         ::testing::Values(TokenCase{"empty", u"", 1, {}},
                                           TokenCase{"no_signs", u"abc", 1, {}},
                                           TokenCase{"one_token", u"%a%", 1, {{0, 3}}},
                                           TokenCase{"token_inside_text", u"x%ab%y", 1, {{1, 4}}},
                                           TokenCase{"escaped_sign", u"%%", 1, {{0, 2}}},
                                           TokenCase{"b_between_two_tokens", u"%a%b%c%", 1, {{0, 3}, {4, 3}}},
                                           TokenCase{"adjacent_tokens", u"%a%%b%", 1, {{0, 3}, {3, 3}}},
                                           TokenCase{"lone_sign_at_the_end", u"abc%", 0, {}},
                                           TokenCase{"lone_sign_inside", u"a%bc", 0, {}},
                                           TokenCase{"left_over_after_a_token", u"%a%b%", 0, {{0, 3}}},
                                           TokenCase{"left_over_last_character", u"%a%%", 0, {{0, 3}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- ExpandPathMacros with the table of this process ---------------------------------------------

std::u16string ValueOf(const std::u16string& macro) { return util::PathMacroMap().at(macro); }

struct ExpandCase {
  const char* name;
  std::u16string input;
  // Nonzero turns "%%" into a single sign; 0 leaves both in the output.
  uint8_t collapse;
  // A function rather than a string, so that folders and table values are read when the case runs
  // and not when the list of cases is built.
  std::function<std::u16string()> output;
  int32_t result;
};

void PrintTo(const ExpandCase& c, std::ostream* os) { *os << c.name; }

class ExpandPathMacros : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandPathMacros, ReplacesKnownMacrosOnce) {
  const ExpandCase& c = GetParam();
  // Old content in the output must be replaced, even where the input comes back unchanged.
  std::u16string output = u"stale";
  EXPECT_EQ(c.result, util::ExpandPathMacros(c.input, output, c.collapse));
  EXPECT_EQ(c.output(), output);
}

// An odd number of signs gives 0 and the whole input back, even when known macros were already
// paired: "%vexa_data_path%%%x%" has five signs and stays as it is. In "%x%vexa_temp_path%y%" the
// pairs are %x% and %y%, both unknown, so the known name between them is not replaced. Unknown
// names count as success and keep their signs.
INSTANTIATE_TEST_SUITE_P(
    Texts, ExpandPathMacros,
    ::testing::Values(
        ExpandCase{"temp_path_then_product", u"%vexa_temp_path%QOREL\\abc\\", 1,
                   [] { return util::GetSpecialFolderPath(0x23) + u"\\Kestrova\\VEXA\\temp\\QOREL\\abc\\"; },
                   1},
        ExpandCase{"capital_letters_are_another_macro", u"%VEXA_TEMP_PATH%x", 1,
                   [] { return std::u16string(u"%VEXA_TEMP_PATH%x"); }, 1},
        ExpandCase{"unknown_name_stays", u"%no_such_macro%\\x", 1,
                   [] { return std::u16string(u"%no_such_macro%\\x"); }, 1},
        ExpandCase{"escaped_sign_collapsed", u"100%% %%", 1, [] { return std::u16string(u"100% %"); }, 1},
        ExpandCase{"escaped_sign_kept", u"100%%", 0, [] { return std::u16string(u"100%%"); }, 1},
        ExpandCase{"odd_sign_leaves_the_input", u"%vexa_temp_path%%", 1,
                   [] { return std::u16string(u"%vexa_temp_path%%"); }, 0},
        ExpandCase{"odd_sign_leaves_found_tokens_too", u"%vexa_data_path%%%x%", 1,
                   [] { return std::u16string(u"%vexa_data_path%%%x%"); }, 0},
        ExpandCase{"middle_text_is_never_a_token", u"%x%vexa_temp_path%y%", 1,
                   [] { return std::u16string(u"%x%vexa_temp_path%y%"); }, 1},
        ExpandCase{"several_macros", u"%vexa_data_path%|%kestrova_data_path%|%vexa_virus_path%", 1,
                   [] {
                     // The values differ in length from their macros, so a replacement that did
                     // not adjust the offsets of later tokens would cut the text in the wrong
                     // places.
                     return ValueOf(u"%vexa_data_path%") + u"|" + ValueOf(u"%kestrova_data_path%") + u"|" +
                            ValueOf(u"%vexa_virus_path%");
                   },
                   1},
        ExpandCase{"appdata_is_the_common_folder", u"%APPDATA%", 1,
                   [] { return util::GetSpecialFolderPath(0x23); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExpandPathMacrosInPlace, InputAndOutputMayBeOneObject) {
  std::u16string text = u"%vexa_quarantine_path%x%%";
  // The input is a reference to the very string that receives the output. Clearing the output
  // before the input has been read would lose the text.
  EXPECT_EQ(1, util::ExpandPathMacros(text, text, 1));
  EXPECT_EQ(util::GetSpecialFolderPath(0x23) + u"\\Kestrova\\VEXA\\quarantine\\x%", text);
}

TEST(PathMacroTable, HoldsTheMacrosInTheirOrderAndTheMapHoldsThemAll) {
  // The order is part of what is tested, because the table is walked by index here and in the
  // comparison with the probe's report. A macro added to the table needs its place in this list.
  const std::vector<std::u16string> order = {u"%vexa_install_path%",
                                             u"%ALLUSERSPROFILE%",
                                             u"%APPDATA%",
                                             u"%COMPUTERNAME%",
                                             u"%COMSPEC%",
                                             u"%HOMEDRIVE%",
                                             u"%HOMEPATH%",
                                             u"%PATH%",
                                             u"%PATHEXT%",
                                             u"%PROGRAMFILES%",
                                             u"%PROMPT%",
                                             u"%SYSTEMDRIVE%",
                                             u"%SYSTEMROOT%",
                                             u"%TEMP%",
                                             u"%TMP%",
                                             u"%USERNAME%",
                                             u"%USERPROFILE%",
                                             u"%WINDIR%",
                                             u"%PROCESSOR_ARCHITECTURE%",
                                             u"%PROCESSOR_IDENTIFIER%",
                                             u"%PROCESSOR_LEVEL%",
                                             u"%PROCESSOR_REVISION%",
                                             u"%NUMBER_OF_PROCESSORS%",
                                             u"%OS%",
                                             u"%kestrova_data_path%",
                                             u"%vexa_data_path%",
                                             u"%vexa_temp_path%",
                                             u"%vexa_quarantine_path%",
                                             u"%vexa_virus_path%"};
  const auto& table = util::PathMacroTable();
  // Has to stop the test on a mismatch, since the loop indexes the table with positions of the
  // expected list.
  ASSERT_EQ(order.size(), table.size());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(order[i], table[i].first) << "entry " << i + 1;
    EXPECT_EQ(table[i].second, util::PathMacroMap().at(order[i]));
  }
  // Every expected name was found in the map above, so equal sizes mean that it holds no further
  // names.
  EXPECT_EQ(order.size(), util::PathMacroMap().size());
}

// --- ExpandEnvironmentMacro and GetSpecialFolderPath ---------------------------------------------

struct EnvironmentCase {
  const char* name;
  std::optional<std::u16string> value;  // of UTIL_TEST_VALUE
  std::u16string macro;
  std::u16string expected;
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

class ExpandEnvironmentMacro : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(ExpandEnvironmentMacro, ExpandsWhatFitsAndKeepsTheMacroOtherwise) {
  // A value of nullopt stands for a variable that is not set, which differs from one set to an
  // empty text.
  ScopedEnvironment variable(u"UTIL_TEST_VALUE", GetParam().value);
  EXPECT_EQ(GetParam().expected, util::ExpandEnvironmentMacro(GetParam().macro));
}

// The two sides of the length limit: 259 characters still fit and 260 do not, as in a buffer of
// 260 units that includes the terminator. Beyond the limit the macro is kept whole and the value
// is not cut short.
const std::u16string k259(259, u'v');
const std::u16string k260(260, u'v');
const std::u16string k1000(1000, u'v');

// The value "%PATH%" must come back literally, which shows that a replaced text is not searched
// for macros again.
INSTANTIATE_TEST_SUITE_P(
    Values, ExpandEnvironmentMacro,
    ::testing::Values(
        EnvironmentCase{"set_variable", u"abc", u"%UTIL_TEST_VALUE%", u"abc"},
        EnvironmentCase{"unset_variable_keeps_its_macro", std::nullopt, u"%UTIL_TEST_VALUE%",
                        u"%UTIL_TEST_VALUE%"},
        EnvironmentCase{"text_around_the_macro", u"abc", u"x%UTIL_TEST_VALUE%y", u"xabcy"},
        EnvironmentCase{"value_with_signs_not_expanded_again", u"%PATH%", u"%UTIL_TEST_VALUE%", u"%PATH%"},
        EnvironmentCase{"longest_value_that_fits", k259, u"%UTIL_TEST_VALUE%", k259},
        EnvironmentCase{"one_character_too_long_keeps_the_macro", k260, u"%UTIL_TEST_VALUE%",
                        u"%UTIL_TEST_VALUE%"},
        EnvironmentCase{"much_too_long_keeps_the_macro", k1000, u"%UTIL_TEST_VALUE%", u"%UTIL_TEST_VALUE%"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the platform layer answers for the folder, as the helper should report it.
std::u16string PlatformFolder(int32_t csidl) {
  char16_t buffer[platform::kMaxPath] = {};
  if (platform::GetSpecialFolder(csidl, buffer) != platform::kHResultOk) return {};
  return std::u16string(buffer);
}

TEST(GetSpecialFolderPath, GivesTheFolderOrEmpty) {
  const platform_test::TempDir folder;
  // The second setting is over 300 characters long, more than a path buffer holds. The expected
  // answer comes from the platform layer and not from the setting, because the variable may have
  // no effect on the platform in use.
  for (const std::u16string& setting : {folder.wpath(), folder.wpath() + std::u16string(300, u'x')}) {
    ScopedEnvironment appData(u"VEXA_COMMON_APPDATA", setting);  // honoured where the platform emulates it
    EXPECT_EQ(PlatformFolder(platform::kCsidlCommonAppData),
              util::GetSpecialFolderPath(platform::kCsidlCommonAppData));
  }
  EXPECT_EQ(u"", util::GetSpecialFolderPath(0xFF)) << "an unknown folder";
}

// --- GetVexaInstallPath in this process (not named vexaHostProc.exe) ----------------------------

class InstallPath : public ::testing::Test {
 protected:
  // The order of the members matters: the isolated registry is in place before the saved value is
  // opened in it, and is taken down after it.
  util_test::IsolatedRegistry registry_;
  util_test::SavedRegistryValue installDir_{kVexaKey, u"InstallDir"};
  LogCapture capture_;
};

// What is logged when the key opens but the value is missing or empty. The other text is for a key
// that cannot be opened, so the two tell the causes apart.
const std::u16string kQueryFailed =
    u"regKey.QueryValue() fail!\nkey =SOFTWARE\\Kestrova\\VEXA,wstrItemName =InstallDir";
const std::u16string kOpenFailed =
    u"regKey.Open() fail!\nopen  HKEY_LOCAL_MACHINE  fail!\nkey =SOFTWARE\\Kestrova\\VEXA";

TEST_F(InstallPath, TheRegistryValueExactlyAsStored) {
  installDir_.SetText(u"E:\\Product Folder\\VEXA");
  // Drops whatever the preparation logged, so that the entries counted below come from the lookup
  // alone.
  capture_.Clear();
  // No separator is added at the end: the value is passed on as stored.
  EXPECT_EQ(u"E:\\Product Folder\\VEXA", util::GetVexaInstallPath());
  EXPECT_TRUE(capture_.Entries().empty());
}

TEST_F(InstallPath, AnEmptyValueIsLoggedAndTheExecutableIsNotTheHost) {
  // An empty value is treated like a failed query. The lookup then turns to the name of the
  // running executable, and as the test program is not vexaHostProc.exe the result stays empty.
  installDir_.SetText(u"");
  capture_.Clear();
  EXPECT_EQ(u"", util::GetVexaInstallPath());
  const auto entries = capture_.Entries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(5, entries[0].severity);
  EXPECT_EQ(u"Util COMMON", entries[0].module);
  EXPECT_EQ(u"util_EnvironmentVar", entries[0].sourceFile);
  // Only checked to be positive, so edits that move the logging code do not break the test.
  EXPECT_GT(entries[0].line, 0);
  EXPECT_EQ(kQueryFailed, entries[0].text);
}

TEST_F(InstallPath, AMissingValueIsLogged) {
  // Written and then removed so that the key exists without the value. Otherwise opening the key
  // would fail and the other message would be logged.
  installDir_.SetText(u"x");
  installDir_.Remove();
  capture_.Clear();
  EXPECT_EQ(u"", util::GetVexaInstallPath());
  ASSERT_EQ(1u, capture_.Entries().size());
  EXPECT_EQ(kQueryFailed, capture_.Entries()[0].text);
}

TEST_F(InstallPath, AMissingKeyIsLogged) {
  util_test::DeleteRegistryKey(kVexaKey);
  // The key goes from the 32-bit view as well, so that neither view can supply a folder.
  util_test::DeleteRegistryKey(kVexaKey, /*wow32=*/true);
  capture_.Clear();
  EXPECT_EQ(u"", util::GetVexaInstallPath());
  ASSERT_EQ(1u, capture_.Entries().size());
  EXPECT_EQ(5, capture_.Entries()[0].severity);
  EXPECT_EQ(kOpenFailed, capture_.Entries()[0].text);
}

// --- the table as a fresh process fills it at load ------------------------------------------------

std::string ReadFile(const std::u16string& path) {
  platform::FileHandle file = platform::CreateFileHandle(
      path.c_str(), platform::kGenericRead, platform::kFileShareRead | platform::kFileShareWrite,
      platform::kOpenExisting, platform::kFileAttributeNormal);
  // A file that cannot be opened reads as empty. A log that was never written therefore gives no
  // lines instead of an error.
  if (!platform::IsValidFileHandle(file)) return {};
  std::string text;
  char chunk[4096];
  // Reading ends when a call fails or delivers no bytes; each chunk is appended with the count it
  // really delivered.
  uint32_t read = 0;
  while (platform::ReadFromFile(file, chunk, sizeof(chunk), &read) && read != 0) text.append(chunk, read);
  EXPECT_TRUE(platform::CloseFileHandle(file));
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // The line breaks are dropped, and a last line without one is still returned.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

struct ProbeReport {
  std::vector<std::pair<std::u16string, std::u16string>> table;
  std::vector<std::pair<int32_t, std::u16string>> expansions;  // result, output
  // Only the lines logged by the module under test, each still complete with all its fields.
  std::vector<std::string> logLines;
};

// Runs a probe program in a fresh process with this process's environment, a registry and a log
// file of the test's own and the common application data folder in the temporary folder.
class LoadTimeTable : public ::testing::Test {
 protected:
  ProbeReport Run(const std::u16string& program) {
    const std::u16string out = temp_.wfile("report.txt");
    const std::string command = U8(program) + " " + temp_.file("report.txt");
    // Run returns a value, so a fatal assertion, which needs a void function, cannot be used.
    // After a failed probe the parsing goes on with whatever report exists, and the callers check
    // sizes before they index.
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    ProbeReport report;
    for (const std::string& line : Lines(ReadFile(out))) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      // Macro names start with a percent sign, so the word "expand" in the first field cannot be
      // mistaken for one.
      if (line.compare(0, tab, "expand") == 0) {
        // For "expand", tab, "1", tab, output, the tabs are at 6 and 8. The number is the 8 - 6 -
        // 1 = 1 character from position 7, and the output is everything from position 9, even if
        // it is empty.
        const size_t second = line.find('\t', tab + 1);
        report.expansions.emplace_back(std::stoi(line.substr(tab + 1, second - tab - 1)),
                                       U16(line.substr(second + 1)));
      } else {
        report.table.emplace_back(U16(line.substr(0, tab)), U16(line.substr(tab + 1)));
      }
    }
    for (const std::string& line : Lines(ReadFile(temp_.wfile("log.txt")))) {
      // The tabs around the module name make it match a whole field and not a part of some
      // message.
      if (line.find("\tUtil COMMON\t") != std::string::npos) report.logLines.push_back(line);
    }
    return report;
  }
  static std::u16string Value(const ProbeReport& report, const std::u16string& macro) {
    for (const auto& [name, value] : report.table) {
      if (name == macro) return value;
    }
    // Marks the test as failed but still returns, so a missing macro cannot pass as one with an
    // empty value.
    ADD_FAILURE() << "no " << U8(macro) << " in the report";
    return {};
  }
  // Asked in this process while the fixture's environment is active. The probe inherits that
  // environment, so both sides should arrive at the same folder.
  std::u16string CommonAppData() const { return util::GetSpecialFolderPath(platform::kCsidlCommonAppData); }

  // Has to stay the first member: the environment settings below take their paths from it while
  // they are constructed, and they are undone before the folder goes away.
  platform_test::TempDir temp_;
  util_test::IsolatedRegistry registry_;
  util_test::SavedRegistryValue installDir_{kVexaKey, u"InstallDir"};
  ScopedEnvironment appData_{u"VEXA_COMMON_APPDATA", temp_.wfile("appdata")};
  ScopedEnvironment logFile_{u"VEXA_LOG_FILE", temp_.wfile("log.txt")};
  ScopedEnvironment logLevel_{u"VEXA_LOG_LEVEL", u"2"};
  // Contains a macro of its own, to show that a value taken from the environment enters the table
  // without a second expansion.
  ScopedEnvironment processorLevel_{u"PROCESSOR_LEVEL", u"lvl%TEMP%"};
  const std::u16string plainProbe_ = util_test::ProgramFolder() + U16(UTIL_PLAIN_PROBE);
  // Takes the last character of the program folder, its separator, and puts it at the end of the
  // new path. The folder thus ends in the separator of the platform, as the install path expected
  // from the probe does.
  const std::u16string hostProbeFolder_ =
      util_test::ProgramFolder() + u"util-probe" +
      util_test::ProgramFolder().substr(util_test::ProgramFolder().size() - 1);
};

TEST_F(LoadTimeTable, IsFilledFromTheRegistryAndTheEnvironmentAtLoad) {
  // Has to be set before the probe starts, because the probe's table is filled while it loads and
  // does not follow later changes.
  installDir_.SetText(u"D:\\Vexa\\Install\\");
  const ProbeReport report = Run(plainProbe_);
  // Guards the loop below, which uses positions of the report as indexes into the table of this
  // process.
  ASSERT_EQ(util::kPathMacroCount, report.table.size());
  for (size_t i = 0; i < report.table.size(); ++i) {
    EXPECT_EQ(util::PathMacroTable()[i].first, report.table[i].first) << "entry " << i + 1;
  }
  EXPECT_EQ(u"D:\\Vexa\\Install\\", Value(report, u"%vexa_install_path%"));
  EXPECT_EQ(CommonAppData(), Value(report, u"%APPDATA%"));
  EXPECT_EQ(CommonAppData() + u"\\Kestrova\\", Value(report, u"%kestrova_data_path%"));
  EXPECT_EQ(CommonAppData() + u"\\Kestrova\\VEXA\\", Value(report, u"%vexa_data_path%"));
  EXPECT_EQ(CommonAppData() + u"\\Kestrova\\VEXA\\temp\\", Value(report, u"%vexa_temp_path%"));
  EXPECT_EQ(CommonAppData() + u"\\Kestrova\\VEXA\\quarantine\\", Value(report, u"%vexa_quarantine_path%"));
  EXPECT_EQ(CommonAppData() + u"\\Kestrova\\VEXA\\temp\\virus\\", Value(report, u"%vexa_virus_path%"));
  EXPECT_EQ(u"lvl%TEMP%", Value(report, u"%PROCESSOR_LEVEL%")) << "expanded once";
  // The probe runs through the command interpreter, which sets PROMPT for its child.
  for (const auto& [macro, value] : report.table) {
    // The character after the opening sign separates the groups: environment macros are in
    // capitals, the product's own names in small letters. %APPDATA% is left out because its value
    // is the common folder and not the variable.
    if (macro[1] >= u'A' && macro[1] <= u'Z' && macro != u"%APPDATA%" && macro != u"%PROMPT%") {
      EXPECT_EQ(util::ExpandEnvironmentMacro(macro), value) << U8(macro);
    }
  }
  // One entry for each text the probe expands, in its order: the install path alone, then the
  // temporary path with a folder behind it.
  ASSERT_EQ(2u, report.expansions.size());
  EXPECT_EQ(std::make_pair(1, std::u16string(u"D:\\Vexa\\Install\\")), report.expansions[0]);
  EXPECT_EQ(std::make_pair(1, CommonAppData() + u"\\Kestrova\\VEXA\\temp\\QOREL\\abc\\"),
            report.expansions[1]);
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(report.logLines.empty()) << report.logLines.front();
}

TEST_F(LoadTimeTable, WithoutTheRegistryTheHostExecutablesFolderIsTheInstallPath) {
  util_test::DeleteRegistryKey(kVexaKey);
  util_test::DeleteRegistryKey(kVexaKey, /*wow32=*/true);
  // The program name matters: this copy is called vexaHostProc.exe, and its own folder becomes the
  // install path once the registry has none.
  const ProbeReport report = Run(hostProbeFolder_ + u"vexaHostProc.exe");
  EXPECT_EQ(hostProbeFolder_, Value(report, u"%vexa_install_path%"));
  ASSERT_FALSE(report.expansions.empty());
  EXPECT_EQ(std::make_pair(1, hostProbeFolder_), report.expansions[0]);
  ASSERT_FALSE(report.logLines.empty());
  // The installation folder is looked up first, so its log line is the first of the module.
  EXPECT_NE(std::string::npos, report.logLines[0].find("\tUtil COMMON\t5\tutil_EnvironmentVar:"))
      << report.logLines[0];
  // In the log file a line break inside a message is written as a backslash and an n, so each
  // entry stays on one line. The in-process tests see the real line break instead.
  EXPECT_NE(std::string::npos,
            report.logLines[0].find(
                "\tregKey.Open() fail!\\nopen  HKEY_LOCAL_MACHINE  fail!\\nkey =SOFTWARE\\Kestrova\\VEXA"))
      << report.logLines[0];
}

TEST_F(LoadTimeTable, AnEmptyValueFallsBackToTheHostExecutable) {
  // The key exists here and only the value is empty, so the query message is expected and not the
  // open message, while the fallback to the executable's folder is the same.
  installDir_.SetText(u"");
  const ProbeReport report = Run(hostProbeFolder_ + u"vexaHostProc.exe");
  EXPECT_EQ(hostProbeFolder_, Value(report, u"%vexa_install_path%"));
  ASSERT_EQ(1u, report.logLines.size());
  EXPECT_NE(std::string::npos,
            report.logLines[0].find(
                "\tregKey.QueryValue() fail!\\nkey =SOFTWARE\\Kestrova\\VEXA,wstrItemName =InstallDir"))
      << report.logLines[0];
}

TEST_F(LoadTimeTable, AnotherExecutableLeavesTheInstallPathEmpty) {
  util_test::DeleteRegistryKey(kVexaKey);
  util_test::DeleteRegistryKey(kVexaKey, /*wow32=*/true);
  const ProbeReport report = Run(plainProbe_);
  EXPECT_EQ(u"", Value(report, u"%vexa_install_path%"));
  ASSERT_FALSE(report.expansions.empty());
  // The signs of the text pair up and the macro is known, yet the result is 0 with an empty
  // output. A result of 0 therefore does not always mean a left-over sign.
  EXPECT_EQ(std::make_pair(0, std::u16string()), report.expansions[0])
      << "an empty value is replaced by nothing";
}

}  // namespace
