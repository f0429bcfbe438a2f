// A fixture that puts the OS version under the test's control: the version that GetVersionExW
// reports (the platform layer's seam) and the version numbers in the registry (removed unless
// the test sets them). Everything is put back afterwards.
#pragma once

#include "platform/system.h"
#include "platform/test_seams.h"
#include "util_test_support.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>

namespace util_test {

struct VersionPair {
  uint32_t major;
  uint32_t minor;
};

class ControlledOsVersion : public ::testing::Test {
 protected:
  ControlledOsVersion() {
    registryMajor_.Remove();
    registryMinor_.Remove();
  }
  ~ControlledOsVersion() override { platform::testing::ClearOsVersionOverride(); }

  // What GetVersionExW reports; nullopt makes it fail.
  static void Report(std::optional<VersionPair> version) {
    if (!version) {
      platform::testing::OverrideOsVersion(std::nullopt);
      return;
    }
    platform::OsVersion reported;
    reported.major = version->major;
    reported.minor = version->minor;
    reported.platformId = 2;
    platform::testing::OverrideOsVersion(reported);
  }

  void SetRegistryVersion(std::optional<uint32_t> major, std::optional<uint32_t> minor) {
    if (major) registryMajor_.SetDword(*major);
    if (minor) registryMinor_.SetDword(*minor);
  }

 private:
  static constexpr const char16_t* kCurrentVersionKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  IsolatedRegistry registry_;
  SavedRegistryValue registryMajor_{kCurrentVersionKey, u"CurrentMajorVersionNumber"};
  SavedRegistryValue registryMinor_{kCurrentVersionKey, u"CurrentMinorVersionNumber"};
};

}  // namespace util_test
