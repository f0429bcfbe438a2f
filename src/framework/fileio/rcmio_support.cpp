/*
 * Allocates blocks without throwing and reports the disk sector size; tests steer both through
 * process-wide state, which lasts until the failures are used up or the override is cleared.
 */
#include "fileio/fileio_test_seams.h"
#include "platform/file.h"
#include "rcmio_internal.h"

#include <atomic>

namespace fileio {

namespace {

std::atomic<uint32_t> g_failSkip{0};
std::atomic<uint32_t> g_failCount{0};
std::atomic<bool> g_sectorOverridden{false};
std::optional<uint32_t> g_sectorSize;

}  // namespace

namespace detail {

bool AllocationAllowed() noexcept {
  if (g_failCount.load() == 0) return true;
  // Skips are used up before failures: FailAllocations(2, 1) lets one call through, refuses the
  // next two, then allows the rest.
  if (g_failSkip.load() > 0) {
    --g_failSkip;
    return true;
  }
  --g_failCount;
  return false;
}

unsigned char* AllocateBlock(size_t bytes) noexcept {
  if (!AllocationAllowed()) return nullptr;
  return new (std::nothrow) unsigned char[bytes];
}

void FreeBlock(unsigned char* block) noexcept { delete[] block; }

bool QuerySectorSize(uint32_t* bytes) {
  if (g_sectorOverridden) {
    // An override without a value simulates a failed query.
    if (!g_sectorSize) return false;
    *bytes = *g_sectorSize;
    return true;
  }
  return platform::GetDiskSectorSize(nullptr, bytes);
}

}  // namespace detail

namespace testing {

void FailAllocations(uint32_t count, uint32_t skip) {
  // Stored before the count, so a thread that sees the new count also sees its skip.
  g_failSkip = skip;
  g_failCount = count;
}

void OverrideSectorSize(std::optional<uint32_t> bytes) {
  g_sectorSize = bytes;
  g_sectorOverridden = true;
}

void ClearSectorSizeOverride() {
  g_sectorOverridden = false;
  g_sectorSize.reset();
}

}  // namespace testing

}  // namespace fileio
