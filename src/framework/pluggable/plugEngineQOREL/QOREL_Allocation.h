// How the plug-in allocates its objects: without throwing. A failed allocation, or a constructor
// that runs out of memory on the way, gives null, which the caller turns into its result code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace qorel {

template <class T, class... Args>
T* NewObject(Args&&... args) noexcept {
  try {
    return new (std::nothrow) T(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;
  }
}

// A buffer of `size` bytes whose size a caller chose (not zero-filled); null when the
// allocation is refused.
std::unique_ptr<char[]> NewBuffer(size_t size) noexcept;

}  // namespace qorel

namespace qorel::testing {

// Test seam: the next `count` NewBuffer calls are refused as an exhausted heap would refuse
// them (0 ends an earlier request). Not meant for concurrent use.
void RefuseBuffers(uint32_t count);

}  // namespace qorel::testing
