// Files that only Linux has or treats so, named in a multi-file feedback request through
// Plugin_Interface_CallFunc of the built module: a FIFO, a device, a folder, a symbolic-link loop,
// a file nobody may read, a file under another process's read lease, a file cut short while it is
// read, a sparse file of more than 4 GiB (hostile_files_support.h: the fixture and its watchdog;
// held_files_test.cpp: the cases of both builds). None may block the command or crash it; each is
// skipped or fails the request as the reader and the feedback code say, and an ordinary file
// after it is sent where the request goes on.
#include "hostile_files_support.h"
#include "util/ResultCodes.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace plugin_test;
using namespace context_commands;
using namespace hostile_files;

// A read lease on an existing file, held by a child process for the life of the object (the
// write lease of platform::testing::HeldOplock's kind, for reading). held() is false, with the
// reason, where the kernel grants none. StillHeld() ends the child and tells whether the lease
// was still in place then, that is whether no open broke it.
class ReadLeaseHolder {
 public:
  explicit ReadLeaseHolder(const std::filesystem::path& path) {
    int report[2], release[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
      whyNot_ = "no pipe";
      return;
    }
    child_ = fork();
    if (child_ == 0) {
      // Async-signal-safe calls only. The parent's ends go, so that its close ends the wait.
      close(report[0]);
      close(release[1]);
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGIO, &ignore, nullptr);
      int error = 0;
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) error = errno;
      (void)!write(report[1], &error, sizeof error);
      char byte;
      while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
      }
      const int lease = fd >= 0 ? fcntl(fd, F_GETLEASE) : -1;
      (void)!write(report[1], &lease, sizeof lease);
      _exit(0);
    }
    close(report[1]);
    close(release[0]);
    report_ = report[0];
    release_ = release[1];
    int error = -1;
    if (child_ < 0) {
      whyNot_ = "no child process";
    } else if (read(report_, &error, sizeof error) != sizeof error) {
      whyNot_ = "the lease holder ended before it reported";
    } else if (error != 0) {
      whyNot_ = std::string("the kernel grants no read lease here: ") + std::strerror(error);
    }
  }
  ~ReadLeaseHolder() { StillHeld(); }
  bool held() const { return child_ > 0 && whyNot_.empty(); }
  const std::string& whyNot() const { return whyNot_; }
  bool StillHeld() {
    int lease = -1;
    if (release_ >= 0) {
      close(release_);
      release_ = -1;
      if (read(report_, &lease, sizeof lease) != sizeof lease) lease = -1;
    }
    if (report_ >= 0) {
      close(report_);
      report_ = -1;
    }
    if (child_ > 0) {
      while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
      }
      child_ = -1;
    }
    return lease == F_RDLCK;
  }

 private:
  pid_t child_ = -1;
  int report_ = -1, release_ = -1;
  std::string whyNot_;
};

// A FIFO without a writer opens without waiting and reports size 0.
TEST_F(HostileFilesTest, AFifoIsSkipped) {
  const std::filesystem::path fifo = folder_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ExpectSkippedAndTheNextSent(fifo);
}

// A FIFO whose writer keeps it open and writes nothing: the open and the size do not wait.
TEST_F(HostileFilesTest, AFifoWithASilentWriterIsSkipped) {
  const std::filesystem::path fifo = folder_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ExpectSkippedAndTheNextSent(fifo);
  close(writer);
  close(reader);
}

// A device reports size 0 and is not read (/dev/zero would never end).
TEST_F(HostileFilesTest, ADeviceIsSkipped) { ExpectSkippedAndTheNextSent("/dev/zero"); }

TEST_F(HostileFilesTest, ASymbolicLinkLoopIsSkipped) {
  std::filesystem::create_symlink(folder_ / "loop-b", folder_ / "loop-a");
  std::filesystem::create_symlink(folder_ / "loop-a", folder_ / "loop-b");
  ExpectSkippedAndTheNextSent(folder_ / "loop-a");
}

TEST_F(HostileFilesTest, AFileNobodyMayReadIsSkipped) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::filesystem::path locked = folder_ / "locked.bin";
  std::ofstream(locked) << "secret";
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  ExpectSkippedAndTheNextSent(locked);
}

// More than 4 GiB with small low bits: the reader reports a negative size, so nothing of it is
// read and it adds nothing.
TEST_F(HostileFilesTest, ASparseFileOverFourGiBIsSkipped) {
  const std::filesystem::path sparse = folder_ / "sparse.bin";
  { std::ofstream(sparse, std::ios::binary) << "x"; }
  std::error_code error;
  std::filesystem::resize_file(sparse, (uint64_t{1} << 32) + 10, error);
  if (error) GTEST_SKIP() << "no sparse file here: " << error.message();
  ExpectSkippedAndTheNextSent(sparse);
  std::filesystem::remove(sparse);
}

// Another process's read lease does not stand in the way of reading: the file is sent whole, and
// the reader's open did not break the lease.
TEST_F(HostileFilesTest, AFileUnderAnotherProcesssReadLeaseIsSentWhole) {
  const std::vector<uint8_t> bytes = engine_test::Pattern(5000, 6);
  const std::filesystem::path file = WriteFile("read-leased.bin", bytes);
  ReadLeaseHolder lease(file);
  if (!lease.held()) GTEST_SKIP() << "no lease to test against: " << lease.whyNot();
  EXPECT_EQ(Send(file), vexa::kResultDone);
  EXPECT_TRUE(lease.StillHeld());
  EXPECT_EQ(SentPayloads(), (Payloads{{Bytes("block"), bytes, after_}}));
  ExpectNoHandleLeft();
}

// A folder opens, but reading it fails: the request fails with the file error, the handle is
// given back and the files after it are not sent.
TEST_F(HostileFilesTest, AFolderFailsTheRequest) {
  const std::filesystem::path sub = folder_ / "sub";
  std::filesystem::create_directories(sub);
  struct stat info {};
  ASSERT_EQ(stat(sub.c_str(), &info), 0);
  const int32_t result = Send(sub);
  if (info.st_size <= 0) {
    EXPECT_EQ(result, vexa::kResultDone);
    EXPECT_EQ(SentPayloads(), (Payloads{{Bytes("block"), after_}}));
  } else {
    EXPECT_EQ(result, vexa::kResultAddFileFailed);
    EXPECT_TRUE(SentPayloads().empty());
  }
  ExpectNoHandleLeft();
}

// Cut short while it is read: the first chunk's add is held up in the engine while the file is
// truncated to its first chunk, so the next read is at the new end and gives 0 bytes: the request
// fails with the file error, no byte from beyond the new end reaches the engine, and nothing is
// sent.
TEST_F(HostileFilesTest, AFileCutShortWhileItIsReadFailsTheRequest) {
  const std::filesystem::path file = WriteFile("shrinking.bin", engine_test::Pattern(3 * 4096, 4));
  bool truncated = false;
  const int32_t result = SendWhileTheFirstChunkIsHeld(
      file, [&] { return truncate(file.c_str(), 4096) == 0; }, truncated);
  ASSERT_TRUE(truncated);
  EXPECT_EQ(result, vexa::kResultAddFileFailed);
  EXPECT_EQ(AddedChunks(), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 5}, {2, 4096}}));
  EXPECT_TRUE(SentPayloads().empty());
  ExpectNoHandleLeft();
}

}  // namespace
