#include "platform/errors.h"
#include "platform/file.h"
#include "win32/windows_wrapper.h"

#include <mutex>

namespace platform {

namespace {
// Appends of this process go one at a time: an append-data write is atomic on Windows' own file
// systems, but not everywhere the DLL runs (Wine computes the end and writes there in two steps).
std::mutex g_appendMutex;
}  // namespace

bool AppendToFile(const char16_t* path, const void* data, uint32_t size) {
  if (path == nullptr || (data == nullptr && size > 0)) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  // With append-data access only, every write goes to the end of the file at that moment.
  std::lock_guard<std::mutex> lock(g_appendMutex);
  HANDLE file = ::CreateFileW(win32::W(path), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = size == 0 || (::WriteFile(file, data, size, &written, nullptr) != FALSE && written == size);
  const DWORD error =
      ok ? ERROR_SUCCESS : (::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : ERROR_WRITE_FAULT);
  ::CloseHandle(file);
  SetLastErrorCode(error);
  return ok;
}

}  // namespace platform
