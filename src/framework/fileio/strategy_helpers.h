// Internal to the strategies: what two or more of them do alike on a held handle. The ordinary
// file calls (the plain and the service strategies read, and every strategy but the backup read
// writes, with them), and the service's file information functions (the service and the lock
// strategies position, size, end and describe a file with them).
//
// A table entry that the service left null fails its call with last error 120
// (ERROR_CALL_NOT_IMPLEMENTED) instead of being called; the last error of a table function is
// taken right after the call (platform::TakeHostLastError), so it is the host's on every
// platform. An invalid handle fails at once.
#pragma once

#include "platform/file.h"
#include "vexa/VEXA_FileAccess.h"

#include <cstdint>
#include <optional>

namespace fileio::detail {

// ReadFile / WriteFile on the handle: the bytes moved, or kIoFailure.
[[nodiscard]] uint32_t ReadFromHandle(platform::FileHandle file, uint32_t count, void* buffer);
[[nodiscard]] uint32_t WriteToHandle(platform::FileHandle file, uint32_t count, const void* buffer);

// The table's query and set functions of one information class; false (last error set) on
// failure or a missing entry.
[[nodiscard]] bool QueryInformation(const RcmFunctionTable& table, platform::FileHandle file, void* buffer,
                                    uint32_t length, uint32_t informationClass);
[[nodiscard]] bool SetInformation(const RcmFunctionTable& table, platform::FileHandle file, void* buffer,
                                  uint32_t length, uint32_t informationClass);

// The end of the file (class 5), or nullopt with the log line "RcmIo::size()
// pfZwQueryInformationFileW failed".
[[nodiscard]] std::optional<uint64_t> ServiceFileSize(const RcmFunctionTable& table,
                                                      platform::FileHandle file);
// End-of-file information (class 20) of n; a negative n fails before anything is asked.
[[nodiscard]] uint32_t ServiceChangeSize(const RcmFunctionTable& table, platform::FileHandle file, int32_t n);
// The basic information (class 4): attributes, and the three times.
[[nodiscard]] uint32_t ServiceAttributes(const RcmFunctionTable& table, platform::FileHandle file);
[[nodiscard]] bool ServiceSetAttributes(const RcmFunctionTable& table, platform::FileHandle file,
                                        uint32_t attributes);
[[nodiscard]] bool ServiceFileTimes(const RcmFunctionTable& table, platform::FileHandle file,
                                    platform::FileTime* creation, platform::FileTime* lastAccess,
                                    platform::FileTime* lastWrite);

}  // namespace fileio::detail
