#include "scripted_engine.h"

#include "QOREL_EngineObject.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "platform/text.h"
#include "vexa/VEXA_HostRecords.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string_view>

namespace scripted_engine {
namespace {

// Guards g_script and g_calls. It is not recursive, so it must not be held when Record is called.
std::mutex g_mutex;
Script g_script;
std::vector<std::string> g_calls;

// `answer` picks the script field to return; null, for calls without a result, gives 0.
int32_t Record(std::string_view call, int32_t Script::*answer) {
  std::function<void(std::string_view)> action;
  int32_t result = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.emplace_back(call);
    if (answer != nullptr) result = g_script.*answer;
    // Copied under the lock but run after its release, so an action may block, or call Set, Calls
    // or an engine member, without a deadlock. The answer is already taken by then: an action that
    // changes the script affects later calls only.
    action = g_script.action;
  }
  if (action) action(call);
  return result;
}

}  // namespace

void Set(const Script& script) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Script and call list change under one lock, so no call made under the old script stays in the
  // new list.
  g_script = script;
  g_calls.clear();
}

std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_calls;
}

}  // namespace scripted_engine

namespace scripted_engine {
namespace {

// The command's product ID, up to its first NUL within the field.
std::u16string ProductIdOf(const VEXA_Command& command) {
  // Without a NUL in the field, std::find returns its end and the whole field is taken, so nothing
  // beyond it is read.
  const char16_t* end =
      std::find(command.wszProductId, command.wszProductId + VEXA_COMMAND_PRODUCT_ID_CHARS, u'\0');
  return std::u16string(command.wszProductId, end);
}

int32_t RecordContextCommand(const char* name, const VEXA_Command& command, VEXA_CommandReply& reply) {
  const std::u16string productId = ProductIdOf(command);
  const int32_t result =
      Record(std::string(name) + "(" + platform::Utf16ToUtf8(productId) + ")", &Script::contextCommand);
  reply.nResult = result;
  return result;
}

// Version 1, schema "PASKO", type 2, data "block", files a and b and no handle give "v1
// schema=PASKO type=2 data=block files=a,b handle=0". ppwszFiles must hold nFileCount entries,
// though a single entry may be null.
std::string Describe(const _VEXA_FeedbackDataEx& request) {
  std::string text = "v" + std::to_string(request.nVersion) +
                     " schema=" + (request.pszSchemaId != nullptr ? request.pszSchemaId : "<null>") +
                     " type=" + std::to_string(request.nSchemaType) + " data=";
  // Appended by length, so NUL bytes inside the data are kept; a null pointer leaves the field
  // empty.
  if (request.pbData != nullptr) text.append(reinterpret_cast<const char*>(request.pbData), request.cbData);
  text += " files=";
  for (uint32_t i = 0; i < request.nFileCount; ++i) {
    if (i != 0) text += ",";
    const char16_t* path = request.ppwszFiles[i];
    text += path != nullptr ? platform::Utf16ToUtf8(path) : "<null>";
  }
  // Only whether a handle is set, not its address, so that the expected line can be written as
  // fixed text.
  text += std::string(" handle=") + (request.pvHandle != nullptr ? "1" : "0");
  return text;
}

int32_t RecordFeedback(const std::string& call) { return Record(call, &Script::feedback); }

// The engine object the interface object gets in these programs.
class ScriptedEngine final : public IEngineObject {
 public:
  explicit ScriptedEngine(bool dllReady) : dllReady_(dllReady) {}
  ~ScriptedEngine() override { Record("destroy", nullptr); }
  ScriptedEngine(const ScriptedEngine&) = delete;
  ScriptedEngine& operator=(const ScriptedEngine&) = delete;

  int32_t Initialize() override { return Record("Initialize", &Script::initialize); }
  int32_t CreateGUID() override { return Record("CreateGUID", &Script::createGuid); }
  int32_t InitFeedbackEngine() override { return Record("InitFeedbackEngine", &Script::initFeedbackEngine); }
  int32_t RegisterHostCommands() override {
    return Record("RegisterHostCommands", &Script::registerHostCommands);
  }
  int32_t UnregisterHostCommands() override {
    return Record("UnregisterHostCommands", &Script::unregisterHostCommands);
  }
  int32_t Uninitialize() override { return Record("Uninitialize", &Script::uninitialize); }

  int32_t OnSystemConfigChange(const VEXA_DataHandleWrapper& notification) override {
    std::string text;
    if (notification.GetString(kNotificationTextItem, text) < 0) text = "<none>";
    return Record("OnSystemConfigChange(" + text + ")", &Script::onSystemConfigChange);
  }

  int32_t GetContextOpt(const VEXA_Command& command, VEXA_CommandReply& reply) override {
    return RecordContextCommand("GetContextOpt", command, reply);
  }
  int32_t SetContextOpt(const VEXA_Command& command, VEXA_CommandReply& reply) override {
    return RecordContextCommand("SetContextOpt", command, reply);
  }
  int32_t CtxStartService(const VEXA_Command& command, VEXA_CommandReply& reply) override {
    return RecordContextCommand("CtxStartService", command, reply);
  }
  int32_t CtxStopService(const VEXA_Command& command, VEXA_CommandReply& reply) override {
    return RecordContextCommand("CtxStopService", command, reply);
  }

  int32_t SendFeedbackData(_VEXA_FeedbackDataEx& request) override {
    return RecordFeedback("SendFeedbackData(" + Describe(request) + ")");
  }
  int32_t AddFeedbackData(_VEXA_FeedbackDataEx& request) override {
    const int32_t result = RecordFeedback("AddFeedbackData(" + Describe(request) + ")");
    if (result >= 0) request.pvHandle = kHandle;
    return result;
  }
  int32_t AddFeedbackFile(_VEXA_FeedbackDataEx& request) override {
    return RecordFeedback("AddFeedbackFile(" + Describe(request) + ")");
  }
  int32_t AddFeedbackFileless(_VEXA_FeedbackFileless& fileless) override {
    const int32_t result =
        RecordFeedback(std::string("AddFeedbackFileless(schema=") + fileless.pszSchemaId + ")");
    if (result >= 0) fileless.pvHandle = kHandle;
    return result;
  }
  int32_t SendAddedDataFile(void* handle) override {
    return RecordFeedback(std::string("SendAddedDataFile(handle=") + (handle != nullptr ? "1" : "0") + ")");
  }
  int32_t DestroyHandle(_VEXA_FeedbackDataEx& request) override {
    return RecordFeedback("DestroyHandle(" + Describe(request) + ")");
  }
  int32_t SendFeedbackMemoryDump(_VEXA_FeedbackMemoryDump& dump) override {
    return RecordFeedback(std::string("SendFeedbackMemoryDump(schema=") + dump.pszSchemaId + ")");
  }
  int32_t GetFeedbackSizeLimit(void* /*in*/, void* replyArea) override {
    return RecordFeedback(std::string("GetFeedbackSizeLimit(out=") + (replyArea != nullptr ? "1" : "0") +
                          ")");
  }

  bool IsDllReady() const override { return dllReady_; }

 private:
  const bool dllReady_;
};

}  // namespace
}  // namespace scripted_engine

// Linked in place of the engine object's own definition: every interface object of these
// programs owns a scripted engine object, or none when the script says its construction fails.
IEngineObject* qorel::CreateEngineObject(SPluginInterfaceOrganizer* /*organizer*/) noexcept {
  using scripted_engine::g_mutex;
  using scripted_engine::g_script;
  try {
    scripted_engine::Record("construct", nullptr);  // the script's action may throw here
  } catch (...) {
    return nullptr;
  }
  bool fail = false;
  bool dllReady = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    fail = g_script.failConstruction;
    dllReady = g_script.dllReady;
  }
  if (fail) return nullptr;
  return new (std::nothrow) scripted_engine::ScriptedEngine(dllReady);
}
