// Resolving a module's exports by name into typed function pointers.
#pragma once

#include "platform/dynamic_library.h"

#include <string>

namespace testkit {

// Resolves `name` in `library` into `*out`; a name the module lacks leaves `*out` null and is
// appended to `missing` (comma-separated).
template <typename Fn>
void ResolveSymbol(platform::LibraryHandle library, const char* name, Fn* out, std::string* missing) {
  void* symbol = platform::FindSymbol(library, name);
  *out = reinterpret_cast<Fn>(symbol);
  if (symbol == nullptr) *missing += std::string(missing->empty() ? "" : ", ") + name;
}

}  // namespace testkit
