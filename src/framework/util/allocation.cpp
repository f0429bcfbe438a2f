#include "util/allocation.h"

#include <atomic>
#include <cstring>

namespace util {

namespace {

struct Injection {
  std::atomic<uint32_t> skip{0};
  std::atomic<uint32_t> fail{0};
};

constexpr size_t kSites = static_cast<size_t>(AllocationSite::kSiteCount);
Injection g_injections[kSites];

Injection& InjectionOf(AllocationSite site) noexcept {
  return g_injections[static_cast<size_t>(site) % kSites];
}

}  // namespace

bool AllocationRefused(AllocationSite site) noexcept {
  Injection& injection = InjectionOf(site);
  if (injection.fail.load(std::memory_order_relaxed) == 0) return false;
  uint32_t skip = injection.skip.load(std::memory_order_relaxed);
  while (skip != 0) {
    if (injection.skip.compare_exchange_weak(skip, skip - 1)) return false;
  }
  uint32_t fail = injection.fail.load(std::memory_order_relaxed);
  while (fail != 0) {
    if (injection.fail.compare_exchange_weak(fail, fail - 1)) return true;
  }
  return false;
}

void* AllocateBuffer(AllocationSite site, size_t bytes) noexcept {
  if (AllocationRefused(site)) return nullptr;
  return ::operator new(bytes == 0 ? 1 : bytes, std::nothrow);
}

void* AllocateZeroedBuffer(AllocationSite site, size_t bytes) noexcept {
  void* buffer = AllocateBuffer(site, bytes);
  if (buffer != nullptr) std::memset(buffer, 0, bytes);
  return buffer;
}

void FreeBuffer(void* buffer) noexcept { ::operator delete(buffer); }

namespace testing {

void FailAllocations(AllocationSite site, uint32_t count, uint32_t skip) {
  Injection& injection = InjectionOf(site);
  injection.skip.store(skip);
  injection.fail.store(count);
}

}  // namespace testing

}  // namespace util
