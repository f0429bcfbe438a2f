// Files that another holder has in use, named in a multi-file feedback request through
// Plugin_Interface_CallFunc of the built module, on both builds: a file under another holder's
// oplock (Linux: another process's write lease), a file another holder opened without sharing, a
// file grown while it is read (hostile_files_support.h: the fixture and its watchdog). None may
// block the command; each is skipped or sent as the reader and the feedback code say, and the
// ordinary file after it is sent.
#include "hostile_files_support.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/test_seams.h"
#include "util/ResultCodes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;
using namespace context_commands;
using namespace hostile_files;

// Under another holder's oplock the open does not wait for the break (Linux: the kernel's
// lease-break time, 45 s by default, for another process's write lease; Windows: the oplock's
// acknowledgement). It fails at once, and so does the retry with the lock open, so the file is
// skipped like one that cannot be opened.
TEST_F(HostileFilesTest, AFileUnderAnotherHoldersOplockIsSkippedAtOnce) {
  const std::filesystem::path file = WriteFile("oplocked.bin", engine_test::Pattern(5000, 5));
  platform::testing::HeldOplock oplock(file.u16string().c_str());
  if (!oplock.held()) GTEST_SKIP() << "no oplock to test against: " << oplock.whyNot();
  ExpectSkippedAndTheNextSent(file);
  // 0x322 ERROR_CANNOT_BREAK_OPLOCK (Linux), 0x2e6 ERROR_OPLOCK_BREAK_IN_PROGRESS (Windows): what
  // the opens that do not wait report.
  size_t lockRetries = 0;
  for (const auto& entry : LogEntries()) {
    const std::string text = Utf8(entry.text);
    if (entry.module == u"Util COMMON" && text.find("CreateFileWOplock failed. err=0x") == 0 &&
        text.find(" Retry by OpenLockFileW failed. err=") != std::string::npos &&
        (text.find("err=0x322") != std::string::npos || text.find("err=0x2e6") != std::string::npos))
      ++lockRetries;
  }
  EXPECT_EQ(lockRetries, 1u) << "the open met the oplock, and so did the retry with the lock open";
}

// Another holder has the file open for reading and shares nothing. Where the system enforces share
// modes (Windows) the reader's open fails at once with a sharing violation, and the file is
// skipped like one that cannot be opened; where it does not (POSIX), the file is sent whole.
TEST_F(HostileFilesTest, AFileOpenedWithoutSharingIsSkippedWhereSharingIsEnforced) {
  const std::vector<uint8_t> bytes = engine_test::Pattern(5000, 7);
  const std::filesystem::path file = WriteFile("unshared.bin", bytes);
  const std::u16string path = file.u16string();
  const platform::FileHandle holder = platform::CreateFileHandle(
      path.c_str(), platform::kGenericRead, 0, platform::kOpenExisting, platform::kFileAttributeNormal);
  ASSERT_TRUE(platform::IsValidFileHandle(holder)) << platform::GetLastErrorCode();
  // Whether this system enforces the holder's share mode: a second open that shares everything.
  const platform::FileHandle probe = platform::CreateFileHandle(
      path.c_str(), platform::kGenericRead,
      platform::kFileShareRead | platform::kFileShareWrite | platform::kFileShareDelete,
      platform::kOpenExisting, platform::kFileAttributeNormal);
  const bool enforced = !platform::IsValidFileHandle(probe);
  if (enforced) {
    EXPECT_EQ(platform::GetLastErrorCode(), platform::kErrorSharingViolation);
  } else {
    EXPECT_TRUE(platform::CloseFileHandle(probe));
  }
  std::printf("share modes are %s here\n", enforced ? "enforced" : "not enforced");
  if (enforced) {
    ExpectSkippedAndTheNextSent(file);
  } else {
    EXPECT_EQ(Send(file), vexa::kResultDone);
    EXPECT_EQ(SentPayloads(), (Payloads{{Bytes("block"), bytes, after_}}));
    ExpectNoHandleLeft();
  }
  EXPECT_TRUE(platform::CloseFileHandle(holder));
}

// Grown while it is read: the first chunk's add is held up in the engine while another writer
// appends to the file. The reader reads the size the file had when it was opened, so the package
// holds exactly those bytes, in whole chunks, nothing of what was appended, and the file after it.
TEST_F(HostileFilesTest, AFileGrownWhileItIsReadIsSentWithItsSizeAtTheOpen) {
  const std::vector<uint8_t> bytes = engine_test::Pattern(3 * 4096, 4);
  const std::filesystem::path file = WriteFile("growing.bin", bytes);
  const std::vector<uint8_t> more = engine_test::Pattern(5000, 8);
  bool appended = false;
  const int32_t result = SendWhileTheFirstChunkIsHeld(
      file,
      [&] {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
        return static_cast<bool>(out.flush());
      },
      appended);
  ASSERT_TRUE(appended);
  ASSERT_EQ(std::filesystem::file_size(file), bytes.size() + more.size());
  EXPECT_EQ(result, vexa::kResultDone);
  EXPECT_EQ(AddedChunks(),
            (std::vector<std::pair<uint64_t, uint64_t>>{{1, 5}, {2, 4096}, {2, 4096}, {3, 4096}, {3, 100}}));
  EXPECT_EQ(SentPayloads(), (Payloads{{Bytes("block"), bytes, after_}}));
  ExpectNoHandleLeft();
}

}  // namespace
