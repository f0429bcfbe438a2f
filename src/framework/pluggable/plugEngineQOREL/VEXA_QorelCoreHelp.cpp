// The plug-in's ten exported entry points, the two process-wide pointers behind them, the
// registration for the host's system-configuration-change event and the notification replies.
//
// Process-wide state:
//  - the organizer pointer: replaced by every Plugin_Interface_Initialize, never cleared, not
//    owned;
//  - the instance pointer: the one IQORELInterface, set by a successful
//    Plugin_Interface_Initialize, null again after Plugin_Interface_Uninitialize or a failed
//    initialisation; owned.
// Host threads read both (commands, notifications, QueryInterface) while the lifecycle entry
// points write them, so both are atomic; the object is published only once it is constructed.
//
// Where the host passes no reply object, notifications 4108, 4109 and 4118 answer 0xE0FF0007
// and write nothing (4118 then checks no version either). Where the organizer is missing, or
// reports no module path, notification 4118 works with an empty path: the engine file is looked
// up as "qorelkit.dll" alone.
//
// Every export runs through the module's exception guard (QOREL_Guard.h): no exception leaves
// it; std::bad_alloc answers 0xE0190016, any other exception 0xE02500FF with one error entry
// "Unexpected exception in Plugin_Interface_<name>: <text>"; the exports without a result code
// answer null (QueryInterface), 10007 (GetModuleID) or nothing.
//
// Plugin_Interface_CallFunc, Plugin_Interface_OnNotify and Plugin_Interface_QueryInterface are
// counted while they run (QOREL_HostCalls.h); Plugin_Interface_Uninitialize closes the gate to
// new ones, sets the instance's shutdown flag and waits for those in flight (at most 500 rounds
// of 10 milliseconds) before it stops and destroys the instance. When the wait runs out it
// answers 0xE02500FE with the error entry "Uninitialize waits for host calls still running:"
// and the count, and leaves the instance, the engine and the closed gate as they are; a later
// Plugin_Interface_Uninitialize tries again. A call that comes in while the gate is closed does
// not touch the instance: CallFunc answers 0xE0250001, QueryInterface null (with its error
// entry), notifications 4105 and 4117 answer 0x20250001 as always.
#include "QOREL_Constants.h"
#include "QOREL_Guard.h"
#include "QOREL_HostCalls.h"
#include "QOREL_Interface.h"
#include "QOREL_LogChoices.h"
#include "QOREL_Trace.h"
#include "hostbridge/HostObjectLayout.h"
#include "hostbridge/PluginInterfaceClass.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "platform/file.h"
#include "platform/version_info.h"
#include "qorel/QOREL_EngineInterface.h"
#include "util/ResultCodes.h"
#include "util/Std_Utils_String.h"
#include "util/allocation.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"
#include "vexa/VEXA_PluginContract.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <string>

namespace {

constexpr const char16_t* kSource = qorel::kSourceEntryPoints;

std::atomic<SPluginInterfaceOrganizer*> g_pOrganizer{nullptr};
std::atomic<IQORELInterface*> g_pInstance{nullptr};

// The items of the event registration request.
constexpr uint32_t kItemEventId = 132878;
constexpr uint32_t kItemModuleId = 133073;
constexpr uint32_t kItemInterfaceId = 133074;

// Notification IDs.
constexpr uint32_t kFirstNotification = 4104;
constexpr uint32_t kLastNotification = 4118;
constexpr uint32_t kNotifyEntryList = 4108;
constexpr uint32_t kNotifyModuleRecord = 4109;
constexpr uint32_t kNotifyComponents = 4118;

// Reply layout: every nested handle begins with U kItemReplyHeader = 0.
constexpr uint32_t kItemReplyHeader = 0x20001;
constexpr uint32_t kEntryListHandle = 0x10017;
constexpr uint32_t kModuleRecordHandle = 0x10018;
constexpr uint32_t kComponentListHandle = 0x100BE;
constexpr uint32_t kComponentHandle = 0x100BD;
constexpr uint32_t kItemComponentIndex = 133785;

}  // namespace

#define LOG_ERROR() QOREL_LOG(util::kLogSeverityError, kSource)

namespace {

// Registers or unregisters the event with the host's event service. `result` is kept unless
// the call is made (no organizer: not even the interface is asked for).
int32_t CallEventService(uint32_t functionId, int32_t result, std::u16string_view failureText) {
  SPluginInterfaceOrganizer* organizer = g_pOrganizer.load(std::memory_order_acquire);
  if (organizer == nullptr) return result;
  PluginInterfaceClass eventService(organizer, VEXA_EVENT_SERVICE.moduleId, VEXA_EVENT_SERVICE.interfaceId);
  if (eventService.IsReady()) {
    VEXA_DataHandleWrapper request;
    VEXA_Msg_CreateDataHandle(0, &request.Handle());
    VEXA_Msg_PutInt32(request.Handle(), kItemEventId, static_cast<int32_t>(VEXA_EVENT_SYSTEM_CONFIG_CHANGE));
    VEXA_Msg_PutInt32(request.Handle(), kItemModuleId, static_cast<int32_t>(qorel::kModuleId));
    VEXA_Msg_PutInt32(request.Handle(), kItemInterfaceId, static_cast<int32_t>(qorel::kInterfaceId));
    result = eventService.Call(functionId, &request, nullptr);
    if (vexa::Failed(result)) {
      LOG_ERROR() << failureText;
    }
  }
  return result;
}

// One nested reply handle: created with its name ID and the header item, added to the reply
// and destroyed by the caller's scope.
class ReplyHandle {
 public:
  explicit ReplyHandle(uint32_t nameId) {
    VEXA_Msg_CreateDataHandle(nameId, &m_wrapper.Handle());
    PutUInt32(kItemReplyHeader, 0);
  }
  void PutUInt32(uint32_t nameId, uint32_t value) { VEXA_Msg_PutUInt32(Handle(), nameId, value); }
  void PutInt32(uint32_t nameId, int32_t value) { VEXA_Msg_PutInt32(Handle(), nameId, value); }
  void PutWString(uint32_t nameId, const std::u16string& text) {
    VEXA_Msg_PutWString(Handle(), nameId, text.c_str(), static_cast<uint32_t>(text.size()));
  }
  void AddTo(const VEXA_DataHandle& parent) { VEXA_Msg_PutData(parent, Handle()); }
  const VEXA_DataHandle& Handle() const { return m_wrapper.Handle(); }

 private:
  VEXA_DataHandleWrapper m_wrapper;
};

void WriteEntryListReply(const VEXA_DataHandle& reply) {
  constexpr uint32_t kBase = 30;  // 30 x entry number, for the one entry
  ReplyHandle list(kEntryListHandle);
  list.PutUInt32(1, 1);
  list.PutInt32(kBase + 1, 2);
  list.PutInt32(kBase + 2, 0x28800008);
  for (uint32_t item = kBase + 3; item <= kBase + 6; ++item) list.PutInt32(item, 0);
  list.PutUInt32(kBase + 7, 0);
  list.PutInt32(kBase + 8, 2);
  list.PutWString(kBase + 15, u".");
  list.PutUInt32(kBase + 16, 1);
  list.AddTo(reply);
}

void WriteModuleRecordReply(const VEXA_DataHandle& reply) {
  ReplyHandle record(kModuleRecordHandle);
  record.PutUInt32(1, qorel::kModuleId);
  record.PutUInt32(2, qorel::kVersionMajor);
  record.PutUInt32(3, qorel::kVersionMinor);
  record.PutUInt32(4, 0);
  record.PutUInt32(5, qorel::kVersionBuild);
  record.PutInt32(6, 2);
  record.PutInt32(7, 0);
  record.AddTo(reply);
}

// The instance, for a counted host call: null also once Plugin_Interface_Uninitialize has closed
// the gate, since the instance may be destroyed then.
IQORELInterface* AdmittedInstance() {
  return qorel::HostCallGateOpen() ? g_pInstance.load(std::memory_order_acquire) : nullptr;
}

// The path the organizer reports, copied; empty without an organizer or a path.
std::u16string ModulePath() {
  SPluginInterfaceOrganizer* organizer = g_pOrganizer.load(std::memory_order_acquire);
  if (organizer == nullptr || organizer->GetModulePath == nullptr) return {};
  const char16_t* path = organizer->GetModulePath(organizer);
  return path != nullptr ? std::u16string(path) : std::u16string();
}

// The engine file's version as "major.minor.build", or "?" (logged) when it cannot be read.
std::u16string EngineFileVersion(const std::u16string& engineFile) {
  platform::FileVersion version;
  if (platform::GetPathAttributes(engineFile.c_str()) == platform::kInvalidFileAttributes ||
      !platform::ReadFileVersion(engineFile.c_str(), &version)) {
    LOG_ERROR() << u"Cannot get the version of the engine DLL file: " << engineFile;
    return u"?";
  }
  std::u16string text;
  util::Format(text, u"%d.%d.%d", static_cast<int>(version.fileVersionMS >> 16),
               static_cast<int>(version.fileVersionMS & 0xFFFF),
               static_cast<int>(version.fileVersionLS & 0xFFFF));
  return text;
}

void WriteComponentReply(const VEXA_DataHandle& reply) {
  const std::u16string path = ModulePath();
  const size_t lastSeparator = path.find_last_of(u'\\');
  const std::u16string folder =
      lastSeparator == std::u16string::npos ? std::u16string() : path.substr(0, lastSeparator + 1);
  const std::u16string parent = folder.empty() ? folder : folder.substr(0, folder.size() - 1);
  const size_t nameStart = parent.find_last_of(u'\\');
  const std::u16string folderName = nameStart == std::u16string::npos ? parent : parent.substr(nameStart + 1);

  const std::u16string engineFile = folder + QOREL_ENGINE_FILE_NAME;
  const std::u16string version = EngineFileVersion(engineFile);
  if (version != u"?" && version != folderName) {
    QOREL_LOG(util::kLogSeverityNotice, kSource)
        << u"The version of engine DLL file " << u"\"(" << engineFile << u"\"" << u" is " << version;
  }

  struct Component {
    std::u16string firstText, secondText;
  };
  const Component components[] = {{folderName, folder}, {version, QOREL_ENGINE_FILE_NAME}};
  constexpr int32_t kNumbers[6] = {2, 0x28800008, 1, 5889, 1, 1};
  ReplyHandle list(kComponentListHandle);
  uint32_t index = 0;
  for (const Component& component : components) {
    list.PutUInt32(kItemComponentIndex, index++);
    ReplyHandle entry(kComponentHandle);
    for (uint32_t item = 1; item <= 6; ++item) entry.PutInt32(item, kNumbers[item - 1]);
    entry.PutWString(17, component.firstText);
    entry.PutWString(18, component.secondText);
    entry.PutUInt32(7, qorel::kModuleId);
    entry.PutInt32(8, 2);
    entry.AddTo(list.Handle());
  }
  list.AddTo(reply);
}

}  // namespace

// The work of the ten exports; the exports themselves, at the end of the file, run it through
// the exception guard.
namespace unguarded {
namespace {

int32_t Plugin_Interface_Initialize(SPluginInterfaceOrganizer* organizer) {
  QOREL_TRACE_ENTRY(u"Plugin_Interface_Initialize");
  int32_t result = vexa::kResultNotReady;
  g_pOrganizer.store(organizer, std::memory_order_release);
  if (g_pInstance.load(std::memory_order_acquire) == nullptr) {
    IQORELInterface* instance =
        util::NewObject<IQORELInterface>(util::AllocationSite::kPluginObject, organizer);
    if (instance != nullptr) {
      g_pInstance.store(instance, std::memory_order_release);
      result = instance->Initialize();
      if (vexa::Failed(result)) {
        g_pInstance.store(nullptr, std::memory_order_release);
        delete instance;
      }
    }
  }
  QOREL_LOG(util::kLogSeverityTrace, kSource)
      << u"<== Plugin_Interface_Initialize," << u"Interface Initialized";
  return result;
}

int32_t Plugin_Interface_PostInitialize(void) {
  QOREL_TRACE_ENTRY(u"Plugin_Interface_PostInitialize");
  int32_t result = vexa::kResultNotReady;
  if (IQORELInterface* instance = g_pInstance.load(std::memory_order_acquire)) {
    // A failed step ends the start-up at once, without the exit trace.
    result = instance->CreateGUID();
    if (vexa::Failed(result)) {
      LOG_ERROR() << u"Create GUID error.";
      return result;
    }
    result = instance->IniEngine();
    if (vexa::Failed(result)) {
      LOG_ERROR() << u"Initialize engine error.";
      return result;
    }
    result = instance->RegiCommands();
    if (vexa::Failed(result)) {
      LOG_ERROR() << u"Register commands error.";
      return result;
    }
    result = CallEventService(VEXA_FUNC_REGISTER_EVENT, result, u"register event failed!!");
  }
  QOREL_TRACE_EXIT(u"Plugin_Interface_PostInitialize");
  return result;
}

int32_t Plugin_Interface_PreUninitialize(void) {
  QOREL_TRACE_ENTRY(u"Plugin_Interface_PreUninitialize");
  int32_t result = vexa::kResultNotReady;
  if (IQORELInterface* instance = g_pInstance.load(std::memory_order_acquire)) {
    // A failed command unregistration does not stop the event unregistration.
    result = instance->UnregiCommands();
    if (vexa::Failed(result)) {
      LOG_ERROR() << qorel::log_choices::kUnregisterCommandsError.text << result;
    }
    result =
        CallEventService(VEXA_FUNC_UNREGISTER_EVENT, result, qorel::log_choices::kUnregisterEventFailed.text);
  }
  QOREL_TRACE_EXIT(u"Plugin_Interface_PreUninitialize");
  return result;
}

int32_t Plugin_Interface_Uninitialize(void) {
  QOREL_TRACE_ENTRY(u"Plugin_Interface_Uninitialize");
  int32_t result = vexa::kResultNothingToUninitialize;
  if (IQORELInterface* instance = g_pInstance.load(std::memory_order_acquire)) {
    // No new host call touches the instance from here on; those already inside end first.
    qorel::CloseHostCallGate();
    instance->SetShutdownFlag();
    if (!qorel::WaitForHostCalls()) {
      LOG_ERROR() << qorel::log_choices::kCallsStillRunning.text
                  << static_cast<uint32_t>(qorel::HostCallsInFlight());
      QOREL_TRACE_EXIT(u"Plugin_Interface_Uninitialize");
      return vexa::kResultCallsStillRunning;
    }
    const int32_t stopped = instance->UnInitialize();
    if (vexa::Succeeded(stopped)) {
      result = vexa::kResultDone;
    } else {
      result = stopped;
      LOG_ERROR() << u"Uninitialize error. VEXA error code:" << stopped;
    }
    g_pInstance.store(nullptr, std::memory_order_release);
    delete instance;
    qorel::OpenHostCallGate();
  }
  QOREL_TRACE_EXIT(u"Plugin_Interface_Uninitialize");
  return result;
}

ICommonPluginInterface* Plugin_Interface_QueryInterface(uint32_t interfaceId) {
  IQORELInterface* instance = AdmittedInstance();
  if (instance != nullptr && interfaceId == instance->GetInterfaceID()) return instance;
  LOG_ERROR() << u"Get interface error";
  return nullptr;
}

void Plugin_Interface_Release(ICommonPluginInterface* iface) {
  QOREL_TRACE_ENTRY(u"Plugin_Interface_Release");
  // Nothing is released here: the instance lives until Plugin_Interface_Uninitialize.
  const ICommonPluginInterface* instance = g_pInstance.load(std::memory_order_acquire);
  if (iface != instance) {
    LOG_ERROR() << u"Interface release error, Not QOREL interface";
  }
  QOREL_TRACE_EXIT(u"Plugin_Interface_Release");
}

uint32_t Plugin_Interface_GetModuleID(void) { return qorel::kModuleId; }

void Plugin_Interface_GetModuleVersion(VersionInfo* version) {
  if (version == nullptr) return;
  version->major = qorel::kVersionMajor;
  version->minor = qorel::kVersionMinor;
  version->build = qorel::kVersionBuild;
}

int32_t Plugin_Interface_CallFunc(ICommonPluginInterface* iface, uint32_t funcId, void* in, void* out) {
  if (iface == nullptr) return vexa::kResultNotDoneYet;
  if (!qorel::HostCallGateOpen()) return vexa::kResultNotReady;
  return iface->CallFunc(funcId, in, out);
}

int32_t Plugin_Interface_OnNotify(uint32_t notifyId, void* /*ignored*/, void* replyWrapper) {
  if (notifyId < kFirstNotification || notifyId > kLastNotification) return vexa::kResultUnknownFunction;
  // The reply object is the host's: its handle is read by the layout (HostWrapperHandle), never
  // through the plug-in's own class, and only by the notifications that write a reply.
  switch (notifyId) {
    case 4104:
    case 4106:
    case 4116:
      return vexa::kResultDone;
    case 4105:
    case 4117:
      if (IQORELInterface* instance = AdmittedInstance()) instance->SetShutdownFlag();
      return vexa::kResultDone;
    case 4107:
      return vexa::kResultAcceptedNoAction;
    case kNotifyEntryList:
      if (replyWrapper == nullptr) return vexa::kResultInvalidParameter;
      WriteEntryListReply(hostbridge::HostWrapperHandle(replyWrapper));
      return vexa::kResultDone;
    case kNotifyModuleRecord:
      if (replyWrapper == nullptr) return vexa::kResultInvalidParameter;
      WriteModuleRecordReply(hostbridge::HostWrapperHandle(replyWrapper));
      return vexa::kResultDone;
    case kNotifyComponents:
      if (replyWrapper == nullptr) return vexa::kResultInvalidParameter;
      try {
        WriteComponentReply(hostbridge::HostWrapperHandle(replyWrapper));
      } catch (const std::bad_alloc&) {
        return vexa::kResultOutOfMemory;
      }
      return vexa::kResultDone;
    default:  // 4110 to 4115
      return vexa::kResultUnknownFunction;
  }
}

}  // namespace
}  // namespace unguarded

extern "C" {

int32_t Plugin_Interface_Initialize(SPluginInterfaceOrganizer* organizer) {
  return qorel::Guarded(kSource, u"Plugin_Interface_Initialize", qorel::kResultCodeAnswers,
                        [&] { return unguarded::Plugin_Interface_Initialize(organizer); });
}

int32_t Plugin_Interface_PostInitialize(void) {
  return qorel::Guarded(kSource, u"Plugin_Interface_PostInitialize", qorel::kResultCodeAnswers,
                        [] { return unguarded::Plugin_Interface_PostInitialize(); });
}

int32_t Plugin_Interface_PreUninitialize(void) {
  return qorel::Guarded(kSource, u"Plugin_Interface_PreUninitialize", qorel::kResultCodeAnswers,
                        [] { return unguarded::Plugin_Interface_PreUninitialize(); });
}

int32_t Plugin_Interface_Uninitialize(void) {
  return qorel::Guarded(kSource, u"Plugin_Interface_Uninitialize", qorel::kResultCodeAnswers,
                        [] { return unguarded::Plugin_Interface_Uninitialize(); });
}

ICommonPluginInterface* Plugin_Interface_QueryInterface(uint32_t interfaceId) {
  return qorel::Guarded(kSource, u"Plugin_Interface_QueryInterface",
                        qorel::SafeAnswer<ICommonPluginInterface*>(nullptr), [&] {
                          const qorel::HostCallInFlight call;
                          return unguarded::Plugin_Interface_QueryInterface(interfaceId);
                        });
}

void Plugin_Interface_Release(ICommonPluginInterface* iface) {
  qorel::Guarded(kSource, u"Plugin_Interface_Release", [&] { unguarded::Plugin_Interface_Release(iface); });
}

uint32_t Plugin_Interface_GetModuleID(void) {
  return qorel::Guarded(kSource, u"Plugin_Interface_GetModuleID", qorel::SafeAnswer(qorel::kModuleId),
                        [] { return unguarded::Plugin_Interface_GetModuleID(); });
}

void Plugin_Interface_GetModuleVersion(VersionInfo* version) {
  qorel::Guarded(kSource, u"Plugin_Interface_GetModuleVersion",
                 [&] { unguarded::Plugin_Interface_GetModuleVersion(version); });
}

int32_t Plugin_Interface_CallFunc(ICommonPluginInterface* iface, uint32_t funcId, void* in, void* out) {
  return qorel::Guarded(kSource, u"Plugin_Interface_CallFunc", qorel::kResultCodeAnswers, [&] {
    const qorel::HostCallInFlight call;
    return unguarded::Plugin_Interface_CallFunc(iface, funcId, in, out);
  });
}

int32_t Plugin_Interface_OnNotify(uint32_t notifyId, void* ignored, void* replyWrapper) {
  return qorel::Guarded(kSource, u"Plugin_Interface_OnNotify", qorel::kResultCodeAnswers, [&] {
    const qorel::HostCallInFlight call;
    return unguarded::Plugin_Interface_OnNotify(notifyId, ignored, replyWrapper);
  });
}

}  // extern "C"
