/*
 * Builds the surroundings a plug-in expects: folders, environment variables, an engine copy and a
 * host runtime. Open works in that order and stops at the first failure, keeping what it has done;
 * Close undoes the runtime, log and variables, and the destructor calls it too.
 */
#include "testkit/plugin_host_setup.h"

#include "testkit/plugin_module.h"

#include <system_error>

namespace testkit {

namespace {

namespace fs = std::filesystem;

// Turns both kinds of slash into the platform's own; elsewhere than on Windows a backslash would
// count as part of a file name.
fs::path NativePath(const std::u16string& path) {
  std::u16string native = path;
  for (char16_t& c : native) {
    if (c == u'\\' || c == u'/') c = static_cast<char16_t>(fs::path::preferred_separator);
  }
  return fs::path(native);
}

}  // namespace

bool PluginHostSetup::SetVariable(const char16_t* name, const fs::path& value, std::string* problem) {
  // Stored before the check, so that Close also covers a variable whose change failed.
  environment_.push_back(std::make_unique<ScopedEnvironmentVariable>(name, value.u16string()));
  if (environment_.back()->set()) return true;
  *problem = "cannot set an environment variable of the host";
  return false;
}

bool PluginHostSetup::Open(const PluginHostOptions& options, std::string* problem) {
  root_ = NativePath(temp_.wpath());
  std::error_code error;
  for (const char* folder : {"registry", "appdata", "install", "modules"}) {
    fs::create_directories(root_ / folder, error);
    if (error) {
      *problem = "cannot make the folder " + (root_ / folder).string() + ": " + error.message();
      return false;
    }
  }
  if (!SetVariable(u"VEXA_REGISTRY_ROOT", registryRoot(), problem) ||
      !SetVariable(u"VEXA_COMMON_APPDATA", commonAppData(), problem) ||
      !SetVariable(u"VEXA_INSTALL_DIR", installFolder(), problem))
    return false;

  // The host reports paths with backslashes; the engine lies next to the plug-in.
  moduleFolder_ = (root_ / "modules").u16string();
  for (char16_t& c : moduleFolder_) {
    if (c == u'/') c = u'\\';
  }
  moduleFolder_ += u'\\';
  const fs::path bin = NativePath(ProgramFolder());
  const fs::path modules = root_ / "modules";
  switch (options.engine) {
    case EngineInModuleFolder::kFull:
      fs::copy_file(bin / "qorelkit.dll", modules / "qorelkit.dll", error);
      break;
    case EngineInModuleFolder::kWithoutStopService:
      fs::copy_file(bin / "variants" / "no_stop" / "qorelkit.dll", modules / "qorelkit.dll", error);
      break;
    case EngineInModuleFolder::kNone:
      break;
  }
  // With kNone `error` is still clear from the last create_directories, so this check serves all
  // three choices.
  if (error) {
    *problem = "cannot place the engine in the module folder: " + error.message();
    return false;
  }

  host_ = hostkit::MakeStandardHostRuntime();
  host_->SetModulePath(moduleFolder_ + PluginFileName());

  if (options.captureLog) log_.emplace(1);
  return true;
}

// The host goes first, while the log capture and the variables it ran with are still in place. A
// second call finds everything empty and does nothing, but host() must not be used after the
// first.
void PluginHostSetup::Close() {
  host_.reset();
  log_.reset();
  environment_.clear();
}

std::u16string PluginHostSetup::engineInModuleFolder() const { return moduleFolder_ + u"qorelkit.dll"; }

}  // namespace testkit
