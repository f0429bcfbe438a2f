#include "log/log_settings.h"

#include "platform/file.h"
#include "platform/system.h"
#include "platform/text.h"

#include <charconv>
#include <vector>

namespace hostkit::log {

namespace {

constexpr std::string_view kDefaultKey = "[default]";
constexpr std::string_view kFileKey = "[file]";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::optional<std::string> ReadWholeFile(const std::u16string& path) {
  platform::FileHandle file = platform::CreateFileHandle(
      path.c_str(), platform::kGenericRead, platform::kFileShareRead | platform::kFileShareWrite,
      platform::kOpenExisting, platform::kFileAttributeNormal);
  if (!platform::IsValidFileHandle(file)) return std::nullopt;
  std::string text;
  std::vector<char> chunk(4096);
  uint32_t got = 0;
  while (platform::ReadFromFile(file, chunk.data(), static_cast<uint32_t>(chunk.size()), &got) && got > 0) {
    text.append(chunk.data(), got);
  }
  (void)platform::CloseFileHandle(file);  // the text is read; a failed close changes nothing
  return text;
}

}  // namespace

std::optional<int32_t> ParseLevel(std::string_view text) {
  text = Trim(text);
  int32_t level = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || level < 0)
    return std::nullopt;
  return level;
}

void ParseSettingsText(std::string_view text, LogSettings& settings) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (key.empty()) continue;

    if (key == kFileKey) {
      if (!value.empty()) settings.filePath = platform::Utf8ToUtf16(value);
    } else if (auto level = ParseLevel(value)) {
      if (key == kDefaultKey) {
        settings.defaultLevel = *level;
      } else {
        settings.moduleLevels[platform::Utf8ToUtf16(key)] = *level;
      }
    }
  }
}

LogSettings LoadSettings() {
  LogSettings settings;
  if (auto path = platform::GetEnvironmentVariableText(u"VEXA_LOG_SETTINGS"); path && !path->empty()) {
    if (auto text = ReadWholeFile(*path)) ParseSettingsText(*text, settings);
  }
  if (auto level = platform::GetEnvironmentVariableText(u"VEXA_LOG_LEVEL")) {
    if (auto parsed = ParseLevel(platform::Utf16ToUtf8(*level))) settings.defaultLevel = *parsed;
  }
  if (auto file = platform::GetEnvironmentVariableText(u"VEXA_LOG_FILE"); file && !file->empty()) {
    settings.filePath = *file;
  }
  return settings;
}

}  // namespace hostkit::log
