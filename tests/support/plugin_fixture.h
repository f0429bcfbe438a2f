// The plug-in test fixture: a host around the plug-in as the real host would set it up.
//
// For every test, PluginHostTest
//  - points $VEXA_REGISTRY_ROOT, $VEXA_COMMON_APPDATA and $VEXA_INSTALL_DIR at fresh temporary
//    folders (their earlier values come back afterwards);
//  - makes a module folder and places the engine stand-in in it (the full engine, the variant
//    without KV_FB_stopService, or none), and has the organizer's GetModulePath report the
//    plug-in's path inside that folder, so the plug-in finds the engine where the host puts it;
//  - starts a host runtime with the standard services (event and command service);
//  - turns on the log's capture sink with thresholds that let every entry through;
//  - loads a plug-in module by path through the platform layer (dlopen / LoadLibraryW), the
//    way the host does, and frees it at the end.
// Tests read the engine journal of the engine instance the plug-in loaded (the one in the module
// folder) and the captured log entries.
//
// The plug-in's process-wide state lives as long as the module stays loaded. Where load-time
// state matters, run the scenario in a fresh process: a gtest death-test style
// EXPECT_EXIT(statement, ::testing::ExitedWithCode(0), "") runs it in a child (fork on Linux,
// a new process under Windows and Wine).
#pragma once

#include "engine_support.h"
#include "hostkit/HostRuntime.h"
#include "log_test_support.h"
#include "platform/dynamic_library.h"
#include "support.h"
#include "vexa/VEXA_PluginContract.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plugin_test {

// The file name of the built plug-in module, next to the test programs (in the folder that
// engine_test::ProgramFolder() names).
std::u16string PluginFileName();

// The ten exports of a plug-in module, resolved by name.
struct PluginExports {
  PFN_Plugin_Interface_Initialize initialize = nullptr;
  PFN_Plugin_Interface_Lifecycle postInitialize = nullptr;
  PFN_Plugin_Interface_Lifecycle preUninitialize = nullptr;
  PFN_Plugin_Interface_Lifecycle uninitialize = nullptr;
  PFN_Plugin_Interface_QueryInterface queryInterface = nullptr;
  PFN_Plugin_Interface_Release release = nullptr;
  PFN_Plugin_Interface_GetModuleID getModuleId = nullptr;
  PFN_Plugin_Interface_GetModuleVersion getModuleVersion = nullptr;
  PFN_Plugin_Interface_CallFunc callFunc = nullptr;
  PFN_Plugin_Interface_OnNotify onNotify = nullptr;
};

// A plug-in module loaded by path; freed when the object goes.
class PluginModule {
 public:
  PluginModule() = default;
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // Loads the module and resolves the ten exports. False (with the reason in Error()) when the
  // module does not load or lacks an export.
  bool Load(const std::u16string& path);
  void Free();
  bool loaded() const { return library_ != nullptr; }
  const PluginExports& exports() const { return exports_; }
  const std::string& Error() const { return error_; }

 private:
  platform::LibraryHandle library_ = nullptr;
  PluginExports exports_;
  std::string error_;
};

// What the module folder holds besides the plug-in's own path.
enum class EngineInModuleFolder { kFull, kWithoutStopService, kNone };

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::u16string name, const std::u16string& value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::u16string name_;
  std::optional<std::u16string> previous_;
};

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Which engine SetUp places in the module folder; override to change it for a suite.
  virtual EngineInModuleFolder EngineChoice() const { return EngineInModuleFolder::kFull; }

  // Loads the plug-in (PluginFileName() from the program folder unless a path is given) and
  // returns its exports; fails the test when it does not load.
  const PluginExports& LoadPlugin(const std::u16string& path = {});
  const PluginExports& plugin() const { return plugin_.exports(); }
  PluginModule& pluginModule() { return plugin_; }

  hostkit::HostRuntime& host() { return *host_; }
  SPluginInterfaceOrganizer* organizer() { return host_->Organizer(); }

  // The folder GetModulePath reports (with a trailing separator) and the path it reports.
  const std::u16string& moduleFolder() const { return moduleFolder_; }
  std::u16string engineInModuleFolder() const;
  // Native paths of the temporary folders behind the environment variables.
  std::filesystem::path registryRoot() const { return root_ / "registry"; }
  std::filesystem::path commonAppData() const { return root_ / "appdata"; }
  std::filesystem::path installFolder() const { return root_ / "install"; }

  // The journal of the engine in the module folder (empty, with a test failure, when that engine
  // was never loaded there). clear = true empties it.
  std::vector<engine_test::RecordedCall> EngineJournal(bool clear = false);
  // The engine in the module folder with its instrumentation, loaded on first use (the plug-in's
  // own load of the same path then shares the instance).
  const engine_test::EngineApi& ModuleFolderEngine();

  // The captured log entries since SetUp or the last ClearLog.
  std::vector<hostkit_test::CapturedEntry> LogEntries() const { return hostkit_test::CapturedEntries(); }
  void ClearLog() const;

 private:
  platform_test::TempDir temp_;
  std::filesystem::path root_;
  std::u16string moduleFolder_;
  std::vector<std::unique_ptr<ScopedEnvironmentVariable>> environment_;
  std::unique_ptr<hostkit::HostRuntime> host_;
  std::optional<engine_test::EngineApi> engine_;
  PluginModule plugin_;
};

}  // namespace plugin_test
