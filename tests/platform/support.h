// Helpers shared by the platform tests: a fresh temporary folder per test, a private place in
// the registry.
#pragma once

#include "testkit/temp_folder.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform_test {

// A fresh temporary folder per test (the test kit's).
using testkit::TempDir;

// A private key for one test: HKEY_LOCAL_MACHINE\SOFTWARE\VexaTest\<unique>, deleted with
// everything below it, in both views, when the object goes. Where the registry is emulated the
// whole store is a fresh TempDir that $VEXA_REGISTRY_ROOT names for the object's lifetime (the
// variable gets its previous value back afterwards); on Windows the variable is set too, and
// does nothing. Not for concurrent use with another ScratchRegistry.
class ScratchRegistry {
 public:
  ScratchRegistry();
  ~ScratchRegistry();
  ScratchRegistry(const ScratchRegistry&) = delete;
  ScratchRegistry& operator=(const ScratchRegistry&) = delete;
  // The key's path below HKEY_LOCAL_MACHINE, and the path of something below it.
  const std::u16string& path() const { return path_; }
  std::u16string path(std::u16string_view below) const;
  // The folder of the emulated store (unused on Windows).
  const TempDir& store() const { return store_; }

 private:
  TempDir store_;
  std::optional<std::u16string> previousRoot_;
  std::u16string path_;
};

}  // namespace platform_test
