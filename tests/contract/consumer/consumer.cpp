// A minimal host and engine author's program: it names the plug-in's exports and the engine's
// entry points through the installed headers and checks the record layouts it would share.
#include "qorel/QOREL_EngineInterface.h"
#include "qorel/QOREL_EntryPointNames.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_PluginContract.h"

#include <cstdio>

int main() {
  static_assert(sizeof(SPluginInterfaceOrganizer) == 80);
  static_assert(sizeof(VEXA_DataHandle) == 16);
  PFN_Plugin_Interface_Initialize initialize = nullptr;
  using InitEng = decltype(&KV_FB_initEng);  // a host resolves it at run time
  InitEng initEng = nullptr;
  (void)initialize;
  (void)initEng;
  std::printf("%zu engine entry points, first %s\n", sizeof(kQorelEntryPointNames) / sizeof(char*),
              kQorelEntryPointNames[0]);
  return sizeof(kQorelEntryPointNames) / sizeof(char*) == 23 ? 0 : 1;
}
