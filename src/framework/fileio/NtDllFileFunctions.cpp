#include "fileio/NtDllFileFunctions.h"

#include <cstring>

namespace fileio {

namespace {

// SECURITY_ATTRIBUTES as Windows x64 lays it out: length, descriptor, inherit flag.
struct SecurityAttributesRecord {
  uint32_t nLength;
  const void* lpSecurityDescriptor;
  int32_t bInheritHandle;
};
static_assert(sizeof(SecurityAttributesRecord) == 24, "SECURITY_ATTRIBUTES layout");

// The native functions are resolved on first use, once in the life of the process, and never
// from a static initializer: on Windows a DLL's static initializers and destructors run inside
// the loader lock, where LoadLibraryW (and FreeLibrary) must not be called. The function-local
// static makes concurrent first calls wait for the one load; a failed load is not tried again.
// Nothing releases them at unload: ntdll stays mapped in every process for its whole life, so
// the reference held costs nothing.
void LoadNativeFunctionsOnFirstUse() {
  static const bool loaded = platform::LoadNativeFileFunctions();
  static_cast<void>(loaded);
}

}  // namespace

bool NtDllFileFunctionsComplete() {
  LoadNativeFunctionsOnFirstUse();
  return platform::NativeFileFunctionsLoaded();
}

platform::FileHandle CreateFileViaNt(const char16_t* path, uint32_t desiredAccess, uint32_t shareMode,
                                     const void* securityAttributes, uint32_t creationDisposition,
                                     uint32_t flagsAndAttributes, void* /*templateFile*/) {
  LoadNativeFunctionsOnFirstUse();
  const void* descriptor = nullptr;
  if (securityAttributes != nullptr) {
    SecurityAttributesRecord record;
    std::memcpy(&record, securityAttributes, sizeof record);
    descriptor = record.lpSecurityDescriptor;
  }
  return platform::OpenFileNoOplockWait(path, desiredAccess, shareMode, creationDisposition,
                                        flagsAndAttributes, descriptor);
}

void CloseFileViaNt(platform::FileHandle file) {
  // Nothing is left to do with a handle whose close fails.
  if (platform::IsValidFileHandle(file)) (void)platform::CloseNativeFile(file);
}

}  // namespace fileio
