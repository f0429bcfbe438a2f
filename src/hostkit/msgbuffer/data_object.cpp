/*
 * Keeps a count of live data objects and copies an object together with its nested objects.
 */
#include "msgbuffer/data_object.h"

#include <mutex>

namespace hostkit::msgbuffer {

std::atomic<uint64_t> DataObject::liveCount{0};

DataObject::DataObject(uint32_t id) : nameId(id) { liveCount.fetch_add(1, std::memory_order_relaxed); }

DataObject::~DataObject() { liveCount.fetch_sub(1, std::memory_order_relaxed); }

ObjectPtr DeepCopy(const DataObject& source) {
  auto copy = std::make_shared<DataObject>(source.nameId);
  // Held while the children are copied, so locks are taken parent first. Other readers can go on;
  // a writer waits until this subtree is done.
  std::shared_lock lock(source.mutex);
  for (const auto& [nameId, list] : source.items) {
    auto& target = copy->items[nameId];
    target.reserve(list.size());
    for (const Value& value : list) {
      if (const auto* child = std::get_if<ObjectPtr>(&value)) {
        target.emplace_back(DeepCopy(**child));
      } else {
        target.push_back(value);
      }
    }
  }
  return copy;
}

}  // namespace hostkit::msgbuffer
