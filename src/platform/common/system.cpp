/*
 * Answers the OS version query from a test override while one is active, and otherwise from the
 * platform's ReadOsVersion. The override is a single state shared by all threads and read or
 * changed only under its mutex; it stays in force until ClearOsVersionOverride.
 */
#include "platform/system.h"

#include "common/system_native.h"
#include "platform/errors.h"
#include "platform/test_seams.h"

#include <mutex>
#include <optional>
#include <utility>

namespace platform {

namespace {

struct OsVersionOverride {
  std::mutex mutex;
  bool active = false;
  // Empty while active is active: the query then fails with errorWhenEmpty.
  std::optional<OsVersion> version;
  uint32_t errorWhenEmpty = kErrorInvalidParameter;
};

// Destroyed with the module's statics, so an unloaded module leaves nothing behind.
OsVersionOverride& TheOverride() {
  static OsVersionOverride state;
  return state;
}

}  // namespace

bool GetOsVersion(OsVersion* out) {
  if (out == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  {
    OsVersionOverride& state = TheOverride();
    // The lock covers only the look at the override; it is released before ReadOsVersion runs.
    std::lock_guard lock(state.mutex);
    if (state.active) {
      if (!state.version) {
        SetLastErrorCode(state.errorWhenEmpty);
        return false;
      }
      *out = *state.version;
      return true;
    }
  }
  return detail::ReadOsVersion(out);
}

namespace testing {

void OverrideOsVersion(std::optional<OsVersion> version, uint32_t errorWhenEmpty) {
  OsVersionOverride& state = TheOverride();
  std::lock_guard lock(state.mutex);
  // Version and error are replaced under the same lock, so a concurrent query sees either the old
  // override or the new one.
  state.active = true;
  state.version = std::move(version);
  state.errorWhenEmpty = errorWhenEmpty;
}

void ClearOsVersionOverride() {
  OsVersionOverride& state = TheOverride();
  std::lock_guard lock(state.mutex);
  state.active = false;
  state.version.reset();
}

}  // namespace testing

}  // namespace platform
