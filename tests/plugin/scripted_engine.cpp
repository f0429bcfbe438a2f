#include "scripted_engine.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string_view>

#include "QOREL_Implementation.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "platform/text.h"
#include "vexa/VEXA_HostRecords.h"

namespace scripted_engine {
namespace {

std::mutex g_mutex;
Script g_script;
std::vector<std::string> g_calls;

int32_t Record(std::string_view call, int32_t Script::*answer) {
  std::function<void(std::string_view)> action;
  int32_t result = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.emplace_back(call);
    if (answer != nullptr) result = g_script.*answer;
    action = g_script.action;
  }
  if (action) action(call);
  return result;
}

}  // namespace

void Set(const Script& script) {
  std::lock_guard<std::mutex> lock(g_mutex);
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
  Record("construct", nullptr);
  bool fail = false;
  {
    std::lock_guard<std::mutex> lock(scripted_engine::g_mutex);
    fail = scripted_engine::g_script.failConstruction;
  }
  if (fail) throw std::bad_alloc();
}

CEngineQOREL::~CEngineQOREL() { Record("destroy", nullptr); }

std::u16string CEngineQOREL::EngineLogFolder() { return {}; }

int32_t CEngineQOREL::Initialize() { return Record("Initialize", &Script::initialize); }
int32_t CEngineQOREL::CreateGUID() { return Record("CreateGUID", &Script::createGuid); }
int32_t CEngineQOREL::InitFeedbackEngine() { return Record("InitFeedbackEngine", &Script::initFeedbackEngine); }
int32_t CEngineQOREL::Uninitialize() { return Record("Uninitialize", &Script::uninitialize); }
int32_t CEngineQOREL::RegisterHostCommands() { return Record("RegisterHostCommands", &Script::registerHostCommands); }
int32_t CEngineQOREL::UnregisterHostCommands() {
  return Record("UnregisterHostCommands", &Script::unregisterHostCommands);
}

int32_t CEngineQOREL::OnSystemConfigChange(const VEXA_DataHandleWrapper& notification) {
  std::string text;
  if (notification.GetString(scripted_engine::kNotificationTextItem, text) < 0) text = "<none>";
  return Record("OnSystemConfigChange(" + text + ")", &Script::onSystemConfigChange);
}

namespace {
// The command's product ID, up to its first NUL within the field.
std::u16string ProductIdOf(const VEXA_Command& command) {
  const char16_t* end = std::find(command.wszProductId, command.wszProductId + VEXA_COMMAND_PRODUCT_ID_CHARS, u'\0');
  return std::u16string(command.wszProductId, end);
}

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

