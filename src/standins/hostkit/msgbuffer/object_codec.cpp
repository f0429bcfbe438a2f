// The encoding of a data object (VEXA_MsgBufferHost.h):
//   object := u32 nameId, u32 listCount, listCount x list
//   list   := u32 itemNameId, u32 itemCount, itemCount x item
//   item   := u8 kind (the Value alternative's index), then
//             0 int32 / 1 uint32: 4 bytes
//             2 text / 4 bytes:   u32 length, length bytes
//             3 wide text:        u32 length, length UTF-16 units (2 bytes each)
//             5 object:           object (its name ID is the list's item name ID)
// Numbers are little-endian.
#include "common/guarded.h"
#include "hostkit/VEXA_MsgBufferHost.h"
#include "msgbuffer/data_object.h"
#include "msgbuffer/handle_table.h"

#include <cstring>
#include <mutex>
#include <new>

using hostkit::msgbuffer::DataObject;
using hostkit::msgbuffer::HandleTable;
using hostkit::msgbuffer::ObjectPtr;
using hostkit::msgbuffer::Value;

namespace {

constexpr int kMaxDepth = 64;

class Writer {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U32(uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(v >> shift));
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  // False for an object nested deeper than the decoder takes.
  bool Object(const DataObject& object, int depth) {
    if (depth > kMaxDepth) return false;
    std::shared_lock lock(object.mutex);
    U32(object.nameId);
    U32(static_cast<uint32_t>(object.items.size()));
    for (const auto& [nameId, list] : object.items) {
      U32(nameId);
      U32(static_cast<uint32_t>(list.size()));
      for (const Value& value : list) {
        if (!Item(value, depth)) return false;
      }
    }
    return true;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  bool Item(const Value& value, int depth) {
    U8(static_cast<uint8_t>(value.index()));
    if (const auto* v = std::get_if<int32_t>(&value)) {
      U32(static_cast<uint32_t>(*v));
    } else if (const auto* u = std::get_if<uint32_t>(&value)) {
      U32(*u);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      U32(static_cast<uint32_t>(text->size()));
      Bytes(text->data(), text->size());
    } else if (const auto* wide = std::get_if<std::u16string>(&value)) {
      U32(static_cast<uint32_t>(wide->size()));
      for (char16_t unit : *wide) {
        U8(static_cast<uint8_t>(unit));
        U8(static_cast<uint8_t>(unit >> 8));
      }
    } else if (const auto* binary = std::get_if<std::vector<uint8_t>>(&value)) {
      U32(static_cast<uint32_t>(binary->size()));
      Bytes(binary->data(), binary->size());
    } else if (const auto* child = std::get_if<ObjectPtr>(&value)) {
      return Object(**child, depth + 1);
    }
    return true;
  }

  std::vector<uint8_t> bytes_;
};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}

  bool AtEnd() const { return p_ == end_; }
  bool U8(uint8_t& v) {
    if (end_ - p_ < 1) return false;
    v = *p_++;
    return true;
  }
  bool U32(uint32_t& v) {
    if (end_ - p_ < 4) return false;
    v = static_cast<uint32_t>(p_[0]) | static_cast<uint32_t>(p_[1]) << 8 |
        static_cast<uint32_t>(p_[2]) << 16 | static_cast<uint32_t>(p_[3]) << 24;
    p_ += 4;
    return true;
  }
  // Counts and lengths that the remaining bytes could not hold are refused before anything
  // is allocated for them.
  bool Length(uint32_t& n, size_t unitBytes) {
    return U32(n) && static_cast<size_t>(end_ - p_) / unitBytes >= n;
  }
  ObjectPtr Object(int depth) {
    if (depth > kMaxDepth) return nullptr;
    uint32_t nameId = 0, lists = 0;
    if (!U32(nameId) || !Length(lists, 8)) return nullptr;
    auto object = std::make_shared<DataObject>(nameId);
    for (uint32_t i = 0; i < lists; ++i) {
      uint32_t itemName = 0, count = 0;
      if (!U32(itemName) || !Length(count, 1)) return nullptr;
      auto& list = object->items[itemName];
      for (uint32_t k = 0; k < count; ++k) {
        if (!Item(list, itemName, depth)) return nullptr;
      }
    }
    return object;
  }

 private:
  bool Item(std::vector<Value>& list, uint32_t listName, int depth) {
    uint8_t kind = 0;
    if (!U8(kind)) return false;
    uint32_t n = 0;
    switch (kind) {
      case 0:
        if (!U32(n)) return false;
        list.emplace_back(std::in_place_type<int32_t>, static_cast<int32_t>(n));
        return true;
      case 1:
        if (!U32(n)) return false;
        list.emplace_back(std::in_place_type<uint32_t>, n);
        return true;
      case 2:
        if (!Length(n, 1)) return false;
        list.emplace_back(std::in_place_type<std::string>, reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return true;
      case 3: {
        if (!Length(n, 2)) return false;
        std::u16string text(n, u'\0');
        for (size_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(p_[2 * i] | p_[2 * i + 1] << 8);
        p_ += 2 * static_cast<size_t>(n);
        list.emplace_back(std::in_place_type<std::u16string>, std::move(text));
        return true;
      }
      case 4:
        if (!Length(n, 1)) return false;
        list.emplace_back(std::in_place_type<std::vector<uint8_t>>, p_, p_ + n);
        p_ += n;
        return true;
      case 5: {
        // A nested object lies under its own name ID, as VEXA_Msg_PutData puts it.
        ObjectPtr child = Object(depth + 1);
        if (!child || child->nameId != listName) return false;
        list.emplace_back(std::in_place_type<ObjectPtr>, std::move(child));
        return true;
      }
      default:
        return false;
    }
  }

  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace

extern "C" {

VEXA_MSG_API int32_t VEXA_MsgHost_EncodeObject(VEXA_DataHandle h, void* buf, uint32_t bufBytes,
                                               uint32_t* size) {
  if (size == nullptr || (buf == nullptr && bufBytes != 0)) return VEXA_MSG_E_INVALID_ARG;
  return hostkit::Guarded(VEXA_MSG_E_NO_MEMORY, [&] {
    ObjectPtr object = HandleTable::Instance().Find(h);
    if (!object) return VEXA_MSG_E_INVALID_HANDLE;
    Writer writer;
    if (!writer.Object(*object, 0)) return VEXA_MSG_E_INVALID_ARG;
    const std::vector<uint8_t>& bytes = writer.bytes();
    if (bytes.size() > UINT32_MAX) return VEXA_MSG_E_NO_MEMORY;
    *size = static_cast<uint32_t>(bytes.size());
    if (buf == nullptr) return VEXA_MSG_OK;
    if (bufBytes < bytes.size()) return VEXA_MSG_E_BUFFER_TOO_SMALL;
    std::memcpy(buf, bytes.data(), bytes.size());
    return VEXA_MSG_OK;
  });
}

VEXA_MSG_API int32_t VEXA_MsgHost_DecodeObject(const void* bytes, uint32_t size, VEXA_DataHandle* out) {
  if (out == nullptr || (bytes == nullptr && size != 0)) return VEXA_MSG_E_INVALID_ARG;
  return hostkit::Guarded(VEXA_MSG_E_NO_MEMORY, [&] {
    Reader reader(static_cast<const uint8_t*>(bytes), size);
    ObjectPtr object = reader.Object(0);
    if (!object || !reader.AtEnd()) return VEXA_MSG_E_INVALID_ARG;
    *out = HandleTable::Instance().Insert(std::move(object));
    return VEXA_MSG_OK;
  });
}

}  // extern "C"
