// The no-throw allocation functions and their test hook: which allocations the hook refuses,
// per site, and what the functions give when memory or a constructor fails.
#include "util/allocation.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using util::AllocationSite;

// Arms the allocation hook for a site with a count and a skip, then calls the allocation functions
// and checks which of them give null. The hook's counts live outside the tests, so the
// AllocationHook fixture sets every site back to zero when a test ends. Outcomes turns a run of
// calls into a string of signs that the counting tests compare. The tests of the Allocation suite
// arm nothing and rely on no earlier test having left a site armed.
std::vector<AllocationSite> AllSites() {
  std::vector<AllocationSite> sites;
  // Walks the numeric values from 0 up to kSiteCount, which is itself left out. This needs the
  // enumerators to be numbered without gaps and kSiteCount to stay last.
  for (uint32_t site = 0; site < static_cast<uint32_t>(AllocationSite::kSiteCount); ++site) {
    sites.push_back(static_cast<AllocationSite>(site));
  }
  return sites;
}
const std::vector<AllocationSite> kAllSites = AllSites();

class AllocationHook : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so refusals a test did not use up cannot reach a later one.
  ~AllocationHook() override {
    for (AllocationSite site : kAllSites) util::testing::FailAllocations(site, 0);
  }
};

// "+" for an allocation made, "-" for one refused, one per call of AllocateBuffer.
std::string Outcomes(AllocationSite site, int calls) {
  std::string outcomes;
  for (int i = 0; i < calls; ++i) {
    void* buffer = util::AllocateBuffer(site, 16);
    outcomes += buffer != nullptr ? '+' : '-';
    // A refused call passes null on to FreeBuffer, so the loop also relies on null being accepted
    // there.
    util::FreeBuffer(buffer);
  }
  return outcomes;
}

// The first skip calls succeed, the next count calls are refused and the rest succeed. With count
// 2 and skip 1, six calls give "+--+++". The expected string needs one sign for each of the six
// calls.
struct CountingCase {
  const char* name;
  uint32_t count;
  uint32_t skip;
  const char* outcomes;
};

const CountingCase kCountingCases[] = {
    {"NothingArmed", 0, 0, "++++++"},    {"TheNextOne", 1, 0, "-+++++"},
    {"TheNextTwo", 2, 0, "--++++"},      {"TheThirdAfterTwoMade", 1, 2, "++-+++"},
    {"TwoAfterOneMade", 2, 1, "+--+++"}, {"ASkipWithoutACountRefusesNothing", 0, 3, "++++++"},
};

class Counting : public AllocationHook, public ::testing::WithParamInterface<CountingCase> {};

TEST_P(Counting, SkipsThenRefusesThenAllowsAgain) {
  const CountingCase& c = GetParam();
  for (AllocationSite site : kAllSites) {
    SCOPED_TRACE(static_cast<int>(site));
    util::testing::FailAllocations(site, c.count, c.skip);
    EXPECT_EQ(Outcomes(site, 6), c.outcomes);
  }
}

INSTANTIATE_TEST_SUITE_P(Hook, Counting, ::testing::ValuesIn(kCountingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AllocationHook, EachSiteCountsOnItsOwn) {
  // The other sites allocate between the arming and the first call at kConfigValue. If they shared
  // its counter, they would use up the skip and the refusal, and the final "+-+" would not appear.
  util::testing::FailAllocations(AllocationSite::kConfigValue, 1, 1);
  for (AllocationSite other : kAllSites) {
    if (other != AllocationSite::kConfigValue) {
      EXPECT_EQ(Outcomes(other, 3), "+++");
    }
  }
  EXPECT_EQ(Outcomes(AllocationSite::kConfigValue, 3), "+-+");
}

TEST_F(AllocationHook, ARequestOfCountZeroEndsTheEarlierOneOfItsSiteOnly) {
  util::testing::FailAllocations(AllocationSite::kFileReader, 5);
  util::testing::FailAllocations(AllocationSite::kUtilBuffer, 5);
  // Only two of the five refusals at kUtilBuffer are used below, which shows that they outlive the
  // reset of the other site.
  util::testing::FailAllocations(AllocationSite::kFileReader, 0);
  EXPECT_EQ(Outcomes(AllocationSite::kFileReader, 2), "++");
  EXPECT_EQ(Outcomes(AllocationSite::kUtilBuffer, 2), "--");
}

TEST_F(AllocationHook, EveryFunctionObeysTheHook) {
  const AllocationSite site = AllocationSite::kPluginObject;
  // Six refusals for six functions, so each call has to use exactly one. A function that took two
  // would let a later one succeed, and one that took none would leave a refusal for the last
  // check.
  util::testing::FailAllocations(site, 6);
  EXPECT_EQ(util::NewObject<std::string>(site, "text"), nullptr);
  EXPECT_EQ(util::MakeUnique<std::string>(site, "text"), nullptr);
  EXPECT_EQ(util::AllocateBuffer(site, 8), nullptr);
  EXPECT_EQ(util::AllocateZeroedBuffer(site, 8), nullptr);
  EXPECT_EQ(util::AllocateArray<uint32_t>(site, 2, false), nullptr);
  EXPECT_EQ(util::MakeBuffer<char>(site, 8), nullptr);
  EXPECT_FALSE(util::AllocationRefused(site));
}

TEST_F(AllocationHook, AllocationRefusedCountsLikeAnAllocation) {
  util::testing::FailAllocations(AllocationSite::kFileReader, 1, 1);
  EXPECT_FALSE(util::AllocationRefused(AllocationSite::kFileReader));
  EXPECT_TRUE(util::AllocationRefused(AllocationSite::kFileReader));
  EXPECT_FALSE(util::AllocationRefused(AllocationSite::kFileReader));
}

struct ThrowsOnConstruction {
  explicit ThrowsOnConstruction(bool fail) {
    if (fail) throw std::runtime_error("constructor failed");
  }
};

TEST(Allocation, AConstructorThatThrowsGivesNull) {
  EXPECT_EQ(util::NewObject<ThrowsOnConstruction>(AllocationSite::kPluginObject, true), nullptr);
  EXPECT_EQ(util::MakeUnique<ThrowsOnConstruction>(AllocationSite::kPluginObject, true), nullptr);
  // NewObject gives a raw pointer that the caller owns; the unique_ptr releases it with plain
  // delete.
  const std::unique_ptr<ThrowsOnConstruction> made(
      util::NewObject<ThrowsOnConstruction>(AllocationSite::kPluginObject, false));
  EXPECT_NE(made, nullptr);
}

TEST(Allocation, TheArgumentsReachTheConstructor) {
  const std::unique_ptr<std::string> text =
      util::MakeUnique<std::string>(AllocationSite::kPluginObject, 3u, 'x');
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, "xxx");
}

TEST(Allocation, AnArrayWhoseSizeOverflowsIsNotAllocated) {
  // The smallest count whose byte size overflows. With a 64-bit size_t it is 2^61, and times 8
  // that wraps to exactly 0. An unchecked product would ask for an empty buffer, which is not
  // null, and the caller would believe it had room.
  const size_t tooMany = static_cast<size_t>(-1) / sizeof(uint64_t) + 1;
  EXPECT_EQ(util::AllocateArray<uint64_t>(AllocationSite::kUtilBuffer, tooMany, false), nullptr);
  EXPECT_EQ(util::AllocateArray<uint64_t>(AllocationSite::kUtilBuffer, tooMany, true), nullptr);
  EXPECT_EQ(util::MakeBuffer<uint64_t>(AllocationSite::kUtilBuffer, tooMany), nullptr);
}

// The block given back just before, filled, is what the heap tends to hand out next.
TEST(Allocation, AZeroedArrayIsZeroAndAnEmptyOneIsABufferStill) {
  constexpr size_t kUnits = 256;
  void* used = util::AllocateBuffer(AllocationSite::kUtilBuffer, kUnits * sizeof(uint16_t));
  ASSERT_NE(used, nullptr);
  // If the same block comes back uncleared, its units read 0xABAB instead of 0.
  std::memset(used, 0xAB, kUnits * sizeof(uint16_t));
  util::FreeBuffer(used);
  uint16_t* units = util::AllocateArray<uint16_t>(AllocationSite::kUtilBuffer, kUnits, true);
  ASSERT_NE(units, nullptr);
  const std::vector<uint16_t> seen(units, units + kUnits);
  EXPECT_EQ(seen, std::vector<uint16_t>(kUnits, 0));
  util::FreeBuffer(units);
  // A request for zero bytes must not give null, or callers could not tell an empty buffer from a
  // failed allocation.
  void* empty = util::AllocateBuffer(AllocationSite::kUtilBuffer, 0);
  EXPECT_NE(empty, nullptr);
  util::FreeBuffer(empty);
}

}  // namespace
