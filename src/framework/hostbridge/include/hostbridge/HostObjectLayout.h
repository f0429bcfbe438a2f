// Objects that the host builds and hands to the plug-in, read by their documented layout only.
//
// The contract fixes the layout of a data handle wrapper (table pointer at 0, data handle at 8,
// container at 24), not its C++ class: a host may build it from a class of its own or as a plain
// C record. The plug-in therefore never calls a member of its own VEXA_DataHandleWrapper on such
// an object; it reads the handle from offset 8 with these accessors. The handle stays the host's:
// the plug-in may read and add items through it, never destroy it.
#pragma once

#include "vexa/VEXA_MessageBuffer.h"

#include <cstddef>
#include <cstring>

namespace hostbridge {

inline constexpr size_t kHostWrapperHandleOffset = 8;

// A field of a plain record the host built (an event or command record), read from its offset in
// the record's declared layout: offsetof(VEXA_EventData, hEventData) and the like. The record
// must not be null.
template <typename Field>
Field HostRecordField(const void* record, size_t offset) {
  Field field;
  std::memcpy(&field, static_cast<const unsigned char*>(record) + offset, sizeof field);
  return field;
}

// The data handle of a wrapper the host built; all zero (no handle) for a null wrapper.
inline VEXA_DataHandle HostWrapperHandle(const void* wrapper) {
  VEXA_DataHandle handle{0, 0};
  if (wrapper != nullptr) {
    handle = HostRecordField<VEXA_DataHandle>(wrapper, kHostWrapperHandleOffset);
  }
  return handle;
}

}  // namespace hostbridge
