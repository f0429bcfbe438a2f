// Internal to the file readers: their log entries, non-throwing allocation (with the test seam)
// and the sector size query.
#pragma once

#include "util/LogMessageBuilder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#define RCMIO_LOG(severity) VEXA_LOG_ENTRY(::util::kModuleUtilCommon, (severity), u"util_rcmio")

namespace fileio::detail {

// False when the allocation seam says this allocation fails.
bool AllocationAllowed() noexcept;

// A new T, or null when it cannot be had (allocation refused, or its construction threw).
template <typename T, typename... Args>
std::unique_ptr<T> MakeNoThrow(Args&&... args) noexcept {
  if (!AllocationAllowed()) return nullptr;
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;
  }
}

unsigned char* AllocateBlock(size_t bytes) noexcept;
void FreeBlock(unsigned char* block) noexcept;

// GetDiskFreeSpaceW's bytes per sector for the current folder's drive (or the test override).
bool QuerySectorSize(uint32_t* bytes);

}  // namespace fileio::detail
