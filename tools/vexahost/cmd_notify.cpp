// notify ID: Plugin_Interface_OnNotify with a reply object of the host's, printed as a tree.
#include "commands.h"
#include "hostkit/HostDataWrapper.h"
#include "hostkit/VEXA_MsgBufferHost.h"
#include "platform/text.h"

namespace vexahost {

namespace {

// The items of a data handle as a tree: lines for people, and a JSON array of items, each with
// its nested object's items under "items".
struct TreeBuilder {
  Report* report;
  std::vector<Json*> levels;  // the items array of each open depth

  static void Visit(void* context, const VEXA_MsgHost_Item* item) {
    auto* self = static_cast<TreeBuilder*>(context);
    self->levels.resize(item->depth + 1);
    Json node = {{"name", item->nameId}, {"index", item->index}};
    std::string value;
    switch (item->kind) {
      case VEXA_MSGHOST_ITEM_INT32:
        node["int32"] = item->int32Value;
        value = "int32 " + std::to_string(item->int32Value);
        break;
      case VEXA_MSGHOST_ITEM_UINT32:
        node["uint32"] = item->uint32Value;
        value = "uint32 " + std::to_string(item->uint32Value) + " (" + Hex(item->uint32Value) + ")";
        break;
      case VEXA_MSGHOST_ITEM_STRING: {
        const std::string text(static_cast<const char*>(item->data), item->size);
        node["string"] = text;
        value = "string \"" + text + "\"";
        break;
      }
      case VEXA_MSGHOST_ITEM_WSTRING: {
        const std::string text =
            platform::Utf16ToUtf8(std::u16string(static_cast<const char16_t*>(item->data), item->size));
        node["wstring"] = text;
        value = "wstring \"" + text + "\"";
        break;
      }
      case VEXA_MSGHOST_ITEM_BINARY: {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string hex;
        const auto* bytes = static_cast<const uint8_t*>(item->data);
        for (uint32_t i = 0; i < item->size; ++i) (hex += kDigits[bytes[i] >> 4]) += kDigits[bytes[i] & 15];
        node["binary"] = hex;
        value = "binary " + std::to_string(item->size) + " bytes " + hex;
        break;
      }
      case VEXA_MSGHOST_ITEM_OBJECT:
        node["object"] = item->uint32Value;
        node["items"] = Json::array();
        value = "object " + std::to_string(item->uint32Value) + " (" + Hex(item->uint32Value) + ")";
        break;
    }
    self->report->Line(std::string(size_t{2} * (item->depth + 1), ' ') + std::to_string(item->nameId) + "[" +
                       std::to_string(item->index) + "]: " + value);
    Json* list = self->levels[item->depth];
    list->push_back(std::move(node));
    if (item->kind == VEXA_MSGHOST_ITEM_OBJECT) {
      self->levels.push_back(&list->back()["items"]);
    }
  }
};

}  // namespace

int RunNotifyCommand(Session& session, const ParsedCommand& command, Report& report) {
  const std::optional<uint32_t> id = ParseNumber(command.arguments[0]);
  if (!id) {
    report.Error("\"" + command.arguments[0] + "\" is not a notification ID");
    return kExitUsage;
  }
  if (const int opened = session.OpenHost(); opened != kExitOk) return opened;
  hostkit::HostDataWrapper reply;
  VEXA_Msg_CreateDataHandle(0, &reply.Handle());
  const int32_t result = session.Host().OnNotify(*id, &reply);
  const bool ok = report.Step("notify " + std::to_string(*id), result);
  Json items = Json::array();
  TreeBuilder tree{&report, {&items}};
  uint32_t objectName = 0;
  report.Line("reply object:");
  VEXA_MsgHost_VisitObject(reply.Handle(), &TreeBuilder::Visit, &tree, &objectName);
  report.Output()["notification"] = *id;
  report.Output()["result"] = Hex(static_cast<uint32_t>(result));
  report.Output()["reply"] = {{"object", objectName}, {"items", std::move(items)}};
  return ok ? kExitOk : kExitStepFailed;
}

}  // namespace vexahost
