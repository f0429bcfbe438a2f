// Reading a loaded module's import and export tables (PE32+), for the leg's checks: Wine binds
// an import that no DLL exports to a stub instead of refusing the load, so the leg looks itself.
#pragma once

#include "freestanding.h"

namespace pe {

inline const uint8_t* Base(HMODULE module) { return static_cast<const uint8_t*>(module); }
inline uint32_t U32(const uint8_t* p) { return *reinterpret_cast<const uint32_t*>(p); }

// The data directory entry `index` (0 exports, 1 imports): its RVA, 0 when absent.
inline uint32_t DirectoryRva(HMODULE module, int index) {
  const uint8_t* nt = Base(module) + U32(Base(module) + 0x3C);
  const uint8_t* optional = nt + 4 + 20;
  return U32(optional + 112 + 8 * index);
}

// Calls visit(dllName, functionName) for every import by name; by ordinal, functionName is null.
template <class Visit>
void ForEachImport(HMODULE module, const Visit& visit) {
  const uint32_t rva = DirectoryRva(module, 1);
  if (rva == 0) return;
  for (const uint8_t* d = Base(module) + rva; U32(d + 12) != 0; d += 20) {
    const char* dll = reinterpret_cast<const char*>(Base(module) + U32(d + 12));
    const uint32_t lookup = U32(d) != 0 ? U32(d) : U32(d + 16);
    for (const uint64_t* thunk = reinterpret_cast<const uint64_t*>(Base(module) + lookup); *thunk != 0;
         ++thunk) {
      if ((*thunk >> 63) != 0) {
        visit(dll, static_cast<const char*>(nullptr));
      } else {
        visit(dll, reinterpret_cast<const char*>(Base(module) + (*thunk & 0x7FFFFFFF) + 2));
      }
    }
  }
}

// Calls visit(name) for every exported name.
template <class Visit>
void ForEachExport(HMODULE module, const Visit& visit) {
  const uint32_t rva = DirectoryRva(module, 0);
  if (rva == 0) return;
  const uint8_t* directory = Base(module) + rva;
  const uint32_t count = U32(directory + 24);
  const uint8_t* names = Base(module) + U32(directory + 32);
  for (uint32_t i = 0; i < count; ++i)
    visit(reinterpret_cast<const char*>(Base(module) + U32(names + 4 * i)));
}

}  // namespace pe
