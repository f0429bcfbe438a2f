// labels: concurrency
// Loading the native file functions from several threads at once: every caller sees them
// complete, and one release takes them away again (so they were held once, not per caller).
#include "platform/errors.h"
#include "platform/file.h"
#include "support.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using namespace platform;

TEST(NativeFileFunctions, FirstLoadFromManyThreadsLoadsOnce) {
  platform_test::TempDir dir;
  const std::u16string path = dir.wfile("f.bin");
  FileHandle made = CreateFileHandle(path.c_str(), kGenericWrite, 7, kCreateAlways, kFileAttributeNormal);
  ASSERT_TRUE(IsValidFileHandle(made));
  EXPECT_TRUE(CloseFileHandle(made));
  for (int round = 0; round < 20; ++round) {
    UnloadNativeFileFunctions();
    std::atomic<bool> go{false};
    std::atomic<int> loaded{0}, opened{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        if (LoadNativeFileFunctions() && NativeFileFunctionsLoaded()) ++loaded;
        FileHandle file = OpenFileNoOplockWait(path.c_str(), kGenericRead, 7, kOpenExisting, 0x2000080);
        if (IsValidFileHandle(file)) {
          ++opened;
          EXPECT_TRUE(CloseNativeFile(file));
        }
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(loaded, 8);
    EXPECT_EQ(opened, 8);
    UnloadNativeFileFunctions();
    EXPECT_FALSE(NativeFileFunctionsLoaded()) << "one release undoes the one load";
  }
  ASSERT_TRUE(LoadNativeFileFunctions());
}

}  // namespace
