#include "docgen.h"

#include "command_table.h"
#include "platform/text.h"
#include "vexareg_command.h"

namespace vexahost {

namespace {

std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

std::string OptionText(const OptionSpec& option) {
  std::string text = "\\fB" + Roff(option.name) + "\\fR";
  if (!option.value.empty()) text += " \\fI" + Roff(option.value) + "\\fR";
  return text;
}

std::string ArgumentText(const ArgumentSpec& argument) {
  std::string text = "\\fI" + Roff(argument.name) + "\\fR" + (argument.repeated ? "..." : "");
  return argument.required ? text : "[" + text + "]";
}

// The words bash offers for a value of this kind; "-f" / "-d" for files and folders.
std::string CompletionOf(ValueKind kind, std::string_view words,
                         const std::vector<std::string>& optionNames) {
  std::string list;
  switch (kind) {
    case ValueKind::kFile:
      return "-f";
    case ValueKind::kFolder:
      return "-d";
    case ValueKind::kOption:
      for (const std::string& name : optionNames) list += (list.empty() ? "" : " ") + name;
      return "-W '" + list + "'";
    case ValueKind::kWord:
    case ValueKind::kSetting:
      list = std::string(words);
      for (char& c : list) c = c == '|' ? ' ' : c;
      return "-W '" + list + "'";
    default:
      return {};
  }
}

}  // namespace

std::string ManualPage(std::string_view version) {
  std::string page =
      ".TH VEXAHOST 1 \"\" \"plugEngineQOREL " + std::string(version) + "\" \"User Commands\"\n";
  page += ".SH NAME\nvexahost \\- " + Roff(kProgramSummary) + "\n";
  page +=
      ".SH SYNOPSIS\n.B vexahost\n[\\fIGLOBAL OPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR] "
      "[\\fIOPTIONS\\fR]\n";
  page +=
      ".SH DESCRIPTION\n"
      "vexahost loads the plug-in module the way the host platform does, with the engine stand-in beside it, "
      "and drives it without the host. Every run is one host lifetime: Initialize, PostInitialize, the "
      "command's "
      "client commands, PreUninitialize and Uninitialize, each printed with its result code and name. "
      "\\fBvexahost shell\\fR runs many commands in one lifetime. Global options may come before or after "
      "the "
      "command; \\fB\\-\\-\\fR ends the options.\n";
  page += ".SH COMMANDS\n";
  for (const CommandSpec& command : Commands()) {
    page += ".TP\n\\fBvexahost " + Roff(command.words) + "\\fR";
    for (const OptionSpec& option : command.options)
      page += " " + (option.required ? OptionText(option) : "[" + OptionText(option) + "]");
    for (const ArgumentSpec& argument : command.arguments) page += " " + ArgumentText(argument);
    page += "\n" + Roff(command.summary) + ".\n";
    if (command.arguments.empty() && command.options.empty()) continue;
    page += ".RS\n";
    for (const ArgumentSpec& argument : command.arguments)
      page += ".TP\n\\fI" + Roff(argument.name) + "\\fR\n" + Roff(argument.help) + "\n";
    for (const OptionSpec& option : command.options)
      page += ".TP\n" + OptionText(option) + "\n" + Roff(option.help) + "\n";
    page += ".RE\n";
  }
  page += ".SH GLOBAL OPTIONS\n";
  for (const OptionSpec& option : GlobalOptions())
    page += ".TP\n" + OptionText(option) + "\n" + Roff(option.help) + "\n";
  page += ".SH EXIT STATUS\n";
  for (const ExitCodeSpec& exit : ExitCodes())
    page += ".TP\n.B " + std::to_string(exit.code) + "\n" + Roff(exit.meaning) + "\n";
  page +=
      ".SH FILES\n"
      "The state folder (\\fB\\-\\-state\\fR) holds registry/, appdata/ (the products' working folders and "
      "outboxes), installed/ (with the engine log), config.db, host.log and sends/ (what each send put into "
      "its package).\n"
      ".SH SEE ALSO\nvexareg(1); docs/vexahost.md in the documentation folder.\n";
  return page;
}

std::string BashCompletion(const std::vector<std::string>& optionNames) {
  std::string valued;  // the options that take a value, whose value is the next word
  std::string globals;
  for (const OptionSpec& option : GlobalOptions())
    globals += (globals.empty() ? "" : " ") + std::string(option.name);
  std::string prevCases;
  auto addValued = [&](const OptionSpec& option) {
    if (option.value.empty() || valued.find(" " + std::string(option.name) + " ") != std::string::npos)
      return;
    valued += " " + std::string(option.name) + " ";
    const std::string words = CompletionOf(option.kind, {}, optionNames);
    prevCases += "    " + std::string(option.name) + ") " +
                 (words.empty() ? std::string("return ;;\n")
                                : "COMPREPLY=($(compgen " + words + " -- \"$cur\")); return ;;\n");
  };
  for (const OptionSpec& option : GlobalOptions()) addValued(option);
  for (const CommandSpec& command : Commands())
    for (const OptionSpec& option : command.options) addValued(option);
  std::string valuedPattern;
  for (size_t start = 0; (start = valued.find_first_not_of(' ', start)) != std::string::npos;) {
    const size_t end = valued.find(' ', start);
    valuedPattern += (valuedPattern.empty() ? "" : "|") + valued.substr(start, end - start);
    start = end;
  }
  std::string script =
      "# bash completion for vexahost (made from its command table at build time)\n"
      "_vexahost() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  case $prev in\n" +
      prevCases +
      "  esac\n"
      "  local words=() i w\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    w=${COMP_WORDS[i]}\n"
      "    case $w in\n"
      "      " +
      valuedPattern +
      ") ((i++)) ;;\n"
      "      -*) ;;\n"
      "      *) words+=(\"$w\") ;;\n"
      "    esac\n"
      "  done\n"
      "  local line=\"${words[*]}\" options=\"" +
      globals +
      "\" values=\"\" actions=\"\"\n"
      "  case $line in\n";
  // Two-word commands first, so "outbox show ..." is not taken for "outbox ...".
  std::string groups;
  for (int pass = 0; pass < 2; ++pass) {
    for (const CommandSpec& command : Commands()) {
      const bool twoWords = command.words.find(' ') != std::string_view::npos;
      if (twoWords != (pass == 0)) continue;
      std::string own;
      for (const OptionSpec& option : command.options) own += " " + std::string(option.name);
      std::string values;
      if (!command.arguments.empty())
        values = CompletionOf(command.arguments.back().kind, command.arguments.back().words, optionNames);
      if (command.arguments.size() > 1 && command.arguments.front().kind != ValueKind::kText)
        values = CompletionOf(command.arguments.front().kind, command.arguments.front().words, optionNames);
      const std::string words(command.words);
      std::string actions;
      if (!twoWords) {
        for (const CommandSpec& other : Commands()) {
          if (other.words.rfind(words + " ", 0) == 0)
            actions += " " + std::string(other.words.substr(words.size() + 1));
        }
      }
      script += "    \"" + words + "\") options+=\"" + own + "\"; values=\"" + values + "\"" +
                (actions.empty() ? "" : "; actions=\"" + actions + "\"") + " ;;\n";
      script += "    \"" + words + " \"*) options+=\"" + own + "\"; values=\"" + values + "\" ;;\n";
    }
  }
  for (const CommandSpec& command : Commands()) {
    const std::string group(command.words.substr(0, command.words.find(' ')));
    if (command.words.find(' ') == std::string_view::npos ||
        groups.find(" " + group + " ") != std::string::npos)
      continue;
    groups += " " + group + " ";
    std::string actions;
    for (const CommandSpec& other : Commands()) {
      if (other.words.rfind(group + " ", 0) == 0)
        actions += " " + std::string(other.words.substr(group.size() + 1));
    }
    // A group without a one-word command of its own (service, option, config): its actions.
    bool single = false;
    for (const CommandSpec& other : Commands()) single |= other.words == group;
    if (!single)
      script +=
          "    \"" + group + "\") COMPREPLY=($(compgen -W \"" + actions + "\" -- \"$cur\")); return ;;\n";
  }
  std::string commandWords;
  for (const CommandSpec& command : Commands()) {
    const std::string group(command.words.substr(0, command.words.find(' ')));
    if ((" " + commandWords + " ").find(" " + group + " ") == std::string::npos)
      commandWords += (commandWords.empty() ? "" : " ") + group;
  }
  script += "    \"\") COMPREPLY=($(compgen -W \"" + commandWords +
            " $options\" -- \"$cur\")); return ;;\n"
            "  esac\n"
            "  if [[ $cur == -* ]]; then\n"
            "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
            "  elif [[ -n $actions ]]; then\n"
            "    COMPREPLY=($(compgen -W \"$actions\" -- \"$cur\"))\n"
            "  elif [[ -n $values ]]; then\n"
            "    COMPREPLY=($(eval compgen \"$values\" -- '\"$cur\"'))\n"
            "  fi\n"
            "}\n"
            "complete -o filenames -F _vexahost vexahost\n";
  return script;
}

namespace {

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(std::u16string(text)); }

}  // namespace

std::string VexaregManualPage(std::string_view version) {
  std::string page = ".TH VEXAREG 1 \"\" \"plugEngineQOREL " + std::string(version) +
                     "\" \"User Commands\"\n"
                     ".SH NAME\nvexareg \\- query, add and delete registry values of HKEY_LOCAL_MACHINE\n"
                     ".SH SYNOPSIS\n";
  for (const vexareg::OperationRow& op : vexareg::OperationRows())
    page += ".B vexareg " + Roff(Utf8(op.name)) + "\n" + Roff(Utf8(op.synopsis)) + "\n.br\n";
  page +=
      ".SH DESCRIPTION\n"
      "reg.exe's syntax, messages and exit codes for three operations on HKEY_LOCAL_MACHINE: on Linux over "
      "the "
      "emulated registry under \\fB$VEXA_REGISTRY_ROOT\\fR (default /var/lib/vexa/registry), on Windows over "
      "the "
      "real one. Operations and options are not case\\-sensitive, and \\- may stand for /. KeyName is " +
      Roff(Utf8(vexareg::kKeyNameHelp)) +
      ".\n.PP\nAn add over an existing value and a delete ask before they act, unless /f is given; the "
      "question "
      "is asked only on an interactive terminal, otherwise the answer is no and nothing changes.\n";
  for (const vexareg::OperationRow& op : vexareg::OperationRows()) {
    page += ".SH " + Roff(Utf8(op.name)) + "\n" + Roff(Utf8(op.summary)) + "\n";
    for (const vexareg::OptionRow& option : vexareg::OptionRows()) {
      if ((option.operations & op.bit) == 0) continue;
      page += ".TP\n.B " + Roff(Utf8(option.flag)) +
              (option.value.empty() ? "" : " \\fI" + Roff(Utf8(option.value)) + "\\fR") + "\n" +
              Roff(Utf8(option.help)) + "\n";
    }
  }
  page +=
      ".SH EXIT STATUS\n0 on success, 1 on failure (and when an operation was cancelled).\n"
      ".SH EXAMPLES\n.nf\nVEXA_REGISTRY_ROOT=state/registry vexareg query "
      "'HKLM\\eSOFTWARE\\eKestrova\\eVEXA' /s\n.fi\n"
      ".SH SEE ALSO\nvexahost(1)\n";
  return page;
}

std::string VexaregCompletion() {
  std::string script =
      "# bash completion for vexareg (made from its option table at build time)\n"
      "_vexareg() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} op=${COMP_WORDS[1]^^}\n"
      "  if [[ $COMP_CWORD -eq 1 ]]; then\n"
      "    COMPREPLY=($(compgen -W \"query add delete /?\" -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "  if [[ ${COMP_WORDS[COMP_CWORD-1],,} == /t ]]; then\n"
      "    COMPREPLY=($(compgen -W \"REG_SZ REG_EXPAND_SZ REG_DWORD REG_BINARY\" -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "  case $op in\n";
  for (const vexareg::OperationRow& op : vexareg::OperationRows()) {
    std::string flags;
    for (const vexareg::OptionRow& option : vexareg::OptionRows()) {
      if ((option.operations & op.bit) != 0) flags += (flags.empty() ? "" : " ") + Utf8(option.flag);
    }
    script += "    " + Utf8(op.name) + ") COMPREPLY=($(compgen -W \"" + flags + "\" -- \"$cur\")) ;;\n";
  }
  script += "  esac\n}\ncomplete -F _vexareg vexareg\n";
  return script;
}

}  // namespace vexahost
