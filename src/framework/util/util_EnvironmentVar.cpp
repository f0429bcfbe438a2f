/*
 * Builds a table of percent-delimited macros and their values, and replaces such macros in path
 * texts. Values come from the environment, a special folder lookup and the registry, with the
 * executable's own path as a fallback for the install folder. A map made from the table serves
 * ExpandPathMacros, which first has FindPathMacroTokens pair up the percent signs. Table and map
 * are built once and not refreshed, so a later change to the environment or registry does not show
 * in expansions.
 */
#include "util/util_EnvironmentVar.h"

#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "util/LogMessageBuilder.h"
#include "util/utilCommon.h"

#include <optional>

namespace util {

namespace {

constexpr const char16_t* kSourceFile = u"util_EnvironmentVar";
constexpr const char16_t* kVexaKey = u"SOFTWARE\\Kestrova\\VEXA";
constexpr const char16_t* kInstallDirValue = u"InstallDir";
constexpr std::u16string_view kHostExecutable = u"vexaHostProc.exe";

#define ENVIRONMENT_VAR_LOG(severity) VEXA_LOG_ENTRY(kModuleUtilCommon, (severity), kSourceFile)

// The text of a zeroed buffer of kMaxPath units, up to its first NUL; nothing when there is none.
std::optional<std::u16string> BufferText(const char16_t* buffer) {
  for (uint32_t i = 0; i < platform::kMaxPath; ++i) {
    if (buffer[i] == 0) return std::u16string(buffer, i);
  }
  return std::nullopt;
}

}  // namespace

std::u16string ExpandEnvironmentMacro(const std::u16string& macro) {
  try {
    char16_t buffer[platform::kMaxPath] = {};
    const uint32_t needed = platform::ExpandEnvironment(macro.c_str(), buffer, platform::kMaxPath);
    // A result of 0 is a failure and one above kMaxPath means the value did not fit. Both give the
    // macro text back unchanged instead of a cut value.
    if (needed == 0 || needed > platform::kMaxPath) return macro;
    return BufferText(buffer).value_or(macro);
  } catch (...) {
    return {};
  }
}

std::u16string GetSpecialFolderPath(int32_t csidl) {
  try {
    char16_t buffer[platform::kMaxPath] = {};
    if (platform::GetSpecialFolder(csidl, buffer) != platform::kHResultOk) return {};
    return BufferText(buffer).value_or(std::u16string());
  } catch (...) {
    return {};
  }
}

// The registry value wins when it can be read and is not empty. Otherwise both failures are logged
// and the folder is derived from the running executable, which works when its path contains
// kHostExecutable.
std::u16string GetVexaInstallPath() {
  try {
    std::u16string result;
    RegKey regKey;
    if (regKey.Open(platform::HkeyLocalMachine(), kVexaKey, platform::kKeyRead) == 0) {
      if (regKey.QueryValue(kInstallDirValue, result) == 0 && !result.empty()) {
        regKey.Close();
        return result;
      }
      ENVIRONMENT_VAR_LOG(kLogSeverityError) << "regKey.QueryValue() fail!\n"
                                             << "key =" << kVexaKey << ",wstrItemName =" << kInstallDirValue;
    } else {
      ENVIRONMENT_VAR_LOG(kLogSeverityError) << "regKey.Open() fail!\n"
                                             << "open  HKEY_LOCAL_MACHINE  fail!\n"
                                             << "key =" << kVexaKey;
    }

    char16_t path[platform::kMaxPath] = {};
    const uint32_t length = platform::GetExecutablePath(path, platform::kMaxPath);
    // Read straight after the call, before logging or another call can replace the thread's last
    // error.
    const uint32_t gle = platform::GetLastErrorCode();
    if (length == 0 || length >= platform::kMaxPath) {
      // A cut path is not the executable's path.
      ENVIRONMENT_VAR_LOG(kLogSeverityError) << "Failed to call GetModuleFileName. GetLastError(): " << gle;
    } else {
      const std::u16string_view executable(path, length);
      const size_t at = executable.rfind(kHostExecutable);
      if (at != std::u16string_view::npos) result.assign(executable.substr(0, at));
    }
    regKey.Close();
    return result;
  } catch (...) {
    return {};
  }
}

// Appends a (position, length) pair for each token, percent signs included. Returns 1 when the
// signs pair up or there are none, 0 when one is left over; pairs found before the lone sign stay
// in tokens. For %A%x%% it appends (0, 3) and (4, 2) and returns 1.
int32_t FindPathMacroTokens(const std::u16string& text, std::vector<std::pair<size_t, size_t>>& tokens) {
  try {
    size_t open = text.find(u'%');
    if (open == std::u16string::npos) return 1;
    for (;;) {
      if (open == text.size() - 1) return 0;
      const size_t close = text.find(u'%', open + 1);
      if (close == std::u16string::npos) return 0;
      tokens.emplace_back(open, close - open + 1);
      if (close == text.size() - 1) return 1;
      open = text.find(u'%', close + 1);
      if (open == std::u16string::npos) return 1;
    }
  } catch (...) {
    return 0;
  }
}

// input and output may be the same string. With an unpaired percent sign the answer is 0 and
// output holds the text unexpanded. Unknown macros stay as they are and do not change the result.
int32_t ExpandPathMacros(const std::u16string& input, std::u16string& output, uint8_t collapse) {
  try {
    if (&input != &output) output = input;
    std::vector<std::pair<size_t, size_t>> tokens;
    if (FindPathMacroTokens(output, tokens) == 0) return 0;
    const auto& map = PathMacroMap();
    int32_t result = 1;
    // Works from the last token to the first, because a replacement shifts only the text after it.
    // In %OS%\%TEMP% the tokens are (0, 4) and (5, 6); replacing the second first leaves position
    // 0 valid for the other. Inserted values are not searched for further macros.
    for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
      const auto [position, length] = *token;
      // Length 2 is an empty pair, %%. It becomes a single % when collapse is 1 and otherwise
      // stays doubled.
      if (length == 2) {
        if (collapse == 1) output.replace(position, 2, u"%");
        continue;
      }
      // The key includes both percent signs and must match exactly, case included: %temp% does not
      // find %TEMP%.
      const auto found = map.find(output.substr(position, length));
      if (found == map.end()) continue;
      // A known macro with an empty value is removed from the text and turns the result to 0, yet
      // the remaining tokens are still expanded.
      if (found->second.empty()) result = 0;
      output.replace(position, length, found->second);
    }
    return result;
  } catch (...) {
    return 0;
  }
}

namespace {

std::array<PathMacroEntry, kPathMacroCount> BuildPathMacroTable() {
  std::array<PathMacroEntry, kPathMacroCount> table;
  try {
    size_t next = 0;
    auto add = [&](const char16_t* macro, std::u16string value) {
      // The index is not checked. This function makes 29 additions, so kPathMacroCount must be at
      // least that and must grow with the list.
      table[next].first = macro;
      table[next].second = std::move(value);
      ++next;
    };
    auto addExpanded = [&](const char16_t* macro) { add(macro, ExpandEnvironmentMacro(macro)); };

    add(u"%vexa_install_path%", GetVexaInstallPath());
    addExpanded(u"%ALLUSERSPROFILE%");
    const std::u16string commonAppData = GetSpecialFolderPath(platform::kCsidlCommonAppData);
    // This value comes from the common application data folder, not from the environment variable
    // of the same name. The data paths added last are built on the same folder.
    add(u"%APPDATA%", commonAppData);
    for (const char16_t* macro : {u"%COMPUTERNAME%",
                                  u"%COMSPEC%",
                                  u"%HOMEDRIVE%",
                                  u"%HOMEPATH%",
                                  u"%PATH%",
                                  u"%PATHEXT%",
                                  u"%PROGRAMFILES%",
                                  u"%PROMPT%",
                                  u"%SYSTEMDRIVE%",
                                  u"%SYSTEMROOT%",
                                  u"%TEMP%",
                                  u"%TMP%",
                                  u"%USERNAME%",
                                  u"%USERPROFILE%",
                                  u"%WINDIR%",
                                  u"%PROCESSOR_ARCHITECTURE%",
                                  u"%PROCESSOR_IDENTIFIER%",
                                  u"%PROCESSOR_LEVEL%",
                                  u"%PROCESSOR_REVISION%",
                                  u"%NUMBER_OF_PROCESSORS%",
                                  u"%OS%"}) {
      addExpanded(macro);
    }
    add(u"%kestrova_data_path%", commonAppData + u"\\Kestrova\\");
    add(u"%vexa_data_path%", commonAppData + u"\\Kestrova\\VEXA\\");
    add(u"%vexa_temp_path%", commonAppData + u"\\Kestrova\\VEXA\\temp\\");
    add(u"%vexa_quarantine_path%", commonAppData + u"\\Kestrova\\VEXA\\quarantine\\");
    add(u"%vexa_virus_path%", commonAppData + u"\\Kestrova\\VEXA\\temp\\virus\\");
  } catch (...) {
    // Out of memory while the module loads: the entries not filled stay empty.
  }
  return table;
}

std::map<std::u16string, std::u16string> BuildPathMacroMap(
    const std::array<PathMacroEntry, kPathMacroCount>& table) {
  std::map<std::u16string, std::u16string> map;
  try {
    // emplace keeps the first value of a repeated macro. Table entries left unfilled share the
    // empty key, which no token can match because a looked-up token has at least three characters.
    for (const auto& [macro, value] : table) map.emplace(macro, value);
  } catch (...) {
  }
  return map;
}

}  // namespace

// Function-local statics: built in this order by the load-time trigger below (or earlier, by a
// caller that runs at load before it), destroyed in the reverse order.
const std::array<PathMacroEntry, kPathMacroCount>& PathMacroTable() {
  static const std::array<PathMacroEntry, kPathMacroCount> table = BuildPathMacroTable();
  return table;
}

const std::map<std::u16string, std::u16string>& PathMacroMap() {
  static const std::map<std::u16string, std::u16string> map = BuildPathMacroMap(PathMacroTable());
  return map;
}

namespace {
// Built at load, so that lookups find it made. An exception must not leave a static's
// initialiser: without memory at load, the first lookup builds it.
bool BuildPathMacrosAtLoad() noexcept {
  try {
    (void)PathMacroMap();
    return true;
  } catch (...) {
    return false;
  }
}
[[maybe_unused]] const bool g_pathMacrosBuiltAtLoad = BuildPathMacrosAtLoad();
}  // namespace

}  // namespace util
