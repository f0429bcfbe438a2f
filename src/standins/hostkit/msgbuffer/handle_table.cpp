#include "msgbuffer/handle_table.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <random>

namespace hostkit::msgbuffer {

namespace {

constexpr uint64_t kTag = 0x5645584D;  // "VEXM", in the upper half of lo
constexpr uint32_t kMaxSlots = 0x7FFFFFFF;

uint64_t RandomSerialStart() {
  std::random_device device;
  const uint64_t seed = (static_cast<uint64_t>(device()) << 32) ^ device() ^
                        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (seed & 0x7FFFFFFFFFFFFFFFull) | 1;  // far from wrapping, never 0
}

}  // namespace

HandleTable& HandleTable::Instance() {
  // Never destroyed: other modules' static destructors may still destroy handles at exit.
  static HandleTable* const table = new HandleTable();
  return *table;
}

HandleTable::HandleTable() : nextSerial_(RandomSerialStart()) {}

VEXA_DataHandle HandleTable::Insert(ObjectPtr object) {
  std::unique_lock lock(mutex_);
  uint32_t index;
  if (!freeSlots_.empty()) {
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    if (slots_.size() >= kMaxSlots) throw std::bad_alloc();
    if (freeSlots_.capacity() < slots_.size() + 1) {  // so that Remove never has to allocate
      freeSlots_.reserve(std::max<size_t>(64, 2 * (slots_.size() + 1)));
    }
    slots_.emplace_back();
    index = static_cast<uint32_t>(slots_.size() - 1);
  }
  Slot& slot = slots_[index];
  slot.object = std::move(object);
  slot.serial = nextSerial_++;
  if (nextSerial_ == 0) nextSerial_ = 1;
  ++live_;
  return VEXA_DataHandle{(kTag << 32) | index, slot.serial};
}

const HandleTable::Slot* HandleTable::Lookup(const VEXA_DataHandle& handle) const {
  if ((handle.lo >> 32) != kTag || handle.hi == 0) return nullptr;
  const uint64_t index = handle.lo & 0xFFFFFFFFu;
  if (index >= slots_.size()) return nullptr;
  const Slot& slot = slots_[index];
  return slot.serial == handle.hi ? &slot : nullptr;
}

ObjectPtr HandleTable::Find(const VEXA_DataHandle& handle) const {
  std::shared_lock lock(mutex_);
  const Slot* slot = Lookup(handle);
  return slot ? slot->object : nullptr;
}

ObjectPtr HandleTable::Remove(const VEXA_DataHandle& handle) {
  std::unique_lock lock(mutex_);
  if (Lookup(handle) == nullptr) return nullptr;
  const auto index = static_cast<uint32_t>(handle.lo & 0xFFFFFFFFu);
  Slot& slot = slots_[index];
  ObjectPtr object = std::move(slot.object);
  slot.object.reset();
  slot.serial = 0;
  freeSlots_.push_back(index);  // capacity reserved by Insert
  --live_;
  return object;
}

uint64_t HandleTable::LiveCount() const {
  std::shared_lock lock(mutex_);
  return live_;
}

}  // namespace hostkit::msgbuffer
