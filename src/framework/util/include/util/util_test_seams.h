// Test seams of the common utilities: let a test reach the failure paths and the first-call
// state in an ordinary build. Nothing in the product calls these; they are process-wide and not
// meant for concurrent use.
#pragma once

#include <cstdint>

namespace util::testing {

// After `skip` further buffer allocations of the utilities have succeeded, the next `count`
// fail (the buffers of FormatV, GetItemLengthF, the three conversions and RegKey's text query).
// FailAllocations(0) ends an earlier request.
void FailAllocations(uint32_t count, uint32_t skip = 0);

// Forgets what SetThreadMemoryAndIoPriority cached on its first call (the OS version code and
// the two system functions), so that the next call is a first call again.
void ResetThreadPriorityCache();

}  // namespace util::testing
