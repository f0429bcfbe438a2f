// The message-buffer library's exported functions.
#include "common/guarded.h"
#include "hostkit/VEXA_MsgBufferTest.h"
#include "msgbuffer/data_object.h"
#include "msgbuffer/handle_table.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

using hostkit::msgbuffer::DataObject;
using hostkit::msgbuffer::HandleTable;
using hostkit::msgbuffer::ObjectPtr;
using hostkit::msgbuffer::Value;

namespace {

// Runs the body of an exported function; no exception leaves the library. An allocation that
// fails (and a lock that cannot be taken) answers VEXA_MSG_E_NO_MEMORY with nothing changed.
template <typename Body>
int32_t Guarded(const Body& body) noexcept {
  return hostkit::Guarded(VEXA_MSG_E_NO_MEMORY, body);
}

// Appends the item; when that fails, the object is left as it was (no empty list under nameId).
int32_t AppendTo(DataObject& object, uint32_t nameId, Value value) {
  std::unique_lock lock(object.mutex);
  const auto [list, made] = object.items.try_emplace(nameId);
  try {
    list->second.push_back(std::move(value));
  } catch (...) {
    if (made) object.items.erase(list);
    throw;
  }
  return VEXA_MSG_OK;
}

int32_t Append(VEXA_DataHandle h, uint32_t nameId, Value value) {
  ObjectPtr object = HandleTable::Instance().Find(h);
  if (!object) return VEXA_MSG_E_INVALID_HANDLE;
  return AppendTo(*object, nameId, std::move(value));
}

// Calls read(item) with the item of kind T at (nameId, index) under the object's shared lock.
template <typename T, typename Read>
int32_t WithItem(VEXA_DataHandle h, uint32_t nameId, uint32_t index, const Read& read) {
  ObjectPtr object = HandleTable::Instance().Find(h);
  if (!object) return VEXA_MSG_E_INVALID_HANDLE;
  std::shared_lock lock(object->mutex);
  auto list = object->items.find(nameId);
  if (list == object->items.end() || index >= list->second.size()) return VEXA_MSG_E_NOT_FOUND;
  const T* item = std::get_if<T>(&list->second[index]);
  if (item == nullptr) return VEXA_MSG_E_TYPE_MISMATCH;
  return read(*item);
}

template <typename T>
int32_t GetNumber(VEXA_DataHandle h, uint32_t nameId, uint32_t index, T* v) {
  if (v == nullptr) return VEXA_MSG_E_INVALID_ARG;
  return WithItem<T>(h, nameId, index, [&](const T& item) {
    *v = item;
    return VEXA_MSG_OK;
  });
}

template <typename Text>
int32_t GetText(VEXA_DataHandle h, uint32_t nameId, uint32_t index, typename Text::value_type* buf,
                uint32_t bufUnits, uint32_t* len) {
  if (len == nullptr || (buf == nullptr && bufUnits != 0)) return VEXA_MSG_E_INVALID_ARG;
  return WithItem<Text>(h, nameId, index, [&](const Text& text) {
    const auto length = static_cast<uint32_t>(text.size());
    if (buf == nullptr) {
      *len = length;
      return VEXA_MSG_OK;
    }
    *len = length;
    if (bufUnits == 0) return VEXA_MSG_E_BUFFER_TOO_SMALL;
    const uint32_t copied = std::min(length, bufUnits - 1);
    std::copy_n(text.data(), copied, buf);
    buf[copied] = 0;
    return copied == length ? VEXA_MSG_OK : VEXA_MSG_E_BUFFER_TOO_SMALL;
  });
}

}  // namespace

extern "C" {

VEXA_MSG_API int32_t VEXA_Msg_CreateDataHandle(uint32_t nameId, VEXA_DataHandle* out) {
  if (out == nullptr) return VEXA_MSG_E_INVALID_ARG;
  return Guarded([&] {
    *out = HandleTable::Instance().Insert(std::make_shared<DataObject>(nameId));
    return VEXA_MSG_OK;
  });
}

VEXA_MSG_API int32_t VEXA_Msg_DestroyDataHandle(VEXA_DataHandle* h) {
  if (h == nullptr) return VEXA_MSG_E_INVALID_ARG;
  return Guarded([&] {
    ObjectPtr released = HandleTable::Instance().Remove(*h);
    if (!released) return VEXA_MSG_E_INVALID_HANDLE;
    *h = VEXA_DataHandle{0, 0};
    return VEXA_MSG_OK;  // the object goes here if this was its last reference
  });
}

VEXA_MSG_API int32_t VEXA_Msg_ShareDataHandle(VEXA_DataHandle h, VEXA_DataHandle* out) {
  if (out == nullptr) return VEXA_MSG_E_INVALID_ARG;
  return Guarded([&] {
    ObjectPtr object = HandleTable::Instance().Find(h);
    if (!object) return VEXA_MSG_E_INVALID_HANDLE;
    *out = HandleTable::Instance().Insert(std::move(object));
    return VEXA_MSG_OK;
  });
}

VEXA_MSG_API int32_t VEXA_Msg_DuplicateDataHandle(VEXA_DataHandle h, VEXA_DataHandle* out) {
  if (out == nullptr) return VEXA_MSG_E_INVALID_ARG;
  return Guarded([&] {
    ObjectPtr object = HandleTable::Instance().Find(h);
    if (!object) return VEXA_MSG_E_INVALID_HANDLE;
    *out = HandleTable::Instance().Insert(hostkit::msgbuffer::DeepCopy(*object));
    return VEXA_MSG_OK;
  });
}

VEXA_MSG_API int32_t VEXA_Msg_PutInt32(VEXA_DataHandle h, uint32_t nameId, int32_t v) {
  return Guarded([&] { return Append(h, nameId, Value(std::in_place_type<int32_t>, v)); });
}

VEXA_MSG_API int32_t VEXA_Msg_PutUInt32(VEXA_DataHandle h, uint32_t nameId, uint32_t v) {
  return Guarded([&] { return Append(h, nameId, Value(std::in_place_type<uint32_t>, v)); });
}

VEXA_MSG_API int32_t VEXA_Msg_PutString(VEXA_DataHandle h, uint32_t nameId, const char* s,
                                        uint32_t lenBytes) {
  if (s == nullptr && lenBytes != 0) return VEXA_MSG_E_INVALID_ARG;
  return Guarded([&] {
    return Append(
        h, nameId,
        Value(std::in_place_type<std::string>, s == nullptr ? std::string() : std::string(s, lenBytes)));
  });
}

VEXA_MSG_API int32_t VEXA_Msg_PutWString(VEXA_DataHandle h, uint32_t nameId, const char16_t* s,
                                         uint32_t lenChars) {
  if (s == nullptr && lenChars != 0) return VEXA_MSG_E_INVALID_ARG;
  return Guarded([&] {
    return Append(h, nameId,
                  Value(std::in_place_type<std::u16string>,
                        s == nullptr ? std::u16string() : std::u16string(s, lenChars)));
  });
}

VEXA_MSG_API int32_t VEXA_Msg_PutBinary(VEXA_DataHandle h, uint32_t nameId, const void* p, uint32_t size) {
  if (p == nullptr && size != 0) return VEXA_MSG_E_INVALID_ARG;
  return Guarded([&] {
    const auto* bytes = static_cast<const uint8_t*>(p);
    return Append(
        h, nameId,
        Value(std::in_place_type<std::vector<uint8_t>>,
              bytes == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes, bytes + size)));
  });
}

VEXA_MSG_API int32_t VEXA_Msg_PutData(VEXA_DataHandle h, VEXA_DataHandle child) {
  return Guarded([&] {
    ObjectPtr parent = HandleTable::Instance().Find(h);
    ObjectPtr source = HandleTable::Instance().Find(child);
    if (!parent || !source) return VEXA_MSG_E_INVALID_HANDLE;
    ObjectPtr copy = hostkit::msgbuffer::DeepCopy(*source);  // before the parent is locked
    const uint32_t childName = copy->nameId;
    return AppendTo(*parent, childName, Value(std::in_place_type<ObjectPtr>, std::move(copy)));
  });
}

VEXA_MSG_API int32_t VEXA_Msg_GetInt32At(VEXA_DataHandle h, uint32_t nameId, uint32_t index, int32_t* v) {
  return Guarded([&] { return GetNumber<int32_t>(h, nameId, index, v); });
}

VEXA_MSG_API int32_t VEXA_Msg_GetUInt32At(VEXA_DataHandle h, uint32_t nameId, uint32_t index, uint32_t* v) {
  return Guarded([&] { return GetNumber<uint32_t>(h, nameId, index, v); });
}

VEXA_MSG_API int32_t VEXA_Msg_GetStringAt(VEXA_DataHandle h, uint32_t nameId, uint32_t index, char* buf,
                                          uint32_t bufBytes, uint32_t* len) {
  return Guarded([&] { return GetText<std::string>(h, nameId, index, buf, bufBytes, len); });
}

VEXA_MSG_API int32_t VEXA_Msg_GetWStringAt(VEXA_DataHandle h, uint32_t nameId, uint32_t index, char16_t* buf,
                                           uint32_t bufChars, uint32_t* len) {
  return Guarded([&] { return GetText<std::u16string>(h, nameId, index, buf, bufChars, len); });
}

VEXA_MSG_API int32_t VEXA_Msg_GetBinaryAt(VEXA_DataHandle h, uint32_t nameId, uint32_t index, void* buf,
                                          uint32_t bufBytes, uint32_t* size) {
  if (size == nullptr || (buf == nullptr && bufBytes != 0)) return VEXA_MSG_E_INVALID_ARG;
  return Guarded([&] {
    return WithItem<std::vector<uint8_t>>(h, nameId, index, [&](const std::vector<uint8_t>& bytes) {
      const auto itemSize = static_cast<uint32_t>(bytes.size());
      if (buf == nullptr) {
        *size = itemSize;
        return VEXA_MSG_OK;
      }
      const uint32_t copied = std::min(itemSize, bufBytes);
      if (copied != 0) std::memcpy(buf, bytes.data(), copied);
      *size = copied;
      return copied == itemSize ? VEXA_MSG_OK : VEXA_MSG_E_BUFFER_TOO_SMALL;
    });
  });
}

VEXA_MSG_API int32_t VEXA_Msg_GetDataAt(VEXA_DataHandle h, uint32_t nameId, uint32_t index,
                                        VEXA_DataHandle* out) {
  if (out == nullptr) return VEXA_MSG_E_INVALID_ARG;
  return Guarded([&] {
    ObjectPtr nested;
    const int32_t result = WithItem<ObjectPtr>(h, nameId, index, [&](const ObjectPtr& item) {
      nested = item;
      return VEXA_MSG_OK;
    });
    if (result != VEXA_MSG_OK) return result;
    *out = HandleTable::Instance().Insert(std::move(nested));  // outside the parent's lock
    return VEXA_MSG_OK;
  });
}

VEXA_MSG_API int32_t VEXA_Msg_GetSizeOf(VEXA_DataHandle h, uint32_t nameId, uint32_t* count) {
  if (count == nullptr) return VEXA_MSG_E_INVALID_ARG;
  return Guarded([&] {
    ObjectPtr object = HandleTable::Instance().Find(h);
    if (!object) return VEXA_MSG_E_INVALID_HANDLE;
    std::shared_lock lock(object->mutex);
    auto list = object->items.find(nameId);
    *count = list == object->items.end() ? 0 : static_cast<uint32_t>(list->second.size());
    return VEXA_MSG_OK;
  });
}

VEXA_MSG_API int32_t VEXA_Msg_GetNameID(VEXA_DataHandle h, uint32_t* nameId) {
  if (nameId == nullptr) return VEXA_MSG_E_INVALID_ARG;
  return Guarded([&] {
    ObjectPtr object = HandleTable::Instance().Find(h);
    if (!object) return VEXA_MSG_E_INVALID_HANDLE;
    *nameId = object->nameId;
    return VEXA_MSG_OK;
  });
}

// 0 when the handle table cannot be made (the first call of the process ran out of memory).
VEXA_MSG_API uint64_t VEXA_MsgTest_LiveHandleCount(void) {
  return hostkit::Guarded(uint64_t{0}, [] { return HandleTable::Instance().LiveCount(); });
}

VEXA_MSG_API uint64_t VEXA_MsgTest_LiveObjectCount(void) {
  return DataObject::liveCount.load(std::memory_order_relaxed);
}

}  // extern "C"
