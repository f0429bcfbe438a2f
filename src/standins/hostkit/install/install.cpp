// The installation library's work, whatever string object its callers pass.
#include "common/guarded.h"
#include "install/install_logic.h"
#include "platform/file.h"
#include "platform/system.h"
#include "vexa/VEXA_Install.h"

#include <string>

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The folder of this library's own file: the host kit lies in the installation folder.
const char kAnchor = 0;  // an address inside this library

std::u16string FolderOfThisLibrary() {
  std::u16string path = platform::GetModulePathOfAddress(&kAnchor);
  const auto last = path.find_last_of(u"\\/");
  if (last == std::u16string::npos) return {};
  path.resize(last == 0 ? 1 : last);  // keep a root folder's separator
  return path;
}

int32_t CreateTree(const std::u16string& folder, bool everyoneReadWrite) {
  if (folder.empty()) return VEXA_INSTALL_E_INVALID_ARG;
  const uint32_t error = platform::CreateDirectoryPath(folder.c_str(), everyoneReadWrite);
  return error == 0 ? VEXA_INSTALL_OK : VexaInstallErrorFromWin32(error);
}

}  // namespace

namespace hostkit::install {

// Every function leaves the caller's string as it was when it fails (the new text is made aside
// and swapped in).

int32_t GetInstalledFolder(std::u16string& folder) noexcept {
  return Guarded(VEXA_INSTALL_E_NO_MEMORY, [&] {
    std::u16string found;
    if (auto configured = platform::GetEnvironmentVariableText(u"VEXA_INSTALL_DIR");
        configured && !configured->empty()) {
      found = *configured;
    } else {
      found = FolderOfThisLibrary();
    }
    if (found.empty()) return VEXA_INSTALL_E_NOT_FOUND;
    folder.swap(found);
    return VEXA_INSTALL_OK;
  });
}

int32_t CoordinateBackSlash(std::u16string& folder) noexcept {
  if (folder.empty()) return VEXA_INSTALL_E_INVALID_ARG;
  return Guarded(VEXA_INSTALL_E_NO_MEMORY, [&] {
    std::u16string normalised = folder;
    for (char16_t& c : normalised) {
      if (c == u'/') c = u'\\';
    }
    while (!normalised.empty() && IsSeparator(normalised.back())) normalised.pop_back();
    normalised.push_back(u'\\');
    folder.swap(normalised);
    return VEXA_INSTALL_OK;
  });
}

int32_t CreateDirectoryTree(std::u16string& folder) noexcept {
  return Guarded(VEXA_INSTALL_E_NO_MEMORY, [&] { return CreateTree(folder, false); });
}

int32_t CreateDirectoryTreeWithEveryoneReadWrite(std::u16string& folder) noexcept {
  return Guarded(VEXA_INSTALL_E_NO_MEMORY, [&] { return CreateTree(folder, true); });
}

}  // namespace hostkit::install
