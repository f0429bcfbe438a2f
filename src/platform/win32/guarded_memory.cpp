/*
 * Places a buffer so that its last byte sits right before an inaccessible page, which turns an
 * access just past the end into an access violation.
 */
#include "platform/guarded_memory.h"

#include "win32/windows_wrapper.h"

namespace platform::testing {

GuardedBytes::GuardedBytes(size_t size) {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const size_t page = info.dwPageSize;
  // With 4096-byte pages, 5000 bytes round up to 8192, so the data starts at offset 3192.
  const size_t readable = (size + page - 1) / page * page;
  void* base = ::VirtualAlloc(nullptr, readable + page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (base == nullptr) return;
  base_ = base;
  length_ = readable + page;
  unsigned char* guard = static_cast<unsigned char*>(base) + readable;
  DWORD previous = 0;
  if (::VirtualProtect(guard, page, PAGE_NOACCESS, &previous) == 0) return;
  data_ = guard - size;
}

GuardedBytes::~GuardedBytes() {
  if (base_ != nullptr) ::VirtualFree(base_, 0, MEM_RELEASE);
}

}  // namespace platform::testing
