/*
 * Gives the feedback tests a started interface object over the engine, files to send, and ways to
 * read what came of a command. SetUp brings up host services, interface object and engine in that
 * order, and TearDown takes them down again. Tests drive the service with Start and Stop, then
 * look at the engine's journal, the product's outbox or the log. Product folders are recognised by
 * a prefix made from the running test's name, so cleaning up leaves other tests' folders alone.
 */
#include "feedback_support.h"

#include "QOREL_EngineConfig.h"
#include "hostkit/ConfigRepository.h"
#include "hostkit/FileAccessService.h"
#include "util/ResultCodes.h"
#include "util/util_EnvironmentVar.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace feedback_test {

// Gives kind and size of each chunk in call order: a 5-byte block and a 4097-byte file come out as
// {1, 5}, {2, 4096}, {3, 1}.
std::vector<Chunk> AddedData(const std::vector<engine_test::RecordedCall>& journal) {
  std::vector<Chunk> chunks;
  for (const auto& call : journal) {
    if (call.entryPoint != "KV_FB_addFbData") continue;
    chunks.emplace_back(static_cast<int64_t>(call.Arg("kind").number), call.Arg("size").number);
  }
  return chunks;
}

std::vector<engine_test::RecordedCall> CallsOf(const std::vector<engine_test::RecordedCall>& journal,
                                               const std::string& entryPoint) {
  std::vector<engine_test::RecordedCall> calls;
  for (const auto& call : journal) {
    if (call.entryPoint == entryPoint) calls.push_back(call);
  }
  return calls;
}

void FeedbackTest::SetUp() {
  PluginHostTest::SetUp();
  host().AddService(VEXA_CONFIG_REPOSITORY_SERVICE,
                    std::make_shared<hostkit::ConfigRepositoryService>(hostkit::kConfigMemoryDatabase));
  hostkit::FileAccessService::ResetTestState();
  qorel::SetPeOnlyEnabled(false);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Names of parameterised tests contain '/', which would split the product folder into several
  // levels. The closing dot keeps "Suite.Send." from also matching the folders of
  // "Suite.SendAll.".
  std::string name = std::string(test->test_suite_name()) + "." + test->name() + ".";
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  prefix_ = std::u16string(name.begin(), name.end());
  RemoveProductFolders();  // no package of an earlier run stays in this test's outboxes
  files_ = commonAppData() / "feedback-files";
  std::filesystem::create_directories(files_);
  object_ = std::make_unique<IQORELInterface>(organizer());
  ASSERT_NE(object_->Engine(), nullptr);
  ASSERT_EQ(object_->Initialize(), vexa::kResultDone);
  ModuleFolderEngine();
  ASSERT_EQ(object_->IniEngine(), vexa::kResultDone);
  // Journal and log begin afresh here, so tests do not see the calls of the start-up.
  EngineJournal(true);
  ClearLog();
}

void FeedbackTest::TearDown() {
  // Null when SetUp failed before creating it.
  if (object_ != nullptr) {
    // Faults a test injected must be gone before the shutdown, or they would act on it as well.
    ModuleFolderEngine().clearFaults();
    object_->UnInitialize();
    object_.reset();
  }
  qorel::SetPeOnlyEnabled(false);
  hostkit::FileAccessService::ResetTestState();
  RemoveProductFolders();
  PluginHostTest::TearDown();
}

void FeedbackTest::RemoveProductFolders() const {
  std::error_code ignored;
  // An empty product ID gives the parent of all product folders. If it does not exist yet, the
  // error code makes the loop run zero times instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(ProductFolder(u""), ignored)) {
    if (entry.path().filename().u16string().rfind(prefix_, 0) == 0)
      std::filesystem::remove_all(entry.path(), ignored);
  }
}

VEXA_Command FeedbackTest::CommandFor(const std::u16string& productId, VEXA_DataHandle request) const {
  VEXA_Command command{};
  // Copies the terminator too; the ID with it must fit into wszProductId.
  std::memcpy(command.wszProductId, productId.c_str(), (productId.size() + 1) * sizeof(char16_t));
  const uint32_t version[4] = {6, 5, 0, 1143};
  std::memcpy(command.nProductVersion, version, sizeof version);
  command.hRequestData = request;
  return command;
}

int32_t FeedbackTest::Start(const std::u16string& productId) {
  VEXA_Command command = CommandFor(productId);
  VEXA_CommandReply reply{};
  return Call(CMD_QOREL_CTX_STARTSERV, &command, &reply);
}

int32_t FeedbackTest::Stop(const std::u16string& productId) {
  VEXA_Command command = CommandFor(productId);
  VEXA_CommandReply reply{};
  return Call(CMD_QOREL_CTX_STOPSERV, &command, &reply);
}

std::u16string FeedbackTest::MakeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path path = files_ / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffer, so the check below also notices a write that fails only
  // then.
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << path.string();
  return path.u16string();
}

std::u16string FeedbackTest::MissingFile(const std::string& name) const {
  return (files_ / name).u16string();
}

// The folder the engine object gives the product's context, with '/' for '\\' (both are
// separators on Windows).
std::filesystem::path FeedbackTest::ProductFolder(const std::u16string& productId) const {
  std::u16string folder;
  util::ExpandPathMacros(u"%vexa_temp_path%", folder, 1);
  folder += u"QOREL\\" + productId;
  std::replace(folder.begin(), folder.end(), u'\\', u'/');
  return std::filesystem::path(folder);
}

std::vector<engine_test::Package> FeedbackTest::Packages(const std::u16string& productId) {
  // Packages are written by the engine's worker, so reading the outbox earlier could miss some.
  EXPECT_EQ(ModuleFolderEngine().waitIdle(30000), KV_FB_OK) << "the engine's worker did not get idle";
  return engine_test::ReadOutbox(ProductFolder(productId));
}

// Counts lines, so a line holding the text twice counts once.
size_t FeedbackTest::CountLogged(const std::string& part) const {
  const auto lines = Logged();
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(part) != std::string::npos;
  }));
}

}  // namespace feedback_test
