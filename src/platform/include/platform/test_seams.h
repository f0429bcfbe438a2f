// Test seams: let a test put the platform layer's answers under control in an ordinary build,
// so that code above the layer can be tested against every answer on every platform. Nothing
// in the product calls these. Overrides are process-wide and not meant for concurrent use.
#pragma once

#include "platform/system.h"

#include <cstdint>
#include <optional>
#include <string>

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

// Holds an oplock on an existing file the way another process would, so that opens of the file
// meet the oplock-break condition while this object lives.
// POSIX: a child process opens the file read-only and takes a write lease (F_SETLEASE, which
//        needs the caller to own the file and no other descriptor to be open on it); the child
//        ignores the break signal and ends with this object.
// Windows: an exclusive (level 1) oplock requested on an overlapped handle of this process;
//        oplocks belong to a handle, so this process's other opens break it too.
// held() is false, with the reason in whyNot(), where the platform grants none.
class HeldOplock {
 public:
  explicit HeldOplock(const char16_t* path);
  ~HeldOplock();
  HeldOplock(const HeldOplock&) = delete;
  HeldOplock& operator=(const HeldOplock&) = delete;

  [[nodiscard]] bool held() const;
  [[nodiscard]] const std::string& whyNot() const;

 private:
  struct State;
  State* state_;
};

}  // namespace platform::testing
