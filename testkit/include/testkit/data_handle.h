// A data handle of the message buffer, owned for one scope.
#pragma once

#include "vexa/VEXA_MessageBuffer.h"

#include <cstdint>

namespace testkit {

// Owns one data handle and destroys it at the end of the scope.
class OwnedDataHandle {
 public:
  // No handle (null).
  OwnedDataHandle() = default;
  // A new handle named `nameId`; created() says whether the message buffer made it.
  explicit OwnedDataHandle(uint32_t nameId) : creation_(VEXA_Msg_CreateDataHandle(nameId, &handle_)) {}
  ~OwnedDataHandle() { Reset(); }
  OwnedDataHandle(const OwnedDataHandle&) = delete;
  OwnedDataHandle& operator=(const OwnedDataHandle&) = delete;

  bool created() const { return creation_ == VEXA_MSG_OK; }
  int32_t creation() const { return creation_; }
  bool null() const { return handle_.lo == 0 && handle_.hi == 0; }
  void Reset() {
    if (!null()) VEXA_Msg_DestroyDataHandle(&handle_);
    handle_ = {0, 0};
  }
  const VEXA_DataHandle& get() const { return handle_; }
  // For the functions that write a new handle; the old one is destroyed first.
  VEXA_DataHandle* out() {
    Reset();
    return &handle_;
  }

 private:
  VEXA_DataHandle handle_{0, 0};
  int32_t creation_ = VEXA_MSG_OK;
};

}  // namespace testkit
