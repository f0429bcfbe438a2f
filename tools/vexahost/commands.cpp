#include "commands.h"

#include "context_options.h"
#include "host_state.h"
#include "hostkit/ConfigBatchCodec.h"
#include "hostkit/ConfigRepository.h"
#include "hostkit/HostDataWrapper.h"
#include "hostkit/VEXA_MsgBufferHost.h"
#include "platform/console.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"
#include "plugin_host.h"
#include "util/ResultCodeNames.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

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
  (void)platform::CloseRegistryKey(key);  // the value is read; a failed close changes nothing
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

namespace {

// The state folder without a plug-in, for the subcommands that only read what runs left behind.
bool OpenStateOnly(const CommonOptions& common, Report& report, StateFolder* state) {
  std::string problem;
  if (OpenStateFolder(common.state.empty() ? DefaultStateRoot() : common.state, common.hostLogLevel, state,
                      &problem)) {
    return true;
  }
  report.Error(problem);
  return false;
}

}  // namespace

int RunLog(const CommonOptions& common, const LogArgs& args, Report& report) {
  StateFolder state;
  if (!OpenStateOnly(common, report, &state)) return report.Finish(kExitEnvironment);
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

namespace {

// The packages in the outboxes of the state's working folders (one product's only, unless empty),
// as their manifests with the package folder added; the lines for people as they are read.
Json ListPackages(const StateFolder& state, const std::string& product, Report& report) {
  Json packages = Json::array();
  std::error_code ec;
  std::vector<fs::path> manifests;
  for (auto it = fs::recursive_directory_iterator(state.workFolders, ec);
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
  return packages;
}

}  // namespace

int RunOutbox(const CommonOptions& common, const std::string& product, Report& report) {
  StateFolder state;
  if (!OpenStateOnly(common, report, &state)) return report.Finish(kExitEnvironment);
  report.Output()["packages"] = ListPackages(state, product, report);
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

namespace {

constexpr uint32_t kCmdMultiFileFeedback = 0x22500005;

std::optional<std::vector<uint8_t>> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The progress line of a send on a terminal: bytes read by the process against the bytes of the
// files, the files that many bytes cover, and the rate; redrawn every 200 ms on standard error,
// and once more when the send returns (the step line after it says how it ended).
class ProgressLine {
 public:
  ProgressLine(const std::vector<uint64_t>& sizes, bool enabled) : sizes_(sizes), enabled_(enabled) {
    for (uint64_t size : sizes_) total_ += size;
    if (!enabled_) return;
    start_ = std::chrono::steady_clock::now();
    baseline_ = platform::ProcessBytesRead();
    thread_ = std::thread([this] {
      while (!done_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!done_.load()) Draw(false);
      }
    });
  }
  ~ProgressLine() { Finish(); }
  void Finish() {
    if (!enabled_ || done_.exchange(true)) return;
    thread_.join();
    Draw(true);
  }

 private:
  void Draw(bool last) {
    // What the process read beyond what it had read before the send: the files' bytes, and a
    // little of everything else the send reads.
    const uint64_t done = std::min(total_, platform::ProcessBytesRead() - baseline_);
    size_t files = 0;
    for (uint64_t covered = 0; files < sizes_.size() && covered + sizes_[files] <= done; ++files) {
      covered += sizes_[files];
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds / (1024.0 * 1024.0) : 0.0;
    std::fprintf(stderr, "\r%s %llu of %llu bytes, %zu of %zu files, %.1f MiB/s%s", last ? "read" : "reading",
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), files,
                 sizes_.size(), rate, last ? "\n" : "   ");
    std::fflush(stderr);
  }

  const std::vector<uint64_t> sizes_;
  const bool enabled_;
  uint64_t total_ = 0;
  uint64_t baseline_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// CMD_QOREL_DO_FEEDBACK_MULTI_FILE with the schema, the data block and the files (absolute
// paths, as the host passes them); the progress line on a terminal.
int SendMultiFile(Session& session, const std::u16string& product, const std::string& schema,
                  const std::vector<uint8_t>& data, const std::vector<std::string>& files,
                  const std::vector<uint64_t>& sizes, Report& report, int32_t* sent) {
  const OwnedHandle request;
  VEXA_Msg_PutString(request.get(), VEXA_ITEM_FEEDBACK_SCHEMA_ID, schema.data(),
                     static_cast<uint32_t>(schema.size()));
  VEXA_Msg_PutBinary(request.get(), VEXA_ITEM_FEEDBACK_DATA, data.data(), static_cast<uint32_t>(data.size()));
  uint8_t size[8];
  for (int i = 0; i < 8; ++i) size[i] = static_cast<uint8_t>(static_cast<uint64_t>(data.size()) >> (8 * i));
  VEXA_Msg_PutBinary(request.get(), VEXA_ITEM_FEEDBACK_DATA_SIZE, size, 8);
  for (const std::string& file : files) {
    std::error_code ec;
    const std::u16string path = fs::absolute(file, ec).u16string();
    VEXA_Msg_PutWString(request.get(), VEXA_ITEM_FEEDBACK_FILE_PATHS, path.data(),
                        static_cast<uint32_t>(path.size()));
  }
  ProgressLine progress(
      sizes, !report.Json() && platform::StandardStreamIsTerminal(platform::StandardStream::kError));
  *sent = Command(session, kCmdMultiFileFeedback, product, request);
  progress.Finish();
  return report.Step("send " + std::to_string(files.size()) + " files", *sent) ? kExitOk : kExitStepFailed;
}

}  // namespace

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
      const std::string guid = RegistryGuid();
      report.Line("client GUID: " + guid);
      report.Output()["clientGuid"] = guid;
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
      if (code == kExitOk) {
        // The README (beside the sources, or installed) and a generated file of 10 KiB.
        std::vector<std::string> files;
        std::error_code ec;
        const fs::path installedReadme = DefaultPluginPath().parent_path().parent_path() / "share" / "doc" /
                                         "plugEngineQOREL" / "README.md";
        for (const fs::path& readme : {fs::path(VEXAHOST_SOURCE_README), installedReadme}) {
          if (files.empty() && fs::is_regular_file(readme, ec)) files.push_back(readme.string());
        }
        const fs::path generated = session.State().root / "demo-generated.bin";
        {
          std::ofstream out(generated, std::ios::binary | std::ios::trunc);
          for (int i = 0; i < 10240; ++i) out.put(static_cast<char>(i % 251));
        }
        files.push_back(generated.string());
        std::vector<uint64_t> sizes;
        sizes.reserve(files.size());
        for (const std::string& file : files) sizes.push_back(fs::file_size(file, ec));
        const std::string block = "vexahost demo";
        int32_t sent = 0;
        code = SendMultiFile(session, product, "PASKO", std::vector<uint8_t>(block.begin(), block.end()),
                             files, sizes, report, &sent);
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
      if (code == kExitOk) {
        report.Line("the demo's package:");
        report.Output()["packages"] = ListPackages(session.State(), "demo.product", report);
      }
    }
  }
  if (temporary) {
    std::error_code ec;
    fs::remove_all(*temporary, ec);
  }
  return report.Finish(code);
}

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
    self->report->Line(std::string(2 * (size_t{item->depth} + 1), ' ') + std::to_string(item->nameId) + "[" +
                       std::to_string(item->index) + "]: " + value);
    Json* list = self->levels[item->depth];
    list->push_back(std::move(node));
    if (item->kind == VEXA_MSGHOST_ITEM_OBJECT) {
      self->levels.push_back(&list->back()["items"]);
    }
  }
};

// A global setting: its configuration ID, value type tag and the parsed value's content item.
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
constexpr uint32_t kRepositoryWrite = 0x2012;

// The value's content object (item 0x70005), or false when the text does not fit the type.
bool SettingContent(const GlobalSetting& setting, const std::string& text, hostkit::HostDataWrapper* content,
                    std::string* problem) {
  // The content travels as the command's nested object 0x70005, so it carries that name.
  VEXA_Msg_CreateDataHandle(hostkit::batch_wire::kValue, &content->Handle());
  const VEXA_DataHandle h = content->Handle();
  if (setting.type == 11) {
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
  if (text.empty() || *end != '\0' || number < INT32_MIN || number > INT32_MAX) {
    *problem = std::string(setting.name) + " takes a signed 32-bit number, not \"" + text + "\"";
    return false;
  }
  VEXA_Msg_PutInt32(h, hostkit::batch_wire::kValue, static_cast<int32_t>(number));
  return true;
}

// One write batch through the repository: the command's outcome.
int32_t StoreSetting(hostkit::HostRuntime& runtime, const hostkit::ConfigBatch& batch, uint32_t id) {
  auto repository = runtime.Service<hostkit::ConfigRepositoryService>(VEXA_InterfaceID{5, 51});
  if (!repository) return hostkit::kHostUnknownInterface;
  hostkit::HostDataWrapper request, reply;
  request.Handle() = hostkit::WriteConfigBatch(batch);
  VEXA_Msg_CreateDataHandle(0, &reply.Handle());
  const int32_t called = repository->Call(kRepositoryWrite, &request, &reply);
  if (called < 0) return called;
  const hostkit::ConfigBatch answered = hostkit::ReadConfigBatch(reply.Handle());
  const auto command = answered.commands.find(id);
  return command == answered.commands.end() ? hostkit::kRepoBadCommand : command->second.result;
}

}  // namespace

int RunNotify(const CommonOptions& common, const std::string& notifyId, Report& report) {
  const std::optional<uint32_t> id = ParseNumber(notifyId);
  if (!id) {
    report.Error("\"" + notifyId + "\" is not a notification ID");
    return report.Finish(kExitUsage);
  }
  Session session(common, report);
  if (const int opened = session.Open(); opened != kExitOk) return report.Finish(opened);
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
  return report.Finish(session.Close(ok ? kExitOk : kExitStepFailed));
}

int RunConfig(const CommonOptions& common, const std::string& name, const std::string& value,
              Report& report) {
  const GlobalSetting* setting = nullptr;
  for (const GlobalSetting& s : kGlobalSettings) {
    if (name == s.name) setting = &s;
  }
  if (setting == nullptr) {
    report.Error("unknown setting \"" + name +
                 "\"; the settings are client-guid, engine-log, engine-log-level, pe-only");
    return report.Finish(kExitUsage);
  }
  auto content = std::make_shared<hostkit::HostDataWrapper>();
  std::string problem;
  if (!SettingContent(*setting, value, content.get(), &problem)) {
    report.Error(problem);
    return report.Finish(kExitUsage);
  }
  Session session(common, report);
  if (const int opened = session.Open(); opened != kExitOk) return report.Finish(opened);

  // A global batch (mode 2, no scope): modify the value, or add it when it is not there yet.
  hostkit::ConfigBatch batch;
  batch.mode = 2;
  hostkit::ConfigBatchCommand& command = batch.commands[setting->id];
  command.operation = hostkit::kConfigOperationModify;
  command.id = setting->id;
  command.type = setting->type;
  command.content = content;
  int32_t stored = StoreSetting(session.Host().Runtime(), batch, setting->id);
  if (stored == hostkit::kRepoValueMissing) {
    command.operation = hostkit::kConfigOperationAdd;
    stored = StoreSetting(session.Host().Runtime(), batch, setting->id);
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
  return report.Finish(session.Close(code));
}

int RunSend(const CommonOptions& common, const SendArgs& args, Report& report) {
  const auto product = ProductId(args.product, report);
  if (!product) return report.Finish(kExitUsage);
  if ((args.fileless || args.dump) && args.files.size() != 1) {
    report.Error(std::string(args.fileless ? "send --fileless" : "send --dump") + " takes exactly one FILE");
    return report.Finish(kExitUsage);
  }
  if (args.fileless && args.dump) {
    report.Error("send takes --fileless or --dump, not both");
    return report.Finish(kExitUsage);
  }
  std::vector<uint8_t> data;
  if (!args.data.empty() && args.data.front() == '@') {
    auto bytes = ReadBytes(args.data.substr(1));
    if (!bytes) {
      report.Error("cannot read the data file " + args.data.substr(1));
      return report.Finish(kExitUsage);
    }
    data = std::move(*bytes);
  } else {
    data.assign(args.data.begin(), args.data.end());
  }
  std::vector<uint64_t> sizes;
  for (const std::string& file : args.files) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) {
      report.Error("cannot read " + file + ": " + ec.message());
      return report.Finish(kExitUsage);
    }
    sizes.push_back(size);
  }
  std::optional<std::vector<uint8_t>> buffer;
  if (args.fileless || args.dump) {
    buffer = ReadBytes(args.files.front());
    if (!buffer) {
      report.Error("cannot read " + args.files.front());
      return report.Finish(kExitUsage);
    }
  }

  Session session(common, report);
  if (const int opened = session.Open(); opened != kExitOk) return report.Finish(opened);
  int code = ServiceStep(session, "start", *product, report);
  int32_t sent = 0;
  if (code == kExitOk && args.fileless) {
    _VEXA_FeedbackFileless record{};
    record.nSchemaType = 21;
    record.pbData = data.data();
    record.cbData = data.size();
    record.pszSchemaId = args.schema.c_str();
    record.pvFileless = buffer->data();
    record.cbFileless = static_cast<uint32_t>(buffer->size());
    sent = session.Host().CallFunc(VEXA_QOREL_SEND_DATA_FILELESS, &record, nullptr);
    code = report.Step("send fileless", sent) ? kExitOk : kExitStepFailed;
  } else if (code == kExitOk && args.dump) {
    _VEXA_FeedbackMemoryDump record{};
    record.nSchemaType = 21;
    record.pbData = data.data();
    record.cbData = data.size();
    record.pszSchemaId = args.schema.c_str();
    record.nDumpKind = VEXA_MEMORY_DUMP_KIND_DEFAULT;
    record.pvDumpPart1 = buffer->data();
    record.cbDumpPart1 = static_cast<uint32_t>(buffer->size());
    sent = session.Host().CallFunc(VEXA_QOREL_SEND_MEMORY_DUMP, &record, nullptr);
    code = report.Step("send memory dump", sent) ? kExitOk : kExitStepFailed;
  } else if (code == kExitOk) {
    code = SendMultiFile(session, *product, args.schema, data, args.files, sizes, report, &sent);
  }
  report.Output()["product"] = args.product;
  report.Output()["result"] = Hex(static_cast<uint32_t>(sent));
  Json files = Json::array();
  for (size_t i = 0; i < args.files.size(); ++i)
    files.push_back({{"path", args.files[i]}, {"size", sizes[i]}});
  report.Output()["files"] = std::move(files);
  return report.Finish(session.Close(code));
}

}  // namespace vexahost
