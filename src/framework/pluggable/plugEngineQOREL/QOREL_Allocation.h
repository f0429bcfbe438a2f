// How the plug-in allocates its objects: without throwing. A failed allocation, or a constructor
// that runs out of memory on the way, gives null, which the caller turns into its result code.
#pragma once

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

}  // namespace qorel
