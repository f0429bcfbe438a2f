// Windows: what IQORELInterface's MSVC-named exports (plugEngineQOREL.def) need beyond g++'s own
// members. A host built with MSVC constructs the object in memory of its own (32 bytes, from its
// heap) and expects the constructor to return `this`; it destroys it through slot 0 of the table.
#include "QOREL_Interface.h"

#include <new>

extern "C" void* QOREL_MsvcConstructInterface(void* self, SPluginInterfaceOrganizer* organizer) {
  ::new (self) IQORELInterface(organizer);
  return self;
}
