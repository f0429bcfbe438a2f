// The logging library from many threads at once: no entry is lost or mixed with another, in
// either sink, while thresholds change under the readers; a change is seen by the next query.
#include "log_test_support.h"
#include "vexa/VEXA_Log.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using hostkit_test::CapturedEntries;
using hostkit_test::LogEnvironmentTest;
using hostkit_test::ReadLines;

constexpr int kThreads = 8;
constexpr int kEntriesPerThread = 250;

std::u16string EntryText(int thread, int entry) {
  const std::string text = "thread " + std::to_string(thread) + " entry " + std::to_string(entry) + " " +
                           std::string(static_cast<size_t>(entry % 40), 'x');
  return std::u16string(text.begin(), text.end());
}

TEST_F(LogEnvironmentTest, EntriesFromManyThreadsArriveWholeInBothSinks) {
  const std::string file = dir_.file("host.log");
  Configure(std::string(), nullptr, file.c_str());
  VEXA_LogTest_EnableCapture(1);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEntriesPerThread; ++i) {
        void* log = Log_GetDefaultHandle();
        if (log == nullptr || Log_GetLogLevel(log, u"Plugin QOREL") > 2) continue;
        const std::u16string text = EntryText(t, i);
        Log_Flush(log, u"Plugin QOREL", 2, u"QOREL_Implementation", t, text.data(),
                  static_cast<uint32_t>(text.size() * 2));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // Capture: every entry once, each with the thread and line of its writer.
  const auto entries = CapturedEntries();
  ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads * kEntriesPerThread));
  std::set<std::u16string> seen;
  std::map<int32_t, std::set<uint32_t>> threadIdsByWriter;
  for (const auto& e : entries) {
    EXPECT_TRUE(seen.insert(e.text).second) << "an entry twice";
    threadIdsByWriter[e.line].insert(e.threadId);
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEntriesPerThread; ++i) EXPECT_EQ(seen.count(EntryText(t, i)), 1u);
    EXPECT_EQ(threadIdsByWriter[t].size(), 1u) << "one writer, one thread ID";
  }

  // File: one well-formed line per entry, none mixed with another.
  const auto lines = ReadLines(file);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEntriesPerThread));
  const std::regex format(
      R"(^\S+ \S+\t\d+\tPlugin QOREL\t2\tQOREL_Implementation:(\d+)\tthread (\d+) entry (\d+) x*$)");
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, format)) << line;
    EXPECT_EQ(m[1].str(), m[2].str());
  }
}

TEST_F(LogEnvironmentTest, ThresholdsChangeSafelyWhileThreadsReadThem) {
  Configure("Plugin QOREL=2\n");
  VEXA_LogTest_EnableCapture(1);
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        const int32_t level = Log_GetLogLevel(Log_GetDefaultHandle(), u"Plugin QOREL");
        if (level != 2 && level != 5) ++unexpected;
      }
    });
  }
  threads.emplace_back([] {
    for (int i = 0; i < 2000; ++i) VEXA_LogTest_SetModuleLevel(u"Plugin QOREL", i % 2 ? 5 : 2);
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(unexpected.load(), 0);
}

// The threshold query takes no lock: a change that returned on one thread must still be what the
// next query on another thread answers, for a module's threshold (the first one appears while
// none is configured) and for the default.
TEST_F(LogEnvironmentTest, AThresholdChangedOnOneThreadIsWhatTheNextQueryOnAnotherAnswers) {
  Configure(std::string(), "3");
  VEXA_LogTest_EnableCapture(1);
  constexpr int kChanges = 2000;
  std::atomic<int> published{0};
  std::atomic<int> checked{0};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    for (int change = 1; change <= kChanges; ++change) {
      while (published.load() < change) std::this_thread::yield();
      void* log = Log_GetDefaultHandle();
      const int32_t module = Log_GetLogLevel(log, u"Plugin QOREL");
      const int32_t other = Log_GetLogLevel(log, u"Util COMMON");
      if (module != change || other != (change % 2 == 0 ? change + 1 : 3)) ++wrong;
      checked.store(change);
    }
  });
  for (int change = 1; change <= kChanges; ++change) {
    VEXA_LogTest_SetModuleLevel(u"Plugin QOREL", change);
    if (change % 2 == 0)
      VEXA_LogTest_SetModuleLevel(nullptr, change + 1);
    else
      VEXA_LogTest_SetModuleLevel(nullptr, 3);
    published.store(change);
    while (checked.load() < change) std::this_thread::yield();
  }
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
