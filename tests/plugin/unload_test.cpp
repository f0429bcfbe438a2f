// Unloading right after a send: the built module started as the host starts it, a multi-file
// send whose package the engine's worker still has to write (or whose KV_FB_sendFbData is still
// running on another thread), then Plugin_Interface_PreUninitialize / _Uninitialize and the
// module freed at once. Afterwards no engine thread runs, the engine holds no context, and every
// package the engine accepted is whole in the outbox.
#include "context_command_support.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plugin_test;
using namespace context_commands;

constexpr char16_t kProductId[] = u"UnloadAfterSend";

class UnloadTest : public ContextCommandTest {
 protected:
  void SetUp() override {
    ContextCommandTest::SetUp();
    std::error_code ignored;
    std::filesystem::remove_all(ProductFolder(kProductId), ignored);
    VEXA_CommandReply reply = EmptyReply();
    ASSERT_EQ(Call(CMD_QOREL_CTX_STARTSERV, CommandFor(kProductId), reply), vexa::kResultDone);
    bytes_ = engine_test::Pattern(4 << 20, 7);
    const std::filesystem::path path = commonAppData() / "large.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    path_ = path.u16string();
    EngineJournal(true);
  }

  int32_t Send() {
    RequestData request;
    plugin_test::PutMultiFileFeedback(request.handle(), Bytes("block"), {path_});
    const VEXA_Command command = CommandFor(kProductId, {1, 0, 0, 0}, request.handle());
    return plugin().callFunc(instance(), CMD_QOREL_DO_FEEDBACK_MULTI_FILE,
                             const_cast<VEXA_Command*>(&command), nullptr);
  }

  // Shuts the module down and frees it; then nothing of it may run.
  void UnloadAndCheck() {
    EXPECT_EQ(StopModule(), vexa::kResultDone);
    pluginModule().Free();
    const engine_test::EngineApi& engine = ModuleFolderEngine();
    EXPECT_EQ(engine.engineThreadCount(), 0u);
    EXPECT_EQ(engine.contextCount(), 0u);
    QOREL_Counters counters{};
    ASSERT_EQ(engine.getCounters(&counters), KV_FB_OK);
    EXPECT_EQ(counters.packagesWritten, counters.packagesQueued);
    EXPECT_EQ(counters.packagesFailed, 0u);
  }

  // Every accepted package is in the outbox, whole.
  void ExpectThePackageWhole() {
    const auto packages = engine_test::ReadOutbox(ProductFolder(kProductId));
    ASSERT_EQ(packages.size(), 1u);
    const auto items = packages[0].Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(packages[0].Payload(items[0].get<std::string>("file")), Bytes("block"));
    EXPECT_TRUE(packages[0].Payload(items[1].get<std::string>("file")) == bytes_)
        << "the file's bytes differ";
    EXPECT_EQ(engine_test::OutboxEntries(ProductFolder(kProductId)).size(), 1u)
        << "a temporary folder is left";
  }

  std::vector<uint8_t> bytes_;
  std::u16string path_;
};

// The send returned; the worker still writes the 4 MiB package when the module goes.
TEST_F(UnloadTest, UnloadRightAfterASendLeavesNoThreadAndTheWholePackage) {
  ASSERT_EQ(Send(), vexa::kResultDone);
  UnloadAndCheck();
  ExpectThePackageWhole();
}

// The send is still inside KV_FB_sendFbData (held up there) when the host shuts the module down
// on another thread: the shutdown waits for the host call, then stops the engine.
TEST_F(UnloadTest, UnloadWhileASendIsInsideTheEngineWaitsForIt) {
  ASSERT_EQ(ModuleFolderEngine().stallCall("KV_FB_sendFbData", 1, QOREL_FAULT_ONCE, 500), 0);
  int32_t sent = 0;
  std::thread sender([&] { sent = Send(); });
  // Every chunk was added once the last one is in the journal; the send comes next.
  const size_t chunks = (bytes_.size() + 4095) / 4096 + 1;
  for (int i = 0; i < 20000; ++i) {
    size_t added = 0;
    for (const auto& call : engine_test::ReadJournal(ModuleFolderEngine(), false)) {
      if (call.entryPoint == "KV_FB_addFbData") ++added;
    }
    if (added >= chunks) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  UnloadAndCheck();
  sender.join();
  EXPECT_EQ(sent, vexa::kResultDone);
  ExpectThePackageWhole();
}

}  // namespace
