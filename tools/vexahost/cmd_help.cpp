// help [COMMAND...]
#include "commands.h"

#include <iostream>

namespace vexahost {

int RunHelpCommand(Session&, const ParsedCommand& command, Report& report) {
  std::string words;
  for (const std::string& word : command.arguments) words += (words.empty() ? "" : " ") + word;
  const std::string text = words.empty() ? ProgramUsage() : CommandHelp(words);
  if (text.empty()) {
    report.Error("no command \"" + words + "\"; vexahost help lists them");
    return kExitUsage;
  }
  report.Output()["help"] = text;
  if (!report.Json()) std::cout << text;
  return kExitOk;
}

}  // namespace vexahost
