/*
 * Maps whole readable pages followed by an inaccessible one and ends the buffer exactly at that
 * page, so touching one byte past the end faults.
 */
#include "platform/guarded_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform::testing {

GuardedBytes::GuardedBytes(size_t size) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t readable = (size + page - 1) / page * page;
  void* base = ::mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return;
  base_ = base;
  length_ = readable + page;
  unsigned char* guard = static_cast<unsigned char*>(base) + readable;
  if (::mprotect(guard, page, PROT_NONE) != 0) return;
  // With 4096-byte pages, size 100 gives readable 4096 and data_ at offset 3996.
  data_ = guard - size;
}

GuardedBytes::~GuardedBytes() {
  if (base_ != nullptr) ::munmap(base_, length_);
}

}  // namespace platform::testing
