// vexahost: the host on the command line. It loads the plug-in with the engine stand-in beside
// it, runs the host's start-up, the command (or, with `shell`, many) and the shutdown, and prints
// each step's result. docs/vexahost.md describes every command, the state folder and the exit
// codes; the command table (command_table.cpp) is what the parser, the help, the manual page
// and the bash completion are made from.
#include "commands.h"
#include "platform/console.h"
#include "platform/text.h"

#include <exception>
#include <iostream>
#include <string>

// An exception outside the guarded run (building the command line: no memory) ends the program
// with the runtime's message, as it should.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  using namespace vexahost;
  std::vector<std::string> words;
  for (const std::u16string& word : platform::CommandLineArguments(argc, argv))
    words.push_back(platform::Utf16ToUtf8(word));
  const CommandLine line = ParseCommandLine(words);
  // A wrong line is answered in the form asked for, --json included.
  bool json = line.globals.json;
  for (const std::string& word : words) json |= word == "--json";
  Report report(json, line.globals.quiet);
  if (!line.error.empty()) {
    report.Error(line.error);
    return report.Finish(kExitUsage);
  }
  if (line.globals.version) {
    report.Output()["version"] = VEXAHOST_VERSION;
    report.Line("vexahost " VEXAHOST_VERSION);
    return report.Finish(kExitOk);
  }
  if (line.globals.help) {
    const std::string help = line.command.spec ? CommandHelp(line.command.spec->words) : ProgramUsage();
    report.Output()["help"] = help;
    if (!json) std::cout << help;
    return report.Finish(kExitOk);
  }
  if (line.command.spec == nullptr) {
    if (!json) std::cerr << ProgramUsage();
    report.Error("a command is required; vexahost help lists them");
    return report.Finish(kExitUsage);
  }
  try {
    const CommandId id = line.command.spec->id;
    if (id == CommandId::kShell) return RunShell(line.globals, line.command);
    if (id == CommandId::kDemo) return report.Finish(RunDemo(line.globals, report));
    Session session(line.globals, false, report);
    const int code = RunnerOf(id)(session, line.command, report);
    return report.Finish(session.Close(code));
  } catch (const std::exception& error) {
    report.Error(std::string("unexpected failure: ") + error.what());
    return report.Finish(kExitEnvironment);
  }
}
