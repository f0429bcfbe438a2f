// The build variant without KV_FB_stopService: the other 22 names are there, that one is not.
// This program loads only the variant, never the complete module of the same file name.
#include "engine_support.h"
#include "platform/errors.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace engine_test {
namespace {

platform::LibraryHandle Variant() {
  static const platform::LibraryHandle library = [] {
    const std::u16string path = NoStopVariantPath();
    return platform::LoadDynamicLibrary(path.c_str());
  }();
  return library;
}

class NoStopVariant : public ::testing::TestWithParam<const char*> {};

TEST_P(NoStopVariant, OffersEveryEntryPointButStopService) {
  ASSERT_NE(Variant(), nullptr) << "cannot load the variant, error " << platform::GetLastErrorCode();
  const bool isStop = std::strcmp(GetParam(), "KV_FB_stopService") == 0;
  void* symbol = platform::FindSymbol(Variant(), GetParam());
  if (isStop) {
    EXPECT_EQ(symbol, nullptr);
  } else {
    EXPECT_NE(symbol, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(AllEntryPoints, NoStopVariant, ::testing::ValuesIn(kEntryPointNames),
                         [](const auto& info) { return std::string(info.param); });

TEST(NoStopVariantEngine, WorksWithoutStopService) {
  ASSERT_NE(Variant(), nullptr);
  auto initEng = reinterpret_cast<PFN_KV_FB_initEng>(platform::FindSymbol(Variant(), "KV_FB_initEng"));
  auto uninitEng = reinterpret_cast<PFN_KV_FB_uninitEng>(platform::FindSymbol(Variant(), "KV_FB_uninitEng"));
  auto allocCtx = reinterpret_cast<PFN_KV_FB_allocCtx>(platform::FindSymbol(Variant(), "KV_FB_allocCtx"));
  auto startService =
      reinterpret_cast<PFN_KV_FB_startService>(platform::FindSymbol(Variant(), "KV_FB_startService"));
  auto freeCtx = reinterpret_cast<PFN_KV_FB_freeCtx>(platform::FindSymbol(Variant(), "KV_FB_freeCtx"));
  ASSERT_TRUE(initEng && uninitEng && allocCtx && startService && freeCtx);

  platform_test::TempDir temp;
  ASSERT_EQ(initEng(1, nullptr), KV_FB_OK);
  void* ctx = nullptr;
  const std::u16string folder = temp.wfile("work");
  EXPECT_EQ(allocCtx(folder.c_str(), &ctx), KV_FB_OK);
  EXPECT_EQ(startService(ctx), KV_FB_OK);
  EXPECT_EQ(freeCtx(&ctx), KV_FB_OK);
  EXPECT_EQ(uninitEng(), KV_FB_OK);
}

}  // namespace
}  // namespace engine_test
