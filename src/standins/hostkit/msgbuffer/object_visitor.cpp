// VEXA_MsgHost_VisitObject (VEXA_MsgBufferHost.h): the items of a copy of the object, depth first.
#include "common/guarded.h"
#include "hostkit/VEXA_MsgBufferHost.h"
#include "msgbuffer/data_object.h"
#include "msgbuffer/handle_table.h"

#include <new>
#include <variant>

using hostkit::msgbuffer::DataObject;
using hostkit::msgbuffer::HandleTable;
using hostkit::msgbuffer::ObjectPtr;
using hostkit::msgbuffer::Value;

namespace {

// The copy belongs to this call alone, so it is walked without its locks.
void Visit(const DataObject& object, uint32_t depth, VEXA_MsgHost_Visitor visit, void* context) {
  for (const auto& [nameId, list] : object.items) {
    for (size_t index = 0; index < list.size(); ++index) {
      const Value& value = list[index];
      VEXA_MsgHost_Item item{};
      item.depth = depth;
      item.nameId = nameId;
      item.index = static_cast<uint32_t>(index);
      item.kind = static_cast<uint32_t>(value.index());
      const DataObject* child = nullptr;
      if (const auto* v = std::get_if<int32_t>(&value)) {
        item.int32Value = *v;
      } else if (const auto* u = std::get_if<uint32_t>(&value)) {
        item.uint32Value = *u;
      } else if (const auto* text = std::get_if<std::string>(&value)) {
        item.data = text->data();
        item.size = static_cast<uint32_t>(text->size());
      } else if (const auto* wide = std::get_if<std::u16string>(&value)) {
        item.data = wide->data();
        item.size = static_cast<uint32_t>(wide->size());
      } else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
        item.data = bytes->data();
        item.size = static_cast<uint32_t>(bytes->size());
      } else if (const auto* nested = std::get_if<ObjectPtr>(&value)) {
        child = nested->get();
        item.uint32Value = child->nameId;
      }
      visit(context, &item);
      if (child != nullptr) Visit(*child, depth + 1, visit, context);
    }
  }
}

}  // namespace

extern "C" int32_t VEXA_MsgHost_VisitObject(VEXA_DataHandle h, VEXA_MsgHost_Visitor visit, void* context,
                                            uint32_t* objectNameId) {
  if (visit == nullptr) return VEXA_MSG_E_INVALID_ARG;
  // A visitor that threw: the walk ends there, VEXA_MSG_E_INVALID_ARG.
  return hostkit::Guarded(VEXA_MSG_E_NO_MEMORY, VEXA_MSG_E_INVALID_ARG, [&] {
    const ObjectPtr object = HandleTable::Instance().Find(h);
    if (!object) return VEXA_MSG_E_INVALID_HANDLE;
    const ObjectPtr copy = hostkit::msgbuffer::DeepCopy(*object);
    if (objectNameId != nullptr) *objectNameId = copy->nameId;
    Visit(*copy, 0, visit, context);
    return VEXA_MSG_OK;
  });
}
