#include "command_table.h"

namespace vexahost {

namespace {

constexpr OptionSpec kProductRequired[] = {
    {"--product", "ID", ValueKind::kProduct, "the client product ID", true},
};
constexpr OptionSpec kOptionGetOptions[] = {
    {"--product", "ID", ValueKind::kProduct, "the client product ID", true},
    {"--size", "N", ValueKind::kNumber, "a text option: the buffer offered, in bytes (default 1024)"},
};
constexpr OptionSpec kSendOptions[] = {
    {"--product", "ID", ValueKind::kProduct, "the client product ID", true},
    {"--schema", "ID", ValueKind::kText, "the schema ID (default PASKO)"},
    {"--data", "TEXT|@FILE", ValueKind::kText, "the data block: TEXT, or @FILE for a file's bytes"},
    {"--fileless", "", ValueKind::kFlag, "send the one FILE's bytes as a file-less buffer"},
    {"--dump", "", ValueKind::kFlag, "send the one FILE's bytes as a memory dump"},
};
constexpr OptionSpec kLogOptions[] = {
    {"--severity", "N", ValueKind::kNumber, "host log: entries of severity N and more (2, 3, 5)"},
    {"--module", "NAME", ValueKind::kText, "host log: the entries of one module (\"Plugin QOREL\", ...)"},
    {"--host", "", ValueKind::kFlag, "the host log only"},
    {"--engine", "", ValueKind::kFlag, "the engine log QOREL.log only"},
    {"--tail", "N", ValueKind::kNumber, "the last N entries of each log"},
    {"--since", "TIME", ValueKind::kTime,
     "host log: entries from TIME on (2027-01-01T04:30:00Z, 2027-01-01, or 30m, 2h, 1d ago)"},
};
constexpr OptionSpec kOutboxOptions[] = {
    {"--product", "ID", ValueKind::kProduct, "one product's packages only"},
};
constexpr OptionSpec kCodesOptions[] = {
    {"--markdown", "", ValueKind::kFlag, "print docs/result-codes.md"},
};

constexpr ArgumentSpec kOptionSetArguments[] = {
    {"OPTION", ValueKind::kOption, true, false, "the option's name or control ID (vexahost option list)"},
    {"VALUE", ValueKind::kText, true, false,
     "the value (a number, a text, hex bytes or @FILE, a JSON record)"},
};
constexpr ArgumentSpec kOptionGetArguments[] = {
    {"OPTION", ValueKind::kOption, true, false, "the option's name or control ID (vexahost option list)"},
};
constexpr ArgumentSpec kSendArguments[] = {
    {"FILE", ValueKind::kFile, false, true, "the files to send (one with --fileless or --dump)"},
};
constexpr ArgumentSpec kPackageArgument[] = {
    {"PACKAGE", ValueKind::kPackage, true, false, "the package's name, or the start of it"},
};
constexpr ArgumentSpec kExtractArguments[] = {
    {"PACKAGE", ValueKind::kPackage, true, false, "the package's name, or the start of it"},
    {"DIR", ValueKind::kFolder, true, false, "the folder the items are written to (made when missing)"},
};
constexpr ArgumentSpec kConfigSetArguments[] = {
    {"NAME", ValueKind::kSetting, true, false, "the setting",
     "client-guid|engine-log|engine-log-level|pe-only"},
    {"VALUE", ValueKind::kText, true, false, "the value: a GUID, on or off, or a level from 0 to 4"},
};
constexpr ArgumentSpec kConfigGetArguments[] = {
    {"NAME", ValueKind::kSetting, false, false, "the setting (default: all four)",
     "client-guid|engine-log|engine-log-level|pe-only"},
};
constexpr ArgumentSpec kNotifyArguments[] = {
    {"ID", ValueKind::kNumber, true, false, "the notification ID (4104 to 4118)"},
};
constexpr ArgumentSpec kCodesArguments[] = {
    {"CODE", ValueKind::kNumber, false, true, "the codes to explain (default: all)"},
};
constexpr ArgumentSpec kShellArguments[] = {
    {"FILE", ValueKind::kFile, false, false, "the commands, one a line (default: standard input)"},
};
constexpr ArgumentSpec kHelpArguments[] = {
    {"COMMAND", ValueKind::kWord, false, true, "the command to describe",
     "service|option|send|log|outbox|config|notify|codes|demo|shell|help"},
};

constexpr CommandSpec kCommands[] = {
    {CommandId::kServiceStart,
     "service start",
     "start a product's feedback service",
     {},
     kProductRequired,
     true},
    {CommandId::kServiceStop,
     "service stop",
     "stop a product's feedback service",
     {},
     kProductRequired,
     true},
    {CommandId::kOptionSet, "option set", "set a product's context option and store it", kOptionSetArguments,
     kProductRequired, true},
    {CommandId::kOptionGet, "option get", "read a product's context option", kOptionGetArguments,
     kOptionGetOptions, true},
    {CommandId::kOptionList,
     "option list",
     "the context options: name, control ID, kind, unit, meaning",
     {},
     {},
     true},
    {CommandId::kSend, "send", "send feedback for a product as one package (its service is started first)",
     kSendArguments, kSendOptions, true},
    {CommandId::kLog, "log", "show the host log and the engine log QOREL.log", {}, kLogOptions, true},
    {CommandId::kOutbox,
     "outbox",
     "list the packages the engine wrote, oldest first",
     {},
     kOutboxOptions,
     true},
    {CommandId::kOutboxShow,
     "outbox show",
     "a package's properties and items, with their source files",
     kPackageArgument,
     {},
     true},
    {CommandId::kOutboxExtract,
     "outbox extract",
     "write a package's items into a folder as files",
     kExtractArguments,
     {},
     true},
    {CommandId::kConfigSet,
     "config set",
     "store a global setting and announce the change to the plug-in",
     kConfigSetArguments,
     {},
     true},
    {CommandId::kConfigGet, "config get", "the stored global settings", kConfigGetArguments, {}, true},
    {CommandId::kNotify,
     "notify",
     "send a notification and print the reply object as a tree",
     kNotifyArguments,
     {},
     true},
    {CommandId::kCodes, "codes", "explain result codes: the plug-in's and the host kit's", kCodesArguments,
     kCodesOptions, true},
    {CommandId::kDemo,
     "demo",
     "a short tour on a fresh state: start, set and read an option, send, stop",
     {},
     {},
     false},
    {CommandId::kShell,
     "shell",
     "run commands from FILE or standard input in one host lifetime",
     kShellArguments,
     {},
     false},
    {CommandId::kHelp, "help", "describe vexahost or one command", kHelpArguments, {}, true},
};

constexpr OptionSpec kGlobalOptions[] = {
    {"--state", "DIR", ValueKind::kFolder,
     "the state folder (default: $XDG_STATE_HOME/vexahost or ~/.local/state/vexahost)"},
    {"--plugin", "FILE", ValueKind::kFile,
     "the plug-in module (default: the one beside vexahost, else the installation's module folder)"},
    {"--host-log-level", "N", ValueKind::kNumber,
     "threshold of the host log: 0 off, 2 everything (default), 3 notices and errors, 5 errors"},
    {"--json", "", ValueKind::kFlag, "print one JSON object per command instead of text"},
    {"--quiet", "", ValueKind::kFlag, "print only the command's result and errors"},
    {"--help", "", ValueKind::kFlag, "describe vexahost, or the command it follows"},
    {"--version", "", ValueKind::kFlag, "print the version of vexahost and exit"},
};

constexpr ExitCodeSpec kExitCodes[] = {
    {0, "every step and the command succeeded"},
    {1,
     "a host step or the command answered a failure code (the step line shows which), or a send was refused "
     "for its size"},
    {2, "the command line is wrong: an unknown command or option, a value that does not fit"},
    {3, "the environment is not usable: plug-in or engine not found, state folder not writable"},
    {4, "a send made its package but left a requested file out of it (the send's lines say which and why)"},
};

struct Group {
  std::string_view name, summary;
};
constexpr Group kGroups[] = {
    {"service", "start or stop a product's feedback service"},
    {"option", "set, read or list a product's context options"},
    {"outbox", "list, show or extract the packages the engine wrote"},
    {"config", "store or read a global setting"},
};

}  // namespace

std::span<const CommandSpec> Commands() { return kCommands; }
std::span<const OptionSpec> GlobalOptions() { return kGlobalOptions; }
std::span<const ExitCodeSpec> ExitCodes() { return kExitCodes; }

std::string_view GroupOf(const CommandSpec& command) {
  return command.words.substr(0, command.words.find(' '));
}

std::string_view GroupSummary(std::string_view group) {
  for (const Group& g : kGroups) {
    if (g.name == group) return g.summary;
  }
  for (const CommandSpec& command : kCommands) {
    if (command.words == group) return command.summary;
  }
  return {};
}

}  // namespace vexahost
