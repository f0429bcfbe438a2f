// minimal_host PLUGIN: the least a host does with a plug-in module, written against the contract
// headers alone (POSIX: dlopen). It offers no services: every GetInterface answers null, which
// the plug-in must take in its stride. docs/hosting.md shows its output and why each result is
// what it is. PLUGIN is build/default/bin/plugEngineQOREL.so in this tree, or
// /usr/lib/vexa/modules/10007/plugEngineQOREL.so from the Debian package.
//
//   1. load the module and resolve the exports by name;
//   2. ask for the module's ID and version (these need no start-up);
//   3. Plugin_Interface_Initialize with an organizer record, PostInitialize, QueryInterface;
//   4. PreUninitialize, Uninitialize, unload.
#include "vexa/VEXA_PluginContract.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>

namespace {

std::u16string g_modulePath;  // what GetModulePath reports: the plug-in's own path

void* GetInterface(SPluginInterfaceOrganizer*, VEXA_InterfaceID) { return nullptr; }
int32_t ReleaseInterface(SPluginInterfaceOrganizer*, void*) { return 0; }
int32_t CallInterfaceFunc(SPluginInterfaceOrganizer*, void*, uint32_t, void*, void*) {
  return static_cast<int32_t>(0xE0140001);  // there is no interface to call
}
const char16_t* GetModulePath(SPluginInterfaceOrganizer*) { return g_modulePath.c_str(); }

template <typename Fn>
Fn Export(void* module, const char* name) {
  Fn fn = reinterpret_cast<Fn>(dlsym(module, name));
  if (fn == nullptr) std::fprintf(stderr, "the module lacks %s\n", name);
  return fn;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: minimal_host PLUGIN\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  auto getModuleId = Export<PFN_Plugin_Interface_GetModuleID>(module, "Plugin_Interface_GetModuleID");
  auto getModuleVersion =
      Export<PFN_Plugin_Interface_GetModuleVersion>(module, "Plugin_Interface_GetModuleVersion");
  auto initialize = Export<PFN_Plugin_Interface_Initialize>(module, "Plugin_Interface_Initialize");
  auto postInitialize = Export<PFN_Plugin_Interface_Lifecycle>(module, "Plugin_Interface_PostInitialize");
  auto queryInterface =
      Export<PFN_Plugin_Interface_QueryInterface>(module, "Plugin_Interface_QueryInterface");
  auto release = Export<PFN_Plugin_Interface_Release>(module, "Plugin_Interface_Release");
  auto preUninitialize = Export<PFN_Plugin_Interface_Lifecycle>(module, "Plugin_Interface_PreUninitialize");
  auto uninitialize = Export<PFN_Plugin_Interface_Lifecycle>(module, "Plugin_Interface_Uninitialize");
  if (!getModuleId || !getModuleVersion || !initialize || !postInitialize || !queryInterface || !release ||
      !preUninitialize || !uninitialize) {
    return 1;
  }

  // The record has three fields, major, minor and build: the file version 6.5.0.1143 without its
  // third number, so it is printed as "6.5, build 1143", not as a version of three numbers.
  VersionInfo version{};
  getModuleVersion(&version);
  std::printf("module %u version %u.%u, build %u\n", getModuleId(), version.major, version.minor,
              version.build);

  // The path is kept as UTF-16 with backslashes, as the host writes it; ASCII paths suffice here.
  for (const char* p = argv[1]; *p != '\0'; ++p) g_modulePath += static_cast<char16_t>(*p == '/' ? '\\' : *p);
  SPluginInterfaceOrganizer organizer{};
  organizer.GetInterface = GetInterface;
  organizer.ReleaseInterface = ReleaseInterface;
  organizer.CallInterfaceFunc = CallInterfaceFunc;
  organizer.GetModulePath = GetModulePath;

  const int32_t initialized = initialize(&organizer);
  std::printf("Plugin_Interface_Initialize: 0x%08X\n", static_cast<unsigned>(initialized));
  if (initialized >= 0) {
    std::printf("Plugin_Interface_PostInitialize: 0x%08X\n", static_cast<unsigned>(postInitialize()));
    if (ICommonPluginInterface* iface = queryInterface(100071)) {
      std::printf("interface %u of module %u\n", iface->GetInterfaceID(), iface->GetModuleID());
      release(iface);
    }
    std::printf("Plugin_Interface_PreUninitialize: 0x%08X\n", static_cast<unsigned>(preUninitialize()));
    std::printf("Plugin_Interface_Uninitialize: 0x%08X\n", static_cast<unsigned>(uninitialize()));
  }
  dlclose(module);
  return initialized >= 0 ? 0 : 1;
}
