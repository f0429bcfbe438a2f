#include "command_line.h"

#include <algorithm>
#include <cstdint>

namespace vexahost {

namespace {

// The edits (insert, delete, replace, swap of two neighbours) that make `a` into `b`.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string closest = Closest(word, candidates);
  return closest.empty() ? std::string() : "; did you mean " + closest + "?";
}

const OptionSpec* FindOption(std::span<const OptionSpec> options, std::string_view name) {
  for (const OptionSpec& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::vector<std::string> Names(std::span<const OptionSpec> options) {
  std::vector<std::string> names;
  for (const OptionSpec& option : options) names.emplace_back(option.name);
  return names;
}

std::vector<std::string> CommandWords() {
  std::vector<std::string> words;
  for (const CommandSpec& command : Commands()) {
    const std::string group(GroupOf(command));
    if (std::find(words.begin(), words.end(), group) == words.end()) words.push_back(group);
  }
  return words;
}

const CommandSpec* FindCommand(std::string_view words) {
  for (const CommandSpec& command : Commands()) {
    if (command.words == words) return &command;
  }
  return nullptr;
}

std::vector<std::string> ActionsOf(std::string_view group) {
  std::vector<std::string> actions;
  for (const CommandSpec& command : Commands()) {
    if (GroupOf(command) == group && command.words.size() > group.size())
      actions.emplace_back(command.words.substr(group.size() + 1));
  }
  return actions;
}

std::string Joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : std::string(separator)) + word;
  return text;
}

std::string Placeholder(const ArgumentSpec& argument) {
  std::string text(argument.name);
  if (argument.repeated) text += "...";
  return argument.required ? text : "[" + text + "]";
}

std::string Synopsis(const CommandSpec& command) {
  std::string text = "vexahost " + std::string(command.words);
  for (const OptionSpec& option : command.options) {
    std::string part(option.name);
    if (!option.value.empty()) part += " " + std::string(option.value);
    text += " " + (option.required ? part : "[" + part + "]");
  }
  for (const ArgumentSpec& argument : command.arguments) text += " " + Placeholder(argument);
  return text;
}

std::string Row(std::string left, std::string_view right) {
  left = "  " + left;
  if (left.size() < 26) {
    left.resize(26, ' ');
  } else {
    left += "\n" + std::string(26, ' ');
  }
  return left + std::string(right) + "\n";
}

std::string OptionRow(const OptionSpec& option) {
  std::string left(option.name);
  if (!option.value.empty()) left += " " + std::string(option.value);
  return Row(left, option.help);
}

bool CheckValue(const OptionSpec& option, const std::string& value, std::string* error) {
  if (option.kind == ValueKind::kNumber && !ParseNumber(value)) {
    *error = std::string(option.name) + " takes a number (decimal or 0x hexadecimal), not \"" + value + "\"";
    return false;
  }
  if (option.name == "--host-log-level" && *ParseNumber(value) > 5) {
    *error = "--host-log-level is 0 (off) to 5 (errors only), not " + value;
    return false;
  }
  if ((option.kind == ValueKind::kFolder || option.kind == ValueKind::kFile) && value.empty()) {
    *error = std::string(option.name) + " names no " +
             (option.kind == ValueKind::kFolder ? "folder" : "file") + "; pass " + std::string(option.name) +
             " " + std::string(option.value);
    return false;
  }
  if (option.kind == ValueKind::kProduct && value.empty()) {
    *error = "the product ID is empty; name the product, e.g. " + std::string(option.name) + " my.product";
    return false;
  }
  return true;
}

void SetGlobal(GlobalValues& globals, std::string_view name, const std::string& value) {
  if (name == "--state") globals.state = value;
  if (name == "--plugin") globals.plugin = value;
  if (name == "--host-log-level") globals.hostLogLevel = static_cast<int>(*ParseNumber(value));
  if (name == "--json") globals.json = true;
  if (name == "--quiet") globals.quiet = true;
  if (name == "--help") globals.help = true;
  if (name == "--version") globals.version = true;
  globals.given.emplace_back(name);
}

}  // namespace

std::optional<uint32_t> ParseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t value = 0;
  for (char c : text) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    value = value * base + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::string Closest(std::string_view word, const std::vector<std::string>& candidates) {
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const std::string& candidate : candidates) {
    const size_t distance = EditDistance(word, candidate);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  // A slip: a third of the word at most, at least one edit.
  const size_t allowed = std::max<size_t>(1, word.size() / 3);
  return bestDistance <= allowed ? best : std::string();
}

CommandLine ParseCommandLine(const std::vector<std::string>& words) {
  CommandLine line;
  ParsedCommand& command = line.command;
  std::string group;  // the first word of a command that has actions, until its action is read
  auto fail = [&line](std::string error) {
    if (line.error.empty()) line.error = std::move(error);
  };
  bool optionsEnded = false;
  for (size_t i = 0; i < words.size() && line.error.empty(); ++i) {
    const std::string& word = words[i];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    const bool negativeNumber = word.size() > 1 && word[0] == '-' && word[1] >= '0' && word[1] <= '9';
    if (!optionsEnded && word.size() > 1 && word[0] == '-' && !negativeNumber) {
      // An option after a group that is a command of its own ("outbox --product p") ends the group.
      if (command.spec == nullptr && !group.empty() && FindCommand(group) != nullptr) {
        command.spec = FindCommand(group);
        group.clear();
      }
      std::string name = word == "-h" ? "--help" : word;
      std::optional<std::string> inlineValue;
      if (const size_t equals = name.find('='); equals != std::string::npos) {
        inlineValue = name.substr(equals + 1);
        name.resize(equals);
      }
      const OptionSpec* option = FindOption(GlobalOptions(), name);
      const bool global = option != nullptr;
      if (option == nullptr && command.spec != nullptr) option = FindOption(command.spec->options, name);
      if (option == nullptr) {
        std::vector<std::string> candidates = Names(GlobalOptions());
        if (command.spec != nullptr) {
          const auto own = Names(command.spec->options);
          candidates.insert(candidates.end(), own.begin(), own.end());
        }
        bool ofACommand = false;
        for (const CommandSpec& other : Commands()) ofACommand |= FindOption(other.options, name) != nullptr;
        if (command.spec == nullptr && group.empty() && ofACommand) {
          fail(name + " belongs to a command; put it after the command (vexahost help)");
        } else if (command.spec == nullptr && !group.empty()) {
          fail(group + " needs an action first: " + Joined(ActionsOf(group), ", "));
        } else {
          fail("unknown option " + name + (command.spec ? " for " + std::string(command.spec->words) : "") +
               DidYouMean(name, candidates));
        }
        break;
      }
      std::string value;
      if (option->value.empty()) {
        if (inlineValue) {
          fail(name + " takes no value");
          break;
        }
      } else if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < words.size()) {
        value = words[++i];
      } else {
        fail(name + " needs a value (" + std::string(option->value) + ")");
        break;
      }
      std::string problem;
      if (!CheckValue(*option, value, &problem)) {
        fail(problem);
        break;
      }
      if (global) {
        SetGlobal(line.globals, name, value);
      } else if (!command.options.emplace(name, value).second) {
        fail(name + " is given twice");
      }
      continue;
    }
    if (command.spec == nullptr && group.empty()) {
      const std::vector<std::string> known = CommandWords();
      if (std::find(known.begin(), known.end(), word) == known.end()) {
        fail("unknown command \"" + word + "\"" + DidYouMean(word, known) + " (vexahost help lists them)");
        break;
      }
      if (ActionsOf(word).empty()) {
        command.spec = FindCommand(word);
      } else {
        group = word;
      }
      continue;
    }
    if (command.spec == nullptr) {
      if (const CommandSpec* action = FindCommand(group + " " + word)) {
        command.spec = action;
        group.clear();
        continue;
      }
      command.spec = FindCommand(group);
      if (command.spec == nullptr) {
        fail("unknown action \"" + word + "\" of " + group + DidYouMean(word, ActionsOf(group)) +
             "; the actions are " + Joined(ActionsOf(group), ", "));
        break;
      }
      group.clear();
    }
    command.arguments.push_back(word);
  }
  if (!line.error.empty() || line.globals.help || line.globals.version) return line;
  if (command.spec == nullptr && !group.empty()) {
    command.spec = FindCommand(group);
    if (command.spec == nullptr) {
      fail(group + " needs an action: " + Joined(ActionsOf(group), ", "));
      return line;
    }
  }
  if (command.spec == nullptr) return line;
  const CommandSpec& spec = *command.spec;
  for (const OptionSpec& option : spec.options) {
    if (option.required && !command.Has(option.name)) {
      fail(std::string(spec.words) + " needs " + std::string(option.name) + " " + std::string(option.value));
      return line;
    }
  }
  size_t required = 0;
  bool repeated = false;
  for (const ArgumentSpec& argument : spec.arguments) {
    required += argument.required ? 1 : 0;
    repeated |= argument.repeated;
  }
  if (command.arguments.size() < required) {
    const ArgumentSpec& missing = spec.arguments[command.arguments.size()];
    fail(std::string(spec.words) + " needs " + std::string(missing.name) + " (" + Synopsis(spec) + ")");
  } else if (!repeated && command.arguments.size() > spec.arguments.size()) {
    fail("unexpected argument \"" + command.arguments[spec.arguments.size()] + "\" (" + Synopsis(spec) + ")");
  }
  for (size_t i = 0; i < command.arguments.size() && i < spec.arguments.size() && line.error.empty(); ++i) {
    const ArgumentSpec& argument = spec.arguments[i];
    if (argument.kind == ValueKind::kWord && !argument.words.empty()) {
      std::vector<std::string> allowed;
      for (size_t start = 0; start <= argument.words.size();) {
        const size_t bar = std::min(argument.words.find('|', start), argument.words.size());
        allowed.emplace_back(argument.words.substr(start, bar - start));
        start = bar + 1;
      }
      for (size_t j = i; j < command.arguments.size() && (j == i || argument.repeated); ++j) {
        if (std::find(allowed.begin(), allowed.end(), command.arguments[j]) == allowed.end()) {
          fail("unknown " + std::string(argument.name) + " \"" + command.arguments[j] + "\"" +
               DidYouMean(command.arguments[j], allowed) + "; it is one of " + Joined(allowed, ", "));
          break;
        }
      }
    }
  }
  return line;
}

std::string ProgramUsage() {
  std::string text = "Usage: vexahost [GLOBAL OPTIONS] COMMAND [ARGUMENTS] [OPTIONS]\n\nvexahost " +
                     std::string(kProgramSummary) + ".\n\nCommands:\n";
  for (const CommandSpec& command : Commands()) text += Row(std::string(command.words), command.summary);
  text += "\nGlobal options (before or after the command):\n";
  for (const OptionSpec& option : GlobalOptions()) text += OptionRow(option);
  text += "\n'vexahost help COMMAND' describes a command; docs/vexahost.md and 'man vexahost' all of it.\n";
  return text;
}

std::string CommandHelp(std::string_view words) {
  std::string text;
  for (const CommandSpec& command : Commands()) {
    if (command.words != words && GroupOf(command) != words) continue;
    text += (text.empty() ? "Usage: " : "       ") + Synopsis(command) + "\n";
  }
  if (text.empty()) return text;
  text += "\n" + std::string(GroupSummary(words)) + ".\n";
  for (const CommandSpec& command : Commands()) {
    if (command.words != words && GroupOf(command) != words) continue;
    if (command.words != words)
      text += "\n" + std::string(command.words) + ": " + std::string(command.summary) + "\n";
    for (const ArgumentSpec& argument : command.arguments) text += Row(Placeholder(argument), argument.help);
    for (const OptionSpec& option : command.options) text += OptionRow(option);
  }
  text += "\nGlobal options go before or after the command; 'vexahost --help' lists them.\n";
  return text;
}

std::optional<std::vector<std::string>> SplitShellLine(std::string_view line, std::string* problem) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      break;
    } else if (c == '\'' || c == '"') {
      const size_t close = line.find(c, i + 1);
      inWord = true;
      if (c == '\'') {
        if (close == std::string_view::npos) {
          *problem = "the quote ' is not closed";
          return std::nullopt;
        }
        word += line.substr(i + 1, close - i - 1);
        i = close;
        continue;
      }
      size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        if (line[j] == '\\' && j + 1 < line.size() && (line[j + 1] == '"' || line[j + 1] == '\\')) ++j;
        word += line[j];
      }
      if (j >= line.size()) {
        *problem = "the quote \" is not closed";
        return std::nullopt;
      }
      i = j;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace vexahost
