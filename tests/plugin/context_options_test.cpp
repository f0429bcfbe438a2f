// The context options part on its own, over scripted entry points in the engine library's seam
// and a recorder that notes what it is asked to store: which engine option and which store each
// control ID of a set reaches, that nothing is stored when the engine refuses, that the three
// record texts go to the context table in place of the engine, and a get's reply items.
#include "ContextOptions.h"
#include "QOREL_ContextOptions.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "msg_test_support.h"
#include "util/ResultCodes.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

using qorel::ContextOptions;

// The scripted engine: each KV_FB_setCtxOpt as "option/size", and the answer every call gets.
struct ScriptedEngine {
  std::mutex mutex;
  std::vector<std::string> calls;
  int32_t answer = 0;
};
ScriptedEngine g_engine;

void PutScriptedEntryPoints(QORELEngineEntryPoints& entry) {
  entry.KV_FB_setCtxOpt = [](void*, int32_t option, const void*, uint32_t size) -> int32_t {
    const std::lock_guard<std::mutex> lock(g_engine.mutex);
    g_engine.calls.push_back(std::to_string(option) + "/" + std::to_string(size));
    return g_engine.answer;
  };
  entry.KV_FB_getCtxOpt = [](void*, int32_t option, void* buffer, uint32_t* size) -> int32_t {
    const std::lock_guard<std::mutex> lock(g_engine.mutex);
    g_engine.calls.push_back("get " + std::to_string(option));
    if (*size == sizeof(uint32_t)) {
      const uint32_t value = 77;
      std::memcpy(buffer, &value, sizeof value);
    }
    return g_engine.answer;
  };
}

// Notes each store as "kind controlId".
class NotingRecorder final : public qorel::OptionRecorder {
 public:
  int32_t StoreUInt32(const VEXA_Command&, uint32_t controlId, uint32_t) override {
    return Note("uint32", controlId);
  }
  int32_t StoreString(const VEXA_Command&, uint32_t controlId, const std::string&) override {
    return Note("string", controlId);
  }
  int32_t StoreComplex(const VEXA_Command&, uint32_t controlId, const VEXA_DataHandleWrapper&) override {
    return Note("complex", controlId);
  }
  int32_t StoreClientGuid(const std::string&) override { return Note("guid", qorel::kControlClientGuid); }

  std::vector<std::string> stores;

 private:
  int32_t Note(const char* kind, uint32_t controlId) {
    stores.push_back(std::string(kind) + " " + std::to_string(controlId));
    return vexa::kResultDoneCommon;
  }
};

VEXA_Command CommandFor(const std::u16string& productId) {
  VEXA_Command command{};
  std::memcpy(command.wszProductId, productId.c_str(), (productId.size() + 1) * sizeof(char16_t));
  return command;
}

int g_context = 0;  // the address stands for an engine context

class ContextOptionsTest : public hostkit_test::NoLeaksTest {
 protected:
  void SetUp() override {
    hostkit_test::NoLeaksTest::SetUp();
    PutScriptedEntryPoints(library.EntryPoints());
    ASSERT_EQ(contexts.Insert(CommandFor(u"A"), &g_context), vexa::kResultDone);
  }

  // A set request naming the control ID, with one number item 5 and the option 1 bytes.
  static void FillRequest(VEXA_DataHandleWrapper& request, uint32_t controlId) {
    ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &request.Handle()), VEXA_MSG_OK);
    VEXA_Msg_PutUInt32(request.Handle(), qorel::kItemControlId, controlId);
    VEXA_Msg_PutUInt32(request.Handle(), qorel::kNumericOptions[0].item, 5);
    const uint8_t bytes[3] = {1, 2, 3};
    VEXA_Msg_PutBinary(request.Handle(), qorel::kItemCtxOpt1Bytes, bytes, sizeof bytes);
  }

  static std::vector<std::string> TakeCalls(int32_t nextAnswer = 0) {
    const std::lock_guard<std::mutex> lock(g_engine.mutex);
    std::vector<std::string> calls;
    calls.swap(g_engine.calls);
    g_engine.answer = nextAnswer;
    return calls;
  }

  qorel::EngineLibrary library;
  qorel::ContextTable contexts;
  ContextOptions options{library, contexts};
};

TEST_F(ContextOptionsTest, EachControlIdReachesItsEngineOptionAndItsStore) {
  const struct {
    const char* name;
    uint32_t controlId;
    std::vector<std::string> engineCalls;
    std::vector<std::string> stores;
    int32_t expected;
  } rows[] = {
      {"numeric option",
       qorel::kNumericOptions[0].controlId,
       {"4/4"},
       {"uint32 307691524"},
       vexa::kResultDoneCommon},
      {"record 0", qorel::kControlCtxOpt0, {"0/260"}, {"complex 307757057"}, vexa::kResultDoneCommon},
      {"record 3", qorel::kControlCtxOpt3, {"3/364"}, {"complex 307757059"}, vexa::kResultDoneCommon},
      {"bytes 1", qorel::kControlCtxOpt1, {"1/3"}, {"complex 307757058"}, vexa::kResultDoneCommon},
      {"client GUID with its NUL",
       qorel::kControlClientGuid,
       {"2/1"},
       {"guid 38928400"},
       vexa::kResultDoneCommon},
      {"text 15 with its NUL",
       qorel::kControlCtxOpt15,
       {"15/1"},
       {"string 307363852"},
       vexa::kResultDoneCommon},
      {"language code: the record, no engine call",
       qorel::kControlLangCode,
       {},
       {"string 307363853"},
       vexa::kResultDoneCommon},
      {"unknown control ID", 0x12340000, {}, {}, vexa::kResultUnknownFunction},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    VEXA_DataHandleWrapper request;
    FillRequest(request, row.controlId);
    NotingRecorder recorder;
    TakeCalls();
    EXPECT_EQ(options.SetOption(CommandFor(u"A"), &g_context, request, recorder), row.expected);
    EXPECT_EQ(TakeCalls(), row.engineCalls);
    EXPECT_EQ(recorder.stores, row.stores);
  }
}

TEST_F(ContextOptionsTest, NothingIsStoredWhenTheEngineRefusesTheValue) {
  for (const uint32_t controlId : {qorel::kNumericOptions[0].controlId, qorel::kControlCtxOpt0,
                                   qorel::kControlClientGuid, qorel::kControlCtxOpt15}) {
    SCOPED_TRACE(controlId);
    VEXA_DataHandleWrapper request;
    FillRequest(request, controlId);
    NotingRecorder recorder;
    TakeCalls(-1);
    EXPECT_EQ(options.SetOption(CommandFor(u"A"), &g_context, request, recorder),
              vexa::kResultSetContextOptionFailed);
    EXPECT_EQ(recorder.stores, std::vector<std::string>{});
  }
  TakeCalls(0);
}

TEST_F(ContextOptionsTest, TheRecordTextsGoToTheContextTable) {
  VEXA_DataHandleWrapper request;
  FillRequest(request, qorel::kControlXHeader);
  VEXA_Msg_PutString(request.Handle(), qorel::kItemXHeader, "X-Test", 6);
  NotingRecorder recorder;
  ASSERT_EQ(options.SetOption(CommandFor(u"A"), &g_context, request, recorder), vexa::kResultDoneCommon);
  std::string text;
  ASSERT_EQ(contexts.CopyText(u"A", &stCtxManage::strXHeader, text), vexa::kResultDone);
  EXPECT_EQ(text, "X-Test");
}

TEST_F(ContextOptionsTest, AGetPutsTheOptionsItemAndTheSizeAfterTheCall) {
  VEXA_DataHandleWrapper request;
  FillRequest(request, qorel::kNumericOptions[0].controlId);
  VEXA_DataHandleWrapper reply;
  ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, &reply.Handle()), VEXA_MSG_OK);
  TakeCalls();
  EXPECT_EQ(options.GetOption(CommandFor(u"A"), &g_context, request, reply), vexa::kResultDone);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"get 4"});
  uint32_t value = 0;
  uint32_t size = 0;
  ASSERT_GE(VEXA_Msg_GetUInt32At(reply.Handle(), qorel::kNumericOptions[0].item, 0, &value), 0);
  ASSERT_GE(VEXA_Msg_GetUInt32At(reply.Handle(), qorel::kItemBufferSize, 0, &size), 0);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(size, sizeof(uint32_t));
}

}  // namespace
