// Test seams of the file readers: let a test choose the sector size and reach the first-call
// state in an ordinary build (their allocations are made to fail through util/allocation.h).
// Nothing in the product calls these; they are process-wide and not meant for concurrent use.
#pragma once

#include <cstdint>
#include <optional>

namespace fileio::testing {

// The lock strategy's sector size query answers `bytes` (nullopt: the call fails) instead of
// asking the system, until ClearSectorSizeOverride.
void OverrideSectorSize(std::optional<uint32_t> bytes);
void ClearSectorSizeOverride();

// Forgets the registry answer of IsOplockRetryEnabled, so that the next call reads it again.
void ResetOplockRetrySwitch();

}  // namespace fileio::testing
