// The host's installation library: global C++ functions (ordinary C++ linkage) on the caller's
// wide string object.
//
// The string object is the host's standard wide string: std::u16string on POSIX, where the host
// is built with g++; on Windows, where the host is built with Microsoft's compiler, std::wstring
// (MSVC's), and the four functions carry MSVC's decorated names. Compiled by MSVC (or clang in
// MSVC mode) this header declares exactly those. A g++ build on Windows cannot declare them:
// it imports them under names of its own bound to the decorated ones by the contract's
// module-definition file vexa_install.def (src/contract/windows/ in the sources, lib/ of an
// installation for Windows), over a record of MSVC's string layout (the project's platform layer
// has one; docs/hosting.md describes the layout and heap rules).
//
// Ownership: the string is the caller's; a function changes it only where it says so, and
// leaves it unchanged when it fails.
//
// Paths are written with backslashes, as on Windows; where the library touches the file system
// on POSIX it reads '\' and '/' alike as separators.
//
// Results: 0 on success, negative on failure (the VEXA_INSTALL_E_* codes below, or a Win32
// error number e in the form 0x80070000 | e). Callers of this plug-in do not test the result
// of the two folder-creating functions. A refused allocation answers VEXA_INSTALL_E_NO_MEMORY
// with the string unchanged; no exception leaves the library.
//
// Threads: every function may be called from any thread; calls on different strings run side
// by side.
#ifndef VEXA_INSTALL_H
#define VEXA_INSTALL_H

#include "vexa/VEXA_Api.h"

#include <cstdint>
#include <string>

inline constexpr int32_t VEXA_INSTALL_OK = 0;
inline constexpr int32_t VEXA_INSTALL_E_NOT_FOUND = static_cast<int32_t>(0xE0130001);    // no folder known
inline constexpr int32_t VEXA_INSTALL_E_INVALID_ARG = static_cast<int32_t>(0xE0130002);  // an empty folder
inline constexpr int32_t VEXA_INSTALL_E_NO_MEMORY = static_cast<int32_t>(0xE0130003);
// A failure of the system, carrying its Win32 error number.
inline constexpr int32_t VexaInstallErrorFromWin32(uint32_t error) {
  return static_cast<int32_t>(0x80070000u | (error & 0xFFFFu));
}

#if defined(_MSC_VER) || !defined(_WIN32)
#if defined(_MSC_VER)
using VEXA_InstallString = std::wstring;
#else
using VEXA_InstallString = std::u16string;
#endif

// Fills folder with the host product's installation folder (replacing what it held). Where it
// comes from is the host's choice; see the host kit's documentation for this one.
VEXA_INSTALL_API int32_t GetInstalledFolder(VEXA_InstallString& folder);
// Normalises the separators in place: every '/' becomes '\', and the folder ends with exactly
// one backslash (trailing ones are folded into one), so that the caller appends a sub-path
// directly. Separators inside the path are left as they are (a leading "\\" of a network path
// stays). An empty folder stays empty and answers VEXA_INSTALL_E_INVALID_ARG.
VEXA_INSTALL_API int32_t CoordinateBackSlash(VEXA_InstallString& folder);
// Creates the folder and its missing parents; an existing folder is success. The two further
// arguments are reserved and passed as 0. The string is not changed.
VEXA_INSTALL_API int32_t CreateDirectoryTree(VEXA_InstallString& folder, int32_t, int32_t);
// Creates the folder and its missing parents; the folders that it creates are readable and
// writable by everyone. An existing folder is success. The string is not changed.
VEXA_INSTALL_API int32_t CreateDirectoryTreeWithEveryoneReadWrite(VEXA_InstallString& folder);

#endif  // defined(_MSC_VER) || !defined(_WIN32)

#endif  // VEXA_INSTALL_H
