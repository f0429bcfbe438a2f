// GuardedBytes, the test seam whose bytes end where an inaccessible page begins: every byte up to
// the end can be read and written, and the first byte past the end faults at once (a death test:
// the touch runs in a child process, which must not survive it).
#include "platform/guarded_memory.h"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using platform::testing::GuardedBytes;

// The pages are at least this large on both systems, so the end of the bytes is aligned to it.
constexpr uintptr_t kPage = 4096;

struct GuardedCase {
  const char* name;
  size_t size;
};

const GuardedCase kGuardedCases[] = {
    {"Empty", 0},
    {"OneByte", 1},
    {"OddSize", 257},
    {"OnePage", kPage},
    {"PageAndOne", kPage + 1},
    {"SeveralPages", 3 * kPage + 5},
};

void PrintTo(const GuardedCase& c, std::ostream* os) { *os << c.name << " (" << c.size << " bytes)"; }

class GuardedBytesTest : public ::testing::TestWithParam<GuardedCase> {};

// A read the compiler cannot drop.
unsigned char Touch(const void* bytes, size_t offset) {
  return static_cast<const volatile unsigned char*>(bytes)[offset];
}

TEST_P(GuardedBytesTest, EveryByteUpToTheEndIsZeroReadableAndWritable) {
  const GuardedCase& c = GetParam();
  GuardedBytes bytes(c.size);
  ASSERT_NE(bytes.data(), nullptr);
  EXPECT_EQ((reinterpret_cast<uintptr_t>(bytes.data()) + c.size) % kPage, 0u);
  auto* data = static_cast<unsigned char*>(bytes.data());
  size_t nonZero = 0;
  for (size_t i = 0; i < c.size; ++i) nonZero += Touch(data, i) != 0 ? 1 : 0;
  EXPECT_EQ(nonZero, 0u);
  for (size_t i = 0; i < c.size; ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
  size_t mismatched = 0;
  for (size_t i = 0; i < c.size; ++i)
    mismatched += Touch(data, i) != static_cast<unsigned char>(i * 7 + 1) ? 1 : 0;
  EXPECT_EQ(mismatched, 0u);
}

TEST_P(GuardedBytesTest, ReadingTheFirstBytePastTheEndFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const GuardedCase& c = GetParam();
  GuardedBytes bytes(c.size);
  ASSERT_NE(bytes.data(), nullptr);
  EXPECT_DEATH(Touch(bytes.data(), c.size), "");
}

TEST_P(GuardedBytesTest, WritingTheFirstBytePastTheEndFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const GuardedCase& c = GetParam();
  GuardedBytes bytes(c.size);
  ASSERT_NE(bytes.data(), nullptr);
  EXPECT_DEATH(static_cast<volatile unsigned char*>(bytes.data())[c.size] = 1, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, GuardedBytesTest, ::testing::ValuesIn(kGuardedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
