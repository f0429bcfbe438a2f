// The engine log: the filter's answers, the lines the sink appends to "QOREL.log" (byte for
// byte, with the time and the IDs fixed through the test seam), the file handling, and the
// lines the engine stand-in writes from its own thread once the engine object starts it.
#include "QOREL_EngineConfig.h"
#include "QOREL_EngineLog.h"
#include "QOREL_Implementation.h"
#include "platform/system.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "util/ResultCodes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <new>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace plugin_test;
using plugin_test::PrintTo;

// Binary mode keeps "\r\n" as two bytes on every platform. A file that cannot be opened reads as
// an empty string, so the tests that expect no file ask for its existence instead.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 2024/02/29 07:08:09
std::tm LeapDayMorning() {
  // Fields not set below stay zero. The year counts from 1900 and the month from 0, so 124 and 1
  // stand for February 2024.
  std::tm time{};
  time.tm_year = 2024 - 1900;
  time.tm_mon = 1;
  time.tm_mday = 29;
  time.tm_hour = 7;
  time.tm_min = 8;
  time.tm_sec = 9;
  return time;
}

// An engine object made (so the engine log folder exists under the installation folder), the
// settings and the stamp put back afterwards.
class EngineLogTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    engine_ = std::make_unique<CEngineQOREL>(organizer());
  }
  void TearDown() override {
    // Ends the engine's thread before the stamp and the settings it may still use are put back. A
    // test that has shut down already gets here too, since the ready flag stays set; the second
    // shutdown then does nothing.
    if (engine_ && engine_->IsDllReady()) engine_->Uninitialize();
    engine_.reset();
    // The stamp, switch and level belong to the process rather than to engine_, so destroying the
    // object does not reset them.
    qorel::testing::ReleaseEngineLogStamp();
    qorel::SetEngineLogEnabled(false);
    qorel::SetEngineLogLevel(qorel::kDefaultEngineLogLevel);
    PluginHostTest::TearDown();
  }
  // The same folder that EngineLogFolder names, built here from the installation folder instead of
  // taken from the code under test.
  std::filesystem::path LogFolder() const { return installFolder() / "Debug" / "10007"; }
  std::filesystem::path LogFile() const { return LogFolder() / "QOREL.log"; }

  std::unique_ptr<CEngineQOREL> engine_;
};

// ---- EngineLogFilter -----------------------------------------------------------------------------

struct FilterCase {
  const char* name;
  bool logSwitch;
  int32_t configuredLevel;
  // Pairs of a message's level and the filter's answer, 1 for wanted and 0 for not wanted.
  std::vector<std::pair<int32_t, int32_t>> levelsAndAnswers;
};

// A message passes when the switch is on and its level is at most the configured one, compared as
// signed numbers. With -1 configured, -2 and -1 pass and 0 does not; an unsigned comparison would
// turn -1 into 4294967295 and let 0 pass.
const FilterCase kFilterCases[] = {
    {"SwitchOffWantsNothing", false, 4, {{-1, 0}, {0, 0}, {2, 0}, {4, 0}, {5, 0}}},
    {"SwitchOnLevelFourPassesZeroToFour", true, 4, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 0}}},
    {"NegativeLevelsPassWhenOn", true, 4, {{-1, 1}, {INT32_MIN, 1}}},
    {"LevelTwoPassesOnlyTwoAndBelow", true, 2, {{2, 1}, {3, 0}, {INT32_MAX, 0}}},
    {"NegativeConfiguredLevelComparesSigned", true, -1, {{-2, 1}, {-1, 1}, {0, 0}}},
};

class FilterTest : public EngineLogTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTest, AnswersBySwitchAndLevel) {
  qorel::SetEngineLogEnabled(GetParam().logSwitch);
  qorel::SetEngineLogLevel(GetParam().configuredLevel);
  for (const auto& [level, answer] : GetParam().levelsAndAnswers) {
    EXPECT_EQ(qorel::EngineLogFilter(level), answer) << "level " << level;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- EngineLogSink: the line --------------------------------------------------------------------

struct LineCase {
  const char* name;
  // False leaves the stamp without a time, which stands for a clock that cannot be read.
  bool timeKnown;
  uint32_t processId, threadId;
  int32_t level;
  const char* sourceFile;
  const char* function;
  uint32_t line;
  const char* tag;
  int32_t number;
  std::string message;  // copied into a buffer of exactly its size, without a NUL
  // Given apart from the message, so a case can claim fewer bytes than the buffer holds, or a
  // negative number.
  int32_t messageLen;
  std::string expected;
};

// Process and thread IDs are padded with zeros to five digits but not cut: 42 becomes 00042 and
// 1234567 stays whole. The message is framed by one space on each side, so an empty one leaves two
// spaces before the bracket. Bytes inside a message, a NUL or a line feed included, go to the file
// unchanged; the explicit size 8 in that case keeps the string from ending at its NUL.
const LineCase kLineCases[] = {
    {"InfoLine", true, 4711, 42, 3, "engine.cpp", "Init", 100, "engine", 1, "engine started", 14,
     "2024/02/29 07:08:09,[04711:00042],[INFO],[engine],1, engine started [engine.cpp:Init(100)]\r\n"},
    {"Fatal", true, 1, 2, 0, "a.cpp", "f", 1, "t", 0, "m", 1,
     "2024/02/29 07:08:09,[00001:00002],[FATAL],[t],0, m [a.cpp:f(1)]\r\n"},
    {"Error", true, 1, 2, 1, "a.cpp", "f", 1, "t", 0, "m", 1,
     "2024/02/29 07:08:09,[00001:00002],[ERROR],[t],0, m [a.cpp:f(1)]\r\n"},
    {"Warn", true, 1, 2, 2, "a.cpp", "f", 1, "t", 0, "m", 1,
     "2024/02/29 07:08:09,[00001:00002],[WARN],[t],0, m [a.cpp:f(1)]\r\n"},
    {"Debug", true, 1, 2, 4, "a.cpp", "f", 1, "t", 0, "m", 1,
     "2024/02/29 07:08:09,[00001:00002],[DEBUG],[t],0, m [a.cpp:f(1)]\r\n"},
    {"LevelFiveIsUnknown", true, 1, 2, 5, "a.cpp", "f", 1, "t", 0, "m", 1,
     "2024/02/29 07:08:09,[00001:00002],[UNKNOWN],[t],0, m [a.cpp:f(1)]\r\n"},
    {"NegativeLevelIsUnknown", true, 1, 2, -1, "a.cpp", "f", 1, "t", 0, "m", 1,
     "2024/02/29 07:08:09,[00001:00002],[UNKNOWN],[t],0, m [a.cpp:f(1)]\r\n"},
    {"LargestLevelIsUnknown", true, 1, 2, INT32_MAX, "a.cpp", "f", 1, "t", 0, "m", 1,
     "2024/02/29 07:08:09,[00001:00002],[UNKNOWN],[t],0, m [a.cpp:f(1)]\r\n"},
    {"ZeroLengthMessage", true, 7, 8, 3, "a.cpp", "f", 9, "t", 0, "", 0,
     "2024/02/29 07:08:09,[00007:00008],[INFO],[t],0,  [a.cpp:f(9)]\r\n"},
    {"MessageWithoutNulWrittenToItsLength", true, 7, 8, 3, "a.cpp", "f", 9, "t", 0, "ABCDE", 5,
     "2024/02/29 07:08:09,[00007:00008],[INFO],[t],0, ABCDE [a.cpp:f(9)]\r\n"},
    {"MessageCutToItsLength", true, 7, 8, 3, "a.cpp", "f", 9, "t", 0, "ABCDEFGH", 3,
     "2024/02/29 07:08:09,[00007:00008],[INFO],[t],0, ABC [a.cpp:f(9)]\r\n"},
    {"MessageBytesKeptAsTheyAre", true, 7, 8, 3, "a.cpp", "f", 9, "t", 0,
     std::string("a\0b\nc\xe4\xb8\xad", 8), 8,
     "2024/02/29 07:08:09,[00007:00008],[INFO],[t],0, " + std::string("a\0b\nc\xe4\xb8\xad", 8) +
         " [a.cpp:f(9)]\r\n"},
    {"NegativeLengthIsEmpty", true, 7, 8, 3, "a.cpp", "f", 9, "t", 0, "XYZ", -1,
     "2024/02/29 07:08:09,[00007:00008],[INFO],[t],0,  [a.cpp:f(9)]\r\n"},
    {"SignedNumberAndLargestLine", true, 7, 8, 1, "a.cpp", "f", UINT32_MAX, "t", -300, "m", 1,
     "2024/02/29 07:08:09,[00007:00008],[ERROR],[t],-300, m [a.cpp:f(4294967295)]\r\n"},
    {"IdsWiderThanFiveDigits", true, 1234567, 100000, 3, "a.cpp", "f", 1, "t", 0, "m", 1,
     "2024/02/29 07:08:09,[1234567:100000],[INFO],[t],0, m [a.cpp:f(1)]\r\n"},
    {"NullTexts", true, 1, 2, 3, nullptr, nullptr, 1, nullptr, 0, "m", 1,
     "2024/02/29 07:08:09,[00001:00002],[INFO],[(null)],0, m [(null):(null)(1)]\r\n"},
    {"TimeUnavailable", false, 1, 2, 3, "a.cpp", "f", 1, "t", 0, "m", 1,
     "Get time error.,[00001:00002],[INFO],[t],0, m [a.cpp:f(1)]\r\n"},
};

class SinkLineTest : public EngineLogTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SinkLineTest, AppendsExactlyTheLineFromAnEngineThread) {
  const LineCase& c = GetParam();
  qorel::testing::EngineLogStamp stamp;
  // A stamp whose localTime is not set makes the sink write "Get time error." in place of the
  // time.
  if (c.timeKnown) stamp.localTime = LeapDayMorning();
  stamp.processId = c.processId;
  stamp.threadId = c.threadId;
  qorel::testing::FixEngineLogStamp(stamp);
  // The message lies in a buffer of exactly its bytes, so that reading past it is caught.
  auto message = std::make_unique<char[]>(c.message.size() + (c.message.empty() ? 1 : 0));
  // Copies the bytes without a terminator. For the empty message nothing is copied, and the buffer
  // has one byte.
  std::memcpy(message.get(), c.message.data(), c.message.size());
  // Starts at a value the sink should not return, so that the 0 checked below must come from the
  // call.
  int32_t answer = -1;
  std::thread engineThread([&] {
    answer = qorel::EngineLogSink(c.level, c.sourceFile, c.function, c.line, c.tag, c.number, message.get(),
                                  c.messageLen);
  });
  // Both the answer and the file are read after the join, when the other thread can no longer
  // change them.
  engineThread.join();
  EXPECT_EQ(answer, 0);
  // Compares the whole file, so a second line or a stray byte fails as well. The test does not
  // turn the log switch on: choosing messages is the filter's part, and the sink writes what it is
  // handed, even at an unknown level.
  EXPECT_EQ(ReadFile(LogFile()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SinkLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- EngineLogSink: the file ----------------------------------------------------------------------

TEST_F(EngineLogTest, LinesAreAppendedToWhatTheFileHolds) {
  // The values are the local time, the process ID and the thread ID, in that order.
  qorel::testing::FixEngineLogStamp({LeapDayMorning(), 1, 2});
  { std::ofstream(LogFile(), std::ios::binary) << "earlier line\r\n"; }
  // The two calls differ in every argument, so a value kept from the first line would show in the
  // second.
  qorel::EngineLogSink(3, "a.cpp", "f", 1, "t", 0, "first", 5);
  qorel::EngineLogSink(2, "b.cpp", "g", 2, "u", 1, "second", 6);
  EXPECT_EQ(ReadFile(LogFile()),
            "earlier line\r\n"
            "2024/02/29 07:08:09,[00001:00002],[INFO],[t],0, first [a.cpp:f(1)]\r\n"
            "2024/02/29 07:08:09,[00001:00002],[WARN],[u],1, second [b.cpp:g(2)]\r\n");
}

TEST_F(EngineLogTest, WithTheFolderMissingNothingIsCreated) {
  // The engine object made in SetUp created this folder, so it has to be removed again to get the
  // case.
  std::filesystem::remove_all(LogFolder());
  // A message that cannot be written is dropped, and the engine still gets 0, the same answer as
  // for a written one.
  EXPECT_EQ(qorel::EngineLogSink(3, "a.cpp", "f", 1, "t", 0, "lost", 4), 0);
  EXPECT_FALSE(std::filesystem::exists(LogFolder()));
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

TEST_F(EngineLogTest, TheFileLiesInTheEngineLogFolder) {
  // 13 is the length of "\Debug\10007\": three backslashes and two names of five characters. The
  // part before it depends on the test's installation folder and is not compared.
  EXPECT_EQ(Utf8(CEngineQOREL::EngineLogFolder()).substr(Utf8(CEngineQOREL::EngineLogFolder()).size() - 13),
            "\\Debug\\10007\\");
  // Writes one line so that the file is there; the stamp is not fixed because the content is not
  // looked at.
  qorel::EngineLogSink(3, "a.cpp", "f", 1, "t", 0, "m", 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(LogFile()));
  // The distance from the first entry to the end iterator is the number of entries in the folder.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(LogFolder()), std::filesystem::directory_iterator()),
      1)
      << "the one file QOREL.log";
}

// ---- the callbacks' exception guard ------------------------------------------------------------

// What the callback hook throws in a case.
enum class Thrown { kSystemError, kLengthError, kBadAlloc };

// The text of a system_error joins this message with one from the error category, which differs
// between platforms. The table therefore takes the expected text from the same function instead of
// spelling it out.
std::system_error ForcedSystemError() {
  return std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                           "forced lock failure");
}

// The hook takes no argument that could select an exception, so each enumerator gets a function of
// its own; if constexpr keeps just the matching throw in it.
template <Thrown thrown>
void ThrowingHook() {
  if constexpr (thrown == Thrown::kSystemError) throw ForcedSystemError();
  if constexpr (thrown == Thrown::kLengthError) throw std::length_error("forced conversion length");
  if constexpr (thrown == Thrown::kBadAlloc) throw std::bad_alloc();
}

struct CallbackGuardCase {
  const char* name;
  qorel::testing::CallbackHook hook;
  std::string what;  // of the exception in the error entry; empty: no entry (std::bad_alloc)
};

const CallbackGuardCase kCallbackGuardCases[] = {
    {"SystemError", ThrowingHook<Thrown::kSystemError>, ForcedSystemError().what()},
    {"LengthError", ThrowingHook<Thrown::kLengthError>, "forced conversion length"},
    {"OutOfMemory", ThrowingHook<Thrown::kBadAlloc>, ""},
};

class CallbackGuardTest : public EngineLogTest, public ::testing::WithParamInterface<CallbackGuardCase> {
 protected:
  void SetUp() override {
    EngineLogTest::SetUp();
    // Needed for the exact line that the sink test expects after the hook is removed.
    qorel::testing::FixEngineLogStamp({LeapDayMorning(), 1, 2});
    // With the switch off the filter would answer 0 anyway, and a swallowed exception could not be
    // told from a plain refusal.
    qorel::SetEngineLogEnabled(true);
    ClearLog();
  }
  void TearDown() override {
    // The hook is process-wide; left in place, it would make the callbacks of later tests throw.
    qorel::testing::SetCallbackHook(nullptr);
    EngineLogTest::TearDown();
  }
  // The guard's one error entry for the callback, none for std::bad_alloc.
  std::vector<std::string> GuardEntries(const std::u16string& callback) const {
    // An empty text marks std::bad_alloc, for which the guard writes nothing to the plugin's log.
    if (GetParam().what.empty()) return {};
    // The text is widened below byte by byte, which gives the same characters as long as it is
    // ASCII.
    const std::string& what = GetParam().what;
    return Lines(
        {{kError, kImplementationSource,
          u"Unexpected exception in " + callback + u": " + std::u16string(what.begin(), what.end())}});
  }
};

// The sink's work throws on an engine thread: the engine gets 0, the message is dropped, and the
// next message is written again.
TEST_P(CallbackGuardTest, TheSinkAnswersZeroAndDropsTheMessage) {
  qorel::testing::SetCallbackHook(GetParam().hook);
  int32_t answer = -1;
  // The call is made on a second thread, where an exception that escaped the sink would end the
  // whole process through std::terminate.
  std::thread engineThread([&] { answer = qorel::EngineLogSink(3, "a.cpp", "f", 1, "t", 0, "lost", 4); });
  engineThread.join();
  EXPECT_EQ(answer, 0);
  // The hook throws before the log file is opened, so not even an empty file is left behind.
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
  EXPECT_EQ(PluginEntries(LogEntries()), GuardEntries(u"EngineLogSink"));

  // One failure must not disable the sink. The file then holds the kept line alone, which shows
  // that the lost message was not stored for a later write.
  qorel::testing::SetCallbackHook(nullptr);
  EXPECT_EQ(qorel::EngineLogSink(3, "a.cpp", "f", 1, "t", 0, "kept", 4), 0);
  EXPECT_EQ(ReadFile(LogFile()), "2024/02/29 07:08:09,[00001:00002],[INFO],[t],0, kept [a.cpp:f(1)]\r\n");
}

// The filter's work throws: the message is not wanted.
TEST_P(CallbackGuardTest, TheFilterAnswersNotWanted) {
  // First shows that level 0 is wanted without the hook, so the 0 below is due to the exception.
  ASSERT_EQ(qorel::EngineLogFilter(0), 1);
  qorel::testing::SetCallbackHook(GetParam().hook);
  EXPECT_EQ(qorel::EngineLogFilter(0), 0);
  EXPECT_EQ(PluginEntries(LogEntries()), GuardEntries(u"EngineLogFilter"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CallbackGuardTest, ::testing::ValuesIn(kCallbackGuardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- FormatLogTime with the real clock ---------------------------------------------------------

std::string LocalTimeText(std::time_t when) {
  // Uses the platform layer's conversion, so that the expected text is in the same time zone as
  // the log's.
  std::tm local{};
  EXPECT_TRUE(platform::LocalTime(when, &local));
  // The form takes 19 characters and a terminator.
  char text[64];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

TEST_F(EngineLogTest, FormatLogTimeGivesTheLocalTimeNow) {
  // The clock is read before and after the call, and the text must lie between the two. This holds
  // even if a second passes meanwhile: 07:08:09 before, 07:08:10 in the text and 07:08:10 after is
  // accepted.
  const std::string before = LocalTimeText(std::time(nullptr));
  std::string text;
  EXPECT_TRUE(qorel::FormatLogTime(text));
  const std::string after = LocalTimeText(std::time(nullptr));
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})"))) << text;
  // The form sorts as the time does.
  EXPECT_LE(before, text);
  EXPECT_LE(text, after);
}

TEST_F(EngineLogTest, FormatLogTimeReportsAnUnavailableTime) {
  qorel::testing::FixEngineLogStamp({std::nullopt, 1, 2});
  // Filled beforehand to show that a failure replaces the caller's text rather than appending to
  // it or leaving it. The new text is the one that opens a log line without a time.
  std::string text = "before";
  EXPECT_FALSE(qorel::FormatLogTime(text));
  EXPECT_EQ(text, "Get time error.");
}

// ---- The engine's own lines ----------------------------------------------------------------------

TEST_F(EngineLogTest, TheEngineWritesItsLinesFromItsThreadOnceStarted) {
  // The fixed IDs appear in the engine's lines in place of its real ones, so the pattern below can
  // name them. The stamp and the switch are set before the start, because the engine writes from
  // its own thread from then on.
  qorel::testing::FixEngineLogStamp({LeapDayMorning(), 4711, 42});
  qorel::SetEngineLogEnabled(true);
  ASSERT_EQ(engine_->Initialize(), vexa::kResultDone);
  ASSERT_EQ(engine_->InitFeedbackEngine(), vexa::kResultDone);
  // Reading the file is sound only after this: the shutdown ends the thread that writes to it.
  ASSERT_EQ(engine_->Uninitialize(), vexa::kResultDone);  // the engine's thread has ended

  const std::string log = ReadFile(LogFile());
  ASSERT_FALSE(log.empty());
  ASSERT_EQ(log.substr(log.size() - 2), "\r\n");
  std::vector<std::string> lines;
  // Splits at "\r\n" and steps over both bytes. For "ab\r\ncd\r\n" the lines start at 0 and 4, and
  // the next start, 8, equals the size and ends the loop.
  for (size_t start = 0; start < log.size();) {
    const size_t end = log.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(log.substr(start, end - start));
    start = end + 2;
  }
  // Matches a whole line: the fixed stamp, one of the five known level names, a tag, a signed
  // number, a message without line breaks, and the source position. UNKNOWN is left out, so a line
  // with a level outside 0 to 4 fails.
  const std::regex form(
      R"(2024/02/29 07:08:09,\[04711:00042\],\[(FATAL|ERROR|WARN|INFO|DEBUG)\],\[\w+\],-?\d+, )"
      R"([^\r\n]* \[\w+\.cpp:[\w()]+\(\d+\)\])");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, form)) << line;
  const std::regex started(R"(.*,\[INFO\],\[engine\],1, engine started \[engine\.cpp:\w+\(\d+\)\])");
  // Looks for the start message anywhere in the log, since the order of the engine's lines is not
  // fixed by this test.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return std::regex_match(line, started);
  })) << log;
}

// The same run with the switch left off. The engine starts and stops as usual, but the log file is
// not even created.
TEST_F(EngineLogTest, WithTheSwitchOffTheEngineWritesNoLine) {
  ASSERT_EQ(engine_->Initialize(), vexa::kResultDone);
  ASSERT_EQ(engine_->InitFeedbackEngine(), vexa::kResultDone);
  ASSERT_EQ(engine_->Uninitialize(), vexa::kResultDone);
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

}  // namespace
