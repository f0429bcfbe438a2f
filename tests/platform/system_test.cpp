// labels: concurrency
// OS facts and small services of the platform layer; the same cases on Linux and under Wine.
#include "platform/system.h"

#include "platform/errors.h"
#include "platform/test_seams.h"
#include "table_rows.h"

#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::literals;
using platform::GetLastErrorCode;

using platform_test::PrintTo;
using platform_test::RowName;

// The last path component without a ".exe" ending, in lower case.
std::u16string ProgramStem(std::u16string path) {
  // Both separators count, since the path has slashes on Linux and backslashes under Wine. With
  // neither present the whole text is the name.
  const size_t slash = path.find_last_of(u"\\/");
  if (slash != std::u16string::npos) path.erase(0, slash + 1);
  for (char16_t& c : path) {
    // Adding 32 turns an ASCII capital into its small letter; other characters stay as they are.
    // This has to come before the comparison with ".exe", so that "Tool.EXE" also ends up as
    // "tool".
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  // Strictly more than 4, so a name that is just ".exe" isn't reduced to nothing.
  if (path.size() > 4 && path.compare(path.size() - 4, 4, u".exe") == 0) path.resize(path.size() - 4);
  return path;
}

// The path must fit in 4095 units plus the NUL: the length is taken as it comes, with no check for
// a cut. The cutting tests below use this result as the full path.
std::u16string ExecutablePath() {
  std::vector<char16_t> buffer(4096);
  const uint32_t length = platform::GetExecutablePath(buffer.data(), static_cast<uint32_t>(buffer.size()));
  return std::u16string(buffer.data(), length);
}

// --- OS version ------------------------------------------------------------------------------

TEST(OsVersion, DescribesAWindowsNtSystem) {
  platform::OsVersion version;
  ASSERT_TRUE(platform::GetOsVersion(&version));
  // The facts differ from one host to another, so only the platform id is compared exactly; the
  // rest are range checks.
  EXPECT_EQ(version.platformId, 2u);
  EXPECT_GT(version.major, 0u);
  EXPECT_GE(version.productType, 1);
  EXPECT_LE(version.productType, 3);
}

TEST(OsVersion, RefusesANullRecord) {
  platform::SetLastErrorCode(0);
  EXPECT_FALSE(platform::GetOsVersion(nullptr));
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInvalidParameter);
}

class OsVersionOverride : public ::testing::Test {
 protected:
  // In TearDown so that a failed ASSERT, which leaves the test body early, can't pass the made-up
  // version on to later tests in this process.
  void TearDown() override { platform::testing::ClearOsVersionOverride(); }
};

TEST_F(OsVersionOverride, AnswersTheGivenRecordUntilCleared) {
  // Read before the override, as the record to compare with once it is cleared.
  platform::OsVersion real;
  ASSERT_TRUE(platform::GetOsVersion(&real));

  platform::OsVersion windows7;
  windows7.major = 6;
  windows7.minor = 1;
  windows7.build = 7601;
  windows7.platformId = 2;
  windows7.csdVersion = u"Service Pack 1";
  windows7.servicePackMajor = 1;
  windows7.productType = 1;
  platform::testing::OverrideOsVersion(windows7);

  platform::OsVersion seen;
  ASSERT_TRUE(platform::GetOsVersion(&seen));
  EXPECT_EQ(seen.major, 6u);
  EXPECT_EQ(seen.minor, 1u);
  EXPECT_EQ(seen.build, 7601u);
  EXPECT_EQ(seen.csdVersion, u"Service Pack 1");
  EXPECT_EQ(seen.servicePackMajor, 1);

  platform::testing::ClearOsVersionOverride();
  platform::OsVersion after;
  ASSERT_TRUE(platform::GetOsVersion(&after));
  EXPECT_EQ(after.major, real.major);
  EXPECT_EQ(after.minor, real.minor);
  EXPECT_EQ(after.build, real.build);
  EXPECT_EQ(after.csdVersion, real.csdVersion);
}

TEST_F(OsVersionOverride, AnEmptyOverrideFailsWithTheGivenError) {
  // Two different codes, so an implementation that always reported one fixed error would fail on
  // the other.
  for (uint32_t error : {platform::kErrorInvalidParameter, platform::kErrorAccessDenied}) {
    SCOPED_TRACE(error);
    platform::testing::OverrideOsVersion(std::nullopt, error);
    platform::OsVersion version;
    platform::SetLastErrorCode(0);
    EXPECT_FALSE(platform::GetOsVersion(&version));
    EXPECT_EQ(GetLastErrorCode(), error);
  }
}

// --- time and ids ----------------------------------------------------------------------------

TEST(Sleep, WaitsAtLeastAboutTheTimeAsked) {
  // The steady clock isn't moved by changes to the system time, which could otherwise make the
  // wait look shorter or longer.
  const auto start = std::chrono::steady_clock::now();
  platform::SleepMilliseconds(30);
  // A lower bound only (timers may round a little); catches a unit mistake, not slowness.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
}

// mktime reads its argument as local time, so the round trip holds in whatever time zone the
// machine uses and no expected hour has to be written down.
TEST(LocalTime, IsTheInverseOfMktime) {
  // The first value is a day past the epoch, so the local date doesn't fall before 1970 in zones
  // behind UTC. The second is midnight UTC on 29 February 2000, a leap day, and the last,
  // 4102444800, is above 2147483647 and so needs more than a signed 32-bit time.
  for (std::time_t when :
       {std::time_t{0} + 86400, std::time_t{951782400}, std::time_t{1700000000}, std::time_t{4102444800}}) {
    SCOPED_TRACE(when);
    std::tm local{};
    ASSERT_TRUE(platform::LocalTime(when, &local));
    EXPECT_EQ(std::mktime(&local), when);
  }
}

TEST(LocalTime, RefusesWhatCannotBeConverted) {
  std::tm local{};
  // With a 64-bit time_t this lies so many years ahead that the year doesn't fit in the int of
  // tm_year.
  EXPECT_FALSE(platform::LocalTime(std::numeric_limits<std::time_t>::max(), &local));
  EXPECT_FALSE(platform::LocalTime(1700000000, nullptr));
}

TEST(UniversalTime, GivesTheCalendarFieldsInUtc) {
  struct Case {
    std::time_t when;
    int year, month, day, hour, minute, second;
  };
  for (const Case& c : {Case{0, 1970, 1, 1, 0, 0, 0}, Case{951782400, 2000, 2, 29, 0, 0, 0},
                        Case{1700000000, 2023, 11, 14, 22, 13, 20}}) {
    SCOPED_TRACE(c.when);
    std::tm utc{};
    ASSERT_TRUE(platform::UniversalTime(c.when, &utc));
    EXPECT_EQ(utc.tm_year + 1900, c.year);
    EXPECT_EQ(utc.tm_mon + 1, c.month);
    EXPECT_EQ(utc.tm_mday, c.day);
    EXPECT_EQ(utc.tm_hour, c.hour);
    EXPECT_EQ(utc.tm_min, c.minute);
    EXPECT_EQ(utc.tm_sec, c.second);
  }
}

TEST(UniversalTime, RefusesWhatCannotBeConverted) {
  std::tm utc{};
  EXPECT_FALSE(platform::UniversalTime(std::numeric_limits<std::time_t>::max(), &utc));
  EXPECT_FALSE(platform::UniversalTime(1700000000, nullptr));
}

TEST(Ids, ThreadIdsDifferBetweenThreadsOfOneProcess) {
  const uint32_t mainThread = platform::CurrentThreadId();
  const uint32_t process = platform::CurrentProcessId();
  uint32_t otherThread = 0;
  uint32_t otherProcess = 0;
  // Joined at once, so the thread's writes to the two captured locals are finished before they are
  // read below. The thread only stores the ids; the checks stay on the main thread.
  std::thread([&] {
    otherThread = platform::CurrentThreadId();
    otherProcess = platform::CurrentProcessId();
  }).join();
  EXPECT_NE(mainThread, 0u);
  EXPECT_NE(otherThread, mainThread);
  EXPECT_EQ(otherProcess, process);
  // Asked again after the other thread has run: an id remembered process-wide, rather than for
  // each thread, could have changed.
  EXPECT_EQ(platform::CurrentThreadId(), mainThread);
}

// --- environment -----------------------------------------------------------------------------

// Sets the variables a test needs and removes them again.
class ScopedVariables : public ::testing::Test {
 protected:
  void Set(const char16_t* name, const char16_t* value) {
    ASSERT_TRUE(platform::SetEnvironmentVariableText(name, value));
    names_.push_back(name);
  }
  void TearDown() override {
    // Clean-up or set-up of the surroundings: its outcome does not decide the test.
    for (const std::u16string& name : names_)
      (void)platform::SetEnvironmentVariableText(name.c_str(), nullptr);
  }

 private:
  std::vector<std::u16string> names_;
};

using Environment = ScopedVariables;

TEST_F(Environment, ReadsBackWhatWasSet) {
  Set(u"VEXA_SYS_TEST_PLAIN", u"C:\\ProgramData\\Kestrova");
  // Two letters outside ASCII and a character outside the basic plane, which takes two UTF-16
  // units, so a conversion that handles single units alone would show.
  Set(u"VEXA_SYS_TEST_WIDE", u"Gr\u00FC\u00DF \U0001F600");
  EXPECT_EQ(platform::GetEnvironmentVariableText(u"VEXA_SYS_TEST_PLAIN"), u"C:\\ProgramData\\Kestrova");
  EXPECT_EQ(platform::GetEnvironmentVariableText(u"VEXA_SYS_TEST_WIDE"), u"Gr\u00FC\u00DF \U0001F600");
}

TEST_F(Environment, AnEmptyValueIsSetButEmpty) {
  Set(u"VEXA_SYS_TEST_EMPTY", u"");
  // An empty optional doesn't compare equal to u"", so this tells a variable that is set but empty
  // from one that is not set.
  EXPECT_EQ(platform::GetEnvironmentVariableText(u"VEXA_SYS_TEST_EMPTY"), u"");
}

TEST_F(Environment, ALongValueIsReadWhole) {
  // Long enough to show a read that stops at a smaller fixed buffer, as the whole text is
  // compared.
  const std::u16string value(5000, u'v');
  Set(u"VEXA_SYS_TEST_LONG", value.c_str());
  EXPECT_EQ(platform::GetEnvironmentVariableText(u"VEXA_SYS_TEST_LONG"), value);
}

TEST_F(Environment, RemovedAndUnknownVariablesAreNotSet) {
  Set(u"VEXA_SYS_TEST_GONE", u"x");
  ASSERT_TRUE(platform::SetEnvironmentVariableText(u"VEXA_SYS_TEST_GONE", nullptr));
  for (const char16_t* name : {u"VEXA_SYS_TEST_GONE", u"VEXA_SYS_TEST_NEVER_SET"}) {
    platform::SetLastErrorCode(0);
    EXPECT_EQ(platform::GetEnvironmentVariableText(name), std::nullopt);
    EXPECT_EQ(GetLastErrorCode(), platform::kErrorEnvvarNotFound);
  }
  // Removing a variable that was never set counts as success, not as an error.
  EXPECT_TRUE(platform::SetEnvironmentVariableText(u"VEXA_SYS_TEST_NEVER_SET", nullptr));
}

TEST_F(Environment, ReadersAndWritersOnSeveralThreadsSeeWholeValues) {
  Set(u"VEXA_SYS_TEST_STEADY", u"steady value");
  std::vector<int> wrongReads(4, 0);
  std::vector<std::thread> threads;
  for (int& wrong : wrongReads) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 500; ++i) {
        if (platform::GetEnvironmentVariableText(u"VEXA_SYS_TEST_STEADY") != u"steady value") ++wrong;
      }
    });
  }
  threads.emplace_back([] {
    for (int i = 0; i < 500; ++i) {
      EXPECT_TRUE(platform::SetEnvironmentVariableText(u"VEXA_SYS_TEST_CHURN",
                                                       (i % 2) ? u"odd" : u"even, and a longer text"));
    }
    // Clean-up or set-up of the surroundings: its outcome does not decide the test.
    (void)platform::SetEnvironmentVariableText(u"VEXA_SYS_TEST_CHURN", nullptr);
  });
  for (std::thread& thread : threads) thread.join();
  for (int wrong : wrongReads) EXPECT_EQ(wrong, 0);
}

TEST(EnvironmentNames, InvalidNamesAreRefused) {
  // An equals sign separates name and value in the environment, so a name containing one would be
  // ambiguous.
  for (const char16_t* name : {u"", u"VEXA=SYS"}) {
    platform::SetLastErrorCode(0);
    EXPECT_FALSE(platform::SetEnvironmentVariableText(name, u"x"));
    EXPECT_EQ(GetLastErrorCode(), platform::kErrorInvalidParameter);
  }
  EXPECT_FALSE(platform::SetEnvironmentVariableText(nullptr, u"x"));
  EXPECT_EQ(platform::GetEnvironmentVariableText(nullptr), std::nullopt);
}

// --- environment expansion -------------------------------------------------------------------

struct ExpansionRow {
  const char* name;
  // The rows refer to variables that SetUpTestSuite prepares; a row that needs another one must
  // have it added there and in TearDownTestSuite.
  const char16_t* input;
  std::u16string_view expected;
};

class Expansion : public ::testing::TestWithParam<ExpansionRow> {
 protected:
  static void SetUpTestSuite() {
    EXPECT_TRUE(platform::SetEnvironmentVariableText(u"VEXA_T_A", u"alpha"));
    EXPECT_TRUE(platform::SetEnvironmentVariableText(u"VEXA_T_E", u""));
    EXPECT_TRUE(platform::SetEnvironmentVariableText(u"VEXA_T_P", u"%VEXA_T_A%"));
    // Clean-up or set-up of the surroundings: its outcome does not decide the test.
    (void)platform::SetEnvironmentVariableText(u"VEXA_T_U", nullptr);
  }
  static void TearDownTestSuite() {
    for (const char16_t* name : {u"VEXA_T_A", u"VEXA_T_E", u"VEXA_T_P"}) {
      // Clean-up or set-up of the surroundings: its outcome does not decide the test.
      (void)platform::SetEnvironmentVariableText(name, nullptr);
    }
  }
};

TEST_P(Expansion, ExpandsAsWindowsDoes) {
  const ExpansionRow& row = GetParam();
  char16_t buffer[128];
  const uint32_t result = platform::ExpandEnvironment(row.input, buffer, 128);
  // The count includes the NUL: "%VEXA_T_A%" gives "alpha", 5 units, and so 6. It is an ASSERT
  // because the next line reads the buffer up to its NUL.
  ASSERT_EQ(result, row.expected.size() + 1);
  EXPECT_EQ(std::u16string_view(buffer), row.expected);
}

// A null buffer is accepted only together with size 0, as a question about the space needed;
// NullPointersAreRefused covers a null one with a size.
TEST_P(Expansion, ALengthQueryGivesTheSameCount) {
  const ExpansionRow& row = GetParam();
  EXPECT_EQ(platform::ExpandEnvironment(row.input, nullptr, 0), row.expected.size() + 1);
}

// Text is read from left to right, and an unknown name is kept along with both its percent signs.
// In "%VEXA_T_U%VEXA_T_A%" the second sign closes the unknown name and can't open the next, so
// VEXA_T_A stays plain text; if the sign were used twice the result would be "%VEXA_T_Ualpha".
// "%%" is kept as it is and likewise opens nothing, while in "100%VEXA_T_A%%" the name is closed
// first and one sign is left over.
const ExpansionRow kExpansionRows[] = {
    {"Empty", u"", u""},
    {"NoPercentSign", u"plain text", u"plain text"},
    {"Known", u"%VEXA_T_A%", u"alpha"},
    {"KnownInsideText", u"x%VEXA_T_A%y", u"xalphay"},
    {"KnownTwiceSideBySide", u"%VEXA_T_A%%VEXA_T_A%", u"alphaalpha"},
    {"UnknownIsKept", u"%VEXA_T_U%", u"%VEXA_T_U%"},
    {"UnknownThenPlainName", u"%VEXA_T_U%VEXA_T_A%", u"%VEXA_T_U%VEXA_T_A%"},
    {"UnknownThenKnown", u"%VEXA_T_U%%VEXA_T_A%", u"%VEXA_T_U%alpha"},
    {"EmptyValue", u"%VEXA_T_E%|", u"|"},
    {"ValueIsNotExpandedAgain", u"%VEXA_T_P%", u"%VEXA_T_A%"},
    {"DoubledPercent", u"%%", u"%%"},
    {"DoubledPercentBeforeAName", u"%%VEXA_T_A%", u"%%VEXA_T_A%"},
    {"ThreePercentSigns", u"%%%", u"%%%"},
    {"LonePercent", u"%", u"%"},
    {"TrailingPercent", u"a%", u"a%"},
    {"UnterminatedName", u"%VEXA_T_A", u"%VEXA_T_A"},
    {"KnownThenLonePercent", u"100%VEXA_T_A%%", u"100alpha%"},
    {"EqualsSignAsName", u"%=%", u"%=%"},
};
INSTANTIATE_TEST_SUITE_P(Rows, Expansion, ::testing::ValuesIn(kExpansionRows), RowName<ExpansionRow>);

TEST_F(Environment, ExpansionIntoATooSmallBufferAsksForMore) {
  Set(u"VEXA_SYS_TEST_X", u"alpha");
  char16_t buffer[4] = {};
  platform::SetLastErrorCode(0);
  // "alpha" and its NUL need 6 units and the buffer has 4. The result is the size to ask for, not
  // the number written, so a caller detects the shortage by comparing it with its own size.
  EXPECT_EQ(platform::ExpandEnvironment(u"%VEXA_SYS_TEST_X%", buffer, 4), 6u);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInsufficientBuffer);
  // Exactly the size asked for must be enough, which catches a count that is off by one.
  char16_t exact[6] = {};
  EXPECT_EQ(platform::ExpandEnvironment(u"%VEXA_SYS_TEST_X%", exact, 6), 6u);
  EXPECT_EQ(std::u16string_view(exact), u"alpha");
}

TEST(ExpansionArguments, NullPointersAreRefused) {
  char16_t buffer[8];
  platform::SetLastErrorCode(0);
  EXPECT_EQ(platform::ExpandEnvironment(nullptr, buffer, 8), 0u);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInvalidParameter);
  platform::SetLastErrorCode(0);
  EXPECT_EQ(platform::ExpandEnvironment(u"x", nullptr, 8), 0u);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInvalidParameter);
}

// --- folders and paths -----------------------------------------------------------------------

TEST(SpecialFolder, CommonAppDataIsAnAbsoluteFolder) {
  char16_t buffer[platform::kMaxPath];
  ASSERT_EQ(platform::GetSpecialFolder(platform::kCsidlCommonAppData, buffer), platform::kHResultOk);
  const std::u16string_view folder(buffer);
  // Needed before folder[0] is read below. An empty folder ends the test here.
  ASSERT_FALSE(folder.empty());
  // Either form passes, because the emulated layer may answer with a POSIX path and Wine with a
  // drive letter.
  const bool posixAbsolute = folder[0] == u'/';
  const bool driveAbsolute = folder.size() >= 3 && folder[1] == u':' && folder[2] == u'\\';
  EXPECT_TRUE(posixAbsolute || driveAbsolute) << std::string(folder.begin(), folder.end());
}

TEST(SpecialFolder, RefusesUnknownFoldersAndNullBuffers) {
  // Filled beforehand, so the NUL found at the start proves that a failed call empties the buffer
  // and a caller can't take old text for a folder.
  char16_t buffer[platform::kMaxPath] = u"stale";
  EXPECT_EQ(platform::GetSpecialFolder(0x7777, buffer), platform::kHResultInvalidArg);
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(platform::GetSpecialFolder(platform::kCsidlCommonAppData, nullptr), platform::kHResultInvalidArg);
}

TEST(ExecutablePath, NamesThisTestProgram) {
  const std::u16string path = ExecutablePath();
  // Tied to the name the build gives this program; renaming the test target means changing this
  // text too. The stem leaves out folder, case and ".exe", which differ between the platforms.
  EXPECT_EQ(ProgramStem(path), u"platform_system_test");
}

struct CutRow {
  const char* name;
  int32_t shortBy;  // buffer size = path length + 1 - shortBy
};

class ExecutablePathCut : public ::testing::TestWithParam<CutRow> {};

TEST_P(ExecutablePathCut, CutsToTheBufferAndSaysSo) {
  const std::u16string full = ExecutablePath();
  // For a path of 20 units and shortBy 1 the size is 20: room for 19 units and the NUL, the
  // smallest possible cut. The path must be longer than the largest shortBy, or too little buffer
  // is left to test.
  const uint32_t size = static_cast<uint32_t>(static_cast<int32_t>(full.size()) + 1 - GetParam().shortBy);
  // One unit more than the function is told about; the '#' in it must survive, which shows that
  // nothing is written past the given size.
  std::vector<char16_t> buffer(size + 1, u'#');
  platform::SetLastErrorCode(0);
  // A cut path returns the buffer size, though only size - 1 units of it are text. A path that
  // fits returns a smaller number, so the two can be told apart.
  EXPECT_EQ(platform::GetExecutablePath(buffer.data(), size), size);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInsufficientBuffer);
  EXPECT_EQ(std::u16string_view(buffer.data(), size - 1), std::u16string_view(full).substr(0, size - 1));
  EXPECT_EQ(buffer[size - 1], u'\0');
  EXPECT_EQ(buffer[size], u'#');
}

const CutRow kCutRows[] = {{"NoRoomForTheNul", 1}, {"TwoShort", 2}, {"TenShort", 10}};
INSTANTIATE_TEST_SUITE_P(Rows, ExecutablePathCut, ::testing::ValuesIn(kCutRows), RowName<CutRow>);

TEST(ExecutablePath, FitsWithRoomForTheNul) {
  const std::u16string full = ExecutablePath();
  std::vector<char16_t> buffer(full.size() + 1, u'#');
  // One unit more than in the NoRoomForTheNul row. The result is now the length without the NUL,
  // so it stays below the buffer size.
  EXPECT_EQ(platform::GetExecutablePath(buffer.data(), static_cast<uint32_t>(buffer.size())), full.size());
  EXPECT_EQ(buffer[full.size()], u'\0');
}

TEST(ExecutablePath, SmallAndEmptyBuffers) {
  // Assumes a program path of at least 5 units, so that it can't fit along with its NUL.
  char16_t small[5];
  platform::SetLastErrorCode(0);
  EXPECT_EQ(platform::GetExecutablePath(small, 5), 5u);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInsufficientBuffer);
  EXPECT_EQ(small[4], u'\0');

  platform::SetLastErrorCode(0);
  // Size 0 leaves no room even for a NUL, so nothing can be stored and the result is 0 with the
  // same error as a cut. A null buffer with a nonzero size is a bad argument instead.
  EXPECT_EQ(platform::GetExecutablePath(small, 0), 0u);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInsufficientBuffer);

  platform::SetLastErrorCode(0);
  EXPECT_EQ(platform::GetExecutablePath(nullptr, 5), 0u);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInvalidParameter);
}

int g_staticData = 7;
void FunctionInThisProgram() {}

// Code, writable data and a string literal usually sit in different sections of the program's
// image, and an address in each must lead to the same path, spelled exactly as GetExecutablePath
// gives it.
TEST(ModulePathOfAddress, AnAddressInThisProgramGivesTheExecutable) {
  const std::u16string exe = ExecutablePath();
  EXPECT_EQ(platform::GetModulePathOfAddress(reinterpret_cast<const void*>(&FunctionInThisProgram)), exe);
  EXPECT_EQ(platform::GetModulePathOfAddress(&g_staticData), exe);
  EXPECT_EQ(platform::GetModulePathOfAddress("a literal"), exe);
}

// Heap and stack memory belong to the process but to no loaded image, so the answer is an empty
// path, and null is answered the same way.
TEST(ModulePathOfAddress, AnAddressOutsideEveryModuleGivesNothing) {
  auto heap = std::make_unique<int>(1);
  int stack = 0;
  EXPECT_EQ(platform::GetModulePathOfAddress(heap.get()), u"");
  EXPECT_EQ(platform::GetModulePathOfAddress(&stack), u"");
  EXPECT_EQ(platform::GetModulePathOfAddress(nullptr), u"");
}

}  // namespace
