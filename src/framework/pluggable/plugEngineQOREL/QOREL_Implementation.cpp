#include "QOREL_Implementation.h"

#include <new>
#include <string>

#include "QOREL_Constants.h"
#include "hostbridge/PluginInterfaceClass.h"
#include "hostbridge/ResultCodes.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "plugEngineQOREL/VEXA_HostRecords.h"
#include "plugEngineQOREL/VEXA_Install.h"
#include "plugEngineQOREL/VEXA_MessageBuffer.h"
#include "util/Std_Utils_String.h"
#include "util/utilCommon.h"

namespace {

constexpr const char16_t* kSource = qorel::kSourceImplementation;
constexpr uint32_t kPlatformNumber = 5889;
constexpr const char16_t* kOsDetailsKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr uint32_t kCodePageUtf8 = 65001;

// The items of a command registration request.
constexpr uint32_t kItemCommandId = 131372;
constexpr uint32_t kItemModuleId = 133073;
constexpr uint32_t kItemInterfaceId = 133074;

std::u16string g_engineLogFolder;

}  // namespace

#define TRACE_ENTRY(name) QOREL_LOG(util::kLogSeverityTrace, kSource) << u"==> " << name << u","
#define TRACE_EXIT(name) QOREL_LOG(util::kLogSeverityTrace, kSource) << u"<== " << name << u","

CEngineQOREL::CEngineQOREL(SPluginInterfaceOrganizer* organizer)
    : m_strPlatform(std::to_string(kPlatformNumber)), m_pOrganizer(organizer) {
  std::u16string folder;
  GetInstalledFolder(folder);
  CoordinateBackSlash(folder);
  folder += u"Debug\\10007\\";
  CreateDirectoryTree(folder, 0, 0);
  g_engineLogFolder = folder;
}

CEngineQOREL::~CEngineQOREL() = default;

const std::u16string& CEngineQOREL::EngineLogFolder() { return g_engineLogFolder; }

int32_t CEngineQOREL::Initialize() {
  TRACE_ENTRY(u"CEngineQOREL::Initialize");
  // The engine library is not loaded yet: the answer is that of a library that cannot be loaded,
  // and the object stays not ready.
  const int32_t result = vexa::kResultEngineNotLoaded;
  QOREL_LOG(util::kLogSeverityTrace, kSource) << u"<== CEngineQOREL::Initialize," << u"iRet = " << result;
  return result;
}

int32_t CEngineQOREL::CreateGUID() {
  TRACE_ENTRY(u"CEngineQOREL::CreateGUID");
  // Only a ready object makes or reads the client GUID.
  const int32_t result = vexa::kResultNotReady;
  TRACE_EXIT(u"CEngineQOREL::CreateGUID");
  return result;
}

int32_t CEngineQOREL::InitFeedbackEngine() {
  TRACE_ENTRY(u"CEngineQOREL::InitFeedbackEngine");
  util::RegKey key;
  const bool keyOpen = key.Open(platform::HkeyLocalMachine(), kOsDetailsKey, platform::kKeyRead) == 0;
  try {
    // Without the key both texts stay as they were.
    if (keyOpen) {
      std::u16string productName;
      std::u16string servicePack;
      key.QueryValue(u"ProductName", productName);
      key.QueryValue(u"CSDVersion", servicePack);
      // The blank stays when the service-pack text is empty.
      util::WideToMultiByteString(productName + u" " + servicePack, m_strOsName, kCodePageUtf8);
      platform::OsVersion version;
      if (platform::GetOsVersion(&version)) {
        m_strOsVersion = std::to_string(version.major) + "." + std::to_string(version.minor);
      } else {
        QOREL_LOG(util::kLogSeverityError, kSource) << u"GetVersionExW fail. GetLastError = "
                                                    << platform::GetLastErrorCode();
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory while building the texts: they stay as they were, as for an unreadable key.
  }
  key.Close();

  int32_t result = vexa::kResultDone;
  if (m_bDllReady.load(std::memory_order_acquire) != 0) {
    // Starting the engine needs the loaded library, which an object never has yet.
    result = vexa::kResultEngineStartFailed;
  }
  TRACE_EXIT(u"CEngineQOREL::InitFeedbackEngine");
  return result;
}

int32_t CEngineQOREL::Uninitialize() {
  TRACE_ENTRY(u"CEngineQOREL::Uninitialize");
  // An object that was never ready has nothing to stop.
  const int32_t result = vexa::kResultNothingToUninitialize;
  TRACE_EXIT(u"CEngineQOREL::Uninitialize");
  return result;
}

int32_t CEngineQOREL::RegisterHostCommands() {
  TRACE_ENTRY(u"CEngineQOREL::RegisterHostCommands");
  const int32_t result = SendHostCommands(VEXA_FUNC_REGISTER_COMMANDS);
  TRACE_EXIT(u"CEngineQOREL::RegisterHostCommands");
  return result;
}

int32_t CEngineQOREL::UnregisterHostCommands() {
  TRACE_ENTRY(u"CEngineQOREL::UnregisterHostCommands");
  const int32_t result = SendHostCommands(VEXA_FUNC_UNREGISTER_COMMANDS);
  TRACE_EXIT(u"CEngineQOREL::UnregisterHostCommands");
  return result;
}

int32_t CEngineQOREL::SendHostCommands(uint32_t functionId) {
  if (m_pOrganizer == nullptr) return vexa::kResultNotReady;
  VEXA_DataHandleWrapper request;
  VEXA_Msg_CreateDataHandle(0, &request.Handle());
  for (int32_t commandId : kClientCommandIds) VEXA_Msg_PutInt32(request.Handle(), kItemCommandId, commandId);
  VEXA_Msg_PutUInt32(request.Handle(), kItemModuleId, qorel::kModuleId);
  VEXA_Msg_PutUInt32(request.Handle(), kItemInterfaceId, qorel::kInterfaceId);

  PluginInterfaceClass commandService(m_pOrganizer, VEXA_COMMAND_SERVICE.moduleId, VEXA_COMMAND_SERVICE.interfaceId);
  if (!commandService.IsReady()) return vexa::kResultServiceUnavailable;
  return commandService.Call(functionId, &request, nullptr);
}
