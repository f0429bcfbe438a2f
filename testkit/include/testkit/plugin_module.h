// A plug-in module loaded by path through the platform layer (dlopen / LoadLibraryW), the way
// the host loads it, with its ten exports resolved by name.
#pragma once

#include "platform/dynamic_library.h"
#include "vexa/VEXA_PluginContract.h"

#include <string>

namespace testkit {

// The folder of the running program, with its trailing separator.
std::u16string ProgramFolder();
// The file name of the built plug-in module, which lies next to the programs of the build (in
// the folder ProgramFolder() names) with the engine stand-in and its variants.
std::u16string PluginFileName();

// The ten exports of a plug-in module.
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
  // module does not load or lacks an export; the module is then not kept loaded.
  bool Load(const std::u16string& path);
  // Frees the module; false when the system refuses to (true when nothing was loaded).
  bool Free();
  bool loaded() const { return library_ != nullptr; }
  // Whether the system refused to free the module at some point (also inside a failed Load).
  bool freeRefused() const { return freeRefused_; }
  const PluginExports& exports() const { return exports_; }
  const std::string& Error() const { return error_; }

 private:
  platform::LibraryHandle library_ = nullptr;
  PluginExports exports_;
  std::string error_;
  bool freeRefused_ = false;
};

}  // namespace testkit
