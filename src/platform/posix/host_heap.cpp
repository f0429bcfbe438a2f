#include "platform/host_heap.h"

#include <cstdlib>
#include <new>

namespace platform {

void* HostHeapAllocate(size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void HostHeapFree(void* block) noexcept { std::free(block); }

void* HostHeapObject::operator new(size_t size) { return ::operator new(size); }

void* HostHeapObject::operator new(size_t size, const std::nothrow_t&) noexcept {
  return ::operator new(size, std::nothrow);
}

void HostHeapObject::operator delete(void* block) noexcept { ::operator delete(block); }

void HostHeapObject::operator delete(void* block, const std::nothrow_t&) noexcept {
  ::operator delete(block);
}

}  // namespace platform
