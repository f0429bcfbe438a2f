// The readers load the native file functions on their first use, not while the program (or, on
// Windows, the DLL under its loader lock) is being loaded. One case in its own program, so that
// nothing has used the readers before it runs.
#include "fileio/NtDllFileFunctions.h"
#include "fileio/VexaIo.h"
#include "platform/file.h"
#include "support.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(NativeFunctionsOfTheReaders, AreLoadedByTheFirstOpenNotAtStartUp) {
  EXPECT_FALSE(platform::NativeFileFunctionsLoaded()) << "loaded before anything used them";
  platform_test::TempDir dir;
  const std::u16string path = dir.wfile("f.bin");
  platform::FileHandle made = platform::CreateFileHandle(
      path.c_str(), platform::kGenericWrite, 7, platform::kCreateAlways, platform::kFileAttributeNormal);
  ASSERT_TRUE(platform::IsValidFileHandle(made));
  ASSERT_TRUE(platform::CloseFileHandle(made));
  EXPECT_FALSE(platform::NativeFileFunctionsLoaded()) << "an ordinary open needs no native function";

  VexaIo io(path);
  EXPECT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead)));
  EXPECT_TRUE(platform::NativeFileFunctionsLoaded());
  EXPECT_TRUE(fileio::NtDllFileFunctionsComplete());
  io.close();
}

}  // namespace
