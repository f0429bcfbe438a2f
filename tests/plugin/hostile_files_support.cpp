/*
 * Runs the requests of the hostile-file tests and collects what they left behind. SetUp starts the
 * service on an emptied product folder and writes after.bin, and Send then issues one request on
 * the calling thread under a watchdog. SendWhileTheFirstChunkIsHeld wraps Send with a second
 * thread that follows the engine journal to time its change. The evidence is read only after the
 * send: the outbox once the engine is idle, the journal for chunk sizes, and the log once the
 * service is stopped.
 */
#include "hostile_files_support.h"

#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace hostile_files {

namespace {

using namespace context_commands;

constexpr char16_t kProductId[] = u"HostileFiles";

// Ends the program when the command has not returned within 20 s: a hang must not pass as a
// slow test.
class Watchdog {
 public:
  explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      // The flag changes under the mutex, so Watch() cannot test it, miss the notification and
      // then sleep out its 20 s.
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
      // _Exit runs no destructors or exit handlers; an ordinary exit could wait on the very call
      // that hangs.
      std::_Exit(3);
    }
  }
  std::string what_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  // Declared last, so the mutex, the condition variable and the flag exist before Watch() starts
  // using them.
  std::thread thread_;
};

}  // namespace

void HostileFilesTest::SetUp() {
  ContextCommandTest::SetUp();
  std::error_code ignored;
  // An absent folder is the normal case on a first run, so the error code is dropped; leftovers
  // would show up as extra packages in SentPayloads().
  std::filesystem::remove_all(ProductFolder(kProductId), ignored);
  folder_ = commonAppData() / "hostile";
  std::filesystem::create_directories(folder_);
  VEXA_CommandReply reply = EmptyReply();
  ASSERT_EQ(Call(CMD_QOREL_CTX_STARTSERV, CommandFor(kProductId), reply), vexa::kResultDone);
  after_ = engine_test::Pattern(100, 9);
  afterPath_ = WriteFile("after.bin", after_);
  EngineJournal(true);
}

void HostileFilesTest::TearDown() {
  ModuleFolderEngine().clearFaults();
  ContextCommandTest::TearDown();
}

std::filesystem::path HostileFilesTest::WriteFile(const std::string& name,
                                                  const std::vector<uint8_t>& bytes) const {
  const std::filesystem::path path = folder_ / name;
  // The temporary stream closes at the end of this statement, so the file is flushed and closed
  // before its path is handed out.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

int32_t HostileFilesTest::Send(const std::filesystem::path& path) {
  RequestData request;
  plugin_test::PutMultiFileFeedback(request.handle(), Bytes("block"),
                                    {path.u16string(), afterPath_.u16string()});
  const VEXA_Command command = CommandFor(kProductId, {1, 0, 0, 0}, request.handle());
  Watchdog watchdog(path.string());
  return plugin().callFunc(instance(), CMD_QOREL_DO_FEEDBACK_MULTI_FILE, const_cast<VEXA_Command*>(&command),
                           nullptr);
}

int32_t HostileFilesTest::SendWhileTheFirstChunkIsHeld(const std::filesystem::path& path,
                                                       const std::function<bool()>& change, bool& changed) {
  // Call 1 adds the block, call 2 the file's first chunk.
  EXPECT_EQ(ModuleFolderEngine().stallCall("KV_FB_addFbData", 2, QOREL_FAULT_ONCE, 1500), 0);
  std::atomic<bool> done{false};
  std::thread changer([&] {
    // Once the block's add returned, the first chunk is read at once and its add is held.
    for (int i = 0; i < 2000; ++i) {
      bool blockAdded = false;
      for (const auto& call : engine_test::ReadJournal(ModuleFolderEngine(), false)) {
        if (call.entryPoint == "KV_FB_addFbData") blockAdded = true;
      }
      if (blockAdded) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    done = change();
  });
  const int32_t result = Send(path);
  changer.join();
  changed = done.load();
  return result;
}

Payloads HostileFilesTest::SentPayloads() {
  // The outbox is read only after the worker is idle; reading earlier could miss a package still
  // being written.
  EXPECT_EQ(ModuleFolderEngine().waitIdle(30000), KV_FB_OK);
  Payloads packages;
  for (const auto& package : engine_test::ReadOutbox(ProductFolder(kProductId))) {
    std::vector<std::vector<uint8_t>> payloads;
    for (const auto& item : package.Items())
      payloads.push_back(package.Payload(item.get<std::string>("file")));
    packages.push_back(payloads);
  }
  return packages;
}

std::vector<std::pair<uint64_t, uint64_t>> HostileFilesTest::AddedChunks() {
  std::vector<std::pair<uint64_t, uint64_t>> chunks;
  for (const auto& call : EngineJournal()) {
    if (call.entryPoint == "KV_FB_addFbData")
      chunks.emplace_back(call.Arg("kind").number, call.Arg("size").number);
  }
  return chunks;
}

void HostileFilesTest::ExpectSkippedAndTheNextSent(const std::filesystem::path& path) {
  EXPECT_EQ(Send(path), vexa::kResultDone);
  // Exactly one package with two payloads: an extra payload from the skipped file, or a second
  // package, fails the comparison.
  EXPECT_EQ(SentPayloads(), (Payloads{{Bytes("block"), after_}}));
  ExpectNoHandleLeft();
}

void HostileFilesTest::ExpectNoHandleLeft() {
  VEXA_CommandReply reply = EmptyReply();
  EXPECT_EQ(Call(CMD_QOREL_CTX_STOPSERV, CommandFor(kProductId), reply), vexa::kResultDone);
  EXPECT_EQ(CountContaining(Logged(), "Stop service goes on with open feedback handles"), 0u);
}

}  // namespace hostile_files
