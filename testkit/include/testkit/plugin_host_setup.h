// A host around the plug-in, set up as the real host would set it up:
//  - fresh folders behind $VEXA_REGISTRY_ROOT, $VEXA_COMMON_APPDATA and $VEXA_INSTALL_DIR (the
//    variables get their earlier values back afterwards);
//  - a module folder with the engine stand-in in it (the full engine, the variant without
//    KV_FB_stopService, or none), and the organizer's GetModulePath reporting the plug-in's path
//    inside that folder, so that the plug-in finds the engine where the host puts it;
//  - a host runtime with the standard services (event and command service);
//  - optionally the log's capture sink, with thresholds that let every entry through.
// The folders lie in one temporary folder, removed with the object. Used by the plug-in tests'
// fixture, the fuzz targets that drive the plug-in and the benchmarks; it reports its failures
// and leaves the verdict to them.
#pragma once

#include "hostkit/HostRuntime.h"
#include "testkit/environment.h"
#include "testkit/log_capture.h"
#include "testkit/temp_folder.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

// What the module folder holds besides the plug-in's own path.
enum class EngineInModuleFolder { kFull, kWithoutStopService, kNone };

struct PluginHostOptions {
  EngineInModuleFolder engine = EngineInModuleFolder::kFull;
  // Reload the log with every module's threshold at 1 and its capture sink on (and off again,
  // with a reload, when the host goes).
  bool captureLog = false;
};

class PluginHostSetup {
 public:
  PluginHostSetup() = default;
  ~PluginHostSetup() { Close(); }
  PluginHostSetup(const PluginHostSetup&) = delete;
  PluginHostSetup& operator=(const PluginHostSetup&) = delete;

  // Makes the folders, points the environment at them, places the engine and starts the host
  // runtime. False with `problem` set when a folder cannot be made, a variable cannot be set or
  // the engine cannot be placed; the environment is set up as far as it got.
  bool Open(const PluginHostOptions& options, std::string* problem);
  // The host runtime goes, the log capture ends, the environment gets its earlier values back.
  // The folders stay until the object goes.
  void Close();

  hostkit::HostRuntime& host() { return *host_; }

  // The temporary folder that holds everything, and the native paths of the folders behind the
  // environment variables.
  std::filesystem::path root() const { return root_; }
  std::filesystem::path registryRoot() const { return root_ / "registry"; }
  std::filesystem::path commonAppData() const { return root_ / "appdata"; }
  std::filesystem::path installFolder() const { return root_ / "install"; }
  // The folder GetModulePath reports, as the host reports it (backslashes, a trailing one), and
  // the engine's path in it.
  const std::u16string& moduleFolder() const { return moduleFolder_; }
  std::u16string engineInModuleFolder() const;

 private:
  bool SetVariable(const char16_t* name, const std::filesystem::path& value, std::string* problem);

  TempDir temp_;
  std::filesystem::path root_;
  std::u16string moduleFolder_;
  std::vector<std::unique_ptr<ScopedEnvironmentVariable>> environment_;
  std::unique_ptr<hostkit::HostRuntime> host_;
  std::optional<LogCapture> log_;
};

}  // namespace testkit
