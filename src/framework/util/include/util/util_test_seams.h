// Test seams of the common utilities: let a test reach the first-call state in an ordinary build
// (their allocations are made to fail through util/allocation.h). Nothing in the product calls
// these; they are process-wide and not meant for concurrent use.
#pragma once

#include <cstdint>

namespace util::testing {

// Forgets what SetThreadMemoryAndIoPriority cached on its first call (the OS version code and
// the two system functions), so that the next call is a first call again.
void ResetThreadPriorityCache();

}  // namespace util::testing
