// The host kit's data handle wrapper, and the reading and writing of the other party's wrappers
// by their layout.
//
// A wrapper object crosses the host boundary as a layout, not as a C++ class (the plug-in's
// wrappers are its own class, the host's are this one):
//   offset  0  pointer to the table of virtual functions (one entry: the destructor)
//   offset  8  the data handle (16 bytes)
//   offset 24  an ordered container: pointer to its head node, count (16 bytes); created empty
//              and never filled
//   size   40
// The host kit never calls a member of the plug-in's class: it reads and replaces the handle of
// a wrapper it was given at offset 8 (WrapperHandle, ReplaceWrapperHandle).
//
// Ownership: a HostDataWrapper owns its handle and destroys it when it goes (a wrapper that holds
// no handle, all zero, destroys nothing). It is not copied or moved. A wrapper the other party
// built stays that party's, and so does the handle in it, except where ReplaceWrapperHandle
// destroys it.
//
// Threads: a wrapper belongs to one thread at a time.
#pragma once

#include "vexa/VEXA_MessageBuffer.h"

#include <cstddef>
#include <cstdint>

namespace hostkit {

// The container at offset 24. Always empty.
struct HostWrapperItemList {
  void* head = nullptr;
  uint64_t count = 0;
};

inline constexpr size_t kWrapperHandleOffset = 8;

class HostDataWrapper {
 public:
  // Holds no handle; the creator makes one in place: VEXA_Msg_CreateDataHandle(id, &w.Handle()).
  HostDataWrapper() = default;
  virtual ~HostDataWrapper();
  HostDataWrapper(const HostDataWrapper&) = delete;
  HostDataWrapper& operator=(const HostDataWrapper&) = delete;

  VEXA_DataHandle& Handle() { return handle_; }
  const VEXA_DataHandle& Handle() const { return handle_; }

 private:
  static void CheckLayout();

  VEXA_DataHandle handle_{0, 0};
  HostWrapperItemList items_;
};

// The data handle in a wrapper of the other party's making, read at offset 8; all zero (no
// handle) for a null wrapper. The handle stays the wrapper's.
VEXA_DataHandle WrapperHandle(const void* wrapper);

// Puts `handle` at offset 8 of the other party's wrapper; the handle it held there, if any, is
// destroyed. The wrapper owns `handle` from then on.
void ReplaceWrapperHandle(void* wrapper, VEXA_DataHandle handle);

}  // namespace hostkit
