/*
 * Finds the build's programs and plug-in by path, and keeps one plug-in module loaded together
 * with its exports. Load and Free share the handle and the export table: Load starts by freeing
 * the former module, and Free empties both, so the pointers are usable only between a successful
 * Load and the next Free or Load.
 */
#include "testkit/plugin_module.h"

#include "platform/errors.h"
#include "platform/system.h"
#include "platform/text.h"
#include "testkit/symbols.h"

namespace testkit {

std::u16string ProgramFolder() {
  char16_t buffer[4096] = {};
  const uint32_t length = platform::GetExecutablePath(buffer, 4096);
  std::u16string path(buffer, length);
  const size_t separator = path.find_last_of(u"/\\");
  // Keeps the separator, so a file name can be appended directly: C:\out\tests.exe gives C:\out\,
  // and a path without a separator gives an empty string.
  return separator == std::u16string::npos ? std::u16string() : path.substr(0, separator + 1);
}

std::u16string PluginFileName() { return platform::Utf8ToUtf16(VEXA_PLUGIN_FILE_NAME); }

PluginModule::~PluginModule() { (void)Free(); }  // nothing is left to do when it fails

bool PluginModule::Load(const std::u16string& path) {
  (void)Free();  // a refusal shows in freeRefused()
  error_.clear();
  library_ = platform::LoadDynamicLibrary(path.c_str());
  if (library_ == nullptr) {
    error_ = "cannot load " + platform::Utf16ToUtf8(path) + ", error " +
             std::to_string(platform::GetLastErrorCode());
    return false;
  }
  std::string missing;
  ResolveSymbol(library_, "Plugin_Interface_Initialize", &exports_.initialize, &missing);
  ResolveSymbol(library_, "Plugin_Interface_PostInitialize", &exports_.postInitialize, &missing);
  ResolveSymbol(library_, "Plugin_Interface_PreUninitialize", &exports_.preUninitialize, &missing);
  ResolveSymbol(library_, "Plugin_Interface_Uninitialize", &exports_.uninitialize, &missing);
  ResolveSymbol(library_, "Plugin_Interface_QueryInterface", &exports_.queryInterface, &missing);
  ResolveSymbol(library_, "Plugin_Interface_Release", &exports_.release, &missing);
  ResolveSymbol(library_, "Plugin_Interface_GetModuleID", &exports_.getModuleId, &missing);
  ResolveSymbol(library_, "Plugin_Interface_GetModuleVersion", &exports_.getModuleVersion, &missing);
  ResolveSymbol(library_, "Plugin_Interface_CallFunc", &exports_.callFunc, &missing);
  ResolveSymbol(library_, "Plugin_Interface_OnNotify", &exports_.onNotify, &missing);
  // All ten names are looked up before this decision, so the error lists every absent export at
  // once.
  if (missing.empty()) return true;
  error_ = "no export " + missing;
  (void)Free();  // a refusal shows in freeRefused()
  return false;
}

bool PluginModule::Free() {
  const bool freed = library_ == nullptr || platform::FreeDynamicLibrary(library_);
  if (!freed) freeRefused_ = true;
  // The handle is dropped even when the system refused, so a repeated Free returns true; only
  // `freeRefused_`, which is never reset, remembers the refusal.
  library_ = nullptr;
  exports_ = {};
  return freed;
}

}  // namespace testkit
