// log [--severity N] [--module NAME] [--host|--engine] [--tail N] [--since TIME]
#include "commands.h"
#include "log_reader.h"

#include <fstream>

namespace vexahost {

int RunLogCommand(Session& session, const ParsedCommand& command, Report& report) {
  const int minSeverity = static_cast<int>(*ParseNumber(command.Value("--severity", "0")));
  const std::string module = command.Value("--module");
  const bool tailed = command.Has("--tail");
  const uint32_t tail = tailed ? *ParseNumber(command.Value("--tail")) : 0;
  std::optional<std::string> since;
  if (command.Has("--since")) {
    since = LocalTimeSince(command.Value("--since"));
    if (!since) {
      report.Error(
          "--since takes 2027-01-01T04:30:00Z (UTC), 2027-01-01 or 2027-01-01T05:30 (local time), or a "
          "span back from now such as 30m, 2h, 1d; not \"" +
          command.Value("--since") + "\"");
      return kExitUsage;
    }
  }
  if (command.Has("--host") && command.Has("--engine")) {
    report.Error("log takes --host or --engine, not both (neither shows both logs)");
    return kExitUsage;
  }
  if (const int opened = session.OpenState(); opened != kExitOk) return opened;
  const StateFolder& state = session.State();
  std::vector<HostLogEntry> host;
  if (!command.Has("--engine")) {
    for (HostLogEntry& entry : ReadHostLog(state.hostLog)) {
      if (entry.severity < minSeverity || (!module.empty() && entry.module != module)) continue;
      if (since && entry.time.compare(0, since->size(), *since) < 0) continue;
      host.push_back(std::move(entry));
    }
    if (tailed && host.size() > tail) host.erase(host.begin(), host.end() - tail);
  }
  std::vector<std::string> engine;
  if (!command.Has("--host")) {
    std::ifstream in(state.engineLog, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      engine.push_back(line);
    }
    if (tailed && engine.size() > tail) engine.erase(engine.begin(), engine.end() - tail);
  }
  Json hostJson = Json::array(), engineJson = Json::array();
  for (const HostLogEntry& entry : host) {
    report.Line(entry.line +
                (entry.expectedOnFirstRun ? "  [expected on a first run: nothing stored yet]" : ""));
    hostJson.push_back(EntryJson(entry));
  }
  for (const std::string& line : engine) {
    report.Line("QOREL.log: " + line);
    engineJson.push_back(line);
  }
  report.Output()["hostLog"] = state.hostLog.string();
  report.Output()["engineLog"] = state.engineLog.string();
  report.Output()["host"] = std::move(hostJson);
  report.Output()["engine"] = std::move(engineJson);
  std::error_code ec;
  if (!std::filesystem::exists(state.hostLog, ec) && !std::filesystem::exists(state.engineLog, ec))
    report.Note("no log has been written in this state yet");
  return kExitOk;
}

}  // namespace vexahost
