#include "hostkit/HostDataWrapper.h"

#include <cstring>

namespace hostkit {

namespace {
bool IsHandle(const VEXA_DataHandle& handle) { return handle.lo != 0 || handle.hi != 0; }
}  // namespace

HostDataWrapper::~HostDataWrapper() {
  if (IsHandle(handle_)) VEXA_Msg_DestroyDataHandle(&handle_);
}

void HostDataWrapper::CheckLayout() {
  // The class is polymorphic, so offsetof is only conditionally supported; g++ and clang lay the
  // table pointer first and the members after it, which is what is checked here.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
  static_assert(offsetof(HostDataWrapper, handle_) == kWrapperHandleOffset,
                "the data handle lies at offset 8");
  static_assert(offsetof(HostDataWrapper, items_) == 24, "the container lies at offset 24");
  static_assert(sizeof(HostWrapperItemList) == 16, "the container is a head pointer and a count");
  static_assert(sizeof(HostDataWrapper) == 40, "table pointer, handle, container");
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

VEXA_DataHandle WrapperHandle(const void* wrapper) {
  VEXA_DataHandle handle{0, 0};
  if (wrapper != nullptr) {
    std::memcpy(&handle, static_cast<const unsigned char*>(wrapper) + kWrapperHandleOffset, sizeof handle);
  }
  return handle;
}

void ReplaceWrapperHandle(void* wrapper, VEXA_DataHandle handle) {
  auto* slot = static_cast<unsigned char*>(wrapper) + kWrapperHandleOffset;
  VEXA_DataHandle held{0, 0};
  std::memcpy(&held, slot, sizeof held);
  if (IsHandle(held)) VEXA_Msg_DestroyDataHandle(&held);
  std::memcpy(slot, &handle, sizeof handle);
}

}  // namespace hostkit
