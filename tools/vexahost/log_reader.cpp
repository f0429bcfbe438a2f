#include "log_reader.h"

#include "platform/system.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace vexahost {

namespace {

std::string LocalText(std::time_t seconds) {
  std::tm local{};
  if (!platform::LocalTime(seconds, &local)) return {};
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Days from 1970-01-01 to the date (proleptic Gregorian).
long long DaysFromCivil(int year, unsigned month, unsigned day) {
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

std::vector<HostLogEntry> ReadHostLog(const std::filesystem::path& file) {
  std::vector<HostLogEntry> entries;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; fields.size() < 5 && std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() < 5) continue;
    HostLogEntry entry;
    entry.time = fields[0];
    entry.module = fields[2];
    entry.severity = std::atoi(fields[3].c_str());
    entry.source = fields[4];
    size_t textStart = 0;
    for (int tabs = 0; tabs < 5 && textStart != std::string::npos; ++tabs) {
      textStart = line.find('\t', textStart);
      if (textStart != std::string::npos) ++textStart;
    }
    entry.text = textStart == std::string::npos ? std::string() : line.substr(textStart);
    entry.expectedOnFirstRun = entry.text.find("fail, VEXA error code0xe0140010") != std::string::npos;
    entry.line = std::move(line);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string> LocalTimeSince(const std::string& text) {
  if (text.size() >= 2) {
    const char unit = text.back();
    const long long seconds = unit == 'm'   ? 60
                              : unit == 'h' ? 3600
                              : unit == 'd' ? 86400
                              : unit == 's' ? 1
                                            : 0;
    char* end = nullptr;
    const long long count = std::strtoll(text.c_str(), &end, 10);
    if (seconds != 0 && end == text.c_str() + text.size() - 1 && count >= 0)
      return LocalText(std::time(nullptr) - count * seconds);
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = 0, zone = 0;
  int used = 0;
  const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n", &year, &month, &day, &used,
                                 &separator, &hour, &minute, &used);
  if (fields < 3 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::string rest = text.substr(static_cast<size_t>(used));
  if (fields >= 6) {
    if (separator != 'T' && separator != ' ') return std::nullopt;
    if (!rest.empty() && rest[0] == ':') {
      int more = 0;
      if (std::sscanf(rest.c_str(), ":%2d%n", &second, &more) != 1) return std::nullopt;
      rest = rest.substr(static_cast<size_t>(more));
    }
  } else if (fields != 3) {
    return std::nullopt;
  }
  if (rest == "Z" || rest == "z")
    zone = 'Z';
  else if (!rest.empty())
    return std::nullopt;
  if (zone == 'Z') {
    const long long utc =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600LL + minute * 60LL + second;
    return LocalText(static_cast<std::time_t>(utc));
  }
  char local[80];
  std::snprintf(local, sizeof local, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return std::string(local);
}

Json EntryJson(const HostLogEntry& entry) {
  Json json = {{"time", entry.time},
               {"module", entry.module},
               {"severity", entry.severity},
               {"source", entry.source},
               {"text", entry.text}};
  if (entry.expectedOnFirstRun) json["expected"] = "first run: nothing stored yet";
  return json;
}

}  // namespace vexahost
