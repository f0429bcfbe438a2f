#include "platform/host_heap.h"

// Imported from ucrtbase.dll under names of their own (win32/ucrtbase_heap.def), beside the
// mingw runtime's malloc and free, which allocate from another heap.
extern "C" {
__declspec(dllimport) void* VexaUcrt_malloc(size_t size);
__declspec(dllimport) void VexaUcrt_free(void* block);
}

namespace platform {

void* HostHeapAllocate(size_t size) noexcept { return VexaUcrt_malloc(size == 0 ? 1 : size); }

void HostHeapFree(void* block) noexcept { VexaUcrt_free(block); }

}  // namespace platform
