// The product settings part on its own, over scripted entry points in the engine library's seam,
// a client identity and a context table of its own: what a change notification gives the held
// GUID, the global settings and the engine (told of the log switch only while it is ready and not
// shut down), and a new context's stored values for a product without a record.
#include "ProductSettings.h"
#include "QOREL_EngineConfig.h"
#include "configclient/CConfigBatchCommands.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "msg_test_support.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using configclient::kConfigOpModify;
using qorel::ProductSettings;

constexpr uint32_t kGuidId = 0x02520010;
constexpr uint32_t kLogSwitchId = 0x02510011;
constexpr uint32_t kPeOnlyId = 0x02510013;

// The scripted engine: the switch of each KV_FB_enableLog and each KV_FB_setCtxOpt's option.
std::vector<int32_t> g_enableLogCalls;
std::vector<int32_t> g_setOptionCalls;

void PutScriptedEntryPoints(QORELEngineEntryPoints& entry) {
  entry.KV_FB_enableLog = [](int32_t enable) -> int32_t {
    g_enableLogCalls.push_back(enable);
    return 0;
  };
  entry.KV_FB_setCtxOpt = [](void*, int32_t option, const void*, uint32_t) -> int32_t {
    g_setOptionCalls.push_back(option);
    return 0;
  };
}

class ProductSettingsTest : public hostkit_test::NoLeaksTest {
 protected:
  void SetUp() override {
    hostkit_test::NoLeaksTest::SetUp();
    PutScriptedEntryPoints(library.EntryPoints());
    g_enableLogCalls.clear();
    g_setOptionCalls.clear();
  }
  void TearDown() override {
    qorel::SetEngineLogEnabled(false);
    qorel::SetPeOnlyEnabled(false);
    hostkit_test::NoLeaksTest::TearDown();
  }

  qorel::EngineLibrary library;
  std::atomic<uint8_t> ready{1};
  std::atomic<uint8_t> uninitializing{0};
  qorel::ClientIdentity identity;
  qorel::ContextTable contexts;
  qorel::ContextOptions options{library, contexts};
};

TEST_F(ProductSettingsTest, ANotificationGivesTheGuidTheSettingsAndTheEngineWhatItCarries) {
  const struct {
    const char* name;
    uint8_t ready;
    uint8_t shuttingDown;
    std::vector<int32_t> enableLogCalls;
  } rows[] = {
      {"ready", 1, 0, {1}},
      {"not ready", 0, 0, {}},
      {"shut down", 1, 1, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ready = row.ready;
    uninitializing = row.shuttingDown;
    identity.SetGuid("held");
    qorel::SetEngineLogEnabled(false);
    qorel::SetPeOnlyEnabled(false);
    g_enableLogCalls.clear();
    ProductSettings settings{{library, ready, uninitializing, nullptr}, identity, contexts, options};
    CConfigBatchCommands batch;
    batch.AddCommand(kConfigOpModify, kGuidId, std::u16string(u"G2"));
    batch.AddCommand(kConfigOpModify, kLogSwitchId, true);
    batch.AddCommand(kConfigOpModify, kPeOnlyId, true);
    VEXA_DataHandleWrapper notification;
    ASSERT_EQ(batch.Serialize(notification), vexa::kResultDoneCommon);

    EXPECT_EQ(settings.OnSystemConfigChange(notification), vexa::kResultDoneCommon);
    EXPECT_EQ(identity.Guid(), "G2");
    EXPECT_TRUE(qorel::EngineLogEnabled());
    EXPECT_TRUE(qorel::PeOnlyEnabled());
    EXPECT_EQ(g_enableLogCalls, row.enableLogCalls);
  }
}

TEST_F(ProductSettingsTest, AProductWithoutARecordIsGivenNoStoredValues) {
  ProductSettings settings{{library, ready, uninitializing, nullptr}, identity, contexts, options};
  VEXA_Command command{};
  std::memcpy(command.wszProductId, u"A", sizeof(u"A"));
  EXPECT_EQ(settings.ApplyStoredContextConfig(command), vexa::kResultInvalidParameter);
  EXPECT_EQ(g_setOptionCalls, std::vector<int32_t>{});
}

}  // namespace
