// The native file functions of the plain strategy: the open that never waits for another
// process's oplock, and its close.
//
// The native functions are resolved by the first call of either function below, once in the
// life of the process (Windows: ntdll's NtCreateFile, NtClose, RtlNtStatusToDosError,
// RtlDosPathNameToNtPathName_U and RtlFreeUnicodeString; POSIX: the platform layer's open,
// always complete), never while the module is being loaded, and they are not released when it
// is unloaded. A release by platform::UnloadNativeFileFunctions stays in force: they are not
// loaded again. See
// platform/file.h, OpenFileNoOplockWait, for the mapping of dispositions, flags and statuses.
#pragma once

#include "platform/file.h"

#include <cstdint>

namespace fileio {

// True when every native entry point is there (the first call loads them).
[[nodiscard]] bool NtDllFileFunctionsComplete();

// CreateFileW's arguments; the template is ignored. securityAttributes is a SECURITY_ATTRIBUTES
// record (its descriptor is used for a file the open creates) or null. Last errors: 575 while
// the native functions are incomplete, 87 for a null path, 206 for a path of more than 65535
// characters (before any system call), 3 when the path cannot be made an NT path, otherwise the
// status's. An open that came back with an oplock-break, wait-for-oplock, not-implemented,
// oplock-not-granted, cannot-break-oplock or sharing-violation status is closed and fails.
[[nodiscard]] platform::FileHandle CreateFileViaNt(const char16_t* path, uint32_t desiredAccess,
                                                   uint32_t shareMode, const void* securityAttributes,
                                                   uint32_t creationDisposition, uint32_t flagsAndAttributes,
                                                   void* templateFile);
// NtClose; does nothing for an invalid handle.
void CloseFileViaNt(platform::FileHandle file);

}  // namespace fileio
