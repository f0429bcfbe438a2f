#include "code_names.h"

#include "hostkit/ConfigRepository.h"
#include "hostkit/HostRuntime.h"

namespace vexahost {

namespace {

constexpr vexa::ResultCodeName kHostCodeNames[] = {
    {hostkit::kHostOk, "no error",
     "a lifecycle step or host service call that has no result of its own succeeded"},
    {hostkit::kHostUnknownInterface, "host interface unknown",
     "the host has no live service of that interface"},
    {hostkit::kHostUnknownFunction, "host function unknown", "the host service has no such function"},
    {hostkit::kHostInvalidParameter, "host call without input or output",
     "a host service call lacked its records"},
    {hostkit::kHostServiceFailed, "host service failed", "the host service stopped on an unexpected failure"},
    {hostkit::kRepoValueMissing, "value not stored",
     "the configuration repository holds no such value; expected on a product's first run, before anything "
     "was stored"},
    {hostkit::kRepoValueExists, "value already stored", "an add of a value the repository already holds"},
    {hostkit::kRepoTypeMismatch, "value of another type", "the repository holds the value with another type"},
    {hostkit::kRepoReadOnlyBatch, "read-only batch", "an add or modify in a batch that may only query"},
    {hostkit::kRepoBadCommand, "bad repository command",
     "an unknown operation, or a command without a value"},
    {hostkit::kRepoStorageFailed, "repository storage failed", "the repository could not write its store"},
    {hostkit::kRepoUnavailable, "repository unavailable", "the repository's store cannot be opened"},
};

}  // namespace

std::span<const vexa::ResultCodeName> HostCodeNames() { return kHostCodeNames; }

const vexa::ResultCodeName* FindCodeName(int32_t code) {
  if (const vexa::ResultCodeName* row = vexa::FindResultCodeName(code)) return row;
  for (const vexa::ResultCodeName& row : kHostCodeNames) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace vexahost
