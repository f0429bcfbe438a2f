// The data objects behind message-buffer handles.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <variant>
#include <vector>

namespace hostkit::msgbuffer {

struct DataObject;
using ObjectPtr = std::shared_ptr<DataObject>;

// One item. The alternatives' order is the kinds' order; each getter asks for one of them.
using Value = std::variant<int32_t, uint32_t, std::string, std::u16string, std::vector<uint8_t>, ObjectPtr>;

struct DataObject {
  explicit DataObject(uint32_t id);
  ~DataObject();
  DataObject(const DataObject&) = delete;
  DataObject& operator=(const DataObject&) = delete;

  const uint32_t nameId;
  mutable std::shared_mutex mutex;               // guards items
  std::map<uint32_t, std::vector<Value>> items;  // name ID -> its list, in put order

  // Objects alive in the process, for the leak checks of tests.
  static std::atomic<uint64_t> liveCount;
};

// A new object with the same name and a deep copy of every item (nested objects copied too).
// Takes shared ownership of each source object's lock while copying it. Throws bad_alloc.
ObjectPtr DeepCopy(const DataObject& source);

}  // namespace hostkit::msgbuffer
