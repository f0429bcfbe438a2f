// shell [FILE]: the commands of FILE or standard input, one a line, in one host lifetime.
#include "commands.h"
#include "platform/console.h"

#include <fstream>
#include <iostream>

namespace vexahost {

namespace {

// The global options a line may not change: they are fixed for the whole lifetime.
constexpr std::string_view kLifetimeOptions[] = {"--state", "--plugin", "--host-log-level"};

int RunLine(Session& session, const std::vector<std::string>& words, Report& report) {
  const CommandLine line = ParseCommandLine(words);
  if (!line.error.empty()) {
    report.Error(line.error);
    return kExitUsage;
  }
  for (const std::string& given : line.globals.given) {
    for (std::string_view fixed : kLifetimeOptions) {
      if (given == fixed) {
        report.Error(given + " is set for the whole shell; give it to 'vexahost shell' itself");
        return kExitUsage;
      }
    }
  }
  if (line.globals.help || line.globals.version || line.command.spec == nullptr) {
    report.Error("a command is required (vexahost help lists them)");
    return kExitUsage;
  }
  if (!line.command.spec->inShell) {
    report.Error(std::string(line.command.spec->words) +
                 " runs a host lifetime of its own, not inside a shell");
    return kExitUsage;
  }
  return RunnerOf(line.command.spec->id)(session, line.command, report);
}

}  // namespace

int RunShell(const GlobalValues& globals, const ParsedCommand& command) {
  std::ifstream file;
  if (!command.arguments.empty()) {
    file.open(command.arguments[0]);
    if (!file) {
      Report report(globals.json, globals.quiet);
      report.Error("cannot read the command file " + command.arguments[0]);
      return report.Finish(kExitUsage);
    }
  }
  std::istream& in = command.arguments.empty() ? std::cin : file;
  const bool prompt = command.arguments.empty() && platform::StandardInputIsInteractive();
  Report lifetime(globals.json, globals.quiet);
  Session session(globals, true, lifetime);
  int firstFailure = kExitOk;
  size_t count = 0, lineNumber = 0;
  for (std::string text;;) {
    if (prompt) std::cerr << "vexahost> " << std::flush;
    if (!std::getline(in, text)) break;
    ++lineNumber;
    std::string problem;
    const auto words = SplitShellLine(text, &problem);
    if (words && words->empty()) continue;
    Report report(globals.json, globals.quiet);
    report.SetCommand(text);
    session.SetReport(report);
    int code = kExitUsage;
    if (!words) {
      report.Error("line " + std::to_string(lineNumber) + ": " + problem);
    } else {
      code = RunLine(session, *words, report);
    }
    ++count;
    report.Finish(code);
    if (code != kExitOk && firstFailure == kExitOk) firstFailure = code;
  }
  if (prompt) std::cerr << "\n";
  session.SetReport(lifetime);
  const int code = session.Close(firstFailure);
  lifetime.SetCommand("(end of shell)");
  lifetime.Output()["commands"] = count;
  return lifetime.Finish(code);
}

}  // namespace vexahost
