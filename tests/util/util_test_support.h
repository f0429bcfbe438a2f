// Fixtures shared by the utility tests: environment and registry state that is put back
// afterwards, and the captured host log.
#pragma once

#include "log_test_support.h"
#include "support.h"
#include "testkit/environment.h"
#include "testkit/log_capture.h"
#include "testkit/plugin_module.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace util_test {

// Sets (or, with nullopt, removes) an environment variable and puts the old state back (the test
// kit's; whether the change took is not checked: the tests arrange their surroundings with it).
using ScopedEnvironment = testkit::ScopedEnvironmentVariable;

// A registry of this object's own: on POSIX a fresh emulated store in a temporary folder
// ($VEXA_REGISTRY_ROOT); on Windows the system's, which the test programs that touch it run in a
// Wine prefix of their own (see CMakeLists.txt), so use SavedRegistryValue for what is changed.
class IsolatedRegistry {
 public:
  IsolatedRegistry();
  const platform_test::TempDir& folder() const { return folder_; }

 private:
  platform_test::TempDir folder_;
  ScopedEnvironment root_;
};

// One value under HKEY_LOCAL_MACHINE (64-bit view): remembers it (or that it is missing) and
// puts it back when destroyed.
class SavedRegistryValue {
 public:
  SavedRegistryValue(std::u16string key, std::u16string name);
  ~SavedRegistryValue();
  SavedRegistryValue(const SavedRegistryValue&) = delete;
  SavedRegistryValue& operator=(const SavedRegistryValue&) = delete;

  void SetBytes(uint32_t type, const std::vector<uint8_t>& data);
  void SetDword(uint32_t value);
  // REG_SZ with the terminating NUL.
  void SetText(const std::u16string& text);
  void Remove();

 private:
  std::u16string key_;
  std::u16string name_;
  bool existed_ = false;
  uint32_t type_ = 0;
  std::vector<uint8_t> data_;
};

// Writes a value under HKEY_LOCAL_MACHINE\key (64-bit view, or 32-bit with wow32), creating the
// key; fails the test when that does not work.
void WriteRegistryValue(const std::u16string& key, const std::u16string& name, uint32_t type,
                        const std::vector<uint8_t>& data, bool wow32 = false);
// Deletes HKEY_LOCAL_MACHINE\key with everything below it; a missing key is fine.
void DeleteRegistryKey(const std::u16string& key, bool wow32 = false);

using LoggedEntry = hostkit_test::CapturedEntry;

// Captures the host log while it lives, with every module's threshold set to `level` (the test
// kit's capture, with readers).
class LogCapture : public testkit::LogCapture {
 public:
  explicit LogCapture(int32_t level = 2) : testkit::LogCapture(level) {}

  void SetLevel(const char16_t* module, int32_t level);
  std::vector<LoggedEntry> Entries() const;
  // The texts of the entries, with their severities, in order.
  std::vector<std::pair<int32_t, std::u16string>> SeveritiesAndTexts() const;
  void Clear();
};

std::u16string U16(const std::string& utf8);
std::string U8(const std::u16string& utf16);

// The folder of the running test program, with its trailing separator.
using testkit::ProgramFolder;

}  // namespace util_test
