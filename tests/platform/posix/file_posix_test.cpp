// What the POSIX file calls do with Linux's own kinds of files: a read is one read(2), as
// ReadFile is one call, so a FIFO gives what it has and never makes the reader wait for more.
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/text.h"
#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace platform;

class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo_ = dir_.file("fifo");
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    // O_RDWR lets Linux open the FIFO without waiting for a reader. It also keeps a writer
    // present, so a later read open does not block and an empty FIFO reads as "no data yet"
    // instead of end of file.
    writer_ = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer_, 0);
    ASSERT_TRUE(LoadNativeFileFunctions());
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp, when writer_ may still be -1.
    if (writer_ >= 0) ::close(writer_);
  }
  platform_test::TempDir dir_;
  std::string fifo_;
  int writer_ = -1;
};

TEST_F(FifoTest, ReadGivesWhatIsThereWithoutWaitingForTheCount) {
  // The bytes go in first: three are there, sixteen are asked for, and the read has to return with
  // three.
  ASSERT_EQ(::write(writer_, "abc", 3), 3);
  FileHandle file = CreateFileHandle(dir_.wfile("fifo").c_str(), kGenericRead, 7, kOpenExisting, 0);
  ASSERT_TRUE(IsValidFileHandle(file));
  char buffer[16];
  uint32_t got = 99;
  ASSERT_TRUE(ReadFromFile(file, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "abc");
  EXPECT_TRUE(CloseFileHandle(file));
}

TEST_F(FifoTest, NativeOpenWithNothingWrittenFailsTheReadAtOnce) {
  FileHandle file = OpenFileNoOplockWait(dir_.wfile("fifo").c_str(), kGenericRead, 7, kOpenExisting, 0);
  ASSERT_TRUE(IsValidFileHandle(file));
  char buffer[16];
  uint32_t got = 99;
  // With the last error at 0 and got at 99, the checks below pass only if the failing read sets
  // both.
  SetLastErrorCode(0);
  EXPECT_FALSE(ReadFromFile(file, buffer, sizeof buffer, &got));
  EXPECT_EQ(GetLastErrorCode(), kErrorNoData);
  EXPECT_EQ(got, 0u);
  // The same handle must work again after the failure: having no data is a passing state, not a
  // broken file.
  ASSERT_EQ(::write(writer_, "xy", 2), 2);
  ASSERT_TRUE(ReadFromFile(file, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "xy");
  EXPECT_TRUE(CloseNativeFile(file));
}

TEST(HostFileHandle, IsTheDescriptorAsAPointerValue) {
  platform_test::TempDir dir;
  FileHandle file = CreateFileHandle(dir.wfile("f.bin").c_str(), kGenericWrite, 7, kCreateAlways, 0x80);
  ASSERT_TRUE(IsValidFileHandle(file));
  void* host = ToHostFileHandle(file);
  const intptr_t fd = reinterpret_cast<intptr_t>(host);
  EXPECT_NE(::fcntl(static_cast<int>(fd), F_GETFD), -1) << "an open descriptor";
  EXPECT_EQ(FromHostFileHandle(host), file);
  EXPECT_TRUE(CloseFileHandle(file));
  // The invalid handle maps to itself in both directions, and a null host handle also counts as
  // invalid.
  EXPECT_EQ(ToHostFileHandle(kInvalidFileHandle), kInvalidFileHandle);
  EXPECT_EQ(FromHostFileHandle(nullptr), kInvalidFileHandle);
  EXPECT_EQ(FromHostFileHandle(kInvalidFileHandle), kInvalidFileHandle);
}

TEST(HostLastError, TravelsInErrno) {
  ReportHostLastError(kErrorCannotBreakOplock);
  EXPECT_EQ(errno, 802);
  // Cleared so that the 742 read back below can only have come from errno.
  SetLastErrorCode(0);
  errno = 742;
  EXPECT_EQ(TakeHostLastError(), 742u);
  EXPECT_EQ(GetLastErrorCode(), 742u);
}

}  // namespace
