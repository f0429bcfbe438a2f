/* c_host PLUGIN ENGINE_FOLDER: a host written in C against the installed contract. It loads the
 * plug-in and the engine library in ENGINE_FOLDER, checks that each exports its whole set of
 * names, reads the module's ID and version, runs the start-up and the shutdown with an organizer
 * record that offers no service and reports ENGINE_FOLDER as the module folder (so the plug-in
 * loads that engine), and prints each result and the engine's journal of calls. */
#include "qorel/QOREL_EngineInterface.h"
#include "qorel/QOREL_EntryPointNames.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_PluginContract.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#define PATH_UNITS 4096
static VEXA_Char16 g_modulePath[PATH_UNITS]; /* ENGINE_FOLDER\plugEngineQOREL.so, with backslashes */

static void* GetInterface(SPluginInterfaceOrganizer* organizer, VEXA_InterfaceID id) {
  (void)organizer, (void)id;
  return NULL;
}
static int32_t ReleaseInterface(SPluginInterfaceOrganizer* organizer, void* iface) {
  (void)organizer, (void)iface;
  return 0;
}
static int32_t CallInterfaceFunc(SPluginInterfaceOrganizer* organizer, void* iface, uint32_t funcId, void* in,
                                 void* out) {
  (void)organizer, (void)iface, (void)funcId, (void)in, (void)out;
  return (int32_t)0xE0140001; /* there is no interface to call */
}
static const VEXA_Char16* GetModulePath(SPluginInterfaceOrganizer* organizer) {
  (void)organizer;
  return g_modulePath;
}

/* A function's address from dlsym, copied into a function pointer (ISO C has no cast for it). */
static int Resolve(void* module, const char* name, void* function) {
  void* symbol = dlsym(module, name);
  if (symbol == NULL) {
    fprintf(stderr, "missing export %s\n", name);
    return 0;
  }
  memcpy(function, &symbol, sizeof symbol);
  return 1;
}

static const char* const kPluginExports[] = {
    "Plugin_Interface_Initialize",   "Plugin_Interface_PostInitialize",   "Plugin_Interface_PreUninitialize",
    "Plugin_Interface_Uninitialize", "Plugin_Interface_QueryInterface",   "Plugin_Interface_Release",
    "Plugin_Interface_GetModuleID",  "Plugin_Interface_GetModuleVersion", "Plugin_Interface_CallFunc",
    "Plugin_Interface_OnNotify"};

static unsigned CountExports(void* module, const char* const* names, size_t count) {
  unsigned found = 0;
  for (size_t i = 0; i < count; ++i) {
    void* address = NULL;
    found += (unsigned)Resolve(module, names[i], &address);
  }
  return found;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: c_host PLUGIN ENGINE_FOLDER\n");
    return 2;
  }
  char engineFile[PATH_UNITS];
  snprintf(engineFile, sizeof engineFile, "%s/qorelkit.dll", argv[2]);
  void* engine = dlopen(engineFile, RTLD_NOW | RTLD_LOCAL);
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (engine == NULL || plugin == NULL) {
    fprintf(stderr, "cannot load: %s\n", dlerror());
    return 1;
  }
  const size_t engineNames = sizeof kQorelEntryPointNames / sizeof kQorelEntryPointNames[0];
  const size_t pluginNames = sizeof kPluginExports / sizeof kPluginExports[0];
  printf("plug-in exports: %u of %u\n", CountExports(plugin, kPluginExports, pluginNames),
         (unsigned)pluginNames);
  printf("engine exports: %u of %u\n", CountExports(engine, kQorelEntryPointNames, engineNames),
         (unsigned)engineNames);

  PFN_Plugin_Interface_GetModuleID getModuleId = NULL;
  PFN_Plugin_Interface_GetModuleVersion getModuleVersion = NULL;
  PFN_Plugin_Interface_Initialize initialize = NULL;
  PFN_Plugin_Interface_Lifecycle postInitialize = NULL, preUninitialize = NULL, uninitialize = NULL;
  PFN_Plugin_Interface_QueryInterface queryInterface = NULL;
  PFN_Plugin_Interface_Release release = NULL;
  const char* (*journal)(void) = NULL;
  if (!Resolve(plugin, "Plugin_Interface_GetModuleID", &getModuleId) ||
      !Resolve(plugin, "Plugin_Interface_GetModuleVersion", &getModuleVersion) ||
      !Resolve(plugin, "Plugin_Interface_Initialize", &initialize) ||
      !Resolve(plugin, "Plugin_Interface_PostInitialize", &postInitialize) ||
      !Resolve(plugin, "Plugin_Interface_PreUninitialize", &preUninitialize) ||
      !Resolve(plugin, "Plugin_Interface_Uninitialize", &uninitialize) ||
      !Resolve(plugin, "Plugin_Interface_QueryInterface", &queryInterface) ||
      !Resolve(plugin, "Plugin_Interface_Release", &release) ||
      !Resolve(engine, "c_engine_journal", &journal)) {
    return 1;
  }

  VersionInfo version = {0, 0, 0};
  getModuleVersion(&version);
  printf("module %u version %u.%u, build %u\n", (unsigned)getModuleId(), (unsigned)version.major,
         (unsigned)version.minor, (unsigned)version.build);

  /* The module path as the host writes it: UTF-16 with backslashes (ASCII paths suffice here). */
  const char* suffix = "/plugEngineQOREL.so";
  size_t units = 0;
  for (const char* p = argv[2]; *p != '\0' && units + strlen(suffix) + 1 < PATH_UNITS; ++p)
    g_modulePath[units++] = (VEXA_Char16)(*p == '/' ? '\\' : *p);
  for (const char* p = suffix; *p != '\0'; ++p) g_modulePath[units++] = (VEXA_Char16)(*p == '/' ? '\\' : *p);

  SPluginInterfaceOrganizer organizer;
  memset(&organizer, 0, sizeof organizer);
  organizer.GetInterface = GetInterface;
  organizer.ReleaseInterface = ReleaseInterface;
  organizer.CallInterfaceFunc = CallInterfaceFunc;
  organizer.GetModulePath = GetModulePath;

  const int32_t initialized = initialize(&organizer);
  printf("Plugin_Interface_Initialize: 0x%08X\n", (unsigned)initialized);
  if (initialized >= 0) {
    printf("Plugin_Interface_PostInitialize: 0x%08X\n", (unsigned)postInitialize());
    /* A C host sees the interface object as an opaque pointer: it only hands it back. */
    ICommonPluginInterface* iface = queryInterface(100071);
    printf("interface object: %s\n", iface != NULL ? "given" : "none");
    if (iface != NULL) release(iface);
    printf("Plugin_Interface_PreUninitialize: 0x%08X\n", (unsigned)preUninitialize());
    printf("Plugin_Interface_Uninitialize: 0x%08X\n", (unsigned)uninitialize());
  }
  printf("engine calls: %s\n", journal());
  dlclose(plugin);
  dlclose(engine);
  return initialized >= 0 ? 0 : 1;
}
