// GetOSVersionCode with the platform layer's answers under control: the version that
// GetVersionExW reports (test seam) and the version numbers in the registry.
#include "os_version_fixture.h"
#include "util/utilCommon.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

using util_test::VersionPair;

// One row: what both version sources answer and the code expected from them. An empty registry
// field means that the value does not exist, which differs from a stored 0.
struct OsCodeCase {
  const char* name;
  std::optional<VersionPair> reported;  // by GetVersionExW; nullopt: the call fails
  std::optional<uint32_t> registryMajor;
  std::optional<uint32_t> registryMinor;
  int32_t code;
};

void PrintTo(const OsCodeCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class GetOSVersionCode : public util_test::ControlledOsVersion,
                         public ::testing::WithParamInterface<OsCodeCase> {};

TEST_P(GetOSVersionCode, MapsTheVersionToItsCode) {
  const OsCodeCase& c = GetParam();
  Report(c.reported);
  // Numbers left empty are not written, so those values stay removed, as the fixture's constructor
  // left them.
  SetRegistryVersion(c.registryMajor, c.registryMinor);
  EXPECT_EQ(c.code, util::GetOSVersionCode());
}

constexpr auto kNone = std::nullopt;

// The expected codes are 1 for 5.0 to 5.2, 70 for 6.0 and 6.1, 80 for 6.2, 81 for 6.3 and 6.4, 100
// for 10.0, 101 for anything later and -99 for the rest. The registry pair is taken as a whole:
// major 10 without a minor over a reported 6.2 gives 100, so the minor counts as 0 and the
// reported 2 is not mixed in, which would give 101. With equal majors the reported 10.0 stays and
// the registry's 10.5 is dropped, hence 100 again.
INSTANTIATE_TEST_SUITE_P(Versions, GetOSVersionCode,
                         ::testing::Values(
                             // The registry's numbers win when its major number is greater.
                             OsCodeCase{"registry_10_0_over_reported_6_2", VersionPair{6, 2}, 10, 0, 100},
                             OsCodeCase{"registry_10_1", VersionPair{6, 2}, 10, 1, 101},
                             OsCodeCase{"registry_11", VersionPair{6, 2}, 11, 0, 101},
                             OsCodeCase{"registry_major_without_minor", VersionPair{6, 2}, 10, kNone, 100},
                             OsCodeCase{"registry_major_lower_than_reported", VersionPair{10, 0}, 6, 1, 100},
                             OsCodeCase{"equal_majors_keep_the_reported_minor", VersionPair{10, 0}, 10, 5,
                                        100},
                             OsCodeCase{"registry_minor_alone_is_ignored", VersionPair{6, 1}, kNone, 5, 70},
                             // Before Windows 10 the registry has no numbers: the reported version alone.
                             OsCodeCase{"windows_2000", VersionPair{5, 0}, kNone, kNone, 1},
                             OsCodeCase{"windows_xp", VersionPair{5, 1}, kNone, kNone, 1},
                             OsCodeCase{"windows_2003", VersionPair{5, 2}, kNone, kNone, 1},
                             OsCodeCase{"major_5_minor_3", VersionPair{5, 3}, kNone, kNone, -99},
                             OsCodeCase{"major_4", VersionPair{4, 0}, kNone, kNone, -99},
                             OsCodeCase{"vista", VersionPair{6, 0}, kNone, kNone, 70},
                             OsCodeCase{"windows_7", VersionPair{6, 1}, kNone, kNone, 70},
                             OsCodeCase{"windows_8", VersionPair{6, 2}, kNone, kNone, 80},
                             OsCodeCase{"windows_8_1", VersionPair{6, 3}, kNone, kNone, 81},
                             OsCodeCase{"major_6_minor_4", VersionPair{6, 4}, kNone, kNone, 81},
                             OsCodeCase{"reported_10_0", VersionPair{10, 0}, kNone, kNone, 100},
                             OsCodeCase{"reported_10_2", VersionPair{10, 2}, kNone, kNone, 101},
                             OsCodeCase{"reported_major_above_10", VersionPair{12, 0}, kNone, kNone, 101},
                             OsCodeCase{"major_7", VersionPair{7, 0}, kNone, kNone, -99},
                             // An unreadable version is unknown, whatever the registry says.
                             OsCodeCase{"reported_version_unreadable", kNone, 10, 0, -99}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
