// The configuration repository service: batches of the configuration client against it (every
// value kind stored and read back, the refusals of add, modify and read-only batches, scopes kept
// apart, the modify-then-add pattern), persistence across a new service and a new host runtime
// on the same database file, and the service's answers to calls that are not batches.
#include "config_test_support.h"
#include "configclient/VEXA_ConfigHelper.h"
#include "hostkit/ConfigRepository.h"
#include "platform/system.h"
#include "platform/text.h"
#include "support.h"
#include "vexa/VEXA_HostRecords.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace config_test;
using configclient::kConfigOpAdd;
using configclient::kConfigOpModify;
using configclient::kConfigOpQuery;
using configclient::MakeProductConfigScope;

constexpr int32_t kPreset = vexa::kResultNotDoneYet;

// A host runtime whose repository keeps its values in a file of a fresh folder; Restart makes a
// new runtime and service on the same file, as a restarted host does.
class RepositoryTest : public hostkit_test::NoLeaksTest {
 protected:
  void SetUp() override {
    NoLeaksTest::SetUp();
    Restart();
  }
  void TearDown() override {
    EXPECT_TRUE(runtime_->Counts().AllReleased());
    runtime_.reset();
    NoLeaksTest::TearDown();
  }
  void Restart() {
    runtime_ = std::make_unique<hostkit::HostRuntime>();
    runtime_->AddService(VEXA_CONFIG_REPOSITORY_SERVICE,
                         std::make_shared<hostkit::ConfigRepositoryService>(database_));
  }
  SPluginInterfaceOrganizer* organizer() { return runtime_->Organizer(); }

  // One exchange: the outcome of a single add, modify or query.
  template <typename T>
  int32_t Exchange(uint32_t operation, uint32_t id, T& value, const std::u16string* product = nullptr) {
    std::unique_ptr<VEXA_ConfigHelper> helper =
        product ? std::make_unique<VEXA_ConfigHelper>(organizer(), MakeProductConfigScope(*product),
                                                      configclient::kConfigModeProduct)
                : std::make_unique<VEXA_ConfigHelper>(organizer());
    int32_t result = kPreset;
    const bool query = operation == kConfigOpQuery;
    EXPECT_EQ(helper->Add(operation, id, query ? nullptr : &value, query ? &value : nullptr, &result), kDone);
    EXPECT_EQ(helper->Execute(), kDone);
    return result;
  }
  template <typename T>
  int32_t Store(uint32_t id, T value, const std::u16string* product = nullptr) {
    return Exchange(kConfigOpAdd, id, value, product);
  }
  template <typename T>
  int32_t Modify(uint32_t id, T value, const std::u16string* product = nullptr) {
    return Exchange(kConfigOpModify, id, value, product);
  }
  template <typename T>
  int32_t Query(uint32_t id, T& into, const std::u16string* product = nullptr) {
    return Exchange(kConfigOpQuery, id, into, product);
  }

  platform_test::TempDir temp_;
  std::u16string database_ = temp_.wfile("config.db");
  std::unique_ptr<hostkit::HostRuntime> runtime_;
};

TEST_F(RepositoryTest, EveryKindIsStoredAndReadBack) {
  VEXA_DataHandleWrapper record;
  VEXA_Msg_CreateDataHandle(0, &record.Handle());
  const uint8_t bytes[] = {1, 2, 3, 4};
  VEXA_Msg_PutBinary(record.Handle(), 133975, bytes, sizeof bytes);
  VEXA_Msg_PutWString(record.Handle(), 5, u"inner", 5);

  ASSERT_EQ(Store(0x02520010, std::u16string(u"{guid}")), kDone);
  ASSERT_EQ(Store(0x02510011, true), kDone);
  ASSERT_EQ(Store(0x02570012, int32_t{-2}), kDone);
  ASSERT_EQ(Store(0x12570008, uint32_t{250}), kDone);
  ASSERT_EQ(Exchange(kConfigOpAdd, 0x12580002, record), kDone);

  std::u16string guid;
  bool logOn = false;
  int32_t level = 0;
  uint32_t option = 0;
  VEXA_DataHandleWrapper received;
  EXPECT_EQ(Query(0x02520010, guid), kDone);
  EXPECT_EQ(guid, u"{guid}");
  EXPECT_EQ(Query(0x02510011, logOn), kDone);
  EXPECT_TRUE(logOn);
  EXPECT_EQ(Query(0x02570012, level), kDone);
  EXPECT_EQ(level, -2);
  EXPECT_EQ(Query(0x12570008, option), kDone);
  EXPECT_EQ(option, 250u);
  EXPECT_EQ(Query(0x12580002, received), kDone);
  EXPECT_EQ(hostkit_test::BinaryAt(received.Handle(), 133975), std::vector<uint8_t>(bytes, bytes + 4));
  EXPECT_EQ(hostkit_test::WStringAt(received.Handle(), 5), u"inner");
}

TEST_F(RepositoryTest, AStoredValueIsConvertedIntoTheQueriedType) {
  ASSERT_EQ(Store(0x12570007, uint32_t{300}), kDone);
  int32_t asSigned = 0;
  EXPECT_EQ(Query(0x12570007, asSigned), kDone);
  EXPECT_EQ(asSigned, 300);
  std::u16string asText;
  EXPECT_EQ(Query(0x12570007, asText), kDone);
  EXPECT_EQ(asText, u"300");
}

TEST_F(RepositoryTest, AModifyOfAMissingValueAndAnAddOfAPresentOneAreRefused) {
  uint32_t value = 5;
  EXPECT_EQ(Modify(0x12570004, value), hostkit::kRepoValueMissing);
  EXPECT_EQ(Query(0x12570004, value), hostkit::kRepoValueMissing) << "the refused modify made nothing";
  EXPECT_EQ(value, 5u) << "a refused query leaves the variable";
  ASSERT_EQ(Store(0x12570004, uint32_t{6}), kDone);
  EXPECT_EQ(Store(0x12570004, uint32_t{7}), hostkit::kRepoValueExists);
  EXPECT_EQ(Query(0x12570004, value), kDone);
  EXPECT_EQ(value, 6u) << "the refused add changed nothing";
  EXPECT_EQ(Modify(0x12570004, uint32_t{8}), kDone);
  EXPECT_EQ(Query(0x12570004, value), kDone);
  EXPECT_EQ(value, 8u);
}

TEST_F(RepositoryTest, AModifyOfAnotherTypeIsRefused) {
  ASSERT_EQ(Store(0x1252000D, std::u16string(u"en")), kDone);
  EXPECT_EQ(Modify(0x1252000D, uint32_t{1}), hostkit::kRepoTypeMismatch);
  std::u16string text;
  EXPECT_EQ(Query(0x1252000D, text), kDone);
  EXPECT_EQ(text, u"en");
}

TEST_F(RepositoryTest, TheModifyThenAddPatternStoresANewValueAndReplacesAnOldOne) {
  // As the plug-in stores every value: modify; when that is refused, Reset and add.
  auto storeThrough = [&](uint32_t number) {
    const std::u16string product = u"ProductA";
    VEXA_ConfigHelper helper(organizer(), MakeProductConfigScope(product), configclient::kConfigModeProduct);
    int32_t result = kPreset;
    helper.Add<uint32_t>(kConfigOpModify, 0x12570008, &number, nullptr, &result);
    EXPECT_EQ(helper.Execute(), kDone);
    int executes = 1;
    if (vexa::Failed(result)) {
      EXPECT_EQ(helper.Reset(), kDone);
      helper.Add<uint32_t>(kConfigOpAdd, 0x12570008, &number, nullptr, &result);
      EXPECT_EQ(helper.Execute(), kDone);
      ++executes;
    }
    EXPECT_EQ(result, kDone);
    return executes;
  };
  EXPECT_EQ(storeThrough(250), 2) << "the first store needs the add";
  EXPECT_EQ(storeThrough(260), 1) << "a later store is a modify";
  const std::u16string product = u"ProductA";
  uint32_t value = 0;
  EXPECT_EQ(Query(0x12570008, value, &product), kDone);
  EXPECT_EQ(value, 260u);
}

TEST_F(RepositoryTest, ScopesKeepTheirValuesApart) {
  const std::u16string a = u"ProductA", b = u"ProductB";
  ASSERT_EQ(Store(0x12570008, uint32_t{1}, &a), kDone);
  ASSERT_EQ(Store(0x12570008, uint32_t{2}, &b), kDone);
  ASSERT_EQ(Store(0x12570008, uint32_t{3}), kDone) << "the global scope is a scope of its own";
  uint32_t value = 0;
  EXPECT_EQ(Query(0x12570008, value, &a), kDone);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(Query(0x12570008, value, &b), kDone);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(Query(0x12570008, value), kDone);
  EXPECT_EQ(value, 3u);
}

TEST_F(RepositoryTest, ProductIdsBeyond127UnitsShareTheScopeOfTheirFirst127) {
  const std::u16string longer = std::u16string(127, u'p') + u"-one";
  const std::u16string other = std::u16string(127, u'p') + u"-two";
  ASSERT_EQ(Store(0x12570005, uint32_t{11}, &longer), kDone);
  uint32_t value = 0;
  EXPECT_EQ(Query(0x12570005, value, &other), kDone) << "both are sent as the same 127 units";
  EXPECT_EQ(value, 11u);
}

TEST_F(RepositoryTest, OneBatchCarriesEveryOutcomeOfItsOwn) {
  ASSERT_EQ(Store(2, uint32_t{20}), kDone);
  VEXA_ConfigHelper helper(organizer());
  uint32_t one = 1, two = 0, three = 3;
  int32_t r1 = kPreset, r2 = kPreset, r3 = kPreset;
  helper.Add<uint32_t>(kConfigOpAdd, 1, &one, nullptr, &r1);
  helper.Add<uint32_t>(kConfigOpQuery, 2, nullptr, &two, &r2);
  helper.Add<uint32_t>(kConfigOpModify, 3, &three, nullptr, &r3);
  ASSERT_EQ(helper.Execute(), kDone);
  EXPECT_EQ(r1, kDone);
  EXPECT_EQ(r2, kDone);
  EXPECT_EQ(two, 20u);
  EXPECT_EQ(r3, hostkit::kRepoValueMissing);
}

TEST_F(RepositoryTest, AReadOnlyBatchChangesNothing) {
  // A helper sends adds as 0x2012, so this request is sent by hand.
  CConfigBatchCommands batch;
  batch.AddCommand(kConfigOpAdd, 7, uint32_t{70});
  batch.AddCommand(kConfigOpQuery, 8, uint32_t{0});
  VEXA_DataHandleWrapper request, reply;
  VEXA_Msg_CreateDataHandle(0, &request.Handle());
  VEXA_Msg_CreateDataHandle(0, &reply.Handle());
  ASSERT_EQ(batch.Serialize(request), kDone);
  void* iface = organizer()->GetInterface(organizer(), VEXA_CONFIG_REPOSITORY_SERVICE);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(
      organizer()->CallInterfaceFunc(organizer(), iface, VEXA_FUNC_CONFIG_QUERY_BATCH, &request, &reply),
      hostkit::kHostOk);
  organizer()->ReleaseInterface(organizer(), iface);

  CConfigBatchCommands answers(reply);
  EXPECT_EQ(answers.GetMode(), configclient::kConfigModeGlobal) << "the reply has the request's form";
  ASSERT_EQ(answers.Commands().size(), 2u);
  EXPECT_EQ(answers.FindCommand(7)->GetResult(), hostkit::kRepoReadOnlyBatch);
  EXPECT_EQ(answers.FindCommand(8)->GetResult(), hostkit::kRepoValueMissing);
  uint32_t value = 0;
  EXPECT_EQ(Query(7, value), hostkit::kRepoValueMissing);
}

TEST_F(RepositoryTest, ValuesOutliveANewServiceAndANewHostRuntime) {
  const std::u16string product = u"ProductA";
  ASSERT_EQ(Store(0x12570008, uint32_t{250}, &product), kDone);
  ASSERT_EQ(Store(0x02520010, std::u16string(u"{machine}")), kDone);
  Restart();
  uint32_t option = 0;
  std::u16string guid;
  EXPECT_EQ(Query(0x12570008, option, &product), kDone);
  EXPECT_EQ(option, 250u);
  EXPECT_EQ(Query(0x02520010, guid), kDone);
  EXPECT_EQ(guid, u"{machine}");
}

TEST_F(RepositoryTest, ADatabaseThatCannotBeOpenedFailsTheExchange) {
  runtime_ = std::make_unique<hostkit::HostRuntime>();
  {
    std::ofstream blocker(temp_.file("file"));
    blocker << "a file where a folder would have to be";
  }
  runtime_->AddService(VEXA_CONFIG_REPOSITORY_SERVICE, std::make_shared<hostkit::ConfigRepositoryService>(
                                                           temp_.wfile("file") + u"\\config.db"));
  VEXA_ConfigHelper helper(organizer());
  bool flag = false;
  int32_t result = kPreset;
  helper.Add<bool>(kConfigOpQuery, 1, nullptr, &flag, &result);
  EXPECT_EQ(helper.Execute(), hostkit::kRepoUnavailable);
  EXPECT_EQ(result, kPreset);
}

TEST_F(RepositoryTest, CallsThatAreNotBatchesAreRefused) {
  hostkit::ConfigRepositoryService service(hostkit::kConfigMemoryDatabase);
  VEXA_DataHandleWrapper in, out;
  VEXA_Msg_CreateDataHandle(0, &in.Handle());
  VEXA_Msg_CreateDataHandle(0, &out.Handle());
  EXPECT_EQ(service.Call(0x2013, &in, &out), hostkit::kHostUnknownFunction);
  EXPECT_EQ(service.Call(VEXA_FUNC_CONFIG_QUERY_BATCH, nullptr, &out), hostkit::kHostInvalidParameter);
  EXPECT_EQ(service.Call(VEXA_FUNC_CONFIG_MODIFY_BATCH, &in, nullptr), hostkit::kHostInvalidParameter);
  EXPECT_EQ(service.Call(VEXA_FUNC_CONFIG_MODIFY_BATCH, &in, &out), hostkit::kHostOk) << "an empty batch";
  EXPECT_EQ(hostkit_test::SizeOf(out.Handle(), configclient::wire::kBatchCommand), 0u);
}

TEST(RepositoryPath, TheSettingNamesTheDatabaseAndTheDefaultLiesInCommonApplicationData) {
  const std::optional<std::u16string> savedDb = platform::GetEnvironmentVariableText(u"VEXA_CONFIG_DB");
  EXPECT_TRUE(platform::SetEnvironmentVariableText(u"VEXA_CONFIG_DB", u"C:\\somewhere\\values.db"));
  EXPECT_EQ(hostkit::ConfigRepositoryService::DefaultDatabasePath(), u"C:\\somewhere\\values.db");
  // Clean-up or set-up of the surroundings: its outcome does not decide the test.
  (void)platform::SetEnvironmentVariableText(u"VEXA_CONFIG_DB", nullptr);
  const std::u16string fallback = hostkit::ConfigRepositoryService::DefaultDatabasePath();
  char16_t folder[platform::kMaxPath] = {};
  ASSERT_EQ(platform::GetSpecialFolder(platform::kCsidlCommonAppData, folder), platform::kHResultOk);
  EXPECT_EQ(fallback.rfind(folder, 0), 0u) << platform::Utf16ToUtf8(fallback);
  EXPECT_TRUE(fallback.size() > 14 && fallback.compare(fallback.size() - 14, 14, u"vexa\\config.db") == 0)
      << platform::Utf16ToUtf8(fallback);
  // Clean-up or set-up of the surroundings: its outcome does not decide the test.
  (void)platform::SetEnvironmentVariableText(u"VEXA_CONFIG_DB", savedDb ? savedDb->c_str() : nullptr);
}

TEST(RepositoryPath, TheDefaultFolderIsCreatedWhenTheStoreIsFirstUsed) {
  platform_test::TempDir appData;
  const std::optional<std::u16string> savedAppData =
      platform::GetEnvironmentVariableText(u"VEXA_COMMON_APPDATA");
  const std::optional<std::u16string> savedDb = platform::GetEnvironmentVariableText(u"VEXA_CONFIG_DB");
  // Clean-up or set-up of the surroundings: its outcome does not decide the test.
  (void)platform::SetEnvironmentVariableText(u"VEXA_CONFIG_DB", nullptr);
  EXPECT_TRUE(platform::SetEnvironmentVariableText(u"VEXA_COMMON_APPDATA", appData.wpath().c_str()));
  char16_t folder[platform::kMaxPath] = {};
  EXPECT_EQ(platform::GetSpecialFolder(platform::kCsidlCommonAppData, folder), platform::kHResultOk);
  const bool followsSetting = std::u16string(folder) == appData.wpath();
  if (followsSetting) {
    hostkit::HostRuntime runtime;
    runtime.AddService(VEXA_CONFIG_REPOSITORY_SERVICE, std::make_shared<hostkit::ConfigRepositoryService>());
    EXPECT_FALSE(std::filesystem::exists(appData.file("vexa"))) << "nothing is made before the first call";
    VEXA_ConfigHelper helper(runtime.Organizer());
    uint32_t value = 1;
    int32_t result = kPreset;
    helper.Add<uint32_t>(kConfigOpAdd, 1, &value, nullptr, &result);
    EXPECT_EQ(helper.Execute(), kDone);
    EXPECT_EQ(result, kDone);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(appData.file("vexa")) / "config.db"));
  }
  // Clean-up or set-up of the surroundings: its outcome does not decide the test.
  (void)platform::SetEnvironmentVariableText(u"VEXA_COMMON_APPDATA",
                                             savedAppData ? savedAppData->c_str() : nullptr);
  // Clean-up or set-up of the surroundings: its outcome does not decide the test.
  (void)platform::SetEnvironmentVariableText(u"VEXA_CONFIG_DB", savedDb ? savedDb->c_str() : nullptr);
  if (!followsSetting) GTEST_SKIP() << "the common application data folder does not follow the setting here";
}

}  // namespace
