// Buffer allocation of the utilities: never throws, and obeys util::testing::FailAllocations.
#pragma once

#include <cstddef>

namespace util::detail {

// A buffer of `bytes` bytes (all zero for AllocateZeroed); null when it cannot be had.
void* Allocate(size_t bytes) noexcept;
void* AllocateZeroed(size_t bytes) noexcept;
void Free(void* buffer) noexcept;

template <class T>
T* AllocateArray(size_t count, bool zeroed) noexcept {
  if (count > static_cast<size_t>(-1) / sizeof(T)) return nullptr;
  return static_cast<T*>(zeroed ? AllocateZeroed(count * sizeof(T)) : Allocate(count * sizeof(T)));
}

}  // namespace util::detail
