// Loading modules and resolving their entry points.
//
// Windows: LoadLibraryW / GetProcAddress / FreeLibrary / GetModuleHandleW.
// POSIX:   dlopen(RTLD_NOW | RTLD_LOCAL) / dlsym / dlclose. Paths may use '\' or '/'.
#pragma once

#include <cstdint>

namespace platform {

// An opaque module handle (HMODULE on Windows); null means none.
using LibraryHandle = struct LibraryHandleOpaque*;

// Loads a module by path. Returns null on failure with the last error set (kErrorModNotFound
// for a file that is not there or not a loadable module, kErrorInvalidParameter for a null
// path, kErrorFilenameExcedRange for a path over the platform limit).
[[nodiscard]] LibraryHandle LoadDynamicLibrary(const char16_t* path);

// Resolves an exported name. Null (last error kErrorProcNotFound) when the module lacks it,
// kErrorInvalidParameter for a null handle or name; POSIX: kErrorInvalidHandle for a handle
// that it did not load.
[[nodiscard]] void* FindSymbol(LibraryHandle library, const char* name);

// Releases one load of the module. False for a null or unknown handle and for a handle that
// FindSystemModule gave (those are never freed). POSIX remembers its loads, so an unknown
// handle is refused rather than handed to dlclose.
[[nodiscard]] bool FreeDynamicLibrary(LibraryHandle library);

// The handle of a system module that every process has loaded, as GetModuleHandleW gives it:
// "Kernel32.dll" and "NTDLL.DLL" (names compared without regard to case). Not reference
// counted; never freed. On POSIX these are emulated modules whose FindSymbol answers the
// system functions that the platform layer offers (see system.h), null for any other name.
[[nodiscard]] LibraryHandle FindSystemModule(const char16_t* name);

}  // namespace platform
