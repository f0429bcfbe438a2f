#include "platform/file.h"

#include "common/file_paths.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "win32/windows_wrapper.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <sddl.h>
#include <string>
#include <vector>
#include <winternl.h>

namespace platform {

namespace {

using NtCreateFileFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                    PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtCloseFn = LONG(NTAPI*)(HANDLE);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);
using RtlDosPathNameToNtPathNameFn = BOOLEAN(NTAPI*)(PCWSTR, PUNICODE_STRING, PWSTR*, PVOID);
using RtlFreeUnicodeStringFn = VOID(NTAPI*)(PUNICODE_STRING);

// ntdll and the native file functions, filled at module load. Complete only when every entry
// is there; `complete` is published last.
struct NtDllFileFunctions {
  // A counted reference from LoadLibraryW, given back by ClearNativeFunctions.
  HMODULE ntdll = nullptr;
  NtCreateFileFn ntCreateFile = nullptr;
  NtCloseFn ntClose = nullptr;
  RtlNtStatusToDosErrorFn rtlNtStatusToDosError = nullptr;
  RtlDosPathNameToNtPathNameFn rtlDosPathNameToNtPathName = nullptr;
  RtlFreeUnicodeStringFn rtlFreeUnicodeString = nullptr;
  // Tested without the mutex by open and close. A thread that reads true also sees the pointers
  // stored before it.
  std::atomic<bool> complete{false};
};

NtDllFileFunctions g_native;
// Serialises load and unload, so that two first loads do not load the library twice.
std::mutex g_nativeLoadMutex;

// Copies the bytes of the pointer rather than casting between unrelated function types; the
// assertion keeps the sizes equal. A missing export gives null, which the loader checks for.
template <typename Fn>
Fn ProcedureAs(HMODULE module, const char* name) {
  FARPROC procedure = ::GetProcAddress(module, name);
  Fn typed;
  static_assert(sizeof typed == sizeof procedure);
  std::memcpy(&typed, &procedure, sizeof typed);
  return typed;
}

// The caller holds g_nativeLoadMutex. It also cleans up after a partial load and does no harm when
// nothing is loaded. The library is released last, once no pointer into it is left.
void ClearNativeFunctions() {
  g_native.complete = false;
  g_native.ntCreateFile = nullptr;
  g_native.ntClose = nullptr;
  g_native.rtlNtStatusToDosError = nullptr;
  g_native.rtlDosPathNameToNtPathName = nullptr;
  g_native.rtlFreeUnicodeString = nullptr;
  if (g_native.ntdll != nullptr) ::FreeLibrary(g_native.ntdll);
  g_native.ntdll = nullptr;
}

// NtCreateFile's dispositions and create options.
constexpr ULONG kFileOpen = 1, kFileCreate = 2, kFileOpenIf = 3, kFileOverwrite = 4, kFileOverwriteIf = 5;
// Makes the handle synchronous with alertable waits; the native call demands SYNCHRONIZE access
// along with it.
constexpr ULONG kFileSynchronousIoAlert = 0x10;
// Makes the open fail when the path names a folder.
constexpr ULONG kFileNonDirectoryFile = 0x40;
constexpr ULONG kFileNoIntermediateBuffering = 0x8;
// Completes the open at once with a telling status when an oplock is being broken, instead of
// blocking the caller until its holder reacts.
constexpr ULONG kFileCompleteIfOplocked = 0x100;
constexpr ULONG kFileRandomAccess = 0x800;
constexpr ULONG kFileDeleteOnClose = 0x1000;
constexpr ULONG kFileOpenForBackupIntent = 0x4000;
constexpr ULONG kObjCaseInsensitive = 0x40;

// The two numberings differ, so values cannot be passed through: kCreateAlways, which creates a
// file or empties an existing one, becomes 5. Unknown values end as kFileOpen, which neither
// creates nor empties a file.
ULONG NtDisposition(uint32_t creationDisposition) {
  switch (creationDisposition) {
    case kCreateNew:
      return kFileCreate;
    case kCreateAlways:
      return kFileOverwriteIf;
    case kOpenAlways:
      return kFileOpenIf;
    case kTruncateExisting:
      return kFileOverwrite;
    default:
      return kFileOpen;
  }
}

// Statuses after which the open counts as failed: the file is under an oplock (or cannot be
// shared), and a handle that came back with such a status is closed rather than kept.
bool IsOplockOrSharingStatus(ULONG status) {
  // 0x108 and 0x367 have the top bit clear and would pass a plain "status >= 0" test, so they have
  // to be named here to count as failures.
  switch (status) {
    case 0x00000108:  // STATUS_OPLOCK_BREAK_IN_PROGRESS
    case 0x00000367:  // STATUS_WAIT_FOR_OPLOCK
    case 0xC0000002:  // STATUS_NOT_IMPLEMENTED
    case 0xC00000E2:  // STATUS_OPLOCK_NOT_GRANTED
    case 0xC0000909:  // STATUS_CANNOT_BREAK_OPLOCK
    case 0xC0000043:  // STATUS_SHARING_VIOLATION
      return true;
    default:
      return false;
  }
}

HANDLE Native(FileHandle file) { return static_cast<HANDLE>(file); }

// True means the caller must stop: the handle was invalid and the last error is already set.
bool FailInvalidHandle(FileHandle file) {
  if (IsValidFileHandle(file)) return false;
  SetLastErrorCode(kErrorInvalidHandle);
  return true;
}

// A null target is skipped, which lets callers of GetFileTimes ask for only some of the times.
void StoreFileTime(FileTime* out, const FILETIME& time) {
  if (out == nullptr) return;
  out->low = time.dwLowDateTime;
  out->high = time.dwHighDateTime;
}

// INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it is ruled out first;
// otherwise a missing path would pass for a folder.
bool IsFolder(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Owner of a security descriptor that grants Everyone full access, inherited by what the
// folder will hold.
class EveryoneFullAccess {
 public:
  // When the conversion fails, descriptor_ stays null and attributes() returns null, which is how
  // the caller learns of it.
  EveryoneFullAccess() {
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;GA;;;WD)", SDDL_REVISION_1,
                                                               &descriptor_, nullptr)) {
      attributes_.nLength = sizeof attributes_;
      attributes_.lpSecurityDescriptor = descriptor_;
      attributes_.bInheritHandle = FALSE;
    }
  }
  ~EveryoneFullAccess() {
    // The conversion call allocates the descriptor, and LocalFree is its matching release.
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }
  // A copy would free the same descriptor twice.
  EveryoneFullAccess(const EveryoneFullAccess&) = delete;
  EveryoneFullAccess& operator=(const EveryoneFullAccess&) = delete;
  // The pointer leads into this object and must not outlive it.
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

// Safe to repeat: once loaded, it returns true without taking the lock. After a failure nothing
// stays loaded, so a later call tries again.
bool LoadNativeFileFunctions() {
  if (g_native.complete) return true;
  std::lock_guard<std::mutex> lock(g_nativeLoadMutex);
  // Another thread may have finished the load while this one waited for the lock.
  if (g_native.complete) return true;
  wchar_t systemFolder[520];
  // Returns 0 on failure and the needed size when 520 characters are too few; in both cases the
  // bare name is used instead of the full path.
  UINT length = ::GetSystemDirectoryW(systemFolder, 520);
  std::wstring path =
      length > 0 && length < 520 ? std::wstring(systemFolder, length) + L"\\ntdll.dll" : L"ntdll.dll";
  g_native.ntdll = ::LoadLibraryW(path.c_str());
  if (g_native.ntdll == nullptr) return false;
  g_native.ntCreateFile = ProcedureAs<NtCreateFileFn>(g_native.ntdll, "NtCreateFile");
  g_native.ntClose = ProcedureAs<NtCloseFn>(g_native.ntdll, "NtClose");
  g_native.rtlNtStatusToDosError =
      ProcedureAs<RtlNtStatusToDosErrorFn>(g_native.ntdll, "RtlNtStatusToDosError");
  g_native.rtlDosPathNameToNtPathName =
      ProcedureAs<RtlDosPathNameToNtPathNameFn>(g_native.ntdll, "RtlDosPathNameToNtPathName_U");
  g_native.rtlFreeUnicodeString = ProcedureAs<RtlFreeUnicodeStringFn>(g_native.ntdll, "RtlFreeUnicodeString");
  // One missing entry undoes the whole load, so the open path need not test each pointer.
  if (!g_native.ntCreateFile || !g_native.ntClose || !g_native.rtlNtStatusToDosError ||
      !g_native.rtlDosPathNameToNtPathName || !g_native.rtlFreeUnicodeString) {
    ClearNativeFunctions();
    return false;
  }
  g_native.complete = true;
  return true;
}

// Call it when no native open or close is running, since those use the pointers without taking the
// lock.
void UnloadNativeFileFunctions() {
  std::lock_guard<std::mutex> lock(g_nativeLoadMutex);
  ClearNativeFunctions();
}

bool NativeFileFunctionsLoaded() { return g_native.complete; }

// Does by hand what CreateFileW does inside: turns the path into an NT name, translates the Win32
// flags into access bits and create options, calls NtCreateFile and maps the status to a last
// error. The difference is that an oplocked file makes it fail at once.
FileHandle OpenFileNoOplockWait(const char16_t* path, uint32_t desiredAccess, uint32_t shareMode,
                                uint32_t creationDisposition, uint32_t flagsAndAttributes,
                                const void* securityDescriptor) {
  const ULONG disposition = NtDisposition(creationDisposition);
  if (!g_native.complete) {
    SetLastErrorCode(kErrorAppInitFailure);
    return kInvalidFileHandle;
  }
  if (path == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return kInvalidFileHandle;
  }
  if (detail::LengthOf(path, kMaxNativePathChars) > kMaxNativePathChars) {
    SetLastErrorCode(kErrorFilenameExcedRange);
    return kInvalidFileHandle;
  }
  UNICODE_STRING ntName{};
  // On success the name's buffer is allocated by ntdll and must be freed with
  // rtlFreeUnicodeString, so no return may be added between here and that call.
  if (!g_native.rtlDosPathNameToNtPathName(win32::W(path), &ntName, nullptr, nullptr)) {
    SetLastErrorCode(kErrorPathNotFound);
    return kInvalidFileHandle;
  }

  ACCESS_MASK access = desiredAccess;
  // As with CreateFileW, a folder can be opened only with backup semantics.
  ULONG options =
      (flagsAndAttributes & kFileFlagBackupSemantics) ? kFileOpenForBackupIntent : kFileNonDirectoryFile;
  if (flagsAndAttributes & kFileFlagDeleteOnClose) {
    options |= kFileDeleteOnClose;
    // The native call refuses delete-on-close unless DELETE access is requested too.
    access |= DELETE;
  }
  if (flagsAndAttributes & kFileFlagNoBuffering) options |= kFileNoIntermediateBuffering;
  // Without the overlapped flag, reads and writes must block until done, which needs both the
  // option and the access bit.
  if (!(flagsAndAttributes & kFileFlagOverlapped)) {
    options |= kFileSynchronousIoAlert;
    access |= SYNCHRONIZE;
  }
  if (flagsAndAttributes & kFileFlagRandomAccess) options |= kFileRandomAccess;
  options |= kFileCompleteIfOplocked;

  OBJECT_ATTRIBUTES objectAttributes{};
  objectAttributes.Length = sizeof objectAttributes;
  objectAttributes.ObjectName = &ntName;
  objectAttributes.Attributes = kObjCaseInsensitive;
  objectAttributes.SecurityDescriptor = const_cast<void*>(securityDescriptor);
  IO_STATUS_BLOCK ioStatus{};
  HANDLE handle = nullptr;
  // The mask keeps the low 17 bits, so the high flag bits translated above are not passed on as
  // file attributes.
  const ULONG status = static_cast<ULONG>(g_native.ntCreateFile(&handle, access, &objectAttributes, &ioStatus,
                                                                nullptr, flagsAndAttributes & 0x1FFFF,
                                                                shareMode, disposition, options, nullptr, 0));
  const ULONG error = g_native.rtlNtStatusToDosError(static_cast<LONG>(status));
  const bool gotHandle = handle != nullptr && handle != INVALID_HANDLE_VALUE;
  // A handle may come back although the file is oplocked. It is closed here and set to null, so
  // that the final test sees a failed open.
  if (gotHandle && IsOplockOrSharingStatus(status)) {
    g_native.ntClose(handle);
    handle = nullptr;
  }
  g_native.rtlFreeUnicodeString(&ntName);
  // Set after the close and the free, since those calls may change the last error. A plain success
  // stores 0.
  SetLastErrorCode(error);
  // Both tests are needed: a non-negative status alone does not prove that the handle was kept.
  const bool opened = handle != nullptr && handle != INVALID_HANDLE_VALUE && static_cast<LONG>(status) >= 0;
  return opened ? static_cast<FileHandle>(handle) : kInvalidFileHandle;
}

bool CloseNativeFile(FileHandle file) {
  if (FailInvalidHandle(file)) return false;
  // A native handle is an ordinary kernel handle, so it is closed even after the native
  // functions were released rather than leaked.
  if (!g_native.complete) return ::CloseHandle(Native(file)) != FALSE;
  // NtClose returns an NTSTATUS, where failures are negative.
  return g_native.ntClose(Native(file)) >= 0;
}

FileHandle CreateFileHandle(const char16_t* path, uint32_t desiredAccess, uint32_t shareMode,
                            uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  // The range test relies on the dispositions being consecutive from kCreateNew to
  // kTruncateExisting.
  if (path == nullptr || creationDisposition < kCreateNew || creationDisposition > kTruncateExisting) {
    SetLastErrorCode(kErrorInvalidParameter);
    return kInvalidFileHandle;
  }
  HANDLE handle = ::CreateFileW(win32::W(path), desiredAccess, shareMode, nullptr, creationDisposition,
                                flagsAndAttributes, nullptr);
  // Both null and INVALID_HANDLE_VALUE are folded into kInvalidFileHandle, so callers have one
  // value to test.
  return handle == INVALID_HANDLE_VALUE || handle == nullptr ? kInvalidFileHandle
                                                             : static_cast<FileHandle>(handle);
}

bool CloseFileHandle(FileHandle file) {
  if (FailInvalidHandle(file)) return false;
  return ::CloseHandle(Native(file)) != FALSE;
}

bool ReadFromFile(FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) {
  // Cleared before the checks, so a rejected call reports 0 bytes. At the end of a file the call
  // succeeds with 0 bytes, which is how callers notice the end.
  if (bytesRead != nullptr) *bytesRead = 0;
  if (FailInvalidHandle(file)) return false;
  if (buffer == nullptr && count != 0) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  DWORD done = 0;
  BOOL ok = ::ReadFile(Native(file), buffer, count, &done, nullptr);
  if (bytesRead != nullptr) *bytesRead = ok ? done : 0;
  return ok != FALSE;
}

bool WriteToFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten) {
  if (FailInvalidHandle(file)) return false;
  if (buffer == nullptr && count != 0) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  DWORD done = 0;
  BOOL ok = ::WriteFile(Native(file), buffer, count, &done, nullptr);
  // Unlike a failed read, which reports 0, a failed write passes on the count Windows gave.
  if (bytesWritten != nullptr) *bytesWritten = done;
  return ok != FALSE;
}

// The distance may be negative. A distance of 0 from the current position just queries it through
// newPosition.
bool SetFilePosition(FileHandle file, int64_t distance, int64_t* newPosition, uint32_t moveMethod) {
  if (FailInvalidHandle(file)) return false;
  LARGE_INTEGER move;
  move.QuadPart = distance;
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(Native(file), move, &position, moveMethod)) return false;
  if (newPosition != nullptr) *newPosition = position.QuadPart;
  return true;
}

bool GetFileSizeOf(FileHandle file, int64_t* size) {
  if (FailInvalidHandle(file)) return false;
  if (size == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  LARGE_INTEGER value{};
  if (!::GetFileSizeEx(Native(file), &value)) return false;
  *size = value.QuadPart;
  return true;
}

// Cuts or extends the file at its current position, so SetFilePosition normally comes first.
bool SetEndOfFileAtPosition(FileHandle file) {
  if (FailInvalidHandle(file)) return false;
  return ::SetEndOfFile(Native(file)) != FALSE;
}

uint32_t GetPathAttributes(const char16_t* path) {
  if (path == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return kInvalidFileAttributes;
  }
  return ::GetFileAttributesW(win32::W(path));
}

bool SetPathAttributes(const char16_t* path, uint32_t attributes) {
  if (path == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  return ::SetFileAttributesW(win32::W(path), attributes) != FALSE;
}

bool GetFileTimes(FileHandle file, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite) {
  if (FailInvalidHandle(file)) return false;
  // The times go to locals first, so a failed call leaves the caller's values untouched.
  FILETIME created{}, accessed{}, written{};
  if (!::GetFileTime(Native(file), &created, &accessed, &written)) return false;
  StoreFileTime(creation, created);
  StoreFileTime(lastAccess, accessed);
  StoreFileTime(lastWrite, written);
  return true;
}

bool GetDiskSectorSize(const char16_t* rootPath, uint32_t* bytesPerSector) {
  if (bytesPerSector == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  // GetDiskFreeSpaceW wants a root or folder with a trailing backslash.
  std::wstring root;
  // A null root stays null, which Windows takes as the root of the current folder's disk.
  if (rootPath != nullptr) {
    root = win32::W(rootPath);
    // "D:\data" becomes "D:\data\", while a path that already ends in a separator is left as it
    // is.
    if (!root.empty() && !detail::IsPathSeparator(root.back())) root += L'\\';
  }
  DWORD sectorsPerCluster = 0, sectorSize = 0, freeClusters = 0, totalClusters = 0;
  if (!::GetDiskFreeSpaceW(rootPath != nullptr ? root.c_str() : nullptr, &sectorsPerCluster, &sectorSize,
                           &freeClusters, &totalClusters)) {
    return false;
  }
  *bytesPerSector = sectorSize;
  return true;
}

uint32_t CreateDirectoryPath(const char16_t* path, bool everyoneReadWrite) {
  if (path == nullptr) return kErrorInvalidParameter;
  // Kept outside the lambdas because security points into it and must stay valid for the whole
  // walk.
  std::optional<EveryoneFullAccess> everyone;
  SECURITY_ATTRIBUTES* security = nullptr;
  // Tells the walk whether a path is a folder, something else, missing or unreadable. The error is
  // written only when the attributes could not be read.
  auto probe = [](const std::wstring& folder, uint32_t* error) {
    DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? detail::PathKind::kFolder : detail::PathKind::kOther;
    }
    *error = ::GetLastError();
    return *error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND ? detail::PathKind::kMissing
                                                                            : detail::PathKind::kError;
  };
  auto make = [&](const std::wstring& folder) -> uint32_t {
    // The descriptor is built when the first folder has to be made and then reused, so a path that
    // already exists costs nothing.
    if (everyoneReadWrite && security == nullptr) {
      security = everyone.emplace().attributes();
      if (security == nullptr) return ::GetLastError();
    }
    if (::CreateDirectoryW(folder.c_str(), security)) return kErrorSuccess;
    DWORD error = ::GetLastError();
    // The name may also belong to a file; then the error stands.
    if (error == ERROR_ALREADY_EXISTS && IsFolder(folder))
      return kErrorSuccess;  // made by someone else meanwhile
    return error;
  };
  return detail::CreateFolderWalk(std::wstring(win32::W(path)), probe, make);
}

void* ToHostFileHandle(FileHandle file) { return IsValidFileHandle(file) ? file : kInvalidFileHandle; }

// Host code may hand over null as well as INVALID_HANDLE_VALUE; whatever IsValidFileHandle rejects
// becomes kInvalidFileHandle.
FileHandle FromHostFileHandle(void* hostHandle) {
  return IsValidFileHandle(hostHandle) ? hostHandle : kInvalidFileHandle;
}

// Windows takes its sequential-scan hint as a flag when a file is opened, so there is nothing to
// do for an open handle.
void AdviseSequentialRead(FileHandle /*file*/) {}

std::string ToNativePath(const std::u16string& path) { return Utf16ToUtf8(path); }

bool BackslashCanBeInFileName() { return false; }

}  // namespace platform
