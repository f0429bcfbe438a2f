// The host's installation library (vexa/VEXA_Install.h), called with the string object that the
// host's build passes: std::u16string on POSIX, where the host is built with g++; on Windows
// MSVC's std::wstring under MSVC's decorated names (platform/msvc_wide_string.h), since the host
// there is built with Microsoft's compiler. The caller's text goes in and the function's text
// comes back; the results are the library's. Nothing else of the plug-in sees that string.
//
// Failures: when no string buffer can be had, VEXA_INSTALL_E_NO_MEMORY with the caller's text
// unchanged. No exception leaves these functions.
//
// The module that calls them links the installation library's import (CMake target
// vexa_install_import).
#pragma once

#include <cstdint>
#include <string>

namespace platform::host_install {

int32_t GetInstalledFolder(std::u16string& folder) noexcept;
int32_t CoordinateBackSlash(std::u16string& folder) noexcept;
int32_t CreateDirectoryTree(std::u16string& folder, int32_t reserved1, int32_t reserved2) noexcept;
int32_t CreateDirectoryTreeWithEveryoneReadWrite(std::u16string& folder) noexcept;

}  // namespace platform::host_install
