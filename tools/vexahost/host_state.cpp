#include "host_state.h"

#include "platform/file.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"

#include <fstream>
#include <string_view>
#include <system_error>

namespace vexahost {

namespace fs = std::filesystem;

namespace {

constexpr const char16_t* kPluginKey = u"SOFTWARE\\Kestrova\\VEXA";
constexpr const char16_t* kOsDetailsKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kSetUpMarker = ".vexahost-state";

std::u16string Wide(const fs::path& path) { return path.u16string(); }

void SetVariable(const char16_t* name, const fs::path& value) {
  // setenv fails only for a name with "=" or without memory; the names here are constants.
  (void)platform::SetEnvironmentVariableText(name, Wide(value).c_str());
}

// REG_SZ data: the text with its NUL, as bytes.
int32_t SetText(platform::RegKeyHandle key, const char16_t* name, const std::u16string& text) {
  // The size counts bytes and includes the terminator: "ab" is 3 units, so 6 bytes, and an empty
  // text still writes 2.
  return platform::SetRegistryValue(key, name, platform::kRegSz,
                                    reinterpret_cast<const uint8_t*>(text.c_str()),
                                    static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)));
}

// The PRETTY_NAME of /etc/os-release, without quotes; "Linux" when there is none.
std::u16string OsProductName() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view kKey = "PRETTY_NAME=";
    if (line.rfind(kKey, 0) != 0) continue;
    std::string value = line.substr(kKey.size());
    // One character goes from both ends, so "My OS" in quotes becomes My OS; the length test keeps
    // a lone quote from being cut.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
      value = value.substr(1, value.size() - 2);
    // An empty name does not count, and the search goes on with the next line.
    if (!value.empty()) return platform::Utf8ToUtf16(value);
  }
  return u"Linux";
}

bool SetUpRegistry(const fs::path& installed, std::string* problem) {
  platform::RegKeyHandle key = nullptr;
  int32_t error =
      platform::CreateRegistryKey(platform::HkeyLocalMachine(), kPluginKey, platform::kKeyAllAccess, &key);
  if (error == 0) {
    // Left empty, as the installer leaves it: the plug-in's first start-up makes the GUID.
    uint32_t type = 0, size = 0;
    if (platform::QueryRegistryValue(key, u"QOREL_GUID", &type, nullptr, &size) != 0) {
      error = SetText(key, u"QOREL_GUID", u"");
    }
    if (error == 0) error = SetText(key, u"InstallDir", Wide(installed));
    (void)platform::CloseRegistryKey(key);  // the values are written; a failed close changes nothing
  }
  if (error == 0 && platform::OpenRegistryKey(platform::HkeyLocalMachine(), kOsDetailsKey, 0,
                                              platform::kKeyRead, &key) != 0) {
    // Windows always has the key; the emulated registry gets it from os-release.
    error = platform::CreateRegistryKey(platform::HkeyLocalMachine(), kOsDetailsKey, platform::kKeyAllAccess,
                                        &key);
    if (error == 0) error = SetText(key, u"ProductName", OsProductName());
  }
  if (key != nullptr) (void)platform::CloseRegistryKey(key);  // as above
  if (error != 0) {
    *problem = "cannot write the registry (error " + std::to_string(error) + ")";
    return false;
  }
  return true;
}

}  // namespace

// Tries the variables in a fixed order and takes the first that is set and not empty; the folder
// is not created here.
fs::path DefaultStateRoot() {
  auto variable = [](const char16_t* name) -> fs::path {
    auto value = platform::GetEnvironmentVariableText(name);
    return value && !value->empty() ? fs::path(*value) : fs::path();
  };
  if (fs::path local = variable(u"LOCALAPPDATA"); !local.empty()) return local / "vexahost";
  if (fs::path xdg = variable(u"XDG_STATE_HOME"); !xdg.empty()) return xdg / "vexahost";
  if (fs::path home = variable(u"HOME"); !home.empty()) return home / ".local" / "state" / "vexahost";
  // Last resort when the three variables give nothing: a folder below the current one, so the
  // result then depends on where the program is started.
  return fs::current_path() / ".vexahost-state";
}

std::string StatePathProblem(const fs::path& root) {
  if (platform::BackslashCanBeInFileName() && root.string().find('\\') != std::string::npos) {
    return "the state folder " + root.string() +
           " has a \\ in its name, which the host's file layer takes for a folder separator, so the state "
           "would be split over two folders; pass --state with a name without \\";
  }
  if (root.empty()) return "--state names no folder; pass --state DIR";
  return {};
}

bool OpenStateFolder(const fs::path& root, int hostLogLevel, StateFolder* state, std::string* problem) {
  std::error_code ec;
  state->root = fs::absolute(root, ec);
  if (ec) state->root = root;
  state->registry = state->root / "registry";
  state->appData = state->root / "appdata";
  state->installed = state->root / "installed";
  state->configDb = state->root / "config.db";
  state->hostLog = state->root / "host.log";
  state->engineLog = state->installed / "Debug" / "10007" / "QOREL.log";
  for (const fs::path& folder : {state->root, state->registry, state->appData, state->installed}) {
    fs::create_directories(folder, ec);
    if (ec) {
      *problem = "the state folder " + state->root.string() + " cannot be made (" + ec.message() +
                 "); pass --state with a folder you can write";
      return false;
    }
  }
  const fs::path probe = state->root / ".vexahost-probe";
  if (!std::ofstream(probe, std::ios::trunc)) {
    *problem = "the state folder " + state->root.string() +
               " is not writable; pass --state with a folder you can write";
    return false;
  }
  fs::remove(probe, ec);
  const fs::path marker = state->root / kSetUpMarker;
  state->firstRun = !fs::exists(marker, ec);

  SetVariable(u"VEXA_REGISTRY_ROOT", state->registry);
  SetVariable(u"VEXA_COMMON_APPDATA", state->appData);
  SetVariable(u"VEXA_INSTALL_DIR", state->installed);
  SetVariable(u"VEXA_CONFIG_DB", state->configDb);
  SetVariable(u"VEXA_LOG_FILE", state->hostLog);
  char16_t common[platform::kMaxPath] = {};
  const fs::path commonAppData =
      platform::GetSpecialFolder(platform::kCsidlCommonAppData, common) == platform::kHResultOk
          ? fs::path(std::u16string(common))
          : state->appData;
  state->workFolders = commonAppData / "Kestrova" / "VEXA" / "temp" / "QOREL";
  (void)platform::SetEnvironmentVariableText(u"VEXA_LOG_LEVEL",  // as in SetVariable
                                             platform::Utf8ToUtf16(std::to_string(hostLogLevel)).c_str());
  if (!state->firstRun) return true;
  // The marker is written once the set-up is complete, so a failed set-up is tried again.
  return SetUpRegistry(state->installed, problem) &&
         static_cast<bool>(std::ofstream(marker, std::ios::trunc));
}

}  // namespace vexahost
