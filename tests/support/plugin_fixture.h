// The plug-in test fixture: the plug-in test kit's host around the plug-in (testkit/), with the
// checks of a gtest fixture on top.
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
// folder) and the captured log entries. A set-up, load or free that fails fails the test.
//
// The plug-in's process-wide state lives as long as the module stays loaded. Where load-time
// state matters, run the scenario in a fresh process: a gtest death-test style
// EXPECT_EXIT(statement, ::testing::ExitedWithCode(0), "") runs it in a child (fork on Linux,
// a new process under Windows and Wine).
#pragma once

#include "engine_support.h"
#include "hostkit/HostRuntime.h"
#include "log_test_support.h"
#include "testkit/environment.h"
#include "testkit/plugin_host_setup.h"
#include "testkit/plugin_module.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace plugin_test {

using testkit::EngineInModuleFolder;
using testkit::PluginExports;
using testkit::PluginFileName;

// The kit's plug-in module; a module the system refuses to free fails the test.
class PluginModule : public testkit::PluginModule {
 public:
  PluginModule() = default;
  ~PluginModule() { Free(); }
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  bool Load(const std::u16string& path) {
    const bool loaded = testkit::PluginModule::Load(path);
    EXPECT_FALSE(freeRefused()) << "the module could not be freed";
    return loaded;
  }
  void Free() { EXPECT_TRUE(testkit::PluginModule::Free()); }
};

// The kit's scoped environment variable; a variable that cannot be set fails the test.
class ScopedEnvironmentVariable : public testkit::ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::u16string name, const std::u16string& value)
      : testkit::ScopedEnvironmentVariable(std::move(name), value) {
    EXPECT_TRUE(set());
  }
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

  hostkit::HostRuntime& host() { return setup_.host(); }
  SPluginInterfaceOrganizer* organizer() { return setup_.host().Organizer(); }

  // The folder GetModulePath reports (with a trailing separator) and the path it reports.
  const std::u16string& moduleFolder() const { return setup_.moduleFolder(); }
  std::u16string engineInModuleFolder() const { return setup_.engineInModuleFolder(); }
  // Native paths of the temporary folders behind the environment variables.
  std::filesystem::path registryRoot() const { return setup_.registryRoot(); }
  std::filesystem::path commonAppData() const { return setup_.commonAppData(); }
  std::filesystem::path installFolder() const { return setup_.installFolder(); }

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
  testkit::PluginHostSetup setup_;
  std::optional<engine_test::EngineApi> engine_;
  PluginModule plugin_;
};

}  // namespace plugin_test
