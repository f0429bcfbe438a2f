// Test seams: let a test put the platform layer's answers under control in an ordinary build,
// so that code above the layer can be tested against every answer on every platform. Nothing
// in the product calls these. Overrides are process-wide and not meant for concurrent use.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/system.h"

namespace platform::testing {

// GetOsVersion answers this record, or fails with the given last error when it is empty.
void OverrideOsVersion(std::optional<OsVersion> version, uint32_t errorWhenEmpty = 87);
void ClearOsVersionOverride();

// FindSystemModule(module) answers null while a module is marked missing.
void SetSystemModuleMissing(const char16_t* module, bool missing);
// FindSymbol(FindSystemModule(module), name) answers `function` (null: "not found").
void OverrideSystemSymbol(const char16_t* module, const char* name, void* function);
// Back to the real answers for all system modules and symbols.
void ClearSystemModuleOverrides();

}  // namespace platform::testing
