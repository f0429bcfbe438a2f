// Test seams of the file readers: let a test reach the failure paths and the first-call state
// in an ordinary build. Nothing in the product calls these; they are process-wide and not meant
// for concurrent use.
#pragma once

#include <cstdint>
#include <optional>

namespace fileio::testing {

// After `skip` further allocations of the readers have succeeded (strategy objects and the lock
// strategy's sector block), the next `count` fail. FailAllocations(0) ends an earlier request.
void FailAllocations(uint32_t count, uint32_t skip = 0);

// The lock strategy's sector size query answers `bytes` (nullopt: the call fails) instead of
// asking the system, until ClearSectorSizeOverride.
void OverrideSectorSize(std::optional<uint32_t> bytes);
void ClearSectorSizeOverride();

// Forgets the registry answer of IsOplockRetryEnabled, so that the next call reads it again.
void ResetOplockRetrySwitch();

}  // namespace fileio::testing
