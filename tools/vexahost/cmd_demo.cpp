// demo: a short tour on a fresh temporary state (or on --state DIR): start demo.product, read
// option number-8, set it to 250, read it again, send the README and a generated file of 10 KiB
// with a data block, stop, show the run's notices and errors and the product's packages.
#include "commands.h"
#include "log_reader.h"
#include "outbox.h"
#include "platform/system.h"

#include <fstream>

namespace vexahost {

namespace fs = std::filesystem;

namespace {

// The README (beside the sources, or installed) and a generated file of 10 KiB.
std::vector<std::string> DemoFiles(const StateFolder& state) {
  std::vector<std::string> files;
  std::error_code ec;
  // The installation's documentation folder, relative to the installed program (the build computes it).
  const fs::path installedReadme = (ProgramFolder() / VEXAHOST_INSTALLED_README).lexically_normal();
  for (const fs::path& readme : {fs::path(VEXAHOST_SOURCE_README), installedReadme}) {
    if (files.empty() && fs::is_regular_file(readme, ec)) files.push_back(readme.string());
  }
  const fs::path generated = state.root / "demo-generated.bin";
  {
    std::ofstream out(generated, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 10240; ++i) out.put(static_cast<char>(i % 251));
  }
  files.push_back(generated.string());
  return files;
}

// The run's notices and errors; entries that a product's first run writes (nothing stored
// yet) under a heading of their own, not among the errors.
void ShowLogEntries(const StateFolder& state, Report& report) {
  std::vector<HostLogEntry> expected, notable;
  for (HostLogEntry& entry : ReadHostLog(state.hostLog)) {
    if (entry.severity < 3) continue;
    (entry.expectedOnFirstRun ? expected : notable).push_back(std::move(entry));
  }
  report.Line("host log entries of severity 3 and more:");
  for (const HostLogEntry& entry : notable) report.Line("  " + entry.line);
  if (notable.empty()) report.Line("  none");
  if (!expected.empty()) {
    report.Line(
        "expected on the product's first run (no option stored yet, so the repository has none to give):");
    for (const HostLogEntry& entry : expected) report.Line("  " + entry.line);
  }
  Json log = Json::array();
  for (const HostLogEntry& entry : notable) log.push_back(EntryJson(entry));
  for (const HostLogEntry& entry : expected) log.push_back(EntryJson(entry));
  report.Output()["log"] = std::move(log);
}

int Tour(Session& session, Report& report) {
  const std::u16string product = u"demo.product";
  if (const int opened = session.OpenHost(); opened != kExitOk) return opened;
  const std::string guid = RegistryGuid();
  report.Line("client GUID: " + guid);
  report.Output()["clientGuid"] = guid;
  int code = ServiceStep(session, "start", product, report);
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
    // The send runs as `send --data "vexahost demo" README FILE` would, in this lifetime.
    ParsedCommand send;
    send.spec = nullptr;
    for (const CommandSpec& spec : Commands()) {
      if (spec.id == CommandId::kSend) send.spec = &spec;
    }
    send.options = {{"--product", "demo.product"}, {"--data", "vexahost demo"}};
    send.arguments = DemoFiles(session.State());
    code = RunSendCommand(session, send, report);
  }
  if (code == kExitOk) code = ServiceStep(session, "stop", product, report);
  return code;
}

}  // namespace

int RunDemo(const GlobalValues& globals, Report& report) {
  GlobalValues options = globals;
  std::optional<fs::path> temporary;
  if (options.state.empty()) {
    std::error_code ec;
    temporary =
        fs::temp_directory_path(ec) / ("vexahost-demo-" + std::to_string(platform::CurrentProcessId()));
    fs::remove_all(*temporary, ec);
    options.state = temporary->string();
    report.Note("demo state in " + temporary->string() + " (removed at the end)");
  }
  int code = kExitOk;
  {
    Session session(options, false, report);
    code = session.Close(Tour(session, report));
    if (session.OpenState() == kExitOk) {
      ShowLogEntries(session.State(), report);
      if (code == kExitOk) {
        report.Line("the demo's package:");
        Json list = Json::array();
        for (const Package& package : ListPackages(session.State(), "demo.product", ChunkLists::Dropped)) {
          PrintPackage(package, false, report);
          list.push_back(PackageJson(package));
        }
        report.Output()["packages"] = std::move(list);
      }
    }
  }
  if (temporary) {
    std::error_code ec;
    fs::remove_all(*temporary, ec);
  }
  return code;
}

}  // namespace vexahost
