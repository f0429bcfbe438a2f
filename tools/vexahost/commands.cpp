#include "commands.h"

#include "context_options.h"
#include "host_state.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"
#include "plugin_host.h"
#include "util/ResultCodeNames.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>

namespace vexahost {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCmdGetConfig = 0x22500001;
constexpr uint32_t kCmdSetConfig = 0x22500002;
constexpr uint32_t kCmdStartService = 0x22500003;
constexpr uint32_t kCmdStopService = 0x22500004;

// A data handle owned for one scope.
class OwnedHandle {
 public:
  OwnedHandle() { VEXA_Msg_CreateDataHandle(0, &handle_); }
  explicit OwnedHandle(const VEXA_DataHandle& adopted) : handle_(adopted) {}
  ~OwnedHandle() {
    if (handle_.lo != 0 || handle_.hi != 0) VEXA_Msg_DestroyDataHandle(&handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  const VEXA_DataHandle& get() const { return handle_; }

 private:
  VEXA_DataHandle handle_{0, 0};
};

// The state folder and the started plug-in for the length of one subcommand.
class Session {
 public:
  Session(const CommonOptions& common, Report& report) : common_(common), report_(report) {}

  // 0 when the plug-in runs; otherwise the exit code, with the error reported.
  int Open() {
    std::string problem;
    const fs::path root = common_.state.empty() ? DefaultStateRoot() : common_.state;
    if (!OpenStateFolder(root, common_.hostLogLevel, &state_, &problem))
      return Fail(kExitEnvironment, problem);
    if (state_.firstRun)
      report_.Note("first run with state folder " + state_.root.string() + ": registry set up");
    // Made only now: the host runtime's services read the environment that the state folder set.
    host_.emplace(report_);
    if (!host_->Load(common_.plugin.empty() ? DefaultPluginPath() : common_.plugin, &problem)) {
      return Fail(kExitEnvironment, problem);
    }
    if (!host_->Start(&problem)) {
      host_->Stop();
      return Fail(kExitStepFailed, problem);
    }
    return kExitOk;
  }
  // Stops the plug-in; a failed shutdown turns a successful run into a failed one.
  int Close(int exitCode) {
    const bool stopped = !host_ || host_->Stop();
    return exitCode == kExitOk && !stopped ? kExitStepFailed : exitCode;
  }
  int Fail(int exitCode, const std::string& problem) {
    report_.Error(problem);
    return exitCode;
  }

  PluginHost& Host() { return *host_; }
  const StateFolder& State() const { return state_; }

 private:
  const CommonOptions& common_;
  Report& report_;
  StateFolder state_;
  std::optional<PluginHost> host_;
};

std::optional<std::u16string> ProductId(const std::string& product, Report& report) {
  const std::u16string id = platform::Utf8ToUtf16(product);
  if (id.size() >= VEXA_COMMAND_PRODUCT_ID_CHARS) {
    report.Error("the product ID has " + std::to_string(id.size()) + " UTF-16 units; a command carries " +
                 std::to_string(VEXA_COMMAND_PRODUCT_ID_CHARS - 1) + " at most");
    return std::nullopt;
  }
  return id;
}

// One client command with a request handle; the reply's data handle comes back owned.
int32_t Command(Session& session, uint32_t commandId, const std::u16string& product,
                const OwnedHandle& request, std::optional<OwnedHandle>* replyData = nullptr) {
  VEXA_CommandReply reply;
  const int32_t result = session.Host().ClientCommand(commandId, product, request.get(), &reply);
  const bool hasReply = reply.hReplyData.lo != 0 || reply.hReplyData.hi != 0;
  // The host owns the handle the plug-in made: kept for the caller, or destroyed here.
  if (hasReply && replyData != nullptr) {
    replyData->emplace(reply.hReplyData);
  } else if (hasReply) {
    OwnedHandle discarded(reply.hReplyData);
  }
  return result;
}

std::string FormatValue(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// The "QOREL_GUID" registry value, or empty.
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
  platform::CloseRegistryKey(key);
  return guid;
}

int ServiceStep(Session& session, const std::string& action, const std::u16string& product, Report& report) {
  const OwnedHandle request;
  const int32_t result =
      Command(session, action == "start" ? kCmdStartService : kCmdStopService, product, request);
  report.Output()["service"] = action;
  report.Output()["result"] = Hex(static_cast<uint32_t>(result));
  return report.Step("service " + action, result) ? kExitOk : kExitStepFailed;
}

// The request of a set: the control ID and the value's items; false (reported) when the value
// does not fit the option, before any plug-in is started.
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
              uint32_t bufferSize, Report& report, Json* value) {
  const OwnedHandle request;
  VEXA_Msg_PutUInt32(request.get(), kItemControlId, option.controlId);
  VEXA_Msg_PutUInt32(request.get(), kItemBufferSize, bufferSize);
  std::optional<OwnedHandle> reply;
  const int32_t result = Command(session, kCmdGetConfig, product, request, &reply);
  const bool ok = report.Step("option get " + std::string(option.name), result);
  *value = reply ? ReadOptionValue(option, reply->get()) : Json();
  return ok ? kExitOk : kExitStepFailed;
}

const ContextOption* OptionOrError(const std::string& word, Report& report) {
  const ContextOption* option = FindContextOption(word);
  if (option == nullptr) report.Error("unknown option \"" + word + "\"; vexahost option list names them all");
  return option;
}

bool Readable(const fs::path& path) { return static_cast<bool>(std::ifstream(path)); }

}  // namespace

int RunService(const CommonOptions& common, const ServiceArgs& args, Report& report) {
  const auto product = ProductId(args.product, report);
  if (!product) return report.Finish(kExitUsage);
  Session session(common, report);
  if (const int opened = session.Open(); opened != kExitOk) return report.Finish(opened);
  report.Output()["product"] = args.product;
  return report.Finish(session.Close(ServiceStep(session, args.action, *product, report)));
}

int RunOption(const CommonOptions& common, const OptionArgs& args, Report& report) {
  if (args.action == "list") {
    Json list = Json::array();
    for (const ContextOption* o = ContextOptionsBegin(); o != ContextOptionsEnd(); ++o) {
      list.push_back({{"name", o->name}, {"controlId", Hex(o->controlId)}, {"readable", o->readable}});
      report.Line(Hex(o->controlId) + "  " + std::string(o->name) + (o->readable ? "" : "  (set only)"));
    }
    report.Output()["options"] = std::move(list);
    return report.Finish(kExitOk);
  }
  const ContextOption* option = OptionOrError(args.option, report);
  const auto product = ProductId(args.product, report);
  if (option == nullptr || !product) return report.Finish(kExitUsage);
  if (args.action == "get" && !option->readable) {
    report.Error(std::string(option->name) + " can be set but not read back");
    return report.Finish(kExitUsage);
  }
  const OwnedHandle setRequest;
  if (args.action == "set" && !SetRequest(*option, args.value, setRequest, report))
    return report.Finish(kExitUsage);
  Session session(common, report);
  if (const int opened = session.Open(); opened != kExitOk) return report.Finish(opened);
  report.Output()["product"] = args.product;
  report.Output()["option"] = option->name;
  report.Output()["controlId"] = Hex(option->controlId);
  int code = kExitOk;
  if (args.action == "set") {
    code = SetOption(session, *option, *product, setRequest, report);
  } else {
    Json value;
    code = GetOption(session, *option, *product, args.bufferSize, report, &value);
    report.Output()["value"] = value;
    if (!value.is_null()) report.Line(std::string(option->name) + " = " + FormatValue(value));
  }
  return report.Finish(session.Close(code));
}

int RunLog(const CommonOptions& common, const LogArgs& args, Report& report) {
  StateFolder state;
  std::string problem;
  const fs::path root = common.state.empty() ? DefaultStateRoot() : common.state;
  if (!OpenStateFolder(root, common.hostLogLevel, &state, &problem)) {
    report.Error(problem);
    return report.Finish(kExitEnvironment);
  }
  Json host = Json::array(), engine = Json::array();
  if (!args.engineOnly) {
    std::ifstream in(state.hostLog);
    for (std::string line; std::getline(in, line);) {
      // time, thread, module, severity, source:line, text (tab-separated)
      std::vector<std::string> fields;
      std::stringstream split(line);
      for (std::string field; std::getline(split, field, '\t') && fields.size() < 5;) fields.push_back(field);
      if (fields.size() < 5) continue;
      const size_t textStart = std::min(line.size(), line.find('\t', line.find(fields[4])) + 1);
      const int severity = std::atoi(fields[3].c_str());
      if (severity < args.minSeverity || (!args.module.empty() && fields[2] != args.module)) continue;
      host.push_back({{"time", fields[0]},
                      {"module", fields[2]},
                      {"severity", severity},
                      {"source", fields[4]},
                      {"text", line.substr(textStart)}});
      report.Line(line);
    }
  }
  if (!args.hostOnly) {
    std::ifstream in(state.engineLog, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      engine.push_back(line);
      report.Line("QOREL.log: " + line);
    }
  }
  report.Output()["hostLog"] = state.hostLog.string();
  report.Output()["engineLog"] = state.engineLog.string();
  report.Output()["host"] = std::move(host);
  report.Output()["engine"] = std::move(engine);
  if (!Readable(state.hostLog) && !Readable(state.engineLog))
    report.Note("no log has been written in this state yet");
  return report.Finish(kExitOk);
}

int RunOutbox(const CommonOptions& common, const std::string& product, Report& report) {
  StateFolder state;
  std::string problem;
  const fs::path root = common.state.empty() ? DefaultStateRoot() : common.state;
  if (!OpenStateFolder(root, common.hostLogLevel, &state, &problem)) {
    report.Error(problem);
    return report.Finish(kExitEnvironment);
  }
  Json packages = Json::array();
  std::error_code ec;
  std::vector<fs::path> manifests;
  for (auto it = fs::recursive_directory_iterator(state.appData, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == "manifest.json" &&
        it->path().parent_path().parent_path().filename() == "outbox") {
      manifests.push_back(it->path());
    }
  }
  std::sort(manifests.begin(), manifests.end());
  for (const fs::path& path : manifests) {
    const fs::path workFolder = path.parent_path().parent_path().parent_path();
    if (!product.empty() && workFolder.filename().string() != product) continue;
    std::ifstream in(path);
    Json manifest = Json::parse(in, nullptr, false);
    if (manifest.is_discarded()) continue;
    report.Line("package " + manifest.value("package", std::string()) + "  (" +
                workFolder.filename().string() + ")");
    for (const auto& property : manifest.value("properties", Json::array())) {
      report.Line("  " + property.value("name", std::string()) + " = " +
                  property.value("value", std::string()));
    }
    for (const auto& item : manifest.value("items", Json::array())) {
      report.Line("  item " + std::to_string(item.value("index", 0)) + ": " +
                  item.value("type", std::string()) + ", " + std::to_string(item.value("size", uint64_t{0})) +
                  " bytes");
    }
    manifest["folder"] = path.parent_path().string();
    packages.push_back(std::move(manifest));
  }
  if (packages.empty()) report.Line("no packages");
  report.Output()["packages"] = std::move(packages);
  return report.Finish(kExitOk);
}

int RunCodes(const CodesArgs& args, Report& report) {
  Json rows = Json::array();
  std::vector<const vexa::ResultCodeName*> selected;
  for (const std::string& word : args.codes) {
    const std::optional<uint32_t> code = ParseNumber(word);
    const vexa::ResultCodeName* row = code ? vexa::FindResultCodeName(static_cast<int32_t>(*code)) : nullptr;
    if (row == nullptr) {
      report.Error("\"" + word + "\" is not a result code of the plug-in");
      return report.Finish(kExitUsage);
    }
    selected.push_back(row);
  }
  if (selected.empty()) {
    for (const vexa::ResultCodeName& row : vexa::kResultCodeNames) selected.push_back(&row);
  }
  if (args.markdown) {
    std::cout
        << "# Result codes\n\n"
           "Generated from the plug-in's table (`src/framework/util/include/util/ResultCodeNames.h`) by\n"
           "`vexahost codes --markdown`; a test fails when this file differs from what it prints.\n"
           "Codes of 0 or more are successes.\n\n"
           "| Code | Name | When |\n|---|---|---|\n";
    for (const vexa::ResultCodeName* row : selected) {
      std::cout << "| " << Hex(static_cast<uint32_t>(row->code)) << " | " << row->name << " | "
                << row->meaning << " |\n";
    }
    return kExitOk;
  }
  for (const vexa::ResultCodeName* row : selected) {
    rows.push_back(
        {{"code", Hex(static_cast<uint32_t>(row->code))}, {"name", row->name}, {"meaning", row->meaning}});
    report.Line(Hex(static_cast<uint32_t>(row->code)) + "  " + std::string(row->name) + ": " +
                std::string(row->meaning));
  }
  report.Output()["codes"] = std::move(rows);
  return report.Finish(kExitOk);
}

int RunDemo(const CommonOptions& common, Report& report) {
  CommonOptions options = common;
  std::optional<fs::path> temporary;
  if (options.state.empty()) {
    std::error_code ec;
    temporary =
        fs::temp_directory_path(ec) / ("vexahost-demo-" + std::to_string(platform::CurrentProcessId()));
    fs::remove_all(*temporary, ec);
    options.state = *temporary;
    report.Note("demo state in " + temporary->string() + " (removed at the end)");
  }
  int code = kExitOk;
  {
    Session session(options, report);
    code = session.Open();
    if (code == kExitOk) {
      const std::u16string product = u"demo.product";
      report.Line("client GUID: " + RegistryGuid());
      report.Output()["clientGuid"] = RegistryGuid();
      code = ServiceStep(session, "start", product, report);
      const ContextOption* option = FindContextOption("number-8");
      Json before, after;
      if (code == kExitOk) code = GetOption(session, *option, product, 0, report, &before);
      const OwnedHandle setRequest;
      if (code == kExitOk && !SetRequest(*option, "250", setRequest, report)) code = kExitUsage;
      if (code == kExitOk) code = SetOption(session, *option, product, setRequest, report);
      if (code == kExitOk) code = GetOption(session, *option, product, 0, report, &after);
      if (code == kExitOk) {
        report.Line("number-8: " + FormatValue(before) + " before, " + FormatValue(after) + " after the set");
        report.Output()["number-8"] = {{"before", before}, {"after", after}};
      }
      if (code == kExitOk) code = ServiceStep(session, "stop", product, report);
      code = session.Close(code);
      LogArgs logArgs;
      logArgs.minSeverity = 3;  // notices and errors of the run
      if (code == kExitOk) report.Line("host log entries of severity 3 and more:");
      std::ifstream in(session.State().hostLog);
      for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t', line.find('\t', line.find('\t') + 1) + 1);
        if (tab != std::string::npos && std::atoi(line.c_str() + tab + 1) >= logArgs.minSeverity)
          report.Line("  " + line);
      }
    }
  }
  if (temporary) {
    std::error_code ec;
    fs::remove_all(*temporary, ec);
  }
  return report.Finish(code);
}

}  // namespace vexahost
