// The pre-load check of the engine file: a regular file that only its owner or an administrator
// can write passes; links, folders, devices, missing files and files others can write do not.
#include "QOREL_SelfProtection.h"
#include "plugin_test_support.h"
#include "support.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <system_error>

namespace {

using plugin_test::PrintTo;
using qorel::PreLoadVerdict;
namespace fs = std::filesystem;

// Makes what the case checks at <folder>/qorelkit.dll; false when this system cannot make it.
struct CheckCase {
  const char* name;
  bool (*make)(const fs::path& file);
  PreLoadVerdict expected;
  bool inMissingFolder = false;
};

bool RegularFile(const fs::path& file) {
  std::ofstream(file, std::ios::binary) << "engine";
  return fs::is_regular_file(file);
}

// A permission bit added to a regular file; false where the system keeps no such bit.
bool WithPermission(const fs::path& file, fs::perms bit) {
  if (!RegularFile(file)) return false;
  const auto has = [&] { return (fs::status(file).permissions() & bit) != fs::perms::none; };
  std::error_code error;
  fs::permissions(file, bit, fs::perm_options::remove, error);
  if (error || has()) return false;  // the system does not keep this bit on its own
  fs::permissions(file, bit, fs::perm_options::add, error);
  return !error && has();
}

const CheckCase kCheckCases[] = {
    {"RegularFileOnlyItsOwnerWrites",
     [](const fs::path& file) {
       if (!RegularFile(file)) return false;
       std::error_code error;
       fs::permissions(file, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove,
                       error);
       return !error;
     },
     PreLoadVerdict::kPassed},
    {"ReadOnlyFile",
     [](const fs::path& file) {
       if (!RegularFile(file)) return false;
       std::error_code error;
       fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                       fs::perm_options::replace, error);
       return !error;
     },
     PreLoadVerdict::kPassed},
    {"GroupCanWrite", [](const fs::path& file) { return WithPermission(file, fs::perms::group_write); },
     PreLoadVerdict::kRefused},
    {"OthersCanWrite", [](const fs::path& file) { return WithPermission(file, fs::perms::others_write); },
     PreLoadVerdict::kRefused},
    {"Folder",
     [](const fs::path& file) {
       fs::create_directory(file);
       return fs::is_directory(file);
     },
     PreLoadVerdict::kRefused},
    {"LinkToARegularFile",
     [](const fs::path& file) {
       const fs::path target = file.parent_path() / "real.dll";
       if (!RegularFile(target)) return false;
       std::error_code error;
       fs::permissions(target, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove,
                       error);
       fs::create_symlink(target, file, error);
       return !error && fs::is_symlink(file);
     },
     PreLoadVerdict::kRefused},
    {"Missing", [](const fs::path&) { return true; }, PreLoadVerdict::kNoFile},
    {"MissingFolder", [](const fs::path&) { return true; }, PreLoadVerdict::kNoFile, true},
};

class PreLoadCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PreLoadCheckTest, JudgesTheEngineFile) {
  platform_test::TempDir folder;
  const fs::path base = fs::path(folder.wpath());
  const fs::path file = (GetParam().inMissingFolder ? base / "absent" : base) / "qorelkit.dll";
  if (!GetParam().make(file)) GTEST_SKIP() << "this system cannot make the file of this case";
  EXPECT_EQ(qorel::CheckBeforeLoad(file.u16string()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreLoadCheckTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PreLoadCheck, ADeviceIsRefused) {
  const fs::path device = "/dev/null";
  if (!fs::exists(device) || !fs::is_character_file(device)) GTEST_SKIP() << "no /dev/null here";
  EXPECT_EQ(qorel::CheckBeforeLoad(device.u16string()), PreLoadVerdict::kRefused);
}

}  // namespace
