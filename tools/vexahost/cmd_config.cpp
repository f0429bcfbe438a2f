// config set NAME VALUE, config get [NAME]: the global settings in the configuration repository.
#include "commands.h"
#include "hostkit/ConfigBatchCodec.h"
#include "hostkit/ConfigRepository.h"
#include "hostkit/HostDataWrapper.h"
#include "platform/text.h"
#include "vexa/VEXA_PluginContract.h"

#include <cctype>
#include <memory>

namespace vexahost {

namespace {

// A global setting: its configuration ID and value type tag.
struct GlobalSetting {
  const char* name;
  uint32_t id;
  uint32_t type;  // 2 bool, 5 signed 32-bit, 11 wide text
};
constexpr GlobalSetting kGlobalSettings[] = {
    {"client-guid", 0x02520010, 11},
    {"engine-log", 0x02510011, 2},
    {"engine-log-level", 0x02570012, 5},
    {"pe-only", 0x02510013, 2},
};
constexpr uint32_t kRepositoryRead = 0x2011, kRepositoryWrite = 0x2012;
// The engine's log levels: 0 fatal, 1 error, 2 warning, 3 information, 4 debug.
constexpr long kHighestEngineLogLevel = 4;

const GlobalSetting* FindSetting(const std::string& name, Report& report) {
  std::vector<std::string> names;
  for (const GlobalSetting& s : kGlobalSettings) {
    if (name == s.name) return &s;
    names.emplace_back(s.name);
  }
  const std::string closest = Closest(name, names);
  report.Error("unknown setting \"" + name + "\"" +
               (closest.empty() ? "" : "; did you mean " + closest + "?") +
               "; the settings are client-guid, engine-log, engine-log-level, pe-only");
  return nullptr;
}

bool IsGuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// The value's content object (item 0x70005), or false when the text does not fit the setting.
bool SettingContent(const GlobalSetting& setting, const std::string& text, hostkit::HostDataWrapper* content,
                    std::string* problem) {
  // The content travels as the command's nested object 0x70005, so it carries that name.
  VEXA_Msg_CreateDataHandle(hostkit::batch_wire::kValue, &content->Handle());
  const VEXA_DataHandle h = content->Handle();
  if (setting.type == 11) {
    if (!IsGuid(text)) {
      *problem = "client-guid takes a GUID like 0F8FAD5B-D9CB-469F-A165-70867728950E, not \"" + text + "\"";
      return false;
    }
    const std::u16string wide = platform::Utf8ToUtf16(text);
    VEXA_Msg_PutWString(h, hostkit::batch_wire::kValue, wide.data(), static_cast<uint32_t>(wide.size()));
    return true;
  }
  if (setting.type == 2) {
    const bool on = text == "on" || text == "true" || text == "1";
    if (!on && text != "off" && text != "false" && text != "0") {
      *problem = std::string(setting.name) + " is on or off, not \"" + text + "\"";
      return false;
    }
    VEXA_Msg_PutInt32(h, hostkit::batch_wire::kValue, on ? 1 : 0);
    return true;
  }
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || number < 0 || number > kHighestEngineLogLevel) {
    *problem = std::string(setting.name) + " is a level from 0 (fatal) to 4 (debug), not \"" + text + "\"";
    return false;
  }
  VEXA_Msg_PutInt32(h, hostkit::batch_wire::kValue, static_cast<int32_t>(number));
  return true;
}

// One batch of a global command (mode 2, no scope) through the repository: the command's
// outcome, and the value the reply holds.
int32_t CallRepository(hostkit::HostRuntime& runtime, uint32_t function, const hostkit::ConfigBatch& batch,
                       uint32_t id, hostkit::ConfigBatchCommand* answer = nullptr) {
  auto repository = runtime.Service<hostkit::ConfigRepositoryService>(VEXA_InterfaceID{5, 51});
  if (!repository) return hostkit::kHostUnknownInterface;
  hostkit::HostDataWrapper request, reply;
  request.Handle() = hostkit::WriteConfigBatch(batch);
  VEXA_Msg_CreateDataHandle(0, &reply.Handle());
  const int32_t called = repository->Call(function, &request, &reply);
  if (called < 0) return called;
  const hostkit::ConfigBatch answered = hostkit::ReadConfigBatch(reply.Handle());
  const auto command = answered.commands.find(id);
  if (command == answered.commands.end()) return hostkit::kRepoBadCommand;
  if (answer != nullptr) *answer = command->second;
  return command->second.result;
}

hostkit::ConfigBatch GlobalBatch(const GlobalSetting& setting, uint32_t operation,
                                 std::shared_ptr<hostkit::HostDataWrapper> content) {
  hostkit::ConfigBatch batch;
  batch.mode = 2;
  hostkit::ConfigBatchCommand& command = batch.commands[setting.id];
  command.operation = operation;
  command.id = setting.id;
  command.type = setting.type;
  command.content = std::move(content);
  return batch;
}

// The stored value as text, or null when nothing is stored.
Json StoredValue(const GlobalSetting& setting, const hostkit::ConfigBatchCommand& answer) {
  if (!answer.content) return nullptr;
  const VEXA_DataHandle h = answer.content->Handle();
  if (setting.type == 11) {
    uint32_t length = 0;
    VEXA_Msg_GetWStringAt(h, hostkit::batch_wire::kValue, 0, nullptr, 0, &length);
    std::u16string text(length + 1, u'\0');
    if (VEXA_Msg_GetWStringAt(h, hostkit::batch_wire::kValue, 0, text.data(), length + 1, &length) < 0)
      return nullptr;
    text.resize(length);
    return platform::Utf16ToUtf8(text);
  }
  int32_t number = 0;
  if (VEXA_Msg_GetInt32At(h, hostkit::batch_wire::kValue, 0, &number) < 0) return nullptr;
  if (setting.type == 2) return number != 0 ? "on" : "off";
  return number;
}

int GetSettings(Session& session, const ParsedCommand& command, Report& report) {
  std::vector<const GlobalSetting*> wanted;
  if (command.arguments.empty()) {
    for (const GlobalSetting& s : kGlobalSettings) wanted.push_back(&s);
  } else if (const GlobalSetting* one = FindSetting(command.arguments[0], report)) {
    wanted.push_back(one);
  } else {
    return kExitUsage;
  }
  if (const int opened = session.OpenState(); opened != kExitOk) return opened;
  Json settings = Json::object();
  int code = kExitOk;
  for (const GlobalSetting* setting : wanted) {
    // A query carries a placeholder value of the setting's type.
    auto placeholder = std::make_shared<hostkit::HostDataWrapper>();
    VEXA_Msg_CreateDataHandle(hostkit::batch_wire::kValue, &placeholder->Handle());
    hostkit::ConfigBatchCommand answer;
    const int32_t result = CallRepository(session.Runtime(), kRepositoryRead,
                                          GlobalBatch(*setting, hostkit::kConfigOperationQuery, placeholder),
                                          setting->id, &answer);
    Json value = result < 0 ? Json() : StoredValue(*setting, answer);
    if (result < 0 && result != hostkit::kRepoValueMissing) {
      report.Error(std::string("the repository did not answer for ") + setting->name + ": " +
                   CodeText(result));
      code = kExitStepFailed;
    }
    report.Line(std::string(setting->name) + " = " + (value.is_null() ? "(not stored)" : FormatValue(value)));
    settings[setting->name] = value;
  }
  report.Output()["settings"] = std::move(settings);
  return code;
}

int SetSetting(Session& session, const ParsedCommand& command, Report& report) {
  const std::string& name = command.arguments[0];
  const std::string& value = command.arguments[1];
  const GlobalSetting* setting = FindSetting(name, report);
  if (setting == nullptr) return kExitUsage;
  auto content = std::make_shared<hostkit::HostDataWrapper>();
  std::string problem;
  if (!SettingContent(*setting, value, content.get(), &problem)) {
    report.Error(problem);
    return kExitUsage;
  }
  if (const int opened = session.OpenHost(); opened != kExitOk) return opened;
  // Modify the value, or add it when it is not there yet.
  hostkit::ConfigBatch batch = GlobalBatch(*setting, hostkit::kConfigOperationModify, content);
  int32_t stored = CallRepository(session.Runtime(), kRepositoryWrite, batch, setting->id);
  if (stored == hostkit::kRepoValueMissing) {
    batch.commands[setting->id].operation = hostkit::kConfigOperationAdd;
    stored = CallRepository(session.Runtime(), kRepositoryWrite, batch, setting->id);
  }
  int code = report.Step("config store " + name, stored) ? kExitOk : kExitStepFailed;
  // The host then announces the change to the plug-in with the batch of what changed.
  if (code == kExitOk) {
    hostkit::HostDataWrapper changed;
    changed.Handle() = hostkit::WriteConfigBatch(batch);
    VEXA_EventData event{};
    event.nEventId = VEXA_EVENT_SYSTEM_CONFIG_CHANGE;
    event.hEventData = changed.Handle();
    const int32_t posted = session.Host().CallFunc(VEXA_FUNC_POST_EVENT_1, &event, nullptr);
    if (!report.Step("system configuration change event", posted)) code = kExitStepFailed;
  }
  report.Output()["setting"] = name;
  report.Output()["configId"] = Hex(setting->id);
  report.Output()["value"] = value;
  return code;
}

}  // namespace

int RunConfigCommand(Session& session, const ParsedCommand& command, Report& report) {
  return command.spec->id == CommandId::kConfigGet ? GetSettings(session, command, report)
                                                   : SetSetting(session, command, report);
}

}  // namespace vexahost
