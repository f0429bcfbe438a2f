/*
 * Hands out raw buffers through the non-throwing operator new and can refuse a chosen run of
 * requests. Allocate consults InjectedFailure before each allocation, using two process-wide
 * counters that FailAllocations sets. Buffers go back through Free, which pairs with that operator
 * new.
 */
#include "util_allocation.h"

#include "util/util_test_seams.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace util {

namespace {
std::atomic<uint32_t> g_allocationsToSkip{0};
std::atomic<uint32_t> g_allocationsToFail{0};

// With count 2 and skip 1 the first request passes, the next two fail and the fourth passes. A
// lost exchange reloads the counter and tries again.
bool InjectedFailure() {
  if (g_allocationsToFail.load(std::memory_order_relaxed) == 0) return false;
  uint32_t skip = g_allocationsToSkip.load(std::memory_order_relaxed);
  while (skip != 0) {
    if (g_allocationsToSkip.compare_exchange_weak(skip, skip - 1)) return false;
  }
  uint32_t fail = g_allocationsToFail.load(std::memory_order_relaxed);
  while (fail != 0) {
    if (g_allocationsToFail.compare_exchange_weak(fail, fail - 1)) return true;
  }
  return false;
}
}  // namespace

namespace testing {
void FailAllocations(uint32_t count, uint32_t skip) {
  g_allocationsToSkip.store(skip);
  g_allocationsToFail.store(count);
}
}  // namespace testing

namespace detail {

void* Allocate(size_t bytes) noexcept {
  if (InjectedFailure()) return nullptr;
  return ::operator new(bytes == 0 ? 1 : bytes, std::nothrow);
}

void* AllocateZeroed(size_t bytes) noexcept {
  void* buffer = Allocate(bytes);
  if (buffer != nullptr) std::memset(buffer, 0, bytes);
  return buffer;
}

void Free(void* buffer) noexcept { ::operator delete(buffer); }

}  // namespace detail
}  // namespace util
