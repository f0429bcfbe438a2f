// Files that are not ordinary files, named in a multi-file feedback request through
// Plugin_Interface_CallFunc of the built module: a FIFO, a device, a folder, a symbolic-link loop,
// a file nobody may read, a file under another process's write or read lease, a file cut short or
// grown while it is read, a sparse file of more than 4 GiB. None may block the command (a watchdog
// ends the program after 20 s, less than the kernel's lease-break time of 45 s) or crash it; each
// is skipped or fails the request as the reader and the feedback code say, and an ordinary file
// after it is sent where the request goes on.
#include "context_command_support.h"
#include "platform/test_seams.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace plugin_test;
using namespace context_commands;

constexpr char16_t kProductId[] = u"HostileFiles";

// Ends the program when the command has not returned within 20 s: a hang must not pass as a
// slow test.
class Watchdog {
 public:
  explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) {
      std::fprintf(stderr, "watchdog: %s blocked for 20 s\n", what_.c_str());
      std::_Exit(3);
    }
  }
  std::string what_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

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

class HostileFilesTest : public ContextCommandTest {
 protected:
  void SetUp() override {
    ContextCommandTest::SetUp();
    std::error_code ignored;
    std::filesystem::remove_all(ProductFolder(kProductId), ignored);
    folder_ = commonAppData() / "hostile";
    std::filesystem::create_directories(folder_);
    VEXA_CommandReply reply = EmptyReply();
    ASSERT_EQ(Call(CMD_QOREL_CTX_STARTSERV, CommandFor(kProductId), reply), vexa::kResultDone);
    after_ = engine_test::Pattern(100, 9);
    afterPath_ = folder_ / "after.bin";
    std::ofstream(afterPath_, std::ios::binary)
        .write(reinterpret_cast<const char*>(after_.data()), static_cast<std::streamsize>(after_.size()));
    EngineJournal(true);
  }
  void TearDown() override {
    ModuleFolderEngine().clearFaults();
    ContextCommandTest::TearDown();
  }

  // Sends the block "block" with the files `path` and after.bin: the command's answer.
  int32_t Send(const std::filesystem::path& path) {
    RequestData request;
    request.PutString(VEXA_ITEM_FEEDBACK_SCHEMA_ID, "PASKO");
    request.PutBinary(VEXA_ITEM_FEEDBACK_DATA, Bytes("block"));
    const uint64_t size = 5;
    request.PutBinary(VEXA_ITEM_FEEDBACK_DATA_SIZE,
                      std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&size),
                                           reinterpret_cast<const uint8_t*>(&size) + sizeof size));
    for (const std::filesystem::path& file : {path, afterPath_}) {
      const std::u16string text = file.u16string();
      EXPECT_EQ(VEXA_Msg_PutWString(request.handle(), VEXA_ITEM_FEEDBACK_FILE_PATHS, text.c_str(),
                                    static_cast<uint32_t>(text.size())),
                VEXA_MSG_OK);
    }
    const VEXA_Command command = CommandFor(kProductId, {1, 0, 0, 0}, request.handle());
    Watchdog watchdog(path.string());
    return plugin().callFunc(instance(), CMD_QOREL_DO_FEEDBACK_MULTI_FILE,
                             const_cast<VEXA_Command*>(&command), nullptr);
  }

  // The payloads of the packages in the product's outbox.
  std::vector<std::vector<std::vector<uint8_t>>> SentPayloads() {
    EXPECT_EQ(ModuleFolderEngine().waitIdle(30000), KV_FB_OK);
    std::vector<std::vector<std::vector<uint8_t>>> packages;
    for (const auto& package : engine_test::ReadOutbox(ProductFolder(kProductId))) {
      std::vector<std::vector<uint8_t>> payloads;
      for (const auto& item : package.Items())
        payloads.push_back(package.Payload(item.get<std::string>("file")));
      packages.push_back(payloads);
    }
    return packages;
  }

  // The file is skipped: the request succeeds and sends the block and after.bin.
  void ExpectSkippedAndTheNextSent(const std::filesystem::path& path) {
    EXPECT_EQ(Send(path), vexa::kResultDone);
    EXPECT_EQ(SentPayloads(), (std::vector<std::vector<std::vector<uint8_t>>>{{Bytes("block"), after_}}));
    ExpectNoHandleLeft();
  }
  // The stop finds no open feedback handle.
  void ExpectNoHandleLeft() {
    VEXA_CommandReply reply = EmptyReply();
    EXPECT_EQ(Call(CMD_QOREL_CTX_STOPSERV, CommandFor(kProductId), reply), vexa::kResultDone);
    EXPECT_EQ(CountContaining(Logged(), "Stop service goes on with open feedback handles"), 0u);
  }

  std::filesystem::path folder_;
  std::filesystem::path afterPath_;
  std::vector<uint8_t> after_;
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

// Under another process's write lease (Linux's oplock) the open does not wait for the break (the
// kernel's lease-break time, 45 s by default): it fails at once, and the retry with the lock open
// fails at once too, so the file is skipped like one that cannot be opened.
TEST_F(HostileFilesTest, AFileUnderAnotherProcesssWriteLeaseIsSkippedAtOnce) {
  const std::filesystem::path file = folder_ / "leased.bin";
  const std::vector<uint8_t> bytes = engine_test::Pattern(5000, 5);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  platform::testing::HeldOplock lease(file.u16string().c_str());
  if (!lease.held()) GTEST_SKIP() << "no lease to test against: " << lease.whyNot();
  ExpectSkippedAndTheNextSent(file);
  // 0x322: ERROR_CANNOT_BREAK_OPLOCK, what the opens that do not wait report for the lease.
  size_t lockRetries = 0;
  for (const auto& entry : LogEntries()) {
    if (entry.module == u"Util COMMON" &&
        Utf8(entry.text)
                .find("CreateFileWOplock failed. err=0x322 Retry by OpenLockFileW failed. err=0x322") == 0)
      ++lockRetries;
  }
  EXPECT_EQ(lockRetries, 1u) << "the open met the lease, and so did the retry with the lock open";
}

// Another process's read lease does not stand in the way of reading: the file is sent whole, and
// the reader's open did not break the lease.
TEST_F(HostileFilesTest, AFileUnderAnotherProcesssReadLeaseIsSentWhole) {
  const std::filesystem::path file = folder_ / "read-leased.bin";
  const std::vector<uint8_t> bytes = engine_test::Pattern(5000, 6);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ReadLeaseHolder lease(file);
  if (!lease.held()) GTEST_SKIP() << "no lease to test against: " << lease.whyNot();
  EXPECT_EQ(Send(file), vexa::kResultDone);
  EXPECT_TRUE(lease.StillHeld());
  EXPECT_EQ(SentPayloads(),
            (std::vector<std::vector<std::vector<uint8_t>>>{{Bytes("block"), bytes, after_}}));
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
    EXPECT_EQ(SentPayloads(), (std::vector<std::vector<std::vector<uint8_t>>>{{Bytes("block"), after_}}));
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
  const std::filesystem::path file = folder_ / "shrinking.bin";
  const std::vector<uint8_t> bytes = engine_test::Pattern(3 * 4096, 4);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Call 1 adds the block, call 2 the file's first chunk.
  ASSERT_EQ(ModuleFolderEngine().stallCall("KV_FB_addFbData", 2, QOREL_FAULT_ONCE, 1500), 0);
  std::atomic<bool> truncated{false};
  std::thread cutter([&] {
    // Once the block's add returned, the first chunk is read at once and its add stalls.
    for (int i = 0; i < 2000; ++i) {
      bool blockAdded = false;
      for (const auto& call : engine_test::ReadJournal(ModuleFolderEngine(), false)) {
        if (call.entryPoint == "KV_FB_addFbData") blockAdded = true;
      }
      if (blockAdded) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    truncated = truncate(file.c_str(), 4096) == 0;
  });
  const int32_t result = Send(file);
  cutter.join();
  ASSERT_TRUE(truncated.load());
  EXPECT_EQ(result, vexa::kResultAddFileFailed);
  std::vector<std::pair<uint64_t, uint64_t>> chunks;
  for (const auto& call : EngineJournal()) {
    if (call.entryPoint == "KV_FB_addFbData")
      chunks.emplace_back(call.Arg("kind").number, call.Arg("size").number);
  }
  EXPECT_EQ(chunks, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 5}, {2, 4096}}));
  EXPECT_TRUE(SentPayloads().empty());
  ExpectNoHandleLeft();
}

// Grown while it is read: the first chunk's add is held up in the engine while another writer
// appends to the file. The reader reads the size the file had when it was opened, so the package
// holds exactly those bytes, in whole chunks, nothing of what was appended, and the file after it.
TEST_F(HostileFilesTest, AFileGrownWhileItIsReadIsSentWithItsSizeAtTheOpen) {
  const std::filesystem::path file = folder_ / "growing.bin";
  const std::vector<uint8_t> bytes = engine_test::Pattern(3 * 4096, 4);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Call 1 adds the block, call 2 the file's first chunk.
  ASSERT_EQ(ModuleFolderEngine().stallCall("KV_FB_addFbData", 2, QOREL_FAULT_ONCE, 1500), 0);
  std::atomic<bool> appended{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      bool blockAdded = false;
      for (const auto& call : engine_test::ReadJournal(ModuleFolderEngine(), false)) {
        if (call.entryPoint == "KV_FB_addFbData") blockAdded = true;
      }
      if (blockAdded) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<uint8_t> more = engine_test::Pattern(5000, 8);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
    appended = static_cast<bool>(out.flush());
  });
  const int32_t result = Send(file);
  writer.join();
  ASSERT_TRUE(appended.load());
  ASSERT_EQ(std::filesystem::file_size(file), bytes.size() + 5000);
  EXPECT_EQ(result, vexa::kResultDone);
  std::vector<std::pair<uint64_t, uint64_t>> chunks;
  for (const auto& call : EngineJournal()) {
    if (call.entryPoint == "KV_FB_addFbData")
      chunks.emplace_back(call.Arg("kind").number, call.Arg("size").number);
  }
  EXPECT_EQ(chunks,
            (std::vector<std::pair<uint64_t, uint64_t>>{{1, 5}, {2, 4096}, {2, 4096}, {3, 4096}, {3, 100}}));
  EXPECT_EQ(SentPayloads(),
            (std::vector<std::vector<std::vector<uint8_t>>>{{Bytes("block"), bytes, after_}}));
  ExpectNoHandleLeft();
}

}  // namespace
