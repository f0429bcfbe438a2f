// Test seam: bytes that end right where an inaccessible page begins, so that a test can show that
// code reading a record never reads past its end (a read beyond it faults at once). Nothing in
// the product uses this.
#pragma once

#include <cstddef>

namespace platform::testing {

// `size` readable and writable bytes (zero-filled) whose last byte is the last one before a page
// that can be neither read nor written. data() is null when the system refused the mapping.
// POSIX: mmap + mprotect(PROT_NONE); Windows: VirtualAlloc + VirtualProtect(PAGE_NOACCESS).
class GuardedBytes {
 public:
  explicit GuardedBytes(size_t size);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  [[nodiscard]] void* data() const { return data_; }

 private:
  void* base_ = nullptr;
  size_t length_ = 0;
  void* data_ = nullptr;
};

}  // namespace platform::testing
