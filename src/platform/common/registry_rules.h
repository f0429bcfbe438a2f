// Internal to the platform layer: what both registry implementations share: the key path and
// name rules they apply before they touch a registry (see platform/registry.h), and the guard
// that keeps exceptions inside.
#pragma once

#include "platform/errors.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::detail {

// Splits subKey (null counts as empty) into its components, dropping empty ones. parentChars is
// the length of the path the parent already has (0 when unknown). Returns 0,
// kErrorBadPathname for a leading '\', or kErrorInvalidParameter for a component over
// kMaxKeyNameChars or a whole path over kMaxKeyPathChars.
uint32_t SplitKeyPath(const char16_t* subKey, size_t parentChars, std::vector<std::u16string>* components);

// The components joined by '\'.
std::u16string JoinKeyPath(const std::vector<std::u16string>& components);

// The length of a NUL-terminated text, or limit + 1 when it is longer than limit (so a caller's
// unterminated buffer is never scanned further than that).
size_t BoundedLength(const char16_t* text, size_t limit);

// True for a value name longer than kMaxValueNameChars (null is the default value, not too long).
bool ValueNameTooLong(const char16_t* valueName);

// Runs a registry call's body; no exception leaves the layer. Allocation is the only thing that
// can throw in these bodies, so any exception is reported as kErrorNotEnoughMemory.
template <typename Body>
int32_t GuardedRegistryCall(Body&& body) noexcept {
  try {
    return static_cast<int32_t>(body());
  } catch (...) {
    return static_cast<int32_t>(kErrorNotEnoughMemory);
  }
}

}  // namespace platform::detail
