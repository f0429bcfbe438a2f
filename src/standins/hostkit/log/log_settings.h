// The logging library's configuration: thresholds per module, a default threshold and the
// file sink's path, read from a settings file and the environment (format: src/standins/hostkit/README.md).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hostkit::log {

inline constexpr int32_t kDefaultThreshold = 2;

struct LogSettings {
  std::optional<int32_t> defaultLevel;
  std::map<std::u16string, int32_t, std::less<>> moduleLevels;
  std::optional<std::u16string> filePath;
};

// Applies the settings text (UTF-8, lines of key=value) on top of `settings`; lines that are
// not understood are ignored.
void ParseSettingsText(std::string_view text, LogSettings& settings);

// A non-negative decimal number that fits int32_t, or nothing.
std::optional<int32_t> ParseLevel(std::string_view text);

// The configuration of this process: the settings file named by $VEXA_LOG_SETTINGS (if any),
// then $VEXA_LOG_LEVEL and $VEXA_LOG_FILE, which win over the file.
LogSettings LoadSettings();

}  // namespace hostkit::log
