// What the POSIX side of the system helpers takes from Linux: the kernel release, the common
// application data folder from $VEXA_COMMON_APPDATA, /proc/self/exe and the loader's modules.
#include "platform/system.h"
#include "platform/text.h"
#include "table_rows.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

using platform_test::PrintTo;
using platform_test::RowName;

// Compares each helper's answer with the same fact fetched straight from Linux through uname,
// readlink, dlsym or getenv. The folder tests set $VEXA_COMMON_APPDATA before each call, and their
// fixture saves and restores it around the test, since the environment is shared by the whole
// process. The other environment tests use variable names of their own and unset them at the end.
TEST(OsVersion, IsTheKernelRelease) {
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  unsigned major = 0, minor = 0, patch = 0;
  // Two numbers are enough: "6.1-rc1" stops at the dash and leaves patch at 0, while
  // "6.8.0-45-generic" fills all three.
  ASSERT_GE(std::sscanf(names.release, "%u.%u.%u", &major, &minor, &patch), 2) << names.release;

  platform::OsVersion version;
  ASSERT_TRUE(platform::GetOsVersion(&version));
  EXPECT_EQ(version.major, major);
  EXPECT_EQ(version.minor, minor);
  // The third number of the release travels in the build field, so 6.8.12 reports build 12.
  EXPECT_EQ(version.build, patch);
  EXPECT_EQ(version.platformId, 2u);
  EXPECT_EQ(version.productType, 1);
  EXPECT_EQ(version.csdVersion, u"");
}

// Puts $VEXA_COMMON_APPDATA back as it was.
class CommonAppDataVariable : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because the pointer from getenv may no longer hold after the test
    // calls setenv.
    if (const char* value = std::getenv("VEXA_COMMON_APPDATA")) saved_ = value;
  }
  void TearDown() override {
    // An empty but set variable is put back as empty, and only one that was absent is removed.
    if (saved_) {
      setenv("VEXA_COMMON_APPDATA", saved_->c_str(), 1);
    } else {
      unsetenv("VEXA_COMMON_APPDATA");
    }
  }

 private:
  std::optional<std::string> saved_;
};

struct FolderRow {
  const char* name;
  // No value means the variable is unset, which is a different case from an empty string.
  std::optional<std::string> variable;
  int32_t result;
  std::u16string expected;
};

// Takes the save and restore from the fixture and adds the row as parameter, so each row starts
// from the original environment.
class CommonAppData : public CommonAppDataVariable, public ::testing::WithParamInterface<FolderRow> {};

TEST_P(CommonAppData, ComesFromTheVariableOrTheDefault) {
  const FolderRow& row = GetParam();
  if (row.variable) {
    setenv("VEXA_COMMON_APPDATA", row.variable->c_str(), 1);
  } else {
    unsetenv("VEXA_COMMON_APPDATA");
  }
  char16_t buffer[platform::kMaxPath + 1];
  // A guard one place past the kMaxPath characters the call may fill.
  buffer[platform::kMaxPath] = u'#';
  EXPECT_EQ(platform::GetSpecialFolder(platform::kCsidlCommonAppData, buffer), row.result);
  // Checked for the failing row too, so the buffer must be terminated at its start even when the
  // folder doesn't fit.
  EXPECT_EQ(std::u16string(buffer), row.expected);
  EXPECT_EQ(buffer[platform::kMaxPath], u'#');
}

// The slash and kMaxPath - 2 letters make kMaxPath - 1 characters, which fill the buffer exactly
// once the NUL is added. The next constant is one longer and leaves no room for the NUL. Both must
// stand above the table, whose rows copy them during start-up.
const std::string kLongestFolder = "/" + std::string(platform::kMaxPath - 2, 'a');
const std::string kFolderTooLong = "/" + std::string(platform::kMaxPath - 1, 'a');

const FolderRow kFolderRows[] = {
    {"UnsetGivesVarLib", std::nullopt, platform::kHResultOk, u"/var/lib"},
    {"EmptyCountsAsUnset", "", platform::kHResultOk, u"/var/lib"},
    {"VariableIsTakenAsItIs", "/srv/vexa data", platform::kHResultOk, u"/srv/vexa data"},
    {"NonAsciiFolder", "/srv/d\xC3\xA9p\xC3\xB4t", platform::kHResultOk, u"/srv/d\u00E9p\u00F4t"},
    {"LongestThatFits", kLongestFolder, platform::kHResultOk, platform::Utf8ToUtf16(kLongestFolder)},
    {"TooLongFails", kFolderTooLong, platform::kHResultFail, u""},
};
INSTANTIATE_TEST_SUITE_P(Rows, CommonAppData, ::testing::ValuesIn(kFolderRows), RowName<FolderRow>);

TEST(ExecutablePath, IsWhatProcSelfExeNames) {
  char target[4096];
  // readlink adds no NUL, so the text is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", target, sizeof target);
  ASSERT_GT(length, 0);
  char16_t buffer[4096];
  const uint32_t written = platform::GetExecutablePath(buffer, 4096);
  EXPECT_EQ(std::u16string(buffer, written),
            platform::Utf8ToUtf16(std::string(target, static_cast<size_t>(length))));
}

TEST(ModulePathOfAddress, AFunctionOfTheCLibraryGivesItsSharedObject) {
  // A function that glibc itself exports, looked up at run time so that its address lies in the
  // shared object.
  void* function = dlsym(RTLD_DEFAULT, "gnu_get_libc_version");
  ASSERT_NE(function, nullptr);
  const std::u16string path = platform::GetModulePathOfAddress(function);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], u'/');
  const std::u16string fileName = path.substr(path.find_last_of(u'/') + 1);
  // rfind from position 0 matches only at the start, so "libc.so.6" passes and "mylibc.so"
  // doesn't.
  EXPECT_EQ(fileName.rfind(u"libc.so", 0), 0u) << platform::Utf16ToUtf8(path);
}

TEST(Environment, ValuesAreUtf8InTheProcessEnvironment) {
  ASSERT_TRUE(platform::SetEnvironmentVariableText(u"VEXA_SYS_POSIX_WIDE", u"\u00E9\U0001F600"));
  const char* raw = std::getenv("VEXA_SYS_POSIX_WIDE");
  ASSERT_NE(raw, nullptr);
  // The emoji is two UTF-16 units but must become one sequence of four bytes, after the two bytes
  // of the accented letter.
  EXPECT_STREQ(raw, "\xC3\xA9\xF0\x9F\x98\x80");
  setenv("VEXA_SYS_POSIX_WIDE", "caf\xC3\xA9", 1);
  EXPECT_EQ(platform::GetEnvironmentVariableText(u"VEXA_SYS_POSIX_WIDE"), u"caf\u00E9");
  unsetenv("VEXA_SYS_POSIX_WIDE");
}

TEST(Environment, NamesAreCaseSensitive) {
  setenv("VEXA_SYS_POSIX_CASE", "x", 1);
  EXPECT_EQ(platform::GetEnvironmentVariableText(u"vexa_sys_posix_case"), std::nullopt);
  char16_t buffer[64];
  // An unknown name stays in the text with its percent signs: 21 characters and the NUL give 22.
  EXPECT_EQ(platform::ExpandEnvironment(u"%vexa_sys_posix_case%", buffer, 64), 22u);
  EXPECT_EQ(std::u16string(buffer), u"%vexa_sys_posix_case%");
  unsetenv("VEXA_SYS_POSIX_CASE");
}

}  // namespace
