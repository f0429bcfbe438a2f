// A small plug-in module that exercises what the fixture sets up, the way the real plug-in will:
// it copies the organizer's module path, loads the engine from that folder through the platform
// layer, asks it for a GUID, writes the installed folder into the registry and logs through the
// host's logging library. Only the fixture's own tests load it.
#include "platform/dynamic_library.h"
#include "platform/host_installation.h"
#include "platform/registry.h"
#include "qorel/QOREL_EngineInterface.h"
#include "util/LogMessageBuilder.h"
#include "vexa/VEXA_PluginContract.h"

#include <cstdint>
#include <string>

// C linkage keeps the names undecorated, so that the loader can find them by their plain text.
#define FIXTURE_EXPORT extern "C" FIXTURE_API

namespace {

constexpr const char16_t* kModule = u"Fixture Plugin";
// Each failing step has a code of its own, so a test can tell from the result how far Initialize
// got.
constexpr int32_t kNoOrganizer = 1;
constexpr int32_t kNoEngine = 2;
constexpr int32_t kNoGuid = 3;
constexpr int32_t kNoRegistry = 4;

// Set by Initialize and held until Plugin_Interface_Uninitialize. It stays set when a step after
// the load fails, so the host has to uninitialize even after a failed start.
platform::LibraryHandle g_engine = nullptr;

int32_t Initialize(SPluginInterfaceOrganizer* organizer) {
  if (organizer == nullptr || organizer->GetModulePath == nullptr) return kNoOrganizer;
  const char16_t* reported = organizer->GetModulePath(organizer);
  if (reported == nullptr) return kNoOrganizer;
  std::u16string folder(reported);
  folder.erase(folder.find_last_of(u"\\/") + 1);

  const std::u16string enginePath = folder + QOREL_ENGINE_FILE_NAME;
  g_engine = platform::LoadDynamicLibrary(enginePath.c_str());
  if (g_engine == nullptr) {
    VEXA_LOG_ENTRY(kModule, util::kLogSeverityError, u"fixture_plugin")
        << u"no engine in " << enginePath.c_str();
    return kNoEngine;
  }
  auto genGuid = reinterpret_cast<PFN_KV_FB_genGuid>(platform::FindSymbol(g_engine, "KV_FB_genGuid"));
  uint32_t size = 0;
  if (genGuid == nullptr || genGuid(nullptr, &size) != 0 || size == 0) return kNoGuid;

  std::u16string installed;
  platform::host_install::GetInstalledFolder(installed);
  platform::RegKeyHandle key = nullptr;
  if (platform::CreateRegistryKey(platform::HkeyLocalMachine(), u"SOFTWARE\\VexaFixture",
                                  platform::kKeyAllAccess, &key) != 0) {
    return kNoRegistry;
  }
  const int32_t written = platform::SetRegistryValue(
      key, u"InstalledFolder", platform::kRegSz, reinterpret_cast<const uint8_t*>(installed.c_str()),
      static_cast<uint32_t>((installed.size() + 1) * sizeof(char16_t)));
  platform::CloseRegistryKey(key);
  if (written != 0) return kNoRegistry;

  VEXA_LOG_ENTRY(kModule, util::kLogSeverityNotice, u"fixture_plugin")
      << u"engine loaded from " << enginePath.c_str();
  return 0;
}

}  // namespace

// An exception must not cross the C interface into the host, so it becomes -1, which differs from
// the codes 1 to 4.
FIXTURE_EXPORT int32_t Plugin_Interface_Initialize(SPluginInterfaceOrganizer* organizer) {
  try {
    return Initialize(organizer);
  } catch (...) {
    return -1;
  }
}
FIXTURE_EXPORT int32_t Plugin_Interface_PostInitialize() { return 0; }
FIXTURE_EXPORT int32_t Plugin_Interface_PreUninitialize() { return 0; }
// Clearing the handle makes a second call harmless, and the check covers a start that never got as
// far as the engine.
FIXTURE_EXPORT int32_t Plugin_Interface_Uninitialize() {
  if (g_engine != nullptr) platform::FreeDynamicLibrary(g_engine);
  g_engine = nullptr;
  return 0;
}
// Since no interface is ever handed out, Release has nothing to free.
FIXTURE_EXPORT ICommonPluginInterface* Plugin_Interface_QueryInterface(uint32_t) { return nullptr; }
FIXTURE_EXPORT void Plugin_Interface_Release(ICommonPluginInterface*) {}
FIXTURE_EXPORT uint32_t Plugin_Interface_GetModuleID() { return 0; }
FIXTURE_EXPORT void Plugin_Interface_GetModuleVersion(VersionInfo* version) {
  if (version != nullptr) *version = VersionInfo{1, 0, 0};
}
FIXTURE_EXPORT int32_t Plugin_Interface_CallFunc(ICommonPluginInterface*, uint32_t, void*, void*) {
  return -1;
}
FIXTURE_EXPORT int32_t Plugin_Interface_OnNotify(uint32_t, void*, void*) { return -1; }
