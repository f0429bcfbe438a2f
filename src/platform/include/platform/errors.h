// Win32 error numbers and the thread's last error.
//
// The plug-in reports system failures with Win32 error numbers on every platform (registry
// results, "gle=" in log lines, the last open error of a file reader). The POSIX side of the
// platform layer maps errno to these numbers once, where the system call fails.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorBadFormat = 11;
inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorOutOfMemory = 14;
inline constexpr uint32_t kErrorWriteProtect = 19;
inline constexpr uint32_t kErrorBadLength = 24;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorLockViolation = 33;
inline constexpr uint32_t kErrorHandleEof = 38;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorCallNotImplemented = 120;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorModNotFound = 126;
inline constexpr uint32_t kErrorProcNotFound = 127;
inline constexpr uint32_t kErrorNegativeSeek = 131;
inline constexpr uint32_t kErrorDirNotEmpty = 145;
inline constexpr uint32_t kErrorBadPathname = 161;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorBadExeFormat = 193;
inline constexpr uint32_t kErrorEnvvarNotFound = 203;
inline constexpr uint32_t kErrorFilenameExcedRange = 206;
inline constexpr uint32_t kErrorNoData = 232;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr uint32_t kErrorOplockNotGranted = 300;
inline constexpr uint32_t kErrorAppInitFailure = 575;
inline constexpr uint32_t kErrorOplockBreakInProgress = 742;
inline constexpr uint32_t kErrorCannotBreakOplock = 802;
inline constexpr uint32_t kErrorNoAccess = 998;
inline constexpr uint32_t kErrorInvalidFlags = 1004;
inline constexpr uint32_t kErrorBadDb = 1009;
inline constexpr uint32_t kErrorBadKey = 1010;
inline constexpr uint32_t kErrorRegistryCorrupt = 1015;
inline constexpr uint32_t kErrorRegistryIoFailed = 1016;
inline constexpr uint32_t kErrorKeyDeleted = 1018;
inline constexpr uint32_t kErrorNoUnicodeTranslation = 1113;
inline constexpr uint32_t kErrorIoDevice = 1117;
inline constexpr uint32_t kErrorResourceDataNotFound = 1812;
inline constexpr uint32_t kErrorResourceTypeNotFound = 1813;

// The calling thread's last error (thread-local on POSIX, the real one on Windows).
[[nodiscard]] uint32_t GetLastErrorCode();
void SetLastErrorCode(uint32_t error);

// The last error across a module boundary, for functions that one module hands to another (a
// host's file function table). Every module has its own copy of the thread-local on POSIX, so
// there the error travels in errno as the Win32 number; on Windows it is the thread's last error.
// ReportHostLastError: the function that fails (or succeeds) stores the error before it returns
// (it also becomes this module's last error). TakeHostLastError: the caller, right after the
// call and before any other library call, takes it and makes it its own last error.
void ReportHostLastError(uint32_t error);
// Not [[nodiscard]]: taking it is the point, the error becomes the caller's last error.
uint32_t TakeHostLastError();

}  // namespace platform
