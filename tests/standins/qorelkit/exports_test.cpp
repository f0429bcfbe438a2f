// The complete engine module: its exported names and its version.
#include "engine_support.h"
#include "platform/version_info.h"

#include <gtest/gtest.h>
#include <string>

namespace engine_test {
namespace {

class EngineExports : public ::testing::TestWithParam<const char*> {};

TEST_P(EngineExports, EntryPointIsExported) {
  ASSERT_NE(Engine().library, nullptr);
  EXPECT_NE(platform::FindSymbol(Engine().library, GetParam()), nullptr) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(AllEntryPoints, EngineExports, ::testing::ValuesIn(kEntryPointNames),
                         [](const auto& info) { return std::string(info.param); });

class EngineVersion : public EngineTest {};

TEST_F(EngineVersion, TextMatchesTheFileVersionOfTheModule) {
  platform::FileVersion version;
  const std::u16string path = EngineModulePath();
  ASSERT_TRUE(platform::ReadFileVersion(path.c_str(), &version));
  const std::string fromFile = std::to_string(version.fileVersionMS >> 16) + "." +
                               std::to_string(version.fileVersionMS & 0xFFFF) + "." +
                               std::to_string(version.fileVersionLS >> 16) + "." +
                               std::to_string(version.fileVersionLS & 0xFFFF);
  EXPECT_EQ(fromFile, "6.5.0.1143");

  char text[64] = {};
  uint32_t size = sizeof text;
  ASSERT_EQ(api.getEngineVersion(text, &size), KV_FB_OK);
  EXPECT_EQ(std::string(text), fromFile);
  EXPECT_EQ(size, fromFile.size() + 1);
}

TEST_F(EngineVersion, FollowsTheSizeProtocol) {
  uint32_t needed = 0;
  ASSERT_EQ(api.getEngineVersion(nullptr, &needed), KV_FB_OK);
  EXPECT_EQ(needed, sizeof "6.5.0.1143");

  char small[4] = {'x', 'x', 'x', 'x'};
  uint32_t size = sizeof small;
  EXPECT_EQ(api.getEngineVersion(small, &size), KV_FB_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, needed);
  EXPECT_EQ(std::string(small, 4), "xxxx") << "nothing is written into a short buffer";

  EXPECT_EQ(api.getEngineVersion(small, nullptr), KV_FB_E_INVALID_PARAM);
}

}  // namespace
}  // namespace engine_test
