#include "platform/host_heap.h"

#include <new>

// Imported from ucrtbase.dll under names of their own (win32/ucrtbase_heap.def), beside the
// mingw runtime's malloc and free, which allocate from another heap.
extern "C" {
__declspec(dllimport) void* VexaUcrt_malloc(size_t size);
__declspec(dllimport) void VexaUcrt_free(void* block);
}

namespace platform {

void* HostHeapAllocate(size_t size) noexcept { return VexaUcrt_malloc(size == 0 ? 1 : size); }

void HostHeapFree(void* block) noexcept { VexaUcrt_free(block); }

void* HostHeapObject::operator new(size_t size) {
  if (void* block = HostHeapAllocate(size)) return block;
  throw std::bad_alloc();
}

void* HostHeapObject::operator new(size_t size, const std::nothrow_t&) noexcept {
  return HostHeapAllocate(size);
}

void HostHeapObject::operator delete(void* block) noexcept { HostHeapFree(block); }

void HostHeapObject::operator delete(void* block, const std::nothrow_t&) noexcept { HostHeapFree(block); }

}  // namespace platform
