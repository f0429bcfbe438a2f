#include "commands.h"

namespace vexahost {

CommandRunner RunnerOf(CommandId id) {
  switch (id) {
    case CommandId::kServiceStart:
    case CommandId::kServiceStop:
      return RunServiceCommand;
    case CommandId::kOptionSet:
    case CommandId::kOptionGet:
    case CommandId::kOptionList:
      return RunOptionCommand;
    case CommandId::kSend:
      return RunSendCommand;
    case CommandId::kLog:
      return RunLogCommand;
    case CommandId::kOutbox:
    case CommandId::kOutboxShow:
    case CommandId::kOutboxExtract:
      return RunOutboxCommand;
    case CommandId::kConfigSet:
    case CommandId::kConfigGet:
      return RunConfigCommand;
    case CommandId::kNotify:
      return RunNotifyCommand;
    case CommandId::kCodes:
      return RunCodesCommand;
    case CommandId::kHelp:
      return RunHelpCommand;
    case CommandId::kDemo:
    case CommandId::kShell:
      break;
  }
  return nullptr;
}

}  // namespace vexahost
