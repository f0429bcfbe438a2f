/*
 * Loads libraries, looks up their symbols and frees them, with failures reported through the last
 * error. System module handles take a separate path: their symbols come from the shared system
 * module lookup, and they are refused when freed.
 */
#include "platform/dynamic_library.h"

#include "common/system_modules.h"
#include "platform/errors.h"
#include "win32/windows_wrapper.h"

namespace platform {

namespace {

// The longest path the wide Win32 calls take (a UNICODE_STRING holds at most 32767 characters).
constexpr size_t kMaxWidePathChars = 32767;

// Stops at limit + 1, so a longer text is recognised without being scanned to its end: with a
// limit of 32767 the result is at most 32768.
size_t LengthOf(const char16_t* text, size_t limit) {
  size_t n = 0;
  while (n <= limit && text[n] != u'\0') ++n;
  return n;
}

}  // namespace

LibraryHandle LoadDynamicLibrary(const char16_t* path) {
  if (path == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return nullptr;
  }
  if (LengthOf(path, kMaxWidePathChars) > kMaxWidePathChars) {
    SetLastErrorCode(kErrorFilenameExcedRange);
    return nullptr;
  }
  HMODULE module = path[0] == u'\0' ? nullptr : ::LoadLibraryW(win32::W(path));
  if (module == nullptr) {
    // A missing file, a missing folder and a file that is no module all mean "no such module".
    DWORD error = path[0] == u'\0' ? ERROR_MOD_NOT_FOUND : ::GetLastError();
    if (error == ERROR_BAD_EXE_FORMAT || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      error = ERROR_MOD_NOT_FOUND;
    }
    SetLastErrorCode(error);
    return nullptr;
  }
  return reinterpret_cast<LibraryHandle>(module);
}

void* FindSymbol(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return nullptr;
  }
  void* symbol = nullptr;
  // True means the handle belongs to a system module, and the answer is then final even when the
  // symbol is null; GetProcAddress is not tried.
  if (detail::FindSystemModuleSymbol(library, name, &symbol)) {
    if (symbol == nullptr) SetLastErrorCode(kErrorProcNotFound);
    return symbol;
  }
  FARPROC procedure = ::GetProcAddress(reinterpret_cast<HMODULE>(library), name);
  return reinterpret_cast<void*>(procedure);
}

bool FreeDynamicLibrary(LibraryHandle library) {
  if (library == nullptr || detail::IsSystemModuleHandle(library)) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  return ::FreeLibrary(reinterpret_cast<HMODULE>(library)) != FALSE;
}

}  // namespace platform
