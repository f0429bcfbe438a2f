// codes [CODE...] [--markdown]
#include "code_names.h"
#include "commands.h"

#include <iostream>

namespace vexahost {

namespace {

void MarkdownRows(const std::vector<const vexa::ResultCodeName*>& rows) {
  std::cout << "| Code | Name | When |\n|---|---|---|\n";
  for (const vexa::ResultCodeName* row : rows) {
    std::cout << "| " << Hex(static_cast<uint32_t>(row->code)) << " | " << row->name << " | " << row->meaning
              << " |\n";
  }
}

}  // namespace

int RunCodesCommand(Session&, const ParsedCommand& command, Report& report) {
  std::vector<const vexa::ResultCodeName*> selected;
  for (const std::string& word : command.arguments) {
    const std::optional<uint32_t> code = ParseNumber(word);
    const vexa::ResultCodeName* row = code ? FindCodeName(static_cast<int32_t>(*code)) : nullptr;
    if (row == nullptr) {
      report.Error("\"" + word +
                   "\" is not a result code of the plug-in or the host kit; vexahost codes lists them");
      return kExitUsage;
    }
    selected.push_back(row);
  }
  std::vector<const vexa::ResultCodeName*> plugin, host;
  for (const vexa::ResultCodeName& row : vexa::kResultCodeNames) plugin.push_back(&row);
  for (const vexa::ResultCodeName& row : HostCodeNames()) host.push_back(&row);
  if (command.Has("--markdown")) {
    std::cout
        << "# Result codes\n\n"
           "Generated from the plug-in's table (`src/framework/util/include/util/ResultCodeNames.h`) and "
           "the\n"
           "host kit's (`tools/vexahost/code_names.cpp`) by `vexahost codes --markdown`; a test fails when\n"
           "this file differs from what it prints. Codes of 0 or more are successes.\n\n"
           "## The plug-in's codes\n\n";
    MarkdownRows(selected.empty() ? plugin : selected);
    if (selected.empty()) {
      std::cout
          << "\n## The host kit's codes\n\n"
             "What the host kit's organizer, services and configuration repository answer; vexahost prints\n"
             "them in its step lines (0 after PostInitialize, a repository outcome after `config store`),\n"
             "and the plug-in writes them into its log entries.\n\n";
      MarkdownRows(host);
    }
    return kExitOk;
  }
  if (selected.empty()) {
    selected = plugin;
    selected.insert(selected.end(), host.begin(), host.end());
  }
  Json rows = Json::array();
  for (const vexa::ResultCodeName* row : selected) {
    rows.push_back(
        {{"code", Hex(static_cast<uint32_t>(row->code))}, {"name", row->name}, {"meaning", row->meaning}});
    report.Line(Hex(static_cast<uint32_t>(row->code)) + "  " + std::string(row->name) + ": " +
                std::string(row->meaning));
  }
  report.Output()["codes"] = std::move(rows);
  return kExitOk;
}

}  // namespace vexahost
