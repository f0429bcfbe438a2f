// Internal to the platform layer: what each platform's implementation gives the portable part
// (common/system.cpp, common/system_modules.cpp), which adds argument checks and the test seams.
#pragma once

#include "platform/dynamic_library.h"
#include "platform/system.h"

namespace platform::detail {

// GetVersionExW itself, without the test override. out is not null.
bool ReadOsVersion(OsVersion* out);

enum class SystemModule { kKernel32, kNtdll };

// The handle of the module as GetModuleHandleW gives it; null (last error set) when it is not
// loaded. POSIX: the handle of the emulated module, never null.
LibraryHandle SystemModuleHandle(SystemModule module);

// GetProcAddress on the module; null (last error set) when the module lacks the name. POSIX:
// the emulated module's functions (see system.h). name is not null.
void* SystemModuleSymbol(SystemModule module, const char* name);

}  // namespace platform::detail
