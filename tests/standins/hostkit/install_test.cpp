// The installation library: the installed folder, separator normalisation and folder creation,
// called as the plug-in calls it (on Windows over MSVC's string and decorated names).
#include "platform/host_installation.h"
#include "platform/system.h"
#include "platform/text.h"
#include "support.h"
#include "vexa/VEXA_Install.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;

// Restores $VEXA_INSTALL_DIR after each test.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = platform::GetEnvironmentVariableText(u"VEXA_INSTALL_DIR"); }
  void TearDown() override {
    // Clean-up or set-up of the surroundings: its outcome does not decide the test.
    (void)platform::SetEnvironmentVariableText(u"VEXA_INSTALL_DIR", saved_ ? saved_->c_str() : nullptr);
  }

  static fs::path Native(const std::u16string& path) { return fs::path(platform::Utf16ToUtf8(path)); }
  // dir_ + "\a\b": the path the way the plug-in writes it, with backslashes.
  std::u16string Below(const char16_t* subPath) const { return dir_.wpath() + u"\\" + subPath; }
  fs::path NativeBelow(const char* subPath) const {
    fs::path path = dir_.path();
    for (const char* p = subPath; *p != '\0';) {
      const char* end = p;
      while (*end != '\0' && *end != '\\') ++end;
      path /= std::string(p, end);
      p = *end == '\\' ? end + 1 : end;
    }
    return path;
  }

  std::optional<std::u16string> saved_;
  platform_test::TempDir dir_;
};

TEST_F(InstallTest, InstalledFolderComesFromTheEnvironment) {
  ASSERT_TRUE(
      platform::SetEnvironmentVariableText(u"VEXA_INSTALL_DIR", u"C:\\Program Files\\Kestrova\\VEXA"));
  std::u16string folder = u"previous contents";
  EXPECT_EQ(platform::host_install::GetInstalledFolder(folder), VEXA_INSTALL_OK);
  EXPECT_EQ(folder, u"C:\\Program Files\\Kestrova\\VEXA");
}

TEST_F(InstallTest, WithoutTheSettingTheInstalledFolderIsTheLibrarysOwnFolder) {
  struct Case {
    const char* name;
    const char16_t* value;  // null: unset
  };
  const Case cases[] = {{"unset", nullptr}, {"set but empty", u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::SetEnvironmentVariableText(u"VEXA_INSTALL_DIR", c.value));
    std::u16string folder;
    ASSERT_EQ(platform::host_install::GetInstalledFolder(folder), VEXA_INSTALL_OK);
    const fs::path native = Native(folder);
    EXPECT_TRUE(fs::exists(native / "libvexa_install.so") || fs::exists(native / "vexa_install.dll"))
        << native;
  }
}

struct BackslashCase {
  const char* name;
  std::u16string in;
  std::u16string out;
};

TEST_F(InstallTest, CoordinateBackSlashEndsWithExactlyOneBackslash) {
  const BackslashCase cases[] = {
      {"no separator at the end", u"C:\\ProgramData\\Kestrova", u"C:\\ProgramData\\Kestrova\\"},
      {"one backslash already", u"C:\\ProgramData\\", u"C:\\ProgramData\\"},
      {"several at the end fold into one", u"C:\\ProgramData\\\\\\", u"C:\\ProgramData\\"},
      {"forward slashes become backslashes", u"C:/ProgramData/Kestrova/", u"C:\\ProgramData\\Kestrova\\"},
      {"mixed separators", u"C:\\a/b\\c//", u"C:\\a\\b\\c\\"},
      {"a POSIX path", u"/var/lib/vexa", u"\\var\\lib\\vexa\\"},
      {"a network path keeps its leading pair", u"\\\\server\\share", u"\\\\server\\share\\"},
      {"the root", u"/", u"\\"},
      {"a relative name", u"Debug", u"Debug\\"},
      {"inner doubled separators stay", u"C:\\a\\\\b", u"C:\\a\\\\b\\"},
  };
  for (const auto& c : cases) {
    std::u16string folder = c.in;
    EXPECT_EQ(platform::host_install::CoordinateBackSlash(folder), VEXA_INSTALL_OK) << c.name;
    EXPECT_EQ(folder, c.out) << c.name;
    EXPECT_EQ(platform::host_install::CoordinateBackSlash(folder), VEXA_INSTALL_OK) << c.name;
    EXPECT_EQ(folder, c.out) << c.name << ": a second call changes nothing";
  }
}

TEST_F(InstallTest, CoordinateBackSlashLeavesAnEmptyFolderEmpty) {
  std::u16string folder;
  EXPECT_EQ(platform::host_install::CoordinateBackSlash(folder), VEXA_INSTALL_E_INVALID_ARG);
  EXPECT_TRUE(folder.empty());
}

// Both creating functions, the same cases.
struct CreateFunction {
  const char* name;
  int32_t (*create)(std::u16string&);
  const char16_t* treeFolder;  // where its tree is made, so that the two cases do not meet
};
const CreateFunction kCreateFunctions[] = {
    {"CreateDirectoryTree",
     [](std::u16string& f) { return platform::host_install::CreateDirectoryTree(f, 0, 0); }, u"tree-plain"},
    {"CreateDirectoryTreeWithEveryoneReadWrite",
     [](std::u16string& f) { return platform::host_install::CreateDirectoryTreeWithEveryoneReadWrite(f); },
     u"tree-rw"},
};

TEST_F(InstallTest, CreatesTheFolderAndItsMissingParents) {
  for (const auto& f : kCreateFunctions) {
    SCOPED_TRACE(f.name);
    const std::u16string sub = std::u16string(f.treeFolder) + u"\\Debug\\10007\\";
    std::u16string folder = Below(sub.c_str());
    const std::u16string given = folder;
    EXPECT_EQ(f.create(folder), VEXA_INSTALL_OK);
    EXPECT_EQ(folder, given) << "the string is not changed";
    EXPECT_TRUE(fs::is_directory(NativeBelow(platform::Utf16ToUtf8(sub).c_str())));
    EXPECT_EQ(f.create(folder), VEXA_INSTALL_OK) << "an existing folder is success";
  }
}

TEST_F(InstallTest, RefusesWhatCannotBeAFolder) {
  std::ofstream(dir_.file("plain-file")) << "x";
  for (const auto& f : kCreateFunctions) {
    SCOPED_TRACE(f.name);
    std::u16string empty;
    EXPECT_EQ(f.create(empty), VEXA_INSTALL_E_INVALID_ARG);
    std::u16string underAFile = Below(u"plain-file\\child");
    const int32_t result = f.create(underAFile);
    EXPECT_LT(result, 0);
    EXPECT_EQ(static_cast<uint32_t>(result) & 0xFFFF0000u, 0x80070000u)
        << "a system failure carries its error";
    EXPECT_FALSE(fs::exists(NativeBelow("plain-file\\child")));
  }
}

TEST_F(InstallTest, EveryoneMayReadAndWriteTheFoldersCreated) {
  std::u16string folder = Below(u"shared\\inner");
  ASSERT_EQ(platform::host_install::CreateDirectoryTreeWithEveryoneReadWrite(folder), VEXA_INSTALL_OK);
  for (const char* created : {"shared", "shared\\inner"}) {
    const fs::perms perms = fs::status(NativeBelow(created)).permissions();
    EXPECT_EQ(perms & (fs::perms::others_read | fs::perms::others_write),
              fs::perms::others_read | fs::perms::others_write)
        << created;
  }
}

}  // namespace
