#include "fileio/fileio_test_seams.h"
#include "platform/file.h"
#include "rcmio_internal.h"

#include <atomic>

namespace fileio {

namespace {

std::atomic<bool> g_sectorOverridden{false};
std::optional<uint32_t> g_sectorSize;

}  // namespace

namespace detail {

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
