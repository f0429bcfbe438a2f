// The built plug-in module, loaded by path as the host loads it, started and stopped with the
// engine stand-in in the module folder: the start-up through the client GUID, the engine and
// the registrations, events posted by the host, and the shutdown that stops the engine and
// releases it.
#include "configclient/CConfigBatchCommands.h"
#include "engine_support.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/HostServices.h"
#include "platform/registry.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "util/ResultCodes.h"
#include "util_test_support.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;
using plugin_test::PrintTo;

constexpr const char16_t* kGuidKey = u"SOFTWARE\\Kestrova\\VEXA";

class ModuleLifecycleTest : public PluginHostTest {
 protected:
  void TearDown() override {
    util_test::DeleteRegistryKey(kGuidKey);
    PluginHostTest::TearDown();
  }
  // The registry value "QOREL_GUID": missing (nullopt) or the text.
  void SetGuidValue(const std::optional<std::u16string>& text) {
    util_test::DeleteRegistryKey(kGuidKey);
    platform::RegKeyHandle key = nullptr;
    ASSERT_EQ(
        platform::CreateRegistryKey(platform::HkeyLocalMachine(), kGuidKey, platform::kKeyAllAccess, &key),
        0);
    EXPECT_EQ(platform::CloseRegistryKey(key), 0);
    if (!text) return;
    std::vector<uint8_t> bytes((text->size() + 1) * 2, 0);
    std::memcpy(bytes.data(), text->data(), text->size() * 2);
    util_test::WriteRegistryValue(kGuidKey, u"QOREL_GUID", platform::kRegSz, bytes);
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const auto& line : PluginEntries(LogEntries())) {
      if (line.rfind("5 ", 0) == 0) errors.push_back(line);
    }
    return errors;
  }
};

TEST_F(ModuleLifecycleTest, StartsAndStopsWithTheEngine) {
  SetGuidValue(u"7D1F3A52-0C4B-4E8A-9F21-5B6C7D8E9F00");
  const PluginExports& plugin = LoadPlugin();
  ASSERT_EQ(plugin.initialize(organizer()), vexa::kResultDone);
  EXPECT_NE(plugin.queryInterface(100071), nullptr);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal(true)), std::vector<std::string>{});

  EXPECT_EQ(plugin.postInitialize(), hostkit::kHostOk);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal(true)),
            (std::vector<std::string>{"KV_FB_initLog", "KV_FB_initEng"}));
  EXPECT_EQ(ModuleFolderEngine().engineThreadCount(), 1u);
  auto commands = host().Service<hostkit::CommandService>(VEXA_COMMAND_SERVICE);
  EXPECT_EQ(commands->CallsOf(14099).size(), 1u);

  EXPECT_EQ(plugin.preUninitialize(), hostkit::kHostOk);
  EXPECT_EQ(commands->CallsOf(14100).size(), 1u);
  EXPECT_EQ(plugin.uninitialize(), vexa::kResultDone);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal()), std::vector<std::string>{"KV_FB_uninitEng"});
  EXPECT_EQ(ModuleFolderEngine().engineThreadCount(), 0u);
  EXPECT_EQ(plugin.queryInterface(100071), nullptr);
  EXPECT_EQ(Errors(), Lines({{kError, kEntryPointsSource, u"Get interface error"}}));
}

// The host posts events to the running module: the system configuration change reaches the
// engine (the engine-log switch through KV_FB_enableLog), an event of another kind changes nothing.
TEST_F(ModuleLifecycleTest, PostedConfigurationChangeSwitchesTheEngineLog) {
  SetGuidValue(u"7D1F3A52-0C4B-4E8A-9F21-5B6C7D8E9F00");
  const PluginExports& plugin = LoadPlugin();
  ASSERT_EQ(plugin.initialize(organizer()), vexa::kResultDone);
  ASSERT_EQ(plugin.postInitialize(), hostkit::kHostOk);
  ICommonPluginInterface* instance = plugin.queryInterface(100071);
  ASSERT_NE(instance, nullptr);
  CConfigBatchCommands batch;
  batch.AddCommand(configclient::kConfigOpModify, 0x02510011, true);
  VEXA_DataHandleWrapper changes;
  ASSERT_EQ(batch.Serialize(changes), vexa::kResultDoneCommon);
  VEXA_EventData event{};
  event.hEventData = changes.Handle();
  EngineJournal(true);

  event.nEventId = 0x40016001;
  EXPECT_EQ(plugin.callFunc(instance, 24102, &event, nullptr), vexa::kResultUnknownFunction);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal(true)), std::vector<std::string>{});
  event.nEventId = 0x40016002;
  EXPECT_EQ(plugin.callFunc(instance, 24102, &event, nullptr), vexa::kResultDoneCommon);
  const auto journal = EngineJournal(true);
  ASSERT_EQ(engine_test::EntryPoints(journal), std::vector<std::string>{"KV_FB_enableLog"});
  EXPECT_EQ(journal[0].Arg("enable").number, 1u);

  EXPECT_EQ(plugin.preUninitialize(), hostkit::kHostOk);
  EXPECT_EQ(plugin.uninitialize(), vexa::kResultDone);
}

struct GuidStartCase {
  const char* name;
  std::optional<std::u16string> value;
  int32_t expected;
  std::vector<std::string> journal;
  std::vector<ExpectedEntry> errors;
};

const GuidStartCase kGuidStartCases[] = {
    // The host's repository is switched off for these rows: the repository step answers that
    // it cannot be reached, and the start-up stops there.
    {"EmptyValueStopsAtTheRepositoryStep",
     u"",
     vexa::kResultServiceUnavailable,
     {"KV_FB_genGuid", "KV_FB_genGuid"},
     {EngineError(u"Set configuration ID:0x2520010 to repository fail. Error code:0xe0ff000d"),
      {kError, kEntryPointsSource, u"Create GUID error."}}},
    {"MissingValueStopsTheStartUp",
     std::nullopt,
     vexa::kResultNotReady,
     {},
     {EngineError(u"Query registry key value fail, windows error code:0x2"),
      {kError, kEntryPointsSource, u"Create GUID error."}}},
};

class GuidStartTest : public ModuleLifecycleTest, public ::testing::WithParamInterface<GuidStartCase> {};

TEST_P(GuidStartTest, TheStartUpGoesNoFurtherThanTheGuid) {
  const GuidStartCase& c = GetParam();
  SetGuidValue(c.value);
  host().SetServiceAvailable(VEXA_CONFIG_REPOSITORY_SERVICE, false);
  const PluginExports& plugin = LoadPlugin();
  ASSERT_EQ(plugin.initialize(organizer()), vexa::kResultDone);
  EngineJournal(true);
  ClearLog();

  EXPECT_EQ(plugin.postInitialize(), c.expected);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal(true)), c.journal);
  EXPECT_EQ(Errors(), Lines(c.errors));
  EXPECT_EQ(host().Service<hostkit::CommandService>(VEXA_COMMAND_SERVICE)->Calls().size(), 0u);

  // The engine was never started: its uninitialisation fails, and the library is released all
  // the same.
  ClearLog();
  EXPECT_EQ(plugin.uninitialize(), vexa::kResultEngineUninitFailed);
  EXPECT_EQ(engine_test::EntryPoints(EngineJournal()), std::vector<std::string>{"KV_FB_uninitEng"});
  EXPECT_EQ(Errors(),
            Lines({EngineError(u"Uninitialize enginge error, QOREL error code:0xfffffffe"),
                   {kError, kEntryPointsSource, u"Uninitialize error. VEXA error code:0xe0250011"}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, GuidStartTest, ::testing::ValuesIn(kGuidStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
