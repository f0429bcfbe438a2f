#include "platform/host_installation.h"

#include "platform/msvc_wide_string.h"
#include "vexa/VEXA_Install.h"

#include <new>

namespace platform::host_install {

namespace {

// The caller's text into MSVC's string, the call, and the string's text back into the caller's.
template <class Call>
int32_t WithMsvcString(std::u16string& folder, const Call& call) noexcept {
  MsvcWideString passed;
  if (!passed.Assign(folder)) return VEXA_INSTALL_E_NO_MEMORY;
  const int32_t result = call(passed);
  try {
    folder.assign(passed.View());
  } catch (const std::bad_alloc&) {
    return VEXA_INSTALL_E_NO_MEMORY;
  }
  return result;
}

}  // namespace

int32_t GetInstalledFolder(std::u16string& folder) noexcept {
  return WithMsvcString(folder, [](MsvcWideString& s) { return VexaInstall_GetInstalledFolder(s); });
}

int32_t CoordinateBackSlash(std::u16string& folder) noexcept {
  return WithMsvcString(folder, [](MsvcWideString& s) { return VexaInstall_CoordinateBackSlash(s); });
}

int32_t CreateDirectoryTree(std::u16string& folder, int32_t reserved1, int32_t reserved2) noexcept {
  return WithMsvcString(
      folder, [&](MsvcWideString& s) { return VexaInstall_CreateDirectoryTree(s, reserved1, reserved2); });
}

int32_t CreateDirectoryTreeWithEveryoneReadWrite(std::u16string& folder) noexcept {
  return WithMsvcString(
      folder, [](MsvcWideString& s) { return VexaInstall_CreateDirectoryTreeWithEveryoneReadWrite(s); });
}

}  // namespace platform::host_install
