#include "QOREL_Interface.h"

#include "QOREL_Allocation.h"
#include "QOREL_Constants.h"
#include "QOREL_Guard.h"
#include "QOREL_Implementation.h"
#include "hostbridge/HostObjectLayout.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "vexa/VEXA_HostRecords.h"
#include "util/ResultCodes.h"

namespace {
constexpr const char16_t* kSource = qorel::kSourceInterface;
}  // namespace

#define TRACE_ENTRY(name) QOREL_LOG(util::kLogSeverityTrace, kSource) << u"==> " << name << u","
#define TRACE_EXIT(name) QOREL_LOG(util::kLogSeverityTrace, kSource) << u"<== " << name << u","

IQORELInterface::IQORELInterface(SPluginInterfaceOrganizer* organizer)
    : m_pEngine(nullptr), m_pOrganizer(organizer), m_bShutdown(0) {
  TRACE_ENTRY(u"IQORELInterface::IQORELInterface");
  m_pEngine = qorel::NewObject<CEngineQOREL>(organizer);
  if (m_pEngine == nullptr) {
    QOREL_LOG(util::kLogSeverityError, kSource) << u"Failed to instantiate underlying implementation";
  }
  TRACE_EXIT(u"IQORELInterface::IQORELInterface");
}

IQORELInterface::~IQORELInterface() {
  TRACE_ENTRY(u"IQORELInterface::~IQORELInterface");
  delete m_pEngine;
  m_pEngine = nullptr;
  TRACE_EXIT(u"IQORELInterface::~IQORELInterface");
}

int32_t IQORELInterface::Initialize() {
  return qorel::Guarded(kSource, u"IQORELInterface::Initialize", qorel::kResultCodeAnswers, [this] {
    TRACE_ENTRY(u"IQORELInterface::Initialize");
    // Without an engine object there is nothing to load: the answer of the other lifecycle
    // members in that case.
    const int32_t result = m_pEngine != nullptr ? m_pEngine->Initialize() : vexa::kResultEngineStartFailed;
    if (vexa::Failed(result)) {
      QOREL_LOG(util::kLogSeverityError, kSource) << u"Initialize fail:" << result;
    }
    TRACE_EXIT(u"IQORELInterface::Initialize");
    return result;
  });
}

int32_t IQORELInterface::CreateGUID() {
  return qorel::Guarded(kSource, u"IQORELInterface::CreateGUID", qorel::kResultCodeAnswers, [this] {
    return m_pEngine != nullptr ? m_pEngine->CreateGUID() : vexa::kResultNotReady;
  });
}

namespace {

// One lifecycle step of the engine object between an entry and an exit trace; 0xE0250005
// without an engine object. A plain function, not the guard's lambda: g++ 12 with
// -fsanitize=address,undefined makes a call through a member pointer inside that lambda read
// beyond the closure.
int32_t TracedEngineStep(const char16_t* name, CEngineQOREL* engine, int32_t (CEngineQOREL::*step)()) {
  TRACE_ENTRY(name);
  int32_t result = vexa::kResultEngineStartFailed;
  if (engine != nullptr) result = (engine->*step)();
  TRACE_EXIT(name);
  return result;
}

}  // namespace

int32_t IQORELInterface::CallEngineStep(const char16_t* name, int32_t (CEngineQOREL::*step)()) {
  return qorel::Guarded(kSource, name, qorel::kResultCodeAnswers,
                        [&] { return TracedEngineStep(name, m_pEngine, step); });
}

int32_t IQORELInterface::IniEngine() {
  return CallEngineStep(u"IQORELInterface::IniEngine", &CEngineQOREL::InitFeedbackEngine);
}

int32_t IQORELInterface::UnInitialize() {
  return CallEngineStep(u"IQORELInterface::UnInitialize", &CEngineQOREL::Uninitialize);
}

int32_t IQORELInterface::RegiCommands() {
  return CallEngineStep(u"IQORELInterface::RegiCommands", &CEngineQOREL::RegisterHostCommands);
}

int32_t IQORELInterface::UnregiCommands() {
  return CallEngineStep(u"IQORELInterface::UnregiCommands", &CEngineQOREL::UnregisterHostCommands);
}

void IQORELInterface::SetShutdownFlag() { m_bShutdown.store(1, std::memory_order_release); }

// The identity answers 0 when they fail, as without an engine object.
uint32_t IQORELInterface::GetModuleID() {
  return qorel::Guarded(kSource, u"IQORELInterface::GetModuleID", qorel::SafeAnswer(0u), [this] {
    TRACE_ENTRY(u"IQORELInterface::GetModuleID");
    const uint32_t moduleId = m_pEngine != nullptr ? qorel::kModuleId : 0;
    QOREL_LOG(util::kLogSeverityTrace, kSource)
        << u"<== IQORELInterface::GetModuleID," << u"nModuleID = " << moduleId;
    return moduleId;
  });
}

uint32_t IQORELInterface::GetInterfaceID() {
  return qorel::Guarded(kSource, u"IQORELInterface::GetInterfaceID", qorel::SafeAnswer(0u),
                        [this] { return m_pEngine != nullptr ? qorel::kInterfaceId : 0u; });
}

void IQORELInterface::GetModuleVersion(VersionInfo* version) {
  qorel::Guarded(kSource, u"IQORELInterface::GetModuleVersion", [version] {
    TRACE_ENTRY(u"IQORELInterface::GetModuleVersion");
    if (version != nullptr) {
      version->major = qorel::kVersionMajor;
      version->minor = qorel::kVersionMinor;
      version->build = qorel::kVersionBuild;
    } else {
      QOREL_LOG(util::kLogSeverityError, kSource) << u"Get module version error";
    }
    TRACE_EXIT(u"IQORELInterface::GetModuleVersion");
  });
}

// The rows of the client commands that take a VEXA_Command and answer in a VEXA_CommandReply:
// the function ID, the text of its "Invalid parameter." entry and the engine object's operation.
struct ContextCommandRow {
  uint32_t funcId;
  const char16_t* invalidParameter;
  int32_t (CEngineQOREL::*operation)(const VEXA_Command&, VEXA_CommandReply&);
};

namespace {

constexpr ContextCommandRow kContextCommandRows[] = {
    {CMD_QOREL_GETCONFIG, u"CMD_QOREL_GETCONFIG Invalid parameter.", &CEngineQOREL::GetContextOpt},
    {CMD_QOREL_SETCONFIG, u"CMD_QOREL_SETCONFIG Invalid parameter.", &CEngineQOREL::SetContextOpt},
    {CMD_QOREL_CTX_STARTSERV, u"CMD_QOREL_CTX_STARTSERV Invalid parameter.", &CEngineQOREL::CtxStartService},
    {CMD_QOREL_CTX_STOPSERV, u"CMD_QOREL_CTX_STOPSERV Invalid parameter.", &CEngineQOREL::CtxStopService},
};

const ContextCommandRow* FindContextCommandRow(uint32_t funcId) {
  for (const ContextCommandRow& row : kContextCommandRows) {
    if (row.funcId == funcId) return &row;
  }
  return nullptr;
}

}  // namespace

int32_t IQORELInterface::CallFunc(uint32_t funcId, void* in, void* out) {
  return qorel::Guarded(kSource, u"IQORELInterface::CallFunc", qorel::kResultCodeAnswers,
                        [&] { return ServeCall(funcId, in, out); });
}

int32_t IQORELInterface::ServeCall(uint32_t funcId, void* in, void* out) {
  TRACE_ENTRY(u"IQORELInterface::CallFunc");
  if (IsShuttingDown()) return vexa::kResultNotReady;
  int32_t result = vexa::kResultUnknownFunction;
  if (const ContextCommandRow* row = FindContextCommandRow(funcId)) {
    result = RunContextCommand(*row, in, out);
  } else {
    switch (funcId) {
      case VEXA_FUNC_POST_EVENT_1:
      case VEXA_FUNC_POST_EVENT_2:
      case VEXA_FUNC_POST_EVENT_3:
        result = DeliverEvent(static_cast<const VEXA_EventData*>(in), result);
        break;
      default:
        break;  // not served (yet): the preset answer
    }
  }
  QOREL_LOG(util::kLogSeverityTrace, kSource) << u"<== IQORELInterface::CallFunc," << u"nRet=" << result;
  return result;
}

int32_t IQORELInterface::DeliverEvent(const VEXA_EventData* event, int32_t preset) {
  if (event == nullptr) {
    QOREL_LOG(util::kLogSeverityError, kSource) << u"NOTIFY_ID_POST_EVENT, Error code: " << preset;
    return vexa::kResultInvalidParameter;
  }
  // The record is the host's: its fields are read by their offsets.
  const auto eventId = hostbridge::HostRecordField<uint32_t>(event, offsetof(VEXA_EventData, nEventId));
  if (eventId != VEXA_EVENT_SYSTEM_CONFIG_CHANGE) return preset;
  QOREL_LOG(util::kLogSeverityTrace, kSource) << u"Enter system configuration change.";
  // The engine object exists whenever commands are served; should its allocation have failed,
  // the event is answered as every other command without one.
  if (m_pEngine == nullptr) return vexa::kResultEngineObjectMissing;
  const VEXA_DataHandleWrapper changes(
      hostbridge::HostRecordField<VEXA_DataHandle>(event, offsetof(VEXA_EventData, hEventData)));
  return m_pEngine->OnSystemConfigChange(changes);
}

// The needs of a context command, in the order input, output, engine object.
int32_t IQORELInterface::RunContextCommand(const ContextCommandRow& row, void* in, void* out) {
  if (in == nullptr || out == nullptr) {
    QOREL_LOG(util::kLogSeverityError, kSource) << row.invalidParameter;
    return vexa::kResultInvalidParameter;
  }
  if (m_pEngine == nullptr) return vexa::kResultEngineObjectMissing;
  return (m_pEngine->*row.operation)(*static_cast<const VEXA_Command*>(in), *static_cast<VEXA_CommandReply*>(out));
}
