#include "platform/version_info.h"

#include "platform/errors.h"
#include "win32/windows_wrapper.h"

#include <memory>
#include <new>

namespace platform {

bool ReadFileVersion(const char16_t* path, FileVersion* out) {
  if (path == nullptr || out == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(win32::W(path), &ignored);
  if (size == 0) {
    // One answer for "no version resource", whether the file has no resources at all (which
    // is also what a data file that is no module gets) or none of this type.
    DWORD error = ::GetLastError();
    if (error == ERROR_RESOURCE_DATA_NOT_FOUND || error == ERROR_RESOURCE_NAME_NOT_FOUND) {
      SetLastErrorCode(kErrorResourceTypeNotFound);
    } else if (error == ERROR_BAD_EXE_FORMAT) {
      SetLastErrorCode(kErrorBadFormat);
    }
    return false;
  }
  std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
  if (!data) {
    SetLastErrorCode(kErrorNotEnoughMemory);
    return false;
  }
  if (!::GetFileVersionInfoW(win32::W(path), 0, size, data.get())) return false;
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data.get(), L"\\", &value, &length) || value == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    SetLastErrorCode(kErrorResourceTypeNotFound);
    return false;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  if (fixed->dwSignature != 0xFEEF04BD) {
    SetLastErrorCode(kErrorResourceTypeNotFound);
    return false;
  }
  out->fileVersionMS = fixed->dwFileVersionMS;
  out->fileVersionLS = fixed->dwFileVersionLS;
  return true;
}

}  // namespace platform
