// The installation library's exports on POSIX: global C++ functions over std::u16string.
#include "install/install_logic.h"
#include "vexa/VEXA_Install.h"

VEXA_INSTALL_API int32_t GetInstalledFolder(std::u16string& folder) {
  return hostkit::install::GetInstalledFolder(folder);
}

VEXA_INSTALL_API int32_t CoordinateBackSlash(std::u16string& folder) {
  return hostkit::install::CoordinateBackSlash(folder);
}

VEXA_INSTALL_API int32_t CreateDirectoryTree(std::u16string& folder, int32_t, int32_t) {
  return hostkit::install::CreateDirectoryTree(folder);
}

VEXA_INSTALL_API int32_t CreateDirectoryTreeWithEveryoneReadWrite(std::u16string& folder) {
  return hostkit::install::CreateDirectoryTreeWithEveryoneReadWrite(folder);
}
