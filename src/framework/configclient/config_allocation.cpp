/*
 * Counts down planned allocation failures for tests, with separate counters for each allocation
 * kind. FailAllocations sets them and InjectedFailure uses them up, one step per call: with skip 1
 * and count 2, the first call passes, the next two fail and later ones pass.
 */
#include "config_allocation.h"

#include <atomic>
#include <cstdint>

namespace configclient {

namespace {
constexpr size_t kKinds = 4;
struct Injection {
  std::atomic<uint32_t> skip{0};
  std::atomic<uint32_t> fail{0};
};
Injection g_injections[kKinds];

Injection& For(testing::AllocationKind kind) { return g_injections[static_cast<size_t>(kind) % kKinds]; }
}  // namespace

namespace testing {
void FailAllocations(AllocationKind kind, uint32_t count, uint32_t skip) {
  For(kind).skip.store(skip);
  For(kind).fail.store(count);
}
}  // namespace testing

namespace detail {
bool InjectedFailure(testing::AllocationKind kind) noexcept {
  Injection& injection = For(kind);
  // With no failures planned, the skip count is left alone.
  if (injection.fail.load(std::memory_order_relaxed) == 0) return false;
  uint32_t skip = injection.skip.load(std::memory_order_relaxed);
  while (skip != 0) {
    // A failed exchange reloads skip, so concurrent callers each use up their own step.
    if (injection.skip.compare_exchange_weak(skip, skip - 1)) return false;
  }
  uint32_t fail = injection.fail.load(std::memory_order_relaxed);
  while (fail != 0) {
    if (injection.fail.compare_exchange_weak(fail, fail - 1)) return true;
  }
  return false;
}
}  // namespace detail

}  // namespace configclient
