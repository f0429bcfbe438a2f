// Internal to the POSIX side of the platform layer: errno as the Win32 error number that the
// matching Windows call would report. Mapped once, where the system call fails.
#pragma once

#include <cstdint>
#include <string>

namespace platform::detail {

// ENOENT becomes kErrorFileNotFound here; calls that know the path use the form below.
uint32_t Win32ErrorFromErrno(int error);

// For a failure on `nativePath`: ENOENT is kErrorPathNotFound when the folder that should hold
// the path is missing as well (Windows tells the two apart, POSIX does not).
uint32_t Win32ErrorFromPathErrno(int error, const std::string& nativePath);

}  // namespace platform::detail
