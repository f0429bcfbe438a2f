// Test seams of the configuration client: let a test make its allocations fail in an ordinary
// build. Nothing in the product calls these; they are process-wide and not meant for
// concurrent use.
#pragma once

#include <cstdint>

namespace configclient::testing {

enum class AllocationKind : uint32_t {
  kHelperBatch,  // the CConfigBatchCommands of a VEXA_ConfigHelper (construction, Reset)
  kBatchImp,     // the CConfigBatchCommandsImp of a batch
  kCommand,      // a CConfigCommand
  kValue,        // a CConfigValue made by the factory
};

// After `skip` further allocations of that kind have succeeded, the next `count` fail.
// FailAllocations(kind, 0) ends an earlier request for that kind.
void FailAllocations(AllocationKind kind, uint32_t count, uint32_t skip = 0);

}  // namespace configclient::testing
