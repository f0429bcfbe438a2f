// Objects that the host builds and hands to the plug-in, read by their documented layout only.
//
// The contract fixes the layout of a data handle wrapper (table pointer at 0, data handle at 8,
// container at 24), not its C++ class: a host may build it from a class of its own or as a plain
// C record. The plug-in therefore never calls a member of its own VEXA_DataHandleWrapper on such
// an object; it reads the handle from offset 8 with these accessors. The handle stays the host's:
// the plug-in may read and add items through it, never destroy it.
#pragma once

#include <cstddef>
#include <cstring>

#include "vexa/VEXA_MessageBuffer.h"

namespace hostbridge {

inline constexpr size_t kHostWrapperHandleOffset = 8;

// The data handle of a wrapper the host built; all zero (no handle) for a null wrapper.
inline VEXA_DataHandle HostWrapperHandle(const void* wrapper) {
  VEXA_DataHandle handle{0, 0};
  if (wrapper != nullptr) {
    std::memcpy(&handle, static_cast<const unsigned char*>(wrapper) + kHostWrapperHandleOffset, sizeof handle);
  }
  return handle;
}

}  // namespace hostbridge
