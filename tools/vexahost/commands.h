// The subcommands of vexahost, one file each (cmd_*.cpp). Each runner returns its exit code
// (report.h); the caller closes the host lifetime and prints the report.
#pragma once

#include "command_support.h"

namespace vexahost {

int RunServiceCommand(Session& session, const ParsedCommand& command, Report& report);
int RunOptionCommand(Session& session, const ParsedCommand& command, Report& report);
int RunSendCommand(Session& session, const ParsedCommand& command, Report& report);
int RunLogCommand(Session& session, const ParsedCommand& command, Report& report);
int RunOutboxCommand(Session& session, const ParsedCommand& command, Report& report);
int RunConfigCommand(Session& session, const ParsedCommand& command, Report& report);
int RunNotifyCommand(Session& session, const ParsedCommand& command, Report& report);
int RunCodesCommand(Session& session, const ParsedCommand& command, Report& report);
int RunHelpCommand(Session& session, const ParsedCommand& command, Report& report);
// demo and shell run lifetimes of their own.
int RunDemo(const GlobalValues& globals, Report& report);
int RunShell(const GlobalValues& globals, const ParsedCommand& command);

// The runner of a command that runs inside a lifetime (not demo, not shell).
CommandRunner RunnerOf(CommandId id);

}  // namespace vexahost
