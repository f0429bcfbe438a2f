// The logging library: whether there is a log, thresholds from the settings file and the
// environment, the capture sink's fields, and the file sink's line format.
#include "hostkit/VEXA_LogTest.h"
#include "log_test_support.h"
#include "platform/system.h"
#include "platform/text.h"
#include "support.h"
#include "vexa/VEXA_Log.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using hostkit_test::CapturedEntries;
using hostkit_test::LogEnvironmentTest;
using hostkit_test::ReadLines;

// --- is there a log -----------------------------------------------------------------------------

TEST_F(LogEnvironmentTest, NoSinkMeansNoLog) {
  Configure();
  EXPECT_EQ(Log_GetDefaultHandle(), nullptr);
}

TEST_F(LogEnvironmentTest, CaptureMakesTheLogAppearAndGoAgain) {
  Configure();
  VEXA_LogTest_EnableCapture(1);
  void* log = Log_GetDefaultHandle();
  EXPECT_NE(log, nullptr);
  EXPECT_EQ(Log_GetDefaultHandle(), log) << "always the same handle";
  VEXA_LogTest_EnableCapture(0);
  EXPECT_EQ(Log_GetDefaultHandle(), nullptr);
}

TEST_F(LogEnvironmentTest, FileSinkFromTheEnvironmentOrTheSettingsFile) {
  struct Case {
    const char* name;
    bool fileInEnvironment;
    bool fileInSettings;
    bool folderExists;
    bool logExpected;
  };
  const Case cases[] = {
      {"file named by VEXA_LOG_FILE", true, false, true, true},
      {"file named by the settings file", false, true, true, true},
      {"file in a folder that does not exist", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.folderExists ? dir_.file("host.log") : dir_.file("missing/host.log");
    Configure(c.fileInSettings ? "[file] = " + file + "\n" : std::string(), nullptr,
              c.fileInEnvironment ? file.c_str() : nullptr);
    EXPECT_EQ(Log_GetDefaultHandle() != nullptr, c.logExpected);
  }
}

// --- thresholds -----------------------------------------------------------------------------------

struct ThresholdCase {
  const char* name;
  const char* settings;  // text of the settings file, null for no file
  const char* envLevel;  // $VEXA_LOG_LEVEL, null for unset
  const char16_t* module;
  int32_t expected;
};

const ThresholdCase kThresholdCases[] = {
    {"nothing configured: the default threshold", nullptr, nullptr, u"Plugin QOREL", 2},
    {"environment default", nullptr, "5", u"Plugin QOREL", 5},
    {"settings default", "[default]=3\n", nullptr, u"Util COMMON", 3},
    {"environment wins over the settings default", "[default]=3\n", "4", u"Util COMMON", 4},
    {"module line", "Plugin QOREL=0\n", nullptr, u"Plugin QOREL", 0},
    {"other modules keep the default", "Plugin QOREL=0\n[default]=5\n", nullptr, u"Util COMMON", 5},
    {"module line beats the environment default", "Plugin QOREL=3\n", "1", u"Plugin QOREL", 3},
    {"spaces around key and value", "   Plugin QOREL   =   5  \n", nullptr, u"Plugin QOREL", 5},
    {"comment lines are skipped", "# Plugin QOREL=5\n", nullptr, u"Plugin QOREL", 2},
    {"a level that is not a number is ignored", "Plugin QOREL=high\n", nullptr, u"Plugin QOREL", 2},
    {"a negative level is ignored", "Plugin QOREL=-1\n", nullptr, u"Plugin QOREL", 2},
    {"a line without '=' is ignored", "Plugin QOREL 5\n", nullptr, u"Plugin QOREL", 2},
    {"the later line wins", "Plugin QOREL=1\nPlugin QOREL=4\n", nullptr, u"Plugin QOREL", 4},
    {"module names are compared exactly", "plugin qorel=5\n", nullptr, u"Plugin QOREL", 2},
    {"CRLF line ends and a byte order mark", "\xEF\xBB\xBFUtil COMMON=3\r\nPlugin QOREL=4\r\n", nullptr,
     u"Plugin QOREL", 4},
    {"last line without a line end", "Plugin QOREL=5", nullptr, u"Plugin QOREL", 5},
    {"an environment level that is not a number is ignored", nullptr, "loud", u"Plugin QOREL", 2},
    {"a null module asks for the default", "[default]=4\nPlugin QOREL=1\n", nullptr, nullptr, 4},
};

TEST_F(LogEnvironmentTest, ThresholdsFromSettingsAndEnvironment) {
  for (const ThresholdCase& c : kThresholdCases) {
    SCOPED_TRACE(c.name);
    Configure(c.settings ? std::string(c.settings) : std::string(), c.envLevel, nullptr,
              c.settings != nullptr);
    VEXA_LogTest_EnableCapture(1);
    EXPECT_EQ(Log_GetLogLevel(Log_GetDefaultHandle(), c.module), c.expected);
  }
}

TEST_F(LogEnvironmentTest, AForeignLogHandleHasNoThreshold) {
  Configure("[default]=5\n");
  int foreign = 0;
  EXPECT_EQ(Log_GetLogLevel(&foreign, u"Plugin QOREL"), 0);
  EXPECT_EQ(Log_GetLogLevel(nullptr, u"Plugin QOREL"), 0);
}

TEST_F(LogEnvironmentTest, TestLevelsLastUntilTheNextReload) {
  Configure("Plugin QOREL=3\n");
  VEXA_LogTest_EnableCapture(1);
  void* log = nullptr;
  VEXA_LogTest_SetModuleLevel(u"Plugin QOREL", 0);
  VEXA_LogTest_SetModuleLevel(nullptr, 5);
  log = Log_GetDefaultHandle();
  EXPECT_EQ(Log_GetLogLevel(log, u"Plugin QOREL"), 0);
  EXPECT_EQ(Log_GetLogLevel(log, u"Util COMMON"), 5);
  VEXA_LogTest_Reload();
  log = Log_GetDefaultHandle();
  EXPECT_EQ(Log_GetLogLevel(log, u"Plugin QOREL"), 3);
  EXPECT_EQ(Log_GetLogLevel(log, u"Util COMMON"), 2);
}

// --- the capture sink ------------------------------------------------------------------------------

TEST_F(LogEnvironmentTest, CaptureKeepsEveryFieldOfAnEntry) {
  Configure();
  VEXA_LogTest_EnableCapture(1);
  const std::u16string text = u"==> Plugin_Interface_Initialize,";
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  EXPECT_EQ(Log_Flush(Log_GetDefaultHandle(), u"Plugin QOREL", 2, u"VEXA_QorelCoreHelp", 57, text.data(),
                      static_cast<uint32_t>(text.size() * 2)),
            VEXA_LOG_OK);
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();

  const auto entries = CapturedEntries();
  ASSERT_EQ(entries.size(), 1u);
  const auto& e = entries[0];
  EXPECT_EQ(e.module, u"Plugin QOREL");
  EXPECT_EQ(e.severity, 2);
  EXPECT_EQ(e.sourceFile, u"VEXA_QorelCoreHelp");
  EXPECT_EQ(e.line, 57);
  EXPECT_EQ(e.text, text);
  EXPECT_EQ(e.textBytes, text.size() * 2);
  EXPECT_FALSE(e.textWasNull);
  EXPECT_EQ(e.threadId, platform::CurrentThreadId());
  EXPECT_GE(e.timeUnixMs, before);
  EXPECT_LE(e.timeUnixMs, after);
}

struct TextCase {
  const char* name;
  const char16_t* text;
  uint32_t textBytes;
  std::u16string expected;
  bool wasNull;
};

TEST_F(LogEnvironmentTest, TextIsTakenByItsByteCountNotByANul) {
  const TextCase cases[] = {
      {"whole text", u"abcdef", 12, u"abcdef", false},
      {"the first three characters", u"abcdef", 6, u"abc", false},
      {"an odd byte count drops the half character", u"abcdef", 7, u"abc", false},
      {"a NUL inside is kept", u"ab\0cd", 10, std::u16string(u"ab\0cd", 5), false},
      {"null text is empty whatever the count", nullptr, 10, u"", true},
      {"zero bytes", u"abc", 0, u"", false},
  };
  Configure();
  VEXA_LogTest_EnableCapture(1);
  for (const TextCase& c : cases) {
    Log_Flush(Log_GetDefaultHandle(), u"Util COMMON", 5, u"utilCommon", 1, c.text, c.textBytes);
  }
  const auto entries = CapturedEntries();
  ASSERT_EQ(entries.size(), std::size(cases));
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(entries[i].text, cases[i].expected);
    EXPECT_EQ(entries[i].textWasNull, cases[i].wasNull);
  }
}

TEST_F(LogEnvironmentTest, NullModuleAndSourceFileAreWrittenAsNull) {
  Configure();
  VEXA_LogTest_EnableCapture(1);
  Log_Flush(Log_GetDefaultHandle(), nullptr, 3, nullptr, 0, u"x", 2);
  const auto entries = CapturedEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].module, u"(NULL)");
  EXPECT_EQ(entries[0].sourceFile, u"(NULL)");
}

TEST_F(LogEnvironmentTest, AForeignHandleWritesNothing) {
  Configure();
  VEXA_LogTest_EnableCapture(1);
  int foreign = 0;
  EXPECT_EQ(Log_Flush(&foreign, u"Plugin QOREL", 5, u"QOREL_Interface", 1, u"x", 2),
            VEXA_LOG_E_INVALID_HANDLE);
  EXPECT_EQ(Log_Flush(nullptr, u"Plugin QOREL", 5, u"QOREL_Interface", 1, u"x", 2),
            VEXA_LOG_E_INVALID_HANDLE);
  EXPECT_EQ(VEXA_LogTest_GetEntryCount(), 0u);
}

TEST_F(LogEnvironmentTest, EntriesAreReadBackInOrderAndCleared) {
  Configure();
  VEXA_LogTest_EnableCapture(1);
  for (int32_t line = 1; line <= 3; ++line)
    Log_Flush(Log_GetDefaultHandle(), u"M", 2, u"F", line, nullptr, 0);
  VEXA_LogTestEntry entry{};
  ASSERT_EQ(VEXA_LogTest_GetEntry(2, &entry), VEXA_LOG_OK);
  EXPECT_EQ(entry.line, 3);
  EXPECT_EQ(VEXA_LogTest_GetEntry(3, &entry), VEXA_LOGTEST_E_NO_ENTRY);
  EXPECT_EQ(VEXA_LogTest_GetEntry(0, nullptr), VEXA_LOGTEST_E_NO_ENTRY);
  VEXA_LogTest_EnableCapture(0);
  EXPECT_EQ(VEXA_LogTest_GetEntryCount(), 3u) << "turning capture off keeps what was captured";
  VEXA_LogTest_ClearEntries();
  EXPECT_EQ(VEXA_LogTest_GetEntryCount(), 0u);
}

TEST_F(LogEnvironmentTest, EntriesAreNotCapturedWhileCaptureIsOff) {
  Configure(std::string(), nullptr, dir_.file("host.log").c_str());
  Log_Flush(Log_GetDefaultHandle(), u"M", 2, u"F", 1, u"x", 2);
  EXPECT_EQ(VEXA_LogTest_GetEntryCount(), 0u);
}

// --- the file sink ---------------------------------------------------------------------------------

TEST_F(LogEnvironmentTest, FileSinkWritesOneLinePerEntryWithEveryField) {
  const std::string file = dir_.file("host.log");
  Configure(std::string(), nullptr, file.c_str());
  const std::u16string text = u"Enter system configuration change.";
  ASSERT_EQ(Log_Flush(Log_GetDefaultHandle(), u"Plugin QOREL", 5, u"QOREL_Interface", 123, text.data(),
                      static_cast<uint32_t>(text.size() * 2)),
            VEXA_LOG_OK);

  const auto lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 1u);
  const std::regex format(
      R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3})\t(\d+)\t(.*)\t(\d+)\t(.*):(\d+)\t(.*)$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, format)) << lines[0];
  EXPECT_EQ(m[8].str(), std::to_string(platform::CurrentThreadId()));
  EXPECT_EQ(m[9].str(), "Plugin QOREL");
  EXPECT_EQ(m[10].str(), "5");
  EXPECT_EQ(m[11].str(), "QOREL_Interface");
  EXPECT_EQ(m[12].str(), "123");
  EXPECT_EQ(m[13].str(), "Enter system configuration change.");

  std::tm now{};
  ASSERT_TRUE(platform::LocalTime(std::time(nullptr), &now));
  EXPECT_EQ(std::stoi(m[1].str()), now.tm_year + 1900) << "local time";
}

TEST_F(LogEnvironmentTest, FileSinkTextIsUtf8AndLineBreaksAreEscaped) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string line;  // the text field as written
  };
  const Case cases[] = {
      {"non-ASCII text", u"r\u00e9sum\u00e9 \u4e2d \U0001F600",
       "r\xc3\xa9sum\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"},
      {"line feed and carriage return", u"one\ntwo\r\nthree", "one\\ntwo\\r\\nthree"},
      {"a backslash path stays as it is", u"C:\\ProgramData\\Debug\\10007\\",
       "C:\\ProgramData\\Debug\\10007\\"},
      {"no text", u"", ""},
  };
  const std::string file = dir_.file("host.log");
  Configure(std::string(), nullptr, file.c_str());
  for (const Case& c : cases) {
    Log_Flush(Log_GetDefaultHandle(), u"Util COMMON", 2, u"Std_Utils_String", 9,
              c.text.empty() ? nullptr : c.text.data(), static_cast<uint32_t>(c.text.size() * 2));
  }
  const auto lines = ReadLines(file);
  ASSERT_EQ(lines.size(), std::size(cases)) << "one line per entry";
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string prefix = "\tUtil COMMON\t2\tStd_Utils_String:9\t";
    const auto at = lines[i].find(prefix);
    ASSERT_NE(at, std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].substr(at + prefix.size()), cases[i].line);
  }
}

TEST_F(LogEnvironmentTest, FileSinkAppendsToWhatIsThere) {
  const std::string file = dir_.file("host.log");
  { std::ofstream(file, std::ios::binary) << "earlier line\n"; }
  Configure(std::string(), nullptr, file.c_str());
  Log_Flush(Log_GetDefaultHandle(), u"M", 2, u"F", 1, u"first", 10);
  VEXA_LogTest_Reload();  // reopens the file
  Log_Flush(Log_GetDefaultHandle(), u"M", 2, u"F", 2, u"second", 12);
  const auto lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_NE(lines[1].find("\tfirst"), std::string::npos);
  EXPECT_NE(lines[2].find("\tsecond"), std::string::npos);
}

TEST_F(LogEnvironmentTest, BothSinksGetEveryEntry) {
  const std::string file = dir_.file("host.log");
  Configure(std::string(), nullptr, file.c_str());
  VEXA_LogTest_EnableCapture(1);
  Log_Flush(Log_GetDefaultHandle(), u"M", 3, u"F", 1, u"both", 8);
  EXPECT_EQ(ReadLines(file).size(), 1u);
  EXPECT_EQ(VEXA_LogTest_GetEntryCount(), 1u);
}

}  // namespace
