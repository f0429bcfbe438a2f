// The table that turns 16-byte handles into objects.
//
// A handle is (lo, hi): lo holds a tag and the slot index, hi the slot's serial number. Every
// handle ever made gets a serial of its own (starting at a random number), so a destroyed
// handle whose slot is reused, a zero handle and a made-up one are all refused.
#pragma once

#include "msgbuffer/data_object.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstdint>
#include <shared_mutex>
#include <vector>

namespace hostkit::msgbuffer {

class HandleTable {
 public:
  static HandleTable& Instance();

  // A new handle to object. Throws bad_alloc (nothing changed then).
  VEXA_DataHandle Insert(ObjectPtr object);
  // The object of a live handle, or null.
  ObjectPtr Find(const VEXA_DataHandle& handle) const;
  // Releases a live handle and answers its object (so that the caller drops the reference
  // outside the table's lock); null when the handle is not live.
  ObjectPtr Remove(const VEXA_DataHandle& handle);

  uint64_t LiveCount() const;

 private:
  HandleTable();

  struct Slot {
    ObjectPtr object;
    uint64_t serial = 0;  // 0 while the slot is free
  };
  const Slot* Lookup(const VEXA_DataHandle& handle) const;

  mutable std::shared_mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> freeSlots_;
  uint64_t nextSerial_;
  uint64_t live_ = 0;
};

}  // namespace hostkit::msgbuffer
