// The no-throw allocation of the plug-in and of its framework libraries (util, fileio,
// configclient), and the one hook through which tests make those allocations fail.
//
// Nothing here throws. A refused allocation, or a constructor that runs out of memory on the way,
// gives null; the caller turns that into its result code or log entry.
//
// Every allocation names its site, the family it belongs to. The test hook counts per site, so a
// test can fail the k-th allocation of one family without counting those of the others (a
// configuration value is not miscounted by the log texts made on the way, for example). Nothing
// in the product arms the hook; when it is not armed, an allocation costs one relaxed load more.
//
// Buffers from AllocateBuffer, AllocateZeroedBuffer and AllocateArray are given back with
// FreeBuffer (or held in a UniqueBuffer); objects from NewObject with delete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace util {

enum class AllocationSite : uint32_t {
  kUtilBuffer,         // the utilities' buffers: FormatV, GetItemLengthF, the three conversions,
                       // RegKey's text query
  kFileReader,         // the file reader: CRCMIoObject's copy of the path, the strategy objects,
                       // the lock strategy's sector block
  kConfigHelperBatch,  // the CConfigBatchCommands of a VEXA_ConfigHelper (construction, Reset)
  kConfigBatchImp,     // the CConfigBatchCommandsImp of a batch
  kConfigCommand,      // a CConfigCommand
  kConfigValue,        // a CConfigValue made by the factory
  kPluginObject,       // the plug-in's interface object, its engine object, the file reader of
                       // each file a feedback adds
  kPluginBuffer,       // the text buffer of a context option's get, sized by the client
  kSiteCount,          // not a site: the number of sites (a new site goes above it)
};

// True when the test hook refuses this allocation of `site` (the refusal is counted). For an
// allocation the functions below cannot make, such as a string's copy: ask first and treat true
// as that allocation's failure.
[[nodiscard]] bool AllocationRefused(AllocationSite site) noexcept;

// A new T, or null when the allocation is refused or T's constructor throws.
template <class T, class... Args>
[[nodiscard]] T* NewObject(AllocationSite site, Args&&... args) noexcept {
  if (AllocationRefused(site)) return nullptr;
  try {
    return new (std::nothrow) T(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;  // a constructor that allocates may still throw
  }
}

template <class T, class... Args>
[[nodiscard]] std::unique_ptr<T> MakeUnique(AllocationSite site, Args&&... args) noexcept {
  return std::unique_ptr<T>(NewObject<T>(site, std::forward<Args>(args)...));
}

// A buffer of `bytes` bytes (all zero from AllocateZeroedBuffer), null when it cannot be had. A
// request for 0 bytes gives a buffer of its own as well.
[[nodiscard]] void* AllocateBuffer(AllocationSite site, size_t bytes) noexcept;
[[nodiscard]] void* AllocateZeroedBuffer(AllocationSite site, size_t bytes) noexcept;
void FreeBuffer(void* buffer) noexcept;

// Room for `count` T of a trivial type (no constructor runs), null as well when count * sizeof(T)
// does not fit a size_t.
template <class T>
[[nodiscard]] T* AllocateArray(AllocationSite site, size_t count, bool zeroed) noexcept {
  if (count > static_cast<size_t>(-1) / sizeof(T)) return nullptr;
  const size_t bytes = count * sizeof(T);
  return static_cast<T*>(zeroed ? AllocateZeroedBuffer(site, bytes) : AllocateBuffer(site, bytes));
}

struct BufferDeleter {
  void operator()(void* buffer) const noexcept { FreeBuffer(buffer); }
};
template <class T>
using UniqueBuffer = std::unique_ptr<T[], BufferDeleter>;

// AllocateArray's room (not zero-filled), owned.
template <class T>
[[nodiscard]] UniqueBuffer<T> MakeBuffer(AllocationSite site, size_t count) noexcept {
  return UniqueBuffer<T>(AllocateArray<T>(site, count, false));
}

}  // namespace util

namespace util::testing {

// The test hook: after `skip` further allocations of `site` have succeeded, the next `count` are
// refused, as an exhausted heap would refuse them. FailAllocations(site, 0) ends an earlier
// request for that site; the other sites keep theirs. Process-wide; arm it from one thread (the
// counting is atomic, so allocations may happen on any thread meanwhile).
void FailAllocations(AllocationSite site, uint32_t count, uint32_t skip = 0);

}  // namespace util::testing
