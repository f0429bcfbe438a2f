#include "platform/host_heap.h"

#include <cstdlib>

namespace platform {

void* HostHeapAllocate(size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void HostHeapFree(void* block) noexcept { std::free(block); }

}  // namespace platform
