// The command line of vexahost, read with the command table (command_table.h): global options
// before or after the command, "did you mean" for a misspelt command or option, the help texts,
// and the words of a line of `vexahost shell`.
#pragma once

#include "command_table.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexahost {

struct GlobalValues {
  std::string state;   // empty: the default state folder
  std::string plugin;  // empty: the default plug-in
  int hostLogLevel = 2;
  bool json = false, quiet = false, help = false, version = false;
  std::vector<std::string> given;  // the global options given, by name
};

struct ParsedCommand {
  const CommandSpec* spec = nullptr;  // null: no command given
  std::vector<std::string> arguments;
  std::map<std::string, std::string, std::less<>> options;  // name -> value ("" for a flag)

  bool Has(std::string_view name) const { return options.find(name) != options.end(); }
  std::string Value(std::string_view name, const std::string& fallback = {}) const {
    const auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

struct CommandLine {
  GlobalValues globals;
  ParsedCommand command;
  std::string error;  // empty when the line is right; else the cause and the next step
};

// Reads the words after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& words);

// The closest of `candidates` to `word` when it is close enough to be a slip, else empty.
std::string Closest(std::string_view word, const std::vector<std::string>& candidates);

// The usage of the whole program, and the help of a command or group ("service"); empty when
// `words` names none.
std::string ProgramUsage();
std::string CommandHelp(std::string_view words);

// One line of a shell file as words: blanks separate them, '...' quotes literally, "..." quotes
// with \" and \\ as escapes, a word starting with # starts a comment. Nothing on a malformed
// line (`problem` says why).
std::optional<std::vector<std::string>> SplitShellLine(std::string_view line, std::string* problem);

// A number in decimal or 0x hexadecimal, 32 bits.
std::optional<uint32_t> ParseNumber(std::string_view text);

}  // namespace vexahost
