/*
 * Looks up functions by name in kernel32.dll or ntdll.dll; both are already loaded in a Win32
 * process, so no reference is taken and none must be released.
 */
#include "common/system_native.h"
#include "win32/windows_wrapper.h"

namespace platform::detail {

LibraryHandle SystemModuleHandle(SystemModule module) {
  const wchar_t* name = module == SystemModule::kKernel32 ? L"kernel32.dll" : L"ntdll.dll";
  return reinterpret_cast<LibraryHandle>(::GetModuleHandleW(name));
}

void* SystemModuleSymbol(SystemModule module, const char* name) {
  HMODULE handle = reinterpret_cast<HMODULE>(SystemModuleHandle(module));
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(handle, name));
}

}  // namespace platform::detail
