#include "platform/host_installation.h"

#include "vexa/VEXA_Install.h"

namespace platform::host_install {

int32_t GetInstalledFolder(std::u16string& folder) noexcept { return ::GetInstalledFolder(folder); }

int32_t CoordinateBackSlash(std::u16string& folder) noexcept { return ::CoordinateBackSlash(folder); }

int32_t CreateDirectoryTree(std::u16string& folder, int32_t reserved1, int32_t reserved2) noexcept {
  return ::CreateDirectoryTree(folder, reserved1, reserved2);
}

int32_t CreateDirectoryTreeWithEveryoneReadWrite(std::u16string& folder) noexcept {
  return ::CreateDirectoryTreeWithEveryoneReadWrite(folder);
}

}  // namespace platform::host_install
