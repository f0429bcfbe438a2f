// Internal to the platform layer: how FindSymbol answers for system module handles.
#pragma once

#include "platform/dynamic_library.h"

namespace platform::detail {

// True when `library` is a handle that FindSystemModule gave (then *symbol holds the answer,
// with the test seams' overrides applied); false for any other handle, which FindSymbol then
// resolves the ordinary way.
bool FindSystemModuleSymbol(LibraryHandle library, const char* name, void** symbol);

// True for a handle that FindSystemModule gives. Such a handle is not reference counted, so
// FreeDynamicLibrary refuses it instead of releasing the module.
bool IsSystemModuleHandle(LibraryHandle library);

}  // namespace platform::detail
