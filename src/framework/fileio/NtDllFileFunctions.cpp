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

// Resolves the native functions when the module is loaded and releases them when it goes.
struct NativeFunctionsOfTheModule {
  // A function that is missing fails each call of it on its own: CreateFileViaNt reports it.
  // An exception must not leave a static's constructor: a load without memory leaves them missing.
  NativeFunctionsOfTheModule() noexcept {
    try {
      (void)platform::LoadNativeFileFunctions();
    } catch (...) {
    }
  }
  ~NativeFunctionsOfTheModule() { platform::UnloadNativeFileFunctions(); }
};
const NativeFunctionsOfTheModule g_moduleNativeFunctions;

}  // namespace

bool NtDllFileFunctionsComplete() { return platform::NativeFileFunctionsLoaded(); }

platform::FileHandle CreateFileViaNt(const char16_t* path, uint32_t desiredAccess, uint32_t shareMode,
                                     const void* securityAttributes, uint32_t creationDisposition,
                                     uint32_t flagsAndAttributes, void* /*templateFile*/) {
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
