// The feedback sender on its own, over a context table and scripted entry points in the engine
// library's seam: what a handle is labelled with and when those texts are read, the count of an
// open handle in its product's record, and the states in which no handle is made.
#include "FeedbackSender.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using qorel::ContextTable;
using qorel::FeedbackSender;

// The scripted engine: every call by name, the properties of the last handle, one handle.
struct ScriptedEngine {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::map<int32_t, std::string> properties;
  int handle = 0;  // its address is the handle
};
ScriptedEngine g_engine;

void Note(const char* call) {
  const std::lock_guard<std::mutex> lock(g_engine.mutex);
  g_engine.calls.emplace_back(call);
}

void PutScriptedEntryPoints(QORELEngineEntryPoints& entry) {
  entry.KV_FB_createHandle = [](void*, void** handle) -> int32_t {
    Note("createHandle");
    const std::lock_guard<std::mutex> lock(g_engine.mutex);
    g_engine.properties.clear();
    *handle = &g_engine.handle;
    return 0;
  };
  entry.KV_FB_setHandleProp = [](void*, int32_t id, const char* text, uint32_t size) -> int32_t {
    const std::lock_guard<std::mutex> lock(g_engine.mutex);
    g_engine.properties[id] = std::string(text, size - 1);
    return 0;
  };
  entry.KV_FB_destroyHandle = [](void** handle) -> int32_t {
    Note("destroyHandle");
    *handle = nullptr;
    return 0;
  };
  entry.KV_FB_sendFbData = [](void*, int32_t) -> int32_t {
    Note("sendFbData");
    return 0;
  };
}

VEXA_Command CommandFor(const std::u16string& productId) {
  VEXA_Command command{};
  std::memcpy(command.wszProductId, productId.c_str(), (productId.size() + 1) * sizeof(char16_t));
  return command;
}

int g_context = 0;  // the address stands for an engine context

class FeedbackSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PutScriptedEntryPoints(library.EntryPoints());
    const std::lock_guard<std::mutex> lock(g_engine.mutex);
    g_engine.calls.clear();
    g_engine.properties.clear();
  }

  // Product "A" with its service running.
  void RecordRunningProduct() {
    ASSERT_EQ(contexts.Insert(CommandFor(u"A"), &g_context), vexa::kResultDone);
    ASSERT_EQ(contexts.SetServiceStopped(u"A", 0), vexa::kResultDone);
  }

  static _VEXA_FeedbackDataEx Request(const char* schemaId = "PASKO") {
    _VEXA_FeedbackDataEx request{};
    request.nVersion = VEXA_FEEDBACK_DATA_EX_V2;
    request.pszSchemaId = schemaId;
    return request;
  }

  static std::vector<std::string> Calls() {
    const std::lock_guard<std::mutex> lock(g_engine.mutex);
    return g_engine.calls;
  }
  static std::map<int32_t, std::string> Properties() {
    const std::lock_guard<std::mutex> lock(g_engine.mutex);
    return g_engine.properties;
  }

  qorel::EngineLibrary library;
  std::atomic<uint8_t> ready{1};
  std::atomic<uint8_t> uninitializing{0};
  std::string platform = "5889";
  std::string osName;
  std::string osVersion;
  ContextTable contexts;
  FeedbackSender sender{{library, ready, uninitializing, platform, osName, osVersion, nullptr}, contexts};
};

TEST_F(FeedbackSenderTest, LabelsEachHandleWithTheTextsAsTheyStandWhenItIsMade) {
  RecordRunningProduct();
  // Filled after the sender was built, as the engine's start-up fills them.
  osName = "Windows 10 Pro";
  osVersion = "10.0";
  _VEXA_FeedbackDataEx first = Request();
  ASSERT_EQ(sender.PrepareHandle(first), vexa::kResultDone);
  std::map<int32_t, std::string> labels = Properties();
  EXPECT_EQ(labels.at(KV_FB_HANDLE_PROP_SCHEMA_ID), "PASKO");
  EXPECT_EQ(labels.at(KV_FB_HANDLE_PROP_PROD_ID), "A");
  EXPECT_EQ(labels.at(KV_FB_HANDLE_PROP_PROD_PLATFORM), "5889");
  EXPECT_EQ(labels.at(KV_FB_HANDLE_PROP_OS_NAME), "Windows 10 Pro");
  EXPECT_EQ(labels.at(KV_FB_HANDLE_PROP_OS_VER), "10.0");
  EXPECT_EQ(labels.count(KV_FB_HANDLE_PROP_PROD_LANG_CODE), 0u) << "an empty text is not set";

  // A text of the record changed since the last handle shows on the next one.
  ASSERT_EQ(contexts.SetText(u"A", &stCtxManage::strLangCode, "de-DE"), vexa::kResultDone);
  _VEXA_FeedbackDataEx second = Request();
  ASSERT_EQ(sender.PrepareHandle(second), vexa::kResultDone);
  labels = Properties();
  EXPECT_EQ(labels.at(KV_FB_HANDLE_PROP_PROD_LANG_CODE), "de-DE");
}

TEST_F(FeedbackSenderTest, CountsAHandleInItsProductsRecordUntilTheSendGivesItBack) {
  RecordRunningProduct();
  _VEXA_FeedbackDataEx request = Request();
  ASSERT_EQ(sender.PrepareHandle(request), vexa::kResultDone);
  EXPECT_EQ(request.pvHandle, &g_engine.handle);
  EXPECT_EQ(contexts.HandleCount(u"A"), 1);
  EXPECT_EQ(sender.SendAddedDataFile(request.pvHandle), vexa::kResultDone);
  EXPECT_EQ(contexts.HandleCount(u"A"), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"createHandle", "sendFbData", "destroyHandle"}));
}

TEST_F(FeedbackSenderTest, MakesNoHandleWhereTheStateForbidsIt) {
  const struct {
    const char* name;
    bool record;           // product "A" recorded
    bool serviceStopped;   // its service marked stopped
    uint8_t ready;         // the engine library ready
    uint8_t shuttingDown;  // a shutdown has begun
    const char* schemaId;
    int32_t expected;
    std::vector<std::string> calls;
  } rows[] = {
      {"engine not ready", true, false, 0, 0, "PASKO", vexa::kResultNotReady, {}},
      {"no schema ID", true, false, 1, 0, nullptr, vexa::kResultInvalidParameter, {}},
      {"empty context table", false, false, 1, 0, "PASKO", vexa::kResultNoContextForHandle, {}},
      {"service stopped", true, true, 1, 0, "PASKO", vexa::kResultCreateHandleFailed, {}},
      {"shutting down", true, false, 1, 1, "PASKO", vexa::kResultCreateHandleFailed, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ContextTable table;
    std::atomic<uint8_t> readyFlag{row.ready};
    std::atomic<uint8_t> shutdownFlag{row.shuttingDown};
    FeedbackSender rowSender{{library, readyFlag, shutdownFlag, platform, osName, osVersion, nullptr}, table};
    if (row.record) {
      ASSERT_EQ(table.Insert(CommandFor(u"A"), &g_context), vexa::kResultDone);
      ASSERT_EQ(table.SetServiceStopped(u"A", row.serviceStopped ? 1 : 0), vexa::kResultDone);
    }
    {
      const std::lock_guard<std::mutex> lock(g_engine.mutex);
      g_engine.calls.clear();
    }
    _VEXA_FeedbackDataEx request = Request(row.schemaId);
    EXPECT_EQ(rowSender.PrepareHandle(request), row.expected);
    EXPECT_EQ(request.pvHandle, nullptr);
    EXPECT_EQ(table.HandleCount(u"A"), 0);
    EXPECT_EQ(Calls(), row.calls);
  }
}

}  // namespace
