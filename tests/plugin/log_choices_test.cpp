// docs/log-messages.md is generated from the plug-in's table of chosen log entries
// (QOREL_LogChoices.h): the committed file must be what the table gives, and every row whose text
// the code writes from the table shows that text. VEXA_WRITE_DOCS=1 rewrites the file.
#include "QOREL_LogChoices.h"
#include "platform/text.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

using qorel::log_choices::LogChoice;

std::string Render() {
  std::string out = "# Log entries chosen by the implementation\n\n";
  out += qorel::log_choices::kIntro;
  out += "\n";
  std::string_view section;
  for (const LogChoice* row : qorel::log_choices::kAll) {
    if (row->section != section) {
      section = row->section;
      out += "\n## " + std::string(section) + "\n\n";
      out += row->severity.empty() ? "| Where | Text | Why |\n|---|---|---|\n"
                                   : "| Where | Severity | Text | Why |\n|---|---|---|---|\n";
    }
    out += "| " + std::string(row->where) + " | ";
    if (!row->severity.empty()) out += std::string(row->severity) + " | ";
    out += std::string(row->shown) + " | " + std::string(row->why) + " |\n";
  }
  return out;
}

TEST(LogChoices, TheDocumentIsTheTable) {
  const std::string generated = Render();
  if (const char* write = std::getenv("VEXA_WRITE_DOCS"); write != nullptr && std::string(write) == "1") {
    std::ofstream(LOG_MESSAGES_DOCUMENT, std::ios::binary) << generated;
  }
  std::ifstream in(LOG_MESSAGES_DOCUMENT, std::ios::binary);
  std::stringstream committed;
  committed << in.rdbuf();
  EXPECT_EQ(committed.str(), generated)
      << LOG_MESSAGES_DOCUMENT << " differs from QOREL_LogChoices.h; regenerate it with VEXA_WRITE_DOCS=1 "
      << "build/default/bin/plugin_log_choices_test";
}

TEST(LogChoices, EveryTextTheCodeWritesIsTheOneShown) {
  for (const LogChoice* row : qorel::log_choices::kAll) {
    if (row->text.empty()) continue;
    EXPECT_NE(row->shown.find("`" + platform::Utf16ToUtf8(row->text)), std::string_view::npos) << row->where;
  }
}

}  // namespace
