#include "command_support.h"

#include "platform/registry.h"
#include "platform/text.h"
#include "vexa/VEXA_PluginContract.h"

namespace vexahost {

std::optional<std::u16string> ProductId(const std::string& product, Report& report) {
  const std::u16string id = platform::Utf8ToUtf16(product);
  if (id.size() >= VEXA_COMMAND_PRODUCT_ID_CHARS) {
    report.Error("the product ID has " + std::to_string(id.size()) + " UTF-16 units; a command carries " +
                 std::to_string(VEXA_COMMAND_PRODUCT_ID_CHARS - 1) + " at most");
    return std::nullopt;
  }
  return id;
}

int32_t Command(Session& session, uint32_t commandId, const std::u16string& product,
                const OwnedHandle& request, std::optional<OwnedHandle>* replyData) {
  VEXA_CommandReply reply;
  const int32_t result = session.Host().ClientCommand(commandId, product, request.get(), &reply);
  if (result >= 0) session.ProductsWithContext().insert(product);
  const bool hasReply = reply.hReplyData.lo != 0 || reply.hReplyData.hi != 0;
  // The host owns the handle the plug-in made: kept for the caller, or destroyed here.
  if (hasReply && replyData != nullptr) {
    replyData->emplace(reply.hReplyData);
  } else if (hasReply) {
    OwnedHandle discarded(reply.hReplyData);
  }
  return result;
}

int ServiceStep(Session& session, const std::string& action, const std::u16string& product, Report& report) {
  const OwnedHandle request;
  const int32_t result =
      Command(session, action == "start" ? kCmdStartService : kCmdStopService, product, request);
  if (result >= 0 && action == "start") session.ServicesRunning().insert(product);
  if (result >= 0 && action == "stop") session.ServicesRunning().erase(product);
  report.Output()["service"] = action;
  report.Output()["result"] = Hex(static_cast<uint32_t>(result));
  return report.Step("service " + action, result) ? kExitOk : kExitStepFailed;
}

bool SetRequest(const ContextOption& option, const std::string& value, const OwnedHandle& request,
                Report& report) {
  std::string problem;
  if (PutOptionValue(option, value, request.get(), &problem)) return true;
  report.Error(problem);
  return false;
}

int SetOption(Session& session, const ContextOption& option, const std::u16string& product,
              const OwnedHandle& request, Report& report) {
  const int32_t result = Command(session, kCmdSetConfig, product, request);
  return report.Step("option set " + std::string(option.name), result) ? kExitOk : kExitStepFailed;
}

int GetOption(Session& session, const ContextOption& option, const std::u16string& product,
              uint32_t bufferSize, Report& report, Json* value, uint32_t* neededSize) {
  const OwnedHandle request;
  VEXA_Msg_PutUInt32(request.get(), kItemControlId, option.controlId);
  VEXA_Msg_PutUInt32(request.get(), kItemBufferSize, bufferSize);
  std::optional<OwnedHandle> reply;
  const int32_t result = Command(session, kCmdGetConfig, product, request, &reply);
  const bool ok = report.Step("option get " + std::string(option.name), result);
  *value = reply ? ReadOptionValue(option, reply->get()) : Json();
  if (neededSize != nullptr && reply) VEXA_Msg_GetUInt32At(reply->get(), kItemBufferSize, 0, neededSize);
  return ok ? kExitOk : kExitStepFailed;
}

const ContextOption* OptionOrError(const std::string& word, Report& report) {
  const ContextOption* option = FindContextOption(word);
  if (option == nullptr) {
    std::vector<std::string> names;
    for (const ContextOption* o = ContextOptionsBegin(); o != ContextOptionsEnd(); ++o)
      names.emplace_back(o->name);
    const std::string closest = Closest(word, names);
    report.Error("unknown option \"" + word + "\"" +
                 (closest.empty() ? "" : "; did you mean " + closest + "?") +
                 "; vexahost option list names them all");
  }
  return option;
}

std::string FormatValue(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string RegistryGuid() {
  platform::RegKeyHandle key = nullptr;
  if (platform::OpenRegistryKey(platform::HkeyLocalMachine(), u"SOFTWARE\\Kestrova\\VEXA", 0,
                                platform::kKeyRead, &key) != 0) {
    return {};
  }
  uint8_t data[512] = {};
  uint32_t type = 0, size = sizeof data - 2;
  std::string guid;
  if (platform::QueryRegistryValue(key, u"QOREL_GUID", &type, data, &size) == 0 && type == platform::kRegSz) {
    guid = platform::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(data)));
  }
  (void)platform::CloseRegistryKey(key);  // read only: nothing is lost when the close fails
  return guid;
}

}  // namespace vexahost
