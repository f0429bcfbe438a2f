// The installation library's exports on Windows, as a host built with Microsoft's compiler has
// them: the four functions over MSVC's std::wstring, exported under MSVC's decorated names by
// src/contract/windows/vexa_install.def. A function that changes the text writes it back the
// way MSVC's assign does (the caller's buffer freed and a larger one given when it is too small).
#include "common/guarded.h"
#include "install/install_logic.h"
#include "platform/msvc_wide_string.h"
#include "vexa/VEXA_Install.h"

#include <string>

namespace {

template <class Work>
int32_t OverMsvcString(platform::MsvcWideString& folder, const Work& work) noexcept {
  return hostkit::Guarded(VEXA_INSTALL_E_NO_MEMORY, [&] {
    std::u16string text(folder.View());
    const int32_t result = work(text);
    if (text != folder.View() && !folder.Assign(text)) return VEXA_INSTALL_E_NO_MEMORY;
    return result;
  });
}

}  // namespace

extern "C" {

int32_t VexaInstall_GetInstalledFolder(platform::MsvcWideString& folder) {
  return OverMsvcString(folder, hostkit::install::GetInstalledFolder);
}

int32_t VexaInstall_CoordinateBackSlash(platform::MsvcWideString& folder) {
  return OverMsvcString(folder, hostkit::install::CoordinateBackSlash);
}

int32_t VexaInstall_CreateDirectoryTree(platform::MsvcWideString& folder, int32_t, int32_t) {
  return OverMsvcString(folder, hostkit::install::CreateDirectoryTree);
}

int32_t VexaInstall_CreateDirectoryTreeWithEveryoneReadWrite(platform::MsvcWideString& folder) {
  return OverMsvcString(folder, hostkit::install::CreateDirectoryTreeWithEveryoneReadWrite);
}

}  // extern "C"
