// One plug-in module driven the way the host drives it: loaded by path with the engine in its
// module folder, started (Initialize, PostInitialize), given commands, shut down
// (PreUninitialize, Uninitialize) and freed. Every lifecycle step is reported with its result.
#pragma once

#include "hostkit/HostRuntime.h"
#include "platform/dynamic_library.h"
#include "report.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_PluginContract.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vexahost {

// The plug-in file name of this build, and the engine's, which lies next to it.
extern const char* const kPluginFileName;
inline constexpr const char* kEngineFileName = "qorelkit.dll";

// The folder this program lies in.
std::filesystem::path ProgramFolder();
// The plug-in next to this program (the build), else in the installation's module folder.
std::filesystem::path DefaultPluginPath();

class PluginHost {
 public:
  explicit PluginHost(Report& report);
  // Where the lifecycle steps are reported from now on (each command of a shell has its own).
  void SetReport(Report& report) { report_ = &report; }
  ~PluginHost();  // stops a started plug-in, frees the module
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Loads the module and resolves its ten exports. False with `problem` set when the plug-in
  // or the engine beside it is missing or the module does not load.
  bool Load(const std::filesystem::path& plugin, std::string* problem);
  // Initialize and PostInitialize; false when one fails (a failed Initialize leaves nothing to
  // stop). `problem` then says what to look at.
  bool Start(std::string* problem);
  // PreUninitialize and Uninitialize; false when one fails. Nothing when not started.
  bool Stop();

  // A client command with a VEXA_Command for the product and a fresh reply record; the caller
  // owns the request handle and the reply's data handle (destroyed with DestroyReply).
  int32_t ClientCommand(uint32_t commandId, const std::u16string& productId, const VEXA_DataHandle& request,
                        VEXA_CommandReply* reply);
  // Plugin_Interface_CallFunc with the plug-in's interface object.
  int32_t CallFunc(uint32_t funcId, void* in, void* out);
  int32_t OnNotify(uint32_t notifyId, void* replyWrapper);

  hostkit::HostRuntime& Runtime() { return *runtime_; }

 private:
  Report* report_;
  std::unique_ptr<hostkit::HostRuntime> runtime_;
  platform::LibraryHandle module_ = nullptr;
  PFN_Plugin_Interface_Initialize initialize_ = nullptr;
  PFN_Plugin_Interface_Lifecycle postInitialize_ = nullptr;
  PFN_Plugin_Interface_Lifecycle preUninitialize_ = nullptr;
  PFN_Plugin_Interface_Lifecycle uninitialize_ = nullptr;
  PFN_Plugin_Interface_QueryInterface queryInterface_ = nullptr;
  PFN_Plugin_Interface_Release release_ = nullptr;
  PFN_Plugin_Interface_CallFunc callFunc_ = nullptr;
  PFN_Plugin_Interface_OnNotify onNotify_ = nullptr;
  ICommonPluginInterface* interface_ = nullptr;
  bool initialized_ = false;
};

}  // namespace vexahost
