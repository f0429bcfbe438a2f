/*
 * Defines the members of CEngineQOREL without any engine work: apart from EngineLogFolder, each
 * one records a line of text for its call, and those with a result code return what the test
 * scripted. A test installs its script with Set, drives the plug-in, then reads the lines with
 * Calls. The members reach the script and the call list through Record, and one mutex guards both,
 * so calls may come from several threads.
 */
#include "scripted_engine.h"

#include "QOREL_Implementation.h"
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

using scripted_engine::Record;
using scripted_engine::Script;

CEngineQOREL::CEngineQOREL(SPluginInterfaceOrganizer* organizer) : m_pOrganizer(organizer) {
  // Recorded before the possible throw, so a failed construction still shows up. No "destroy"
  // follows it, as the destructor does not run for an object whose constructor threw.
  Record("construct", nullptr);
  bool fail = false;
  {
    std::lock_guard<std::mutex> lock(scripted_engine::g_mutex);
    fail = scripted_engine::g_script.failConstruction;
  }
  if (fail) throw std::bad_alloc();
  std::lock_guard<std::mutex> lock(scripted_engine::g_mutex);
  m_bDllReady.store(scripted_engine::g_script.dllReady ? 1 : 0);
}

CEngineQOREL::~CEngineQOREL() { Record("destroy", nullptr); }

std::u16string CEngineQOREL::EngineLogFolder() { return {}; }

int32_t CEngineQOREL::Initialize() { return Record("Initialize", &Script::initialize); }
int32_t CEngineQOREL::CreateGUID() { return Record("CreateGUID", &Script::createGuid); }
int32_t CEngineQOREL::InitFeedbackEngine() {
  return Record("InitFeedbackEngine", &Script::initFeedbackEngine);
}
int32_t CEngineQOREL::Uninitialize() { return Record("Uninitialize", &Script::uninitialize); }
int32_t CEngineQOREL::RegisterHostCommands() {
  return Record("RegisterHostCommands", &Script::registerHostCommands);
}
int32_t CEngineQOREL::UnregisterHostCommands() {
  return Record("UnregisterHostCommands", &Script::unregisterHostCommands);
}

int32_t CEngineQOREL::OnSystemConfigChange(const VEXA_DataHandleWrapper& notification) {
  std::string text;
  // Tells a failed read apart from an empty text, which would give "OnSystemConfigChange()".
  if (notification.GetString(scripted_engine::kNotificationTextItem, text) < 0) text = "<none>";
  return Record("OnSystemConfigChange(" + text + ")", &Script::onSystemConfigChange);
}

namespace {
// The command's product ID, up to its first NUL within the field.
std::u16string ProductIdOf(const VEXA_Command& command) {
  // Without a NUL in the field, std::find returns its end and the whole field is taken, so nothing
  // beyond it is read.
  const char16_t* end =
      std::find(command.wszProductId, command.wszProductId + VEXA_COMMAND_PRODUCT_ID_CHARS, u'\0');
  return std::u16string(command.wszProductId, end);
}

// The context commands share one scripted answer, which goes into the reply as well as the return
// value. GetContextOpt with product ID "abc" is recorded as "GetContextOpt(abc)".
int32_t RecordContextCommand(const char* name, const VEXA_Command& command, VEXA_CommandReply& reply) {
  const std::u16string productId = ProductIdOf(command);
  const int32_t result =
      Record(std::string(name) + "(" + platform::Utf16ToUtf8(productId) + ")", &Script::contextCommand);
  reply.nResult = result;
  return result;
}
}  // namespace

int32_t CEngineQOREL::GetContextOpt(const VEXA_Command& command, VEXA_CommandReply& reply) {
  return RecordContextCommand("GetContextOpt", command, reply);
}
int32_t CEngineQOREL::SetContextOpt(const VEXA_Command& command, VEXA_CommandReply& reply) {
  return RecordContextCommand("SetContextOpt", command, reply);
}
int32_t CEngineQOREL::CtxStartService(const VEXA_Command& command, VEXA_CommandReply& reply) {
  return RecordContextCommand("CtxStartService", command, reply);
}
int32_t CEngineQOREL::CtxStopService(const VEXA_Command& command, VEXA_CommandReply& reply) {
  return RecordContextCommand("CtxStopService", command, reply);
}

namespace {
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
}  // namespace

int32_t CEngineQOREL::SendFeedbackData(_VEXA_FeedbackDataEx& request) {
  return RecordFeedback("SendFeedbackData(" + Describe(request) + ")");
}
int32_t CEngineQOREL::AddFeedbackData(_VEXA_FeedbackDataEx& request) {
  const int32_t result = RecordFeedback("AddFeedbackData(" + Describe(request) + ")");
  // A handle is handed out only when the scripted answer is not negative; otherwise the request
  // keeps the one it came with. The line above was recorded before this, so it shows the handle as
  // the caller passed it.
  if (result >= 0) request.pvHandle = scripted_engine::kHandle;
  return result;
}
int32_t CEngineQOREL::AddFeedbackFile(_VEXA_FeedbackDataEx& request) {
  return RecordFeedback("AddFeedbackFile(" + Describe(request) + ")");
}
int32_t CEngineQOREL::DestroyHandle(_VEXA_FeedbackDataEx& request) {
  return RecordFeedback("DestroyHandle(" + Describe(request) + ")");
}
int32_t CEngineQOREL::_SendAddedDataFile(void* handle) {
  return RecordFeedback(std::string("_SendAddedDataFile(handle=") + (handle != nullptr ? "1" : "0") + ")");
}
int32_t CEngineQOREL::SendFeedbackMemoryDump(_VEXA_FeedbackMemoryDump& dump) {
  return RecordFeedback(std::string("SendFeedbackMemoryDump(schema=") + dump.pszSchemaId + ")");
}
int32_t CEngineQOREL::AddFeedbackFileless(_VEXA_FeedbackFileless& fileless) {
  const int32_t result =
      RecordFeedback(std::string("AddFeedbackFileless(schema=") + fileless.pszSchemaId + ")");
  // As in AddFeedbackData, a negative answer leaves the caller's handle untouched.
  if (result >= 0) fileless.pvHandle = scripted_engine::kHandle;
  return result;
}
int32_t CEngineQOREL::GetFeedbackSizeLimit(void* /*in*/, void* replyArea) {
  // Records only whether a reply area was passed; nothing is written into it, whatever the answer.
  return RecordFeedback(std::string("GetFeedbackSizeLimit(out=") + (replyArea != nullptr ? "1" : "0") + ")");
}
