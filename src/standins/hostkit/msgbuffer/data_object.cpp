#include "msgbuffer/data_object.h"

#include <mutex>
#include <type_traits>
#include <utility>

namespace hostkit::msgbuffer {

namespace {

// A copy of one item that never runs the variant's own copy constructor. That constructor of
// g++ 12's library destroys the alternative of a half-made copy whose allocation failed as if it
// had been made (the library takes this variant for one that is never valueless), which frees
// a pointer that was never set. The alternative is copied on its own and moved in, which cannot
// fail.
Value CopyItem(const Value& value) {
  return std::visit(
      [](const auto& item) -> Value {
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, ObjectPtr>) {
          return Value(std::in_place_type<ObjectPtr>, DeepCopy(*item));
        } else {
          Item copy(item);
          return Value(std::in_place_type<Item>, std::move(copy));
        }
      },
      value);
}

}  // namespace

std::atomic<uint64_t> DataObject::liveCount{0};

DataObject::DataObject(uint32_t id) : nameId(id) { liveCount.fetch_add(1, std::memory_order_relaxed); }

DataObject::~DataObject() { liveCount.fetch_sub(1, std::memory_order_relaxed); }

ObjectPtr DeepCopy(const DataObject& source) {
  auto copy = std::make_shared<DataObject>(source.nameId);
  std::shared_lock lock(source.mutex);
  for (const auto& [nameId, list] : source.items) {
    auto& target = copy->items[nameId];
    target.reserve(list.size());
    for (const Value& value : list) target.push_back(CopyItem(value));
  }
  return copy;
}

}  // namespace hostkit::msgbuffer
