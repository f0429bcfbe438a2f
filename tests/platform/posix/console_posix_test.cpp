// labels: concurrency
// (each case ends a child process by a signal)
// An interrupt while a line is open on standard error: the newline, then the signal's default end.
#include "platform/console.h"
#include "table_rows.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using platform_test::PrintTo;

struct InterruptCase {
  const char* name;
  int signal;
  bool lineOpen;
  const char* standardError;  // the whole of it, as a regular expression
};

class InterruptTest : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptTest, EndsTheOpenLineThenDiesOfTheSignal) {
  const InterruptCase& c = GetParam();
  EXPECT_EXIT(
      {
        static std::atomic<bool> line{false};
        line.store(c.lineOpen);
        platform::EndOpenLineOnInterrupt(&line);
        std::raise(c.signal);
      },
      ::testing::KilledBySignal(c.signal), c.standardError);
}

// Once no longer watched the signal ends the process as it would have anyway, with no newline.
TEST(InterruptTest, StopsWatchingWhenToldSo) {
  EXPECT_EXIT(
      {
        static std::atomic<bool> line{true};
        platform::EndOpenLineOnInterrupt(&line);
        platform::EndOpenLineOnInterrupt(nullptr);
        std::raise(SIGINT);
      },
      ::testing::KilledBySignal(SIGINT), "^$");
}

const InterruptCase kInterruptCases[] = {
    {"InterruptWithOpenLine", SIGINT, true, "^\n$"},
    {"TerminationWithOpenLine", SIGTERM, true, "^\n$"},
    {"InterruptWithNoLine", SIGINT, false, "^$"},
};
INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::ValuesIn(kInterruptCases),
                         platform_test::RowName<InterruptCase>);

}  // namespace
