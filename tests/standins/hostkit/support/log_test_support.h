// Helpers for tests of the logging library: a fixture that configures it through the
// environment and a settings file in a fresh folder, and readers of what it wrote.
#pragma once

#include "hostkit/VEXA_LogTest.h"
#include "platform/system.h"
#include "platform/text.h"
#include "support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace hostkit_test {

// One captured entry, copied out of the library.
struct CapturedEntry {
  int64_t timeUnixMs;
  uint32_t threadId;
  int32_t severity;
  int32_t line;
  uint32_t textBytes;
  bool textWasNull;
  std::u16string module, sourceFile, text;
};

inline std::vector<CapturedEntry> CapturedEntries() {
  std::vector<CapturedEntry> entries;
  const uint32_t count = VEXA_LogTest_GetEntryCount();
  for (uint32_t i = 0; i < count; ++i) {
    VEXA_LogTestEntry e{};
    if (VEXA_LogTest_GetEntry(i, &e) != 0) break;
    entries.push_back({e.timeUnixMs, e.threadId, e.severity, e.line, e.textBytes, e.textWasNull != 0,
                       std::u16string(e.module, e.moduleChars),
                       std::u16string(e.sourceFile, e.sourceFileChars), std::u16string(e.text, e.textChars)});
  }
  return entries;
}

// The lines of a file, without their line ends.
inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Each test starts from an unconfigured log (no settings, no environment, capture off) and
// leaves it so.
class LogEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { Configure(); }
  void TearDown() override {
    SetVariable(u"VEXA_LOG_SETTINGS", nullptr);
    SetVariable(u"VEXA_LOG_LEVEL", nullptr);
    SetVariable(u"VEXA_LOG_FILE", nullptr);
    VEXA_LogTest_EnableCapture(0);
    VEXA_LogTest_Reload();
  }

  // Writes `settings` into a settings file named by $VEXA_LOG_SETTINGS (when it is not empty or
  // writeSettings is set), sets $VEXA_LOG_LEVEL and $VEXA_LOG_FILE (null: unset), turns capture
  // off and reloads.
  void Configure(const std::string& settings = std::string(), const char* level = nullptr,
                 const char* file = nullptr, bool writeSettings = false) {
    if (!settings.empty() || writeSettings) {
      const std::string path = dir_.file("log-settings.ini");
      std::ofstream(path, std::ios::binary | std::ios::trunc) << settings;
      SetVariable(u"VEXA_LOG_SETTINGS", platform::Utf8ToUtf16(path).c_str());
    } else {
      SetVariable(u"VEXA_LOG_SETTINGS", nullptr);
    }
    SetVariable(u"VEXA_LOG_LEVEL", level ? platform::Utf8ToUtf16(level).c_str() : nullptr);
    SetVariable(u"VEXA_LOG_FILE", file ? platform::Utf8ToUtf16(file).c_str() : nullptr);
    VEXA_LogTest_EnableCapture(0);
    ASSERT_EQ(VEXA_LogTest_Reload(), 0);
  }

  static void SetVariable(const char16_t* name, const char16_t* value) {
    ASSERT_TRUE(platform::SetEnvironmentVariableText(name, value) || value == nullptr);
  }

  platform_test::TempDir dir_;
};

}  // namespace hostkit_test
