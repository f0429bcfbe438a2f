// The heap that a host and its modules share: the C runtime's malloc and free.
//
// Windows: the Universal C runtime's malloc/free (ucrtbase.dll, the runtime of every program
// built with Microsoft's compiler since 2015), imported by name from that DLL. A block that a
// host allocated with MSVC's operator new, or that the host's libraries handed over, goes back
// there; the mingw runtime's own malloc is another heap (under Wine, ucrtbase.dll keeps a
// private one, so even HeapAlloc on the process heap would only look right).
// POSIX: malloc/free.
//
// Threads: both functions may be called from any thread.
#pragma once

#include <cstddef>
#include <new>

namespace platform {

// A block of `size` bytes (at least 1), or null when the heap refuses it.
[[nodiscard]] void* HostHeapAllocate(size_t size) noexcept;
// Gives a block of HostHeapAllocate back; null does nothing.
void HostHeapFree(void* block) noexcept;

// A base for objects that the host may free, or may have allocated itself: their new and
// delete are the host's. Windows: the host heap above, as MSVC's operator new and delete use
// it. POSIX: the global operator new and delete, which the host and every module share there
// (and which a test's allocator can refuse).
struct HostHeapObject {
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;
};

// MSVC's deleting destructor, the one table entry a host built with Microsoft's compiler calls
// to destroy an object: destroys it, frees it with its class's delete when bit 0 of `flags` is
// set, and answers its address.
template <class T>
void* DeletingDestroy(T* object, unsigned int flags) noexcept {
  object->~T();
  if ((flags & 1u) != 0) T::operator delete(object);
  return object;
}

}  // namespace platform
