// Multi-file feedback through Plugin_Interface_CallFunc of the built module, started as the host
// starts it with the engine stand-in: the module's own file reader and its system-information
// question, the chunks the engine receives and the package in the product's outbox.
#include "context_command_support.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;
using namespace context_commands;

// Under Wine the common application data folder is the prefix's, which outlives the run: no
// package of an earlier run stays in the product's outbox.
class FeedbackModuleTest : public ContextCommandTest {
 protected:
  void SetUp() override {
    ContextCommandTest::SetUp();
    std::error_code ignored;
    std::filesystem::remove_all(ProductFolder(u"ModuleFeedback"), ignored);
  }
  std::u16string MakeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = commonAppData() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.u16string();
  }
};

TEST_F(FeedbackModuleTest, AClientCommandSendsItsBlockAndFilesInOnePackage) {
  VEXA_CommandReply reply = EmptyReply();
  ASSERT_EQ(Call(CMD_QOREL_CTX_STARTSERV, CommandFor(u"ModuleFeedback"), reply), vexa::kResultDone);
  EngineJournal(true);
  const std::vector<uint8_t> bytes = engine_test::Pattern(4097, 5);
  const std::u16string path = MakeFile("chunks.bin", bytes);
  RequestData request;
  VEXA_DataHandle items = request.handle();
  plugin_test::PutMultiFileFeedback(items, Bytes("block"), {path});
  const VEXA_Command command = CommandFor(u"ModuleFeedback", {1, 0, 0, 0}, items);
  EXPECT_EQ(plugin().callFunc(instance(), CMD_QOREL_DO_FEEDBACK_MULTI_FILE,
                              const_cast<VEXA_Command*>(&command), nullptr),
            vexa::kResultDone);

  std::vector<std::pair<uint64_t, uint64_t>> chunks;
  for (const auto& call : EngineJournal()) {
    if (call.entryPoint == "KV_FB_addFbData")
      chunks.emplace_back(call.Arg("kind").number, call.Arg("size").number);
  }
  EXPECT_EQ(chunks, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 5}, {2, 4096}, {3, 1}}));
  ASSERT_EQ(ModuleFolderEngine().waitIdle(30000), KV_FB_OK);
  const auto packages = engine_test::ReadOutbox(ProductFolder(u"ModuleFeedback"));
  ASSERT_EQ(packages.size(), 1u);
  const auto packageItems = packages[0].Items();
  ASSERT_EQ(packageItems.size(), 2u);
  EXPECT_EQ(packages[0].Payload(packageItems[0].get<std::string>("file")), Bytes("block"));
  EXPECT_EQ(packages[0].Payload(packageItems[1].get<std::string>("file")), bytes);
  EXPECT_EQ(packages[0].Property(KV_FB_HANDLE_PROP_PROD_VER), "1.0.0.0");
  // The service stops at once: no feedback handle is left open.
  EXPECT_EQ(Call(CMD_QOREL_CTX_STOPSERV, CommandFor(u"ModuleFeedback"), reply), vexa::kResultDone);
  EXPECT_EQ(CountContaining(Logged(), "Stop service goes on with open feedback handles"), 0u);
}

}  // namespace
