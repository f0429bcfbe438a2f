// The host's installation library: global C++ functions on the caller's wide string object.
// Each returns 0 on success, negative on failure; callers of this plug-in do not test the
// result of the two folder-creating functions.
#ifndef VEXA_INSTALL_H
#define VEXA_INSTALL_H

#include <cstdint>
#include <string>

#include "plugEngineQOREL/VEXA_Api.h"

// Fills folder with the host product's installation folder.
VEXA_INSTALL_API int32_t GetInstalledFolder(std::u16string& folder);
// Normalises the separators in place (every '/' becomes '\') so that the folder ends with
// exactly one backslash; the caller appends a sub-path directly.
VEXA_INSTALL_API int32_t CoordinateBackSlash(std::u16string& folder);
// Creates the folder and its missing parents. The two further arguments are passed as 0.
VEXA_INSTALL_API int32_t CreateDirectoryTree(std::u16string& folder, int32_t, int32_t);
// Creates the folder and its missing parents, readable and writable by everyone.
VEXA_INSTALL_API int32_t CreateDirectoryTreeWithEveryoneReadWrite(std::u16string& folder);

#endif  // VEXA_INSTALL_H
