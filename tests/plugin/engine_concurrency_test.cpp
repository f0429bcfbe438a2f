// labels: concurrency
// The engine object's shared state under several threads: engine log lines written by several
// engine threads at once (every line arrives whole, none is lost or overwritten), the settings
// changing while the filter is asked, the client GUID replaced while host threads read it, and the
// engine log folder written by a second engine object while the sink reads it.
#include "QOREL_EngineConfig.h"
#include "QOREL_EngineLog.h"
#include "QOREL_Implementation.h"
#include "plugin_fixture.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plugin_test;

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 200;

class EngineConcurrencyTest : public PluginHostTest {
 protected:
  void TearDown() override {
    qorel::testing::ReleaseEngineLogStamp();
    qorel::SetEngineLogEnabled(false);
    qorel::SetEngineLogLevel(qorel::kDefaultEngineLogLevel);
    PluginHostTest::TearDown();
  }
};

std::string Message(int thread, int line) {
  // Lengths differ from line to line, so that a torn write would show.
  return "thread " + std::to_string(thread) + " line " + std::to_string(line) + std::string(line % 37, '.');
}

TEST_F(EngineConcurrencyTest, LinesFromManyThreadsArriveWhole) {
  CEngineQOREL engine(organizer());
  std::tm time{};
  time.tm_year = 2030 - 1900;
  time.tm_mon = 11;
  time.tm_mday = 31;
  time.tm_hour = 23;
  time.tm_min = 59;
  time.tm_sec = 58;
  qorel::testing::FixEngineLogStamp({time, 99, 7});

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int line = 0; line < kLinesPerThread; ++line) {
        const std::string message = Message(t, line);
        qorel::EngineLogSink(3, "worker.cpp", "Run", static_cast<uint32_t>(line), "outbox", t, message.data(),
                             static_cast<int32_t>(message.size()));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int line = 0; line < kLinesPerThread; ++line) {
      expected.push_back("2030/12/31 23:59:58,[00099:00007],[INFO],[outbox]," + std::to_string(t) + ", " +
                         Message(t, line) + " [worker.cpp:Run(" + std::to_string(line) + ")]");
    }
  }
  std::ifstream in(installFolder() / "Debug" / "10007" / "QOREL.log", std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> lines;
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    lines.push_back(log.substr(start, end - start));
    start = end + 2;
  }
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

// Engine objects are built (each writes the engine log folder) while engine threads write lines
// (each reads it): every line still lands in the one file.
TEST_F(EngineConcurrencyTest, ASecondEngineObjectIsBuiltWhileTheSinkWrites) {
  CEngineQOREL engine(organizer());
  qorel::testing::FixEngineLogStamp({std::nullopt, 1, 2});
  std::atomic<bool> stop{false};
  std::atomic<int> built{0};
  std::thread builder([&] {
    while (!stop.load()) {
      CEngineQOREL second(organizer());
      ++built;
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int line = 0; line < kLinesPerThread; ++line) {
        const std::string message = Message(t, line);
        qorel::EngineLogSink(3, "worker.cpp", "Run", 1, "outbox", t, message.data(),
                             static_cast<int32_t>(message.size()));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  stop = true;
  builder.join();
  EXPECT_GT(built.load(), 0);

  std::ifstream in(installFolder() / "Debug" / "10007" / "QOREL.log", std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  size_t lines = 0;
  for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, static_cast<size_t>(4 * kLinesPerThread));
}

TEST_F(EngineConcurrencyTest, TheFilterReadsSettingsThatChangeMeanwhile) {
  std::atomic<bool> stop{false};
  std::thread settings([&] {
    for (int round = 0; !stop.load(); ++round) {
      qorel::SetEngineLogEnabled(round % 2 == 0);
      qorel::SetEngineLogLevel(round % 5);
    }
  });
  std::vector<std::thread> askers;
  for (int t = 0; t < 4; ++t) {
    askers.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        // Level 5 is above every level the settings thread sets, so it is never wanted.
        EXPECT_EQ(qorel::EngineLogFilter(5), 0);
      }
    });
  }
  for (auto& asker : askers) asker.join();
  stop = true;
  settings.join();
}

TEST_F(EngineConcurrencyTest, ReadersOfTheClientGuidNeverSeeHalfAText) {
  CEngineQOREL engine(organizer());
  const std::string first(64, 'A');
  const std::string second(80, 'B');
  engine.SetClientGuid(first);
  std::atomic<bool> stop{false};
  std::thread replacer([&] {
    for (int round = 0; !stop.load(); ++round) engine.SetClientGuid(round % 2 == 0 ? second : first);
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        const std::string guid = engine.ClientGuid();
        if (guid != first && guid != second) {
          ADD_FAILURE() << "read a text that was never set: " << guid;
          return;
        }
      }
    });
  }
  for (auto& reader : readers) reader.join();
  stop = true;
  replacer.join();
}

}  // namespace
