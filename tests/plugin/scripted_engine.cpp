#include "scripted_engine.h"

#include <mutex>
#include <new>
#include <string_view>

#include "QOREL_Implementation.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"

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
