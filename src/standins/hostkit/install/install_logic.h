// The installation library's work on a UTF-16 string, shared by its two exported forms: over
// std::u16string on POSIX (install_posix.cpp) and over MSVC's std::wstring under MSVC's names on
// Windows (install_win32.cpp). Each function leaves the string as it was when it fails and lets
// no exception out (see vexa/VEXA_Install.h for what each does).
#pragma once

#include <cstdint>
#include <string>

namespace hostkit::install {

int32_t GetInstalledFolder(std::u16string& folder) noexcept;
int32_t CoordinateBackSlash(std::u16string& folder) noexcept;
int32_t CreateDirectoryTree(std::u16string& folder) noexcept;
int32_t CreateDirectoryTreeWithEveryoneReadWrite(std::u16string& folder) noexcept;

}  // namespace hostkit::install
