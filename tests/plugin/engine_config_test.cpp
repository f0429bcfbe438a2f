// The engine object's settings and per-product values against the host's configuration
// repository (the real service, on a database file in the test's folder), with the engine
// stand-in in the module folder: the start-up reading of the four global settings, the
// system-configuration-change notification, the store operations (modify, then add) and the
// stored values given to a new context, also after the engine object and the host runtime were
// made anew over the same database file, after the plug-in's code was unloaded and loaded again,
// and in a fresh host process.
#include "QOREL_EngineConfig.h"
#include "QOREL_EngineLog.h"
#include "QOREL_Implementation.h"
#include "config_probe/config_probe.h"
#include "configclient/CConfigBatchCommands.h"
#include "configclient/VEXA_ConfigHelper.h"
#include "engine_object_access.h"
#include "engine_support.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/ConfigRepository.h"
#include "hostkit/HostRuntime.h"
#include "platform/dynamic_library.h"
#include "platform/system.h"
#include "platform/text.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "stored_values.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;
using namespace configclient;
using plugin_test::PrintTo;
using Access = CEngineQORELTestAccess;
using stored_values::CommandFor;

// These four are stored without a product scope. The IDs starting with 0x125 further down are
// stored under a product's scope.
constexpr uint32_t kGuidId = 0x02520010;
constexpr uint32_t kLogSwitchId = 0x02510011;
constexpr uint32_t kLogLevelId = 0x02570012;
constexpr uint32_t kPeOnlyId = 0x02510013;
constexpr int32_t kEngineFailure = KV_FB_E_INTERNAL;

// A complex value holding one byte item.
void MakeBytesValue(VEXA_DataHandleWrapper& value, uint32_t item, const std::string& bytes) {
  // The handle is created inside the wrapper, which holds it from then on. The length is passed
  // along, so the bytes go in without a terminating null.
  VEXA_Msg_CreateDataHandle(0, &value.Handle());
  VEXA_Msg_PutBinary(value.Handle(), item, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The options given to one context, by engine option: the bytes of the last value given.
std::map<int32_t, std::vector<uint8_t>> OptionsGiven(const std::vector<engine_test::RecordedCall>& journal,
                                                     void* context) {
  // A later call for the same option replaces the earlier one, so the size of the map is the
  // number of different options and not the number of calls.
  std::map<int32_t, std::vector<uint8_t>> options;
  for (const auto& call : journal) {
    if (call.entryPoint != "KV_FB_setCtxOpt") continue;
    // This does not stop the loop: an option that went to another context fails the test and is
    // still collected below.
    EXPECT_EQ(call.Arg("ctx").number, reinterpret_cast<uintptr_t>(context))
        << "an option went to another context";
    options[static_cast<int32_t>(call.Arg("optId").number)] = call.Arg("value").data;
  }
  return options;
}

// The journal keeps an option's value as raw bytes, so an expected number is put into the same
// form, in the byte order of the machine: on a little-endian one, 10 becomes 0A 00 00 00.
std::vector<uint8_t> NumberBytes(uint32_t value) {
  std::vector<uint8_t> bytes(sizeof(value));
  std::memcpy(bytes.data(), &value, sizeof(value));
  return bytes;
}

// Counts lines, not matches: a line that holds the part twice counts once. The part may stand
// anywhere in the line.
size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(part) != std::string::npos;
  }));
}

// The repository on a database file of the test's own ($VEXA_CONFIG_DB), the global settings at
// their load-time values around each test.
class EngineConfigTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    databasePath_ = WidePath(commonAppData() / "engine-config.db");
    // The variable has to be set before DefaultDatabasePath() is asked below, or the repository
    // would not be opened on this test's file.
    databaseVariable_ = std::make_unique<ScopedEnvironmentVariable>(u"VEXA_CONFIG_DB", databasePath_);
    host().AddService(VEXA_CONFIG_REPOSITORY_SERVICE,
                      std::make_shared<hostkit::ConfigRepositoryService>(
                          hostkit::ConfigRepositoryService::DefaultDatabasePath()));
    // The settings belong to the process and not to an engine object, so they outlive each test.
    // They are reset here and again in TearDown, whatever another test left behind.
    ResetGlobals();
  }
  void TearDown() override {
    ResetGlobals();
    databaseVariable_.reset();
    PluginHostTest::TearDown();
  }
  static void ResetGlobals() {
    qorel::SetEngineLogEnabled(false);
    qorel::SetEngineLogLevel(qorel::kDefaultEngineLogLevel);
    qorel::SetPeOnlyEnabled(false);
  }
  // Each byte of the path becomes one UTF-16 unit without any decoding, which is right for ASCII
  // paths.
  static std::u16string WidePath(const std::filesystem::path& path) {
    const std::string text = path.string();
    return std::u16string(text.begin(), text.end());
  }

  // An engine object over `organizer` whose engine runs; journal and log start empty.
  std::unique_ptr<CEngineQOREL> RunningEngine(SPluginInterfaceOrganizer* over = nullptr) {
    // With no organizer given, the fixture's host is used; the restart test passes that of a
    // second host.
    auto engine = std::make_unique<CEngineQOREL>(over != nullptr ? over : organizer());
    EXPECT_EQ(engine->Initialize(), vexa::kResultDone);
    ModuleFolderEngine();
    EXPECT_EQ(engine->InitFeedbackEngine(), vexa::kResultDone);
    // The start-up made engine calls and may have logged, so both records are emptied last. What a
    // test finds in them afterwards comes from its own steps.
    EngineJournal(true);
    ClearLog();
    return engine;
  }

  // A context of the engine stand-in recorded for the product, as the context allocation does.
  void* RecordContext(CEngineQOREL& engine, const std::u16string& productId) {
    void* context = nullptr;
    const std::u16string folder = moduleFolder() + u"work-" + productId.substr(0, 8);
    EXPECT_EQ(ModuleFolderEngine().allocCtx(folder.c_str(), &context), 0);
    stCtxManage record;
    record.hContext = context;
    record.strProductId = Utf8(productId);
    Access::PutContextRecord(engine, productId, record);
    EngineJournal(true);
    return context;
  }

  // Global values put straight into the repository.
  template <typename T>
  void StoreGlobal(uint32_t id, T value) {
    // Without a scope the helper works on the global values. There are two answers to check:
    // Execute() speaks for the exchange as a whole, and result for this one command, which can be
    // refused although the exchange went well.
    VEXA_ConfigHelper helper(organizer());
    int32_t result = 0;
    ASSERT_GE(helper.Add<T>(kConfigOpAdd, id, &value, nullptr, &result), 0);
    ASSERT_EQ(helper.Execute(), vexa::kResultDoneCommon);
    ASSERT_GE(result, 0);
  }

  // A product's value as the repository holds it (nullopt when it has none).
  template <typename T>
  std::optional<T> StoredProductValue(const std::u16string& productId, uint32_t id) {
    // The query goes through a helper of its own and not through the engine object, so it shows
    // what was really stored. A failed exchange also gives nullopt, just like a value that is not
    // there.
    VEXA_ConfigHelper helper(organizer(), MakeProductConfigScope(productId), kConfigModeProduct);
    T value{};
    int32_t result = 0;
    helper.Add<T>(kConfigOpQuery, id, nullptr, &value, &result);
    if (helper.Execute() < 0 || result < 0) return std::nullopt;
    return value;
  }

  // The byte item of a product's complex value as the repository holds it.
  std::optional<std::string> StoredProductBytes(const std::u16string& productId, uint32_t id, uint32_t item) {
    // Here nullopt has a third cause besides a failed exchange and a missing value: the value
    // exists but does not hold the item.
    VEXA_ConfigHelper helper(organizer(), MakeProductConfigScope(productId), kConfigModeProduct);
    VEXA_DataHandleWrapper value;
    int32_t result = 0;
    helper.Add<VEXA_DataHandleWrapper>(kConfigOpQuery, id, nullptr, &value, &result);
    std::vector<uint8_t> bytes;
    if (helper.Execute() < 0 || result < 0 || value.GetBinary(item, bytes) < 0) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
  }

  // An entry starts with its level, as in "5 QOREL_Implementation: Failed to enable log.", which
  // is why the tests look for "5 " to find errors.
  std::vector<std::string> Logged() const { return PluginEntries(LogEntries()); }

  std::u16string databasePath_;

 private:
  // Held by pointer so that TearDown can end it before the base fixture is taken down.
  std::unique_ptr<ScopedEnvironmentVariable> databaseVariable_;
};

// ---- start-up reading -------------------------------------------------------------------------

struct StartUpCase {
  const char* name;
  // An empty optional means that the value is not stored, and the setting has to keep what it had
  // before the reading.
  std::optional<std::u16string> guid;
  std::optional<bool> logSwitch;
  std::optional<int32_t> logLevel;
  std::optional<bool> peOnly;
  // What the settings are after the reading (the GUID text held before it is "held").
  std::string expectedGuid;
  bool expectedLogSwitch;
  int32_t expectedLogLevel;
  bool expectedPeOnly;
};

const StartUpCase kStartUpCases[] = {
    {"EmptyRepositoryKeepsTheDefaults", {}, {}, {}, {}, "held", false, 4, false},
    {"AllFourAreTaken", u"GUID-\u00e9-1", true, 6, true, "GUID-\xc3\xa9-1", true, 6, true},
    {"OnlyTheStoredLevelChanges", {}, {}, 1, {}, "held", false, 1, false},
    {"SwitchOffStaysOffPeOnlyOn", {}, false, {}, true, "held", false, 4, true},
};

class StartUpReadingTest : public EngineConfigTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpReadingTest, StartUpTakesTheStoredGlobalSettings) {
  const StartUpCase& c = GetParam();
  if (c.guid) StoreGlobal(kGuidId, *c.guid);
  if (c.logSwitch) StoreGlobal(kLogSwitchId, *c.logSwitch);
  if (c.logLevel) StoreGlobal(kLogLevelId, *c.logLevel);
  if (c.peOnly) StoreGlobal(kPeOnlyId, *c.peOnly);

  CEngineQOREL engine(organizer());
  ASSERT_EQ(engine.Initialize(), vexa::kResultDone);
  // Marks a GUID that the reading left alone. If a missing value were taken as an empty text,
  // "held" would be gone.
  engine.SetClientGuid("held");
  ModuleFolderEngine();
  EngineJournal(true);
  ClearLog();
  // The reading has to happen in this call: "held" was set after Initialize(), and a row with a
  // stored GUID expects that one in its place.
  ASSERT_EQ(engine.InitFeedbackEngine(), vexa::kResultDone);

  EXPECT_EQ(engine.ClientGuid(), c.expectedGuid);
  EXPECT_EQ(qorel::EngineLogEnabled(), c.expectedLogSwitch);
  EXPECT_EQ(qorel::EngineLogLevel(), c.expectedLogLevel);
  EXPECT_EQ(qorel::PeOnlyEnabled(), c.expectedPeOnly);
  const auto journal = EngineJournal();
  ASSERT_FALSE(journal.empty());
  // KV_FB_initLog is the engine's first call and already carries the stored switch, so the
  // settings must have been read before the engine was started.
  EXPECT_EQ(journal.front().entryPoint, "KV_FB_initLog");
  EXPECT_EQ(journal.front().Arg("enable").number, c.expectedLogSwitch ? 1u : 0u);
  EXPECT_EQ(CountContaining(Logged(), "5 "), 0u) << "no error entry";
  engine.Uninitialize();
}

// The row names become part of the test names, so they have to be unique and made of characters
// that GoogleTest allows there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Rows, StartUpReadingTest, ::testing::ValuesIn(kStartUpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineConfigTest, StartUpWithoutTheRepositoryKeepsTheDefaults) {
  // Stored while the repository can still be reached, and different from the default, so a reading
  // that got through after all would show as level 2.
  StoreGlobal(kLogLevelId, int32_t{2});
  host().SetServiceAvailable(VEXA_CONFIG_REPOSITORY_SERVICE, false);
  CEngineQOREL engine(organizer());
  ASSERT_EQ(engine.Initialize(), vexa::kResultDone);
  // Called directly here, because its result tells the missing service apart from a repository
  // that merely holds no values.
  EXPECT_EQ(engine.ReadEngineConfig(), vexa::kResultServiceUnavailable);
  EXPECT_EQ(qorel::EngineLogLevel(), qorel::kDefaultEngineLogLevel);
}

// ---- the change notification ------------------------------------------------------------------

struct ChangeCase {
  const char* name;
  std::function<void(CConfigBatchCommands&)> fill;
  const char* failingEnableLog;  // make KV_FB_enableLog fail (non-null)
  // The expected fields give the whole state after the notification, including the settings it
  // does not carry, so a change that spills over to another setting is noticed.
  std::string expectedGuid;
  bool expectedLogSwitch;
  int32_t expectedLogLevel;
  bool expectedPeOnly;
  std::optional<int32_t> expectedEnableLog;  // the argument of KV_FB_enableLog, when called
  // The text that follows the module name in the error entry; null means that there must be no
  // error entry.
  const char* expectedError;
};

const ChangeCase kChangeCases[] = {
    {"OnlyTheSwitchTurnsTheLogOn",
     [](CConfigBatchCommands& b) { b.AddCommand(kConfigOpModify, kLogSwitchId, true); }, nullptr, "held",
     true, 4, false, 1, nullptr},
    {"OnlyTheLevel",
     [](CConfigBatchCommands& b) { b.AddCommand(kConfigOpModify, kLogLevelId, int32_t{2}); },
     nullptr,
     "held",
     false,
     2,
     false,
     {},
     nullptr},
    {"OnlyPeOnly",
     [](CConfigBatchCommands& b) { b.AddCommand(kConfigOpModify, kPeOnlyId, true); },
     nullptr,
     "held",
     false,
     4,
     true,
     {},
     nullptr},
    {"OnlyTheGuid",
     [](CConfigBatchCommands& b) { b.AddCommand(kConfigOpModify, kGuidId, std::u16string(u"NEW-\u4e2d")); },
     nullptr,
     "NEW-\xe4\xb8\xad",
     false,
     4,
     false,
     {},
     nullptr},
    {"AllFourAndAnUnrelatedId",
     [](CConfigBatchCommands& b) {
       b.AddCommand(kConfigOpModify, kGuidId, std::u16string(u"G2"));
       b.AddCommand(kConfigOpModify, kLogSwitchId, true);
       b.AddCommand(kConfigOpModify, kLogLevelId, int32_t{7});
       b.AddCommand(kConfigOpModify, kPeOnlyId, true);
       // This ID is none of the four global settings. It must neither disturb the others in the
       // batch nor cause an error entry.
       b.AddCommand(kConfigOpModify, 0x12570008, uint32_t{5});
     },
     nullptr, "G2", true, 7, true, 1, nullptr},
    {"EmptyBatchChangesNothing", [](CConfigBatchCommands&) {}, nullptr, "held", false, 4, false, {}, nullptr},
    {"LevelOfTheWrongKindIsIgnored",
     [](CConfigBatchCommands& b) {
       // A text under the ID of a number: the level stays 4, and the mismatch is passed over
       // without an error entry.
       b.AddCommand(kConfigOpModify, kLogLevelId, std::u16string(u"not a number"));
     },
     nullptr,
     "held",
     false,
     4,
     false,
     {},
     nullptr},
    {"RefusedEnableLogIsLogged",
     [](CConfigBatchCommands& b) { b.AddCommand(kConfigOpModify, kLogSwitchId, true); }, "KV_FB_enableLog",
     "held", true, 4, false, 1, "Failed to enable log."},
};

class ChangeNotificationTest : public EngineConfigTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeNotificationTest, TakesWhatTheNotificationCarries) {
  const ChangeCase& c = GetParam();
  auto engine = RunningEngine();
  engine->SetClientGuid("held");
  // The batch is never run against the repository. It is serialized and handed straight to the
  // engine object, so the new values can only come from the notification itself.
  CConfigBatchCommands batch;
  c.fill(batch);
  VEXA_DataHandleWrapper notification;
  ASSERT_EQ(batch.Serialize(notification), vexa::kResultDoneCommon);
  // The row that uses this still expects the switch to be on: the setting is taken even when the
  // engine refuses the call, and the refusal shows only in the log.
  if (c.failingEnableLog != nullptr) {
    ASSERT_EQ(ModuleFolderEngine().failCall(c.failingEnableLog, 1, QOREL_FAULT_ONCE, kEngineFailure), 0);
  }

  // The answer is the same for every row, also for the empty batch, the value of the wrong kind
  // and the refused engine call.
  EXPECT_EQ(engine->OnSystemConfigChange(notification), vexa::kResultDoneCommon);

  EXPECT_EQ(engine->ClientGuid(), c.expectedGuid);
  EXPECT_EQ(qorel::EngineLogEnabled(), c.expectedLogSwitch);
  EXPECT_EQ(qorel::EngineLogLevel(), c.expectedLogLevel);
  EXPECT_EQ(qorel::PeOnlyEnabled(), c.expectedPeOnly);
  // The arguments of all calls are gathered, so a second KV_FB_enableLog would fail the comparison
  // as well as a wrong argument.
  std::vector<int64_t> enableLogCalls;
  for (const auto& call : EngineJournal()) {
    if (call.entryPoint == "KV_FB_enableLog")
      enableLogCalls.push_back(static_cast<int64_t>(call.Arg("enable").number));
  }
  if (c.expectedEnableLog) {
    EXPECT_EQ(enableLogCalls, std::vector<int64_t>{*c.expectedEnableLog});
  } else {
    // A notification without the switch, such as one with only a new level, must not call
    // KV_FB_enableLog at all.
    EXPECT_TRUE(enableLogCalls.empty());
  }
  const auto logged = Logged();
  if (c.expectedError != nullptr) {
    EXPECT_EQ(CountContaining(logged, std::string("5 QOREL_Implementation: ") + c.expectedError), 1u);
  } else {
    EXPECT_EQ(CountContaining(logged, "5 "), 0u);
  }
  engine->Uninitialize();
}

INSTANTIATE_TEST_SUITE_P(Rows, ChangeNotificationTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineConfigTest, ChangeToLevelTwoNarrowsTheEngineLogFilter) {
  auto engine = RunningEngine();
  CConfigBatchCommands batch;
  // ResetGlobals left the log off, so the switch is sent along with the level.
  batch.AddCommand(kConfigOpModify, kLogSwitchId, true);
  batch.AddCommand(kConfigOpModify, kLogLevelId, int32_t{2});
  VEXA_DataHandleWrapper notification;
  ASSERT_EQ(batch.Serialize(notification), vexa::kResultDoneCommon);
  ASSERT_EQ(engine->OnSystemConfigChange(notification), vexa::kResultDoneCommon);
  // Level 2 itself is still wanted and 3 is the first that is not; at the default of 4 the limit
  // would lie higher.
  EXPECT_NE(qorel::EngineLogFilter(2), 0);
  EXPECT_EQ(qorel::EngineLogFilter(3), 0);
  engine->Uninitialize();
}

// ---- store operations -------------------------------------------------------------------------

const std::u16string kProduct = u"ProductA";

// One store operation with two values: `store(engine, 0)` stores the first, `store(engine, 1)`
// the second; `stored()` reads back what the repository holds, as text.
struct StoreCase {
  const char* name;
  // Used only for the expected log text; the store function names the ID again for itself.
  uint32_t configId;
  // A function for each row lets one test body drive operations that take different types of
  // value.
  std::function<int32_t(CEngineQOREL&, int)> store;
  // Takes the base fixture because StoreTest, which needs StoreCase for its parameter, is declared
  // after it.
  std::function<std::optional<std::string>(EngineConfigTest&)> stored;
  std::string firstValue;
  std::string secondValue;
};

// The helpers are protected in the base. The using declarations make them public, since the
// functions in kStoreCases are not members and could not call them otherwise.
class StoreTest : public EngineConfigTest, public ::testing::WithParamInterface<StoreCase> {
 public:
  using EngineConfigTest::StoredProductBytes;
  using EngineConfigTest::StoredProductValue;
  template <typename T>
  std::optional<T> StoredGlobal(uint32_t id) {
    // No scope is given, so this reads the global value and not that of a product.
    VEXA_ConfigHelper helper(organizer());
    T value{};
    int32_t result = 0;
    helper.Add<T>(kConfigOpQuery, id, nullptr, &value, &result);
    if (helper.Execute() < 0 || result < 0) return std::nullopt;
    return value;
  }
};

// A missing value stays nullopt instead of turning into an empty text, so the comparison can tell
// the two apart.
std::optional<std::string> AsText(const std::optional<std::u16string>& value) {
  if (!value) return std::nullopt;
  return Utf8(*value);
}

const StoreCase kStoreCases[] = {
    {"ProductNumber", 0x12570008,
     [](CEngineQOREL& e, int v) {
       return e.StoreProductConfigUInt32(CommandFor(kProduct), 0x12570008, v == 0 ? 250 : 7);
     },
     [](EngineConfigTest& t) -> std::optional<std::string> {
       // The cast down is valid because the object handed in is always the StoreTest that is
       // running; with another fixture it would be undefined behaviour.
       const auto value = static_cast<StoreTest&>(t).StoredProductValue<uint32_t>(kProduct, 0x12570008);
       if (!value) return std::nullopt;
       return std::to_string(*value);
     },
     "250", "7"},
    {"ProductText", 0x1252000D,
     [](CEngineQOREL& e, int v) {
       return e.StoreProductConfigString(CommandFor(kProduct), 0x1252000D, v == 0 ? "de-\xc3\xa4" : "fr");
     },
     [](EngineConfigTest& t) {
       return AsText(static_cast<StoreTest&>(t).StoredProductValue<std::u16string>(kProduct, 0x1252000D));
     },
     "de-\xc3\xa4", "fr"},
    {"ProductComplex", 0x12580002,
     [](CEngineQOREL& e, int v) {
       VEXA_DataHandleWrapper value;
       // The two values differ in length, 5 and 7 bytes, so a replacement that kept the old length
       // would cut the second one short and be noticed. The item number must be the one that is
       // read back below.
       MakeBytesValue(value, 133975, v == 0 ? "first" : "second!");
       return e.StoreProductConfigComplex(CommandFor(kProduct), 0x12580002, value);
     },
     [](EngineConfigTest& t) {
       return static_cast<StoreTest&>(t).StoredProductBytes(kProduct, 0x12580002, 133975);
     },
     "first", "second!"},
    {"ClientGuid", kGuidId,
     [](CEngineQOREL& e, int v) { return e.StoreClientGuidConfig(v == 0 ? "G-1" : "G-2"); },
     [](EngineConfigTest& t) {
       return AsText(static_cast<StoreTest&>(t).StoredGlobal<std::u16string>(kGuidId));
     },
     "G-1", "G-2"},
};

TEST_P(StoreTest, NewValueIsAddedWithoutAnErrorAndAStoredOneIsReplaced) {
  const StoreCase& c = GetParam();
  // The engine object is not initialized and no engine is started: storing needs only the host's
  // organizer.
  CEngineQOREL engine(organizer());
  ClearLog();
  // Nothing is stored yet, so the modify is refused and the add that follows creates the value.
  EXPECT_EQ(c.store(engine, 0), vexa::kResultDoneCommon);
  EXPECT_EQ(CountContaining(Logged(), "5 "), 0u) << "the refused modify before the add is not an error";
  EXPECT_EQ(c.stored(*this), c.firstValue);

  // Now the value exists and the modify alone is enough. An add would be refused at this point.
  EXPECT_EQ(c.store(engine, 1), vexa::kResultDoneCommon);
  EXPECT_EQ(CountContaining(Logged(), "5 "), 0u);
  EXPECT_EQ(c.stored(*this), c.secondValue);
}

TEST_P(StoreTest, UnreachableRepositoryIsAnsweredAndLogged) {
  const StoreCase& c = GetParam();
  CEngineQOREL engine(organizer());
  host().SetServiceAvailable(VEXA_CONFIG_REPOSITORY_SERVICE, false);
  ClearLog();
  // Here the exchange itself fails, and the caller gets that result back, unlike a refusal of the
  // single command.
  EXPECT_EQ(c.store(engine, 0), vexa::kResultServiceUnavailable);
  char id[16];
  // The log gives the ID in lower case and without leading zeros: 0x02520010 appears as 0x2520010,
  // and 0x1252000D as 0x1252000d.
  std::snprintf(id, sizeof(id), "0x%x", c.configId);
  EXPECT_EQ(CountContaining(Logged(), std::string("5 QOREL_Implementation: Set configuration ID:") + id +
                                          " to repository fail. Error code:"),
            1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, StoreTest, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineConfigTest, StoreRefusedTwiceAnswersTheExchangeAndLogs) {
  // A text under a numeric ID: the modify is refused for its type, the add because it exists.
  VEXA_ConfigHelper seed(organizer(), MakeProductConfigScope(kProduct), kConfigModeProduct);
  const std::u16string text = u"text";
  int32_t seeded = 0;
  seed.Add<std::u16string>(kConfigOpAdd, 0x12570008, &text, nullptr, &seeded);
  ASSERT_EQ(seed.Execute(), vexa::kResultDoneCommon);
  ASSERT_GE(seeded, 0);

  CEngineQOREL engine(organizer());
  ClearLog();
  // The result speaks for the exchange, which went well, although both commands in it were
  // refused. A caller learns only from the log that the value was not stored.
  EXPECT_EQ(engine.StoreProductConfigUInt32(CommandFor(kProduct), 0x12570008, 3), vexa::kResultDoneCommon);
  EXPECT_EQ(CountContaining(Logged(),
                            "5 QOREL_Implementation: Set configuration ID:0x12570008 to repository fail."),
            1u);
  // The refused commands must have left the old text as it was.
  EXPECT_EQ(StoredProductValue<std::u16string>(kProduct, 0x12570008), text);
}

// ---- stored values given to a new context -----------------------------------------------------

TEST_F(EngineConfigTest, EmptyRepositoryGivesTheNumericDefaultsOnly) {
  auto engine = RunningEngine();
  void* context = RecordContext(*engine, kProduct);
  ClearLog();
  EXPECT_EQ(engine->ApplyStoredContextConfig(CommandFor(kProduct)), vexa::kResultDoneCommon);

  // These eight numbers have a default that is given to the context even when nothing is stored.
  // The texts and complex values have none, so no option may appear for them.
  const std::map<int32_t, std::vector<uint8_t>> expected = {
      {4, NumberBytes(10)},  {5, NumberBytes(10)},    {6, NumberBytes(10)}, {7, NumberBytes(300)},
      {8, NumberBytes(100)}, {9, NumberBytes(10240)}, {13, NumberBytes(0)}, {14, NumberBytes(0)}};
  EXPECT_EQ(OptionsGiven(EngineJournal(), context), expected);
  const auto logged = Logged();
  // Each of the eight numeric queries logs one error. The second count is also 8, so the missing
  // texts and complex values are passed over silently.
  EXPECT_EQ(CountContaining(logged, "5 QOREL_Implementation: Query 0x1257"), 8u);
  EXPECT_EQ(CountContaining(logged, "5 "), 8u);
  engine->Uninitialize();
}

TEST_F(EngineConfigTest, ApplyWithoutTheRepositoryGivesNothing) {
  auto engine = RunningEngine();
  void* context = RecordContext(*engine, kProduct);
  host().SetServiceAvailable(VEXA_CONFIG_REPOSITORY_SERVICE, false);
  // An unreachable repository is not the same as an empty one: the call ends with the error and
  // not even the numeric defaults are given.
  EXPECT_EQ(engine->ApplyStoredContextConfig(CommandFor(kProduct)), vexa::kResultServiceUnavailable);
  EXPECT_TRUE(OptionsGiven(EngineJournal(), context).empty());
  engine->Uninitialize();
}

// Takes the three texts from the context record and the rest from the options given to the engine.
// An empty answer means that everything fits; otherwise it says what differs.
std::string EveryKindMismatch(const std::map<int32_t, std::vector<uint8_t>>& options,
                              const stCtxManage& record) {
  return stored_values::EveryKindMismatch(options, record.strLangCode, record.strIndustryCat,
                                          record.strXHeader);
}

TEST_F(EngineConfigTest, StoredValuesReachTheContextOfANewEngineObject) {
  {
    // The inner scope destroys the first engine object before the second is made, so nothing it
    // held in memory can supply the values.
    auto first = RunningEngine();
    ASSERT_EQ(stored_values::StoreEveryKind(*first, kProduct), vexa::kResultDoneCommon);
    first->Uninitialize();
  }
  auto second = RunningEngine();
  void* context = RecordContext(*second, kProduct);
  ClearLog();
  EXPECT_EQ(second->ApplyStoredContextConfig(CommandFor(kProduct)), vexa::kResultDoneCommon);
  EXPECT_EQ(
      EveryKindMismatch(OptionsGiven(EngineJournal(), context), Access::ContextRecord(*second, kProduct)),
      "");
  // Two of the eight numbers were stored, so the queries of the other six still fail and log an
  // error each.
  EXPECT_EQ(CountContaining(Logged(), "5 QOREL_Implementation: Query 0x1257"), 6u)
      << "two numbers were stored";
  second->Uninitialize();
}

TEST_F(EngineConfigTest, StoredValuesSurviveANewHostRuntimeOnTheSameDatabase) {
  {
    auto first = RunningEngine();
    ASSERT_EQ(stored_values::StoreEveryKind(*first, kProduct), vexa::kResultDoneCommon);
    first->Uninitialize();
  }
  // A host started anew: its repository opens the database that $VEXA_CONFIG_DB names.
  std::unique_ptr<hostkit::HostRuntime> restarted = hostkit::MakeStandardHostRuntime();
  // The new runtime gets the old one's module path, so that both work with the same module folder.
  restarted->SetModulePath(host().ModulePath());
  auto repository = restarted->Service<hostkit::ConfigRepositoryService>(VEXA_CONFIG_REPOSITORY_SERVICE);
  ASSERT_NE(repository, nullptr);
  // Shows that the new repository found the same file by way of the environment variable; with
  // another file the values could not be there.
  EXPECT_EQ(repository->DatabasePath(), databasePath_);
  host().SetServiceAvailable(VEXA_CONFIG_REPOSITORY_SERVICE, false);  // the old host is gone

  // organizer() still belongs to the old host, so the new host's organizer has to be passed.
  auto engine = RunningEngine(restarted->Organizer());
  void* context = RecordContext(*engine, kProduct);
  EXPECT_EQ(engine->ApplyStoredContextConfig(CommandFor(kProduct)), vexa::kResultDoneCommon);
  EXPECT_EQ(
      EveryKindMismatch(OptionsGiven(EngineJournal(), context), Access::ContextRecord(*engine, kProduct)),
      "");
  engine->Uninitialize();
}

// The host process started anew: this process stores the values, and a fresh one (this test run
// again in a child process up to EXPECT_EXIT) opens the same database file for its repository and
// gives them to a context. The child finds the file's path in the environment and stores nothing.
TEST_F(EngineConfigTest, StoredValuesReachAContextAfterTheHostProcessRestarts) {
  // In this style GoogleTest starts the test program again for the child, which runs this test
  // from its beginning. All that stands before EXPECT_EXIT therefore runs in both processes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char16_t kStoredDatabase[] = u"VEXA_TEST_STORED_CONFIG_DB";
  const std::optional<std::u16string> inherited = platform::GetEnvironmentVariableText(kStoredDatabase);
  // Only the parent gets here without the variable. If the child stored the values too, the test
  // would no longer show that they came from the parent's file.
  if (!inherited) {
    auto first = RunningEngine();
    ASSERT_EQ(stored_values::StoreEveryKind(*first, kProduct), vexa::kResultDoneCommon);
    first->Uninitialize();
  }
  // The parent uses its own file. The child uses the inherited path, since the databasePath_ from
  // its own SetUp need not name the file that was filled.
  const std::u16string database = inherited.value_or(databasePath_);
  // Has to be set before EXPECT_EXIT starts the child, which inherits the environment as it is at
  // that moment.
  ScopedEnvironmentVariable carried(kStoredDatabase, database);
  // Only the exit code comes back to the parent. HasFailure() is part of it, because an
  // expectation that fails in the child, for instance in RunningEngine(), would otherwise go
  // unnoticed. The mismatch is written to stderr for whoever reads the output.
  EXPECT_EXIT(
      {
        host().AddService(VEXA_CONFIG_REPOSITORY_SERVICE,
                          std::make_shared<hostkit::ConfigRepositoryService>(database));
        auto engine = RunningEngine();
        void* context = RecordContext(*engine, kProduct);
        const int32_t result = engine->ApplyStoredContextConfig(CommandFor(kProduct));
        const std::string mismatch = EveryKindMismatch(OptionsGiven(EngineJournal(), context),
                                                       Access::ContextRecord(*engine, kProduct));
        engine->Uninitialize();
        const bool ok = result == vexa::kResultDoneCommon && mismatch.empty() && !HasFailure();
        if (!ok) std::cerr << "result " << result << "; " << mismatch;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A module loaded by path, freed when the object goes.
class ProbeModule {
 public:
  // A failed load leaves library_ null instead of throwing, so a test has to ask loaded() before
  // it calls Find().
  explicit ProbeModule(const std::u16string& path) : library_(platform::LoadDynamicLibrary(path.c_str())) {}
  ~ProbeModule() {
    if (library_ != nullptr) {
      // The result is checked because the test rests on the module really being freed.
      EXPECT_TRUE(platform::FreeDynamicLibrary(library_));
    }
  }
  // Two owners would free the same library twice.
  ProbeModule(const ProbeModule&) = delete;
  ProbeModule& operator=(const ProbeModule&) = delete;
  bool loaded() const { return library_ != nullptr; }
  template <typename Function>
  Function Find(const char* name) const {
    // The function found this way may be called only while this object lives, since its code goes
    // with the module.
    return reinterpret_cast<Function>(platform::FindSymbol(library_, name));
  }

 private:
  platform::LibraryHandle library_;
};

// The plug-in's code freed and loaded again between the store and the next context: the config
// probe module (the engine object in a module of its own) stores from one load and gives the
// values to a context from the next.
TEST_F(EngineConfigTest, StoredValuesReachAContextAfterThePluginIsLoadedAgain) {
  const std::u16string probePath =
      engine_test::ProgramFolder() + platform::Utf8ToUtf16(CONFIG_PROBE_FILE_NAME);
  ModuleFolderEngine();  // the probe's loads of the engine share this instance and its journal
  {
    // The inner scope ends the first load before the second begins; with both alive at once the
    // module would never leave memory.
    ProbeModule first(probePath);
    ASSERT_TRUE(first.loaded());
    const auto store = first.Find<PFN_ConfigProbe_Store>("ConfigProbe_Store");
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store(organizer(), kProduct.c_str()), vexa::kResultDoneCommon);
  }
  ProbeModule second(probePath);
  ASSERT_TRUE(second.loaded());
  const auto enginesMade = second.Find<PFN_ConfigProbe_EnginesMade>("ConfigProbe_EnginesMade");
  const auto apply = second.Find<PFN_ConfigProbe_ApplyToNewContext>("ConfigProbe_ApplyToNewContext");
  ASSERT_NE(enginesMade, nullptr);
  ASSERT_NE(apply, nullptr);
  // Without this check the rest of the test could pass on the first load's memory and prove
  // nothing about the stored values.
  EXPECT_EQ(enginesMade(), 0) << "the module stayed loaded after it was freed";

  EngineJournal(true);
  const std::u16string workFolder = moduleFolder() + u"work-probe";
  ConfigProbeContext made{};
  ASSERT_EQ(apply(organizer(), kProduct.c_str(), workFolder.c_str(), &made), vexa::kResultDoneCommon);
  // The probe's engine calls are in this journal because it shares the engine instance. The texts
  // are read while the second module is still loaded.
  EXPECT_EQ(stored_values::EveryKindMismatch(OptionsGiven(EngineJournal(), made.context), made.langCode,
                                             made.industryCat, made.xHeader),
            "");
}

TEST_F(EngineConfigTest, StoredValuesOfOneProductStayWithIt) {
  auto engine = RunningEngine();
  ASSERT_EQ(engine->StoreProductConfigUInt32(CommandFor(kProduct), 0x12570008, 250), vexa::kResultDoneCommon);
  void* other = RecordContext(*engine, u"ProductB");
  EXPECT_EQ(engine->ApplyStoredContextConfig(CommandFor(u"ProductB")), vexa::kResultDoneCommon);
  // ProductA stored 250 for this number, but ProductB has to get the default of 100 as option 8.
  EXPECT_EQ(OptionsGiven(EngineJournal(), other).at(8), NumberBytes(100));
  engine->Uninitialize();
}

TEST_F(EngineConfigTest, LongProductIdFindsItsContextByTheWholeId) {
  // 127 + 2 = 129 units. The other ID has 128 units and the same first 127, so the two agree in
  // their cut form and differ only after it.
  const std::u16string longId = std::u16string(127, u'L') + u"XY";  // 129 units, the command's most
  const std::u16string sameCut = std::u16string(127, u'L') + u"Z";
  auto engine = RunningEngine();
  ASSERT_EQ(engine->StoreProductConfigUInt32(CommandFor(longId), 0x12570008, 250), vexa::kResultDoneCommon);
  // The value is found under the bare 127 units, so IDs that agree that far share their stored
  // values. The context is looked up by the whole ID instead.
  EXPECT_EQ(StoredProductValue<uint32_t>(std::u16string(127, u'L'), 0x12570008), 250u)
      << "the scope carries the first 127 units";
  void* context = RecordContext(*engine, longId);
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(engine->ApplyStoredContextConfig(CommandFor(longId)), vexa::kResultDoneCommon);
  // OptionsGiven checks that every option went to this context, none to a null one.
  const auto options = OptionsGiven(EngineJournal(true), context);
  EXPECT_EQ(options.at(8), NumberBytes(250));
  // The stored 250 takes the place of the default of 100 for option 8; the other seven numbers
  // still come as defaults.
  EXPECT_EQ(options.size(), 8u);
  // An ID that shares only the cut form has no record: nothing reaches any context.
  EXPECT_EQ(engine->ApplyStoredContextConfig(CommandFor(sameCut)), vexa::kResultInvalidParameter);
  EXPECT_EQ(CountContaining(engine_test::EntryPoints(EngineJournal()), "KV_FB_setCtxOpt"), 0u);
  engine->Uninitialize();
}

}  // namespace
