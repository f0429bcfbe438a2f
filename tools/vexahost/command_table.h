// The command table of vexahost: every subcommand, its arguments and options, and the global
// options. The parser (command_line.h), the help texts, the manual page and the bash completion
// (docgen.h) are all made from this one table, so they cannot drift apart.
#pragma once

#include <span>
#include <string_view>

namespace vexahost {

// What a value is, for checking it, for its placeholder in the help and for completing it.
enum class ValueKind {
  kFlag,     // no value
  kText,     // any text
  kNumber,   // a 32-bit number, decimal or 0x hexadecimal
  kFile,     // a file (completed with file names)
  kFolder,   // a folder (completed with folder names)
  kProduct,  // a client product ID
  kOption,   // a context option's name or control ID
  kSetting,  // a global setting's name
  kWord,     // one of the argument's listed words
  kPackage,  // a package in the outboxes
  kTime,     // a time: 2027-01-01T04:30:00Z, a date, or a number of minutes/hours/days ago (30m, 2h, 1d)
};

struct OptionSpec {
  std::string_view name;   // "--product"
  std::string_view value;  // the placeholder ("ID"); empty for a flag
  ValueKind kind;
  std::string_view help;
  bool required = false;
};

struct ArgumentSpec {
  std::string_view name;  // "FILE"
  ValueKind kind;
  bool required;
  bool repeated;
  std::string_view help;
  std::string_view words = {};  // kWord: the words it takes, separated by '|'
};

enum class CommandId {
  kServiceStart,
  kServiceStop,
  kOptionSet,
  kOptionGet,
  kOptionList,
  kSend,
  kLog,
  kOutbox,
  kOutboxShow,
  kOutboxExtract,
  kConfigSet,
  kConfigGet,
  kNotify,
  kCodes,
  kDemo,
  kShell,
  kHelp,
};

struct CommandSpec {
  CommandId id;
  std::string_view words;  // "service start": the group and its action, or one word
  std::string_view summary;
  std::span<const ArgumentSpec> arguments;
  std::span<const OptionSpec> options;
  bool inShell;  // may run inside `vexahost shell`
};

// The exit codes (report.h has them as constants) and what each means.
struct ExitCodeSpec {
  int code;
  std::string_view meaning;
};

std::span<const CommandSpec> Commands();
std::span<const ExitCodeSpec> ExitCodes();
std::span<const OptionSpec> GlobalOptions();

// The first word of a command ("service"), and the group's one-line summary.
std::string_view GroupOf(const CommandSpec& command);
std::string_view GroupSummary(std::string_view group);

inline constexpr std::string_view kProgramSummary =
    "drives the plugEngineQOREL plug-in the way the host does";

}  // namespace vexahost
