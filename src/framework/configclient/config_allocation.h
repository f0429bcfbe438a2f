// Allocation of the configuration client's objects: never throws, and obeys
// configclient::testing::FailAllocations so that tests reach the failure paths.
#pragma once

#include "configclient/configclient_test_seams.h"

#include <new>
#include <utility>

namespace configclient::detail {

// True when the next allocation of this kind is to fail.
bool InjectedFailure(testing::AllocationKind kind) noexcept;

template <typename T, typename... Args>
T* NewObject(testing::AllocationKind kind, Args&&... args) noexcept {
  if (InjectedFailure(kind)) return nullptr;
  try {
    return new (std::nothrow) T(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;  // a constructor that allocates may still throw
  }
}

}  // namespace configclient::detail
