// The host log of a state folder read back: its entries, which of them are expected on a
// product's first run, and the times `log --since` takes.
#pragma once

#include "report.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexahost {

struct HostLogEntry {
  std::string line;  // as written: time, thread, module, severity, source:line, text (tab-separated)
  std::string time;  // local time, "2027-01-01 05:30:00.123"
  std::string module;
  int severity = 0;
  std::string source;
  std::string text;
  // A query of a value the configuration repository does not hold yet: what the plug-in logs
  // for each stored option on a product's first run, before anything was stored.
  bool expectedOnFirstRun = false;
};

std::vector<HostLogEntry> ReadHostLog(const std::filesystem::path& file);

// TIME of `log --since` as the host log's local time text ("2027-01-01 05:30:00"): an ISO 8601
// UTC time (2027-01-01T04:30:00Z), a local date or date and time (2027-01-01, 2027-01-01T05:30),
// or a span back from now (30m, 2h, 1d). Nothing when the text is none of these.
std::optional<std::string> LocalTimeSince(const std::string& text);

Json EntryJson(const HostLogEntry& entry);

}  // namespace vexahost
