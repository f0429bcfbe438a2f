#include "QOREL_Implementation.h"

#include "QOREL_Constants.h"
#include "QOREL_EngineConfig.h"
#include "QOREL_EngineLog.h"
#include "QOREL_Trace.h"
#include "hostbridge/PluginInterfaceClass.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "platform/errors.h"
#include "platform/host_installation.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "util/ResultCodes.h"
#include "util/Std_Utils_String.h"
#include "util/allocation.h"
#include "util/utilCommon.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <atomic>
#include <mutex>
#include <new>
#include <string>

namespace {

using qorel::kSourceImplementation;
constexpr const char16_t* kSource = kSourceImplementation;
constexpr uint32_t kPlatformNumber = 5889;
constexpr const char16_t* kOsDetailsKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr uint32_t kCodePageUtf8 = 65001;

// The items of a command registration request.
constexpr uint32_t kItemCommandId = 131372;
constexpr uint32_t kItemModuleId = 133073;
constexpr uint32_t kItemInterfaceId = 133074;

// The engine log folder: written by every engine object's constructor, read by the engine log
// sink on the engine's threads; both under the lock.
std::mutex g_engineLogFolderMutex;
std::u16string g_engineLogFolder;
std::atomic<qorel::testing::SleepFunction> g_shutdownSleep{nullptr};

// The folder of the host's module path: up to and including its last separator, nothing when it
// has none.
std::u16string FolderOf(const char16_t* modulePath) {
  if (modulePath == nullptr) return {};
  const std::u16string path(modulePath);
  // For "C:\App\host.exe" the last separator is at index 6, so the first 7 units, "C:\App\", are
  // returned; "host.exe" alone gives the empty text.
  const size_t last = path.find_last_of(u"\\/");
  return last == std::u16string::npos ? std::u16string() : path.substr(0, last + 1);
}

}  // namespace

IEngineObject* qorel::CreateEngineObject(SPluginInterfaceOrganizer* organizer) noexcept {
  return util::NewObject<CEngineQOREL>(util::AllocationSite::kPluginObject, organizer);
}

CEngineQOREL::CEngineQOREL(SPluginInterfaceOrganizer* organizer)
    : m_strPlatform(std::to_string(kPlatformNumber)), m_pOrganizer(organizer) {
  // Best effort: the folder only receives the engine's debug log, which is dropped without it.
  std::u16string folder;
  (void)platform::host_install::GetInstalledFolder(folder);
  (void)platform::host_install::CoordinateBackSlash(folder);
  folder += u"Debug\\10007\\";
  (void)platform::host_install::CreateDirectoryTree(folder, 0, 0);
  std::lock_guard<std::mutex> lock(g_engineLogFolderMutex);
  g_engineLogFolder.swap(folder);
}

CEngineQOREL::~CEngineQOREL() {
  // Only an object that was never shut down still holds its library (see the header).
  if (!m_engine.Held()) return;
  if (m_bEngineStarted && m_engine->KV_FB_uninitEng != nullptr) m_engine->KV_FB_uninitEng();
  m_engine.Release();
}

std::u16string CEngineQOREL::EngineLogFolder() {
  std::lock_guard<std::mutex> lock(g_engineLogFolderMutex);
  return g_engineLogFolder;
}

int32_t CEngineQOREL::Initialize() {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::Initialize");
  int32_t result = vexa::kResultEngineNotLoaded;
  try {
    const char16_t* modulePath = m_pOrganizer != nullptr && m_pOrganizer->GetModulePath != nullptr
                                     ? m_pOrganizer->GetModulePath(m_pOrganizer)
                                     : nullptr;
    // A path that already ends in a separator gives two before the file name, which the system
    // accepts.
    const std::u16string libraryPath = FolderOf(modulePath) + u"\\" + QOREL_ENGINE_FILE_NAME;
    switch (m_engine.Load(libraryPath)) {
      case qorel::EngineLibrary::LoadResult::kLoaded:
        m_bDllReady.store(1, std::memory_order_release);
        result = vexa::kResultDone;
        break;
      case qorel::EngineLibrary::LoadResult::kEntryPointMissing:
        result = vexa::kResultEntryPointMissing;
        CleanLib();
        break;
      case qorel::EngineLibrary::LoadResult::kNotLoaded:
        break;
    }
  } catch (const std::bad_alloc&) {
    // Out of memory while building the path: nothing was loaded.
  }
  QOREL_LOG(util::kLogSeverityTrace, kSource) << u"<== CEngineQOREL::Initialize," << u"iRet = " << result;
  return result;
}

int32_t CEngineQOREL::InitFeedbackEngine() {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::InitFeedbackEngine");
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
        QOREL_LOG(util::kLogSeverityError, kSource)
            << u"GetVersionExW fail. GetLastError = " << platform::GetLastErrorCode();
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory while building the texts: they stay as they were, as for an unreadable key.
  }
  key.Close();

  if (m_bDllReady.load(std::memory_order_acquire) == 0) {
    QOREL_TRACE_EXIT(u"CEngineQOREL::InitFeedbackEngine");
    return vexa::kResultDone;
  }
  ReadEngineConfig();
  int32_t result = vexa::kResultDone;
  if (m_engine->KV_FB_initLog(qorel::EngineLogEnabled() ? 1 : 0, qorel::EngineLogSink,
                              qorel::EngineLogFilter) < 0) {
    result = vexa::kResultEngineLogInitFailed;
    QOREL_LOG(util::kLogSeverityError, kSource) << u"Failed to init logging: " << result;
  } else if (m_engine->KV_FB_initEng(1, nullptr) < 0) {
    result = vexa::kResultEngineStartFailed;
    QOREL_LOG(util::kLogSeverityError, kSource) << u"Failed to init QOREL: " << result;
  } else {
    m_bEngineStarted = true;
  }
  QOREL_TRACE_EXIT(u"CEngineQOREL::InitFeedbackEngine");
  return result;
}

int32_t CEngineQOREL::Uninitialize() {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::Uninitialize");
  // After a shutdown the library is released and its entry points lead nowhere: a second one
  // has nothing to uninitialise either.
  if (m_bDllReady.load(std::memory_order_acquire) == 0 ||
      m_bUninitializing.load(std::memory_order_acquire) != 0) {
    QOREL_TRACE_EXIT(u"CEngineQOREL::Uninitialize");
    return vexa::kResultNothingToUninitialize;
  }
  m_bUninitializing.store(1, std::memory_order_release);
  WaitForOpenHandles();
  int32_t failure = StopAndFreeContexts();
  const int32_t engineResult = m_engine->KV_FB_uninitEng();
  if (engineResult < 0) {
    QOREL_LOG(util::kLogSeverityError, kSource)
        << u"Uninitialize enginge error, QOREL error code:" << engineResult;
    failure = vexa::kResultEngineUninitFailed;
  }
  m_bEngineStarted = false;
  CleanLib();
  const int32_t result = failure != 0 ? failure : vexa::kResultDone;
  QOREL_TRACE_EXIT(u"CEngineQOREL::Uninitialize");
  return result;
}

void CEngineQOREL::WaitForOpenHandles() {
  // The sum is tested before each sleep, so without open handles there is no delay. A handle that
  // is never closed costs 1000 rounds of 10 ms, about ten seconds.
  for (uint32_t round = 0; round < qorel::kShutdownWaitRounds && SumHandleCounts() > 0; ++round) {
    qorel::ShutdownSleep(qorel::kShutdownWaitMilliseconds);
  }
}

int32_t CEngineQOREL::StopAndFreeContexts() {
  int32_t failure = 0;
  std::vector<std::u16string> productIds;
  try {
    ListProductIds(productIds);
  } catch (const std::bad_alloc&) {
    // Without the list no context can be reached; the engine frees them with its shutdown.
  }
  for (const std::u16string& productId : productIds) {
    const bool stopped = ServiceStopped(productId);
    void* context = FindContext(productId);
    if (!stopped) {
      const int32_t engineResult = m_engine->KV_FB_stopService(context);
      if (engineResult < 0) {
        QOREL_LOG(util::kLogSeverityError, kSource)
            << u"Stop QOREL service error, QOREL error code:" << engineResult;
        failure = vexa::kResultStopServiceFailed;
      }
    }
    const int32_t engineResult = m_engine->KV_FB_freeCtx(&context);
    if (engineResult < 0) {
      QOREL_LOG(util::kLogSeverityError, kSource)
          << u"Free QOREL context error, QOREL error code:" << engineResult;
      failure = vexa::kResultFreeContextFailed;
    }
  }
  return failure;
}

void CEngineQOREL::CleanLib() {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::CleanLib");
  m_engine.Release();
  QOREL_TRACE_EXIT(u"CEngineQOREL::CleanLib");
}

int32_t CEngineQOREL::RegisterHostCommands() {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::RegisterHostCommands");
  const int32_t result = SendHostCommands(VEXA_FUNC_REGISTER_COMMANDS);
  QOREL_TRACE_EXIT(u"CEngineQOREL::RegisterHostCommands");
  return result;
}

int32_t CEngineQOREL::UnregisterHostCommands() {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::UnregisterHostCommands");
  const int32_t result = SendHostCommands(VEXA_FUNC_UNREGISTER_COMMANDS);
  QOREL_TRACE_EXIT(u"CEngineQOREL::UnregisterHostCommands");
  return result;
}

int32_t CEngineQOREL::SendHostCommands(uint32_t functionId) {
  if (m_pOrganizer == nullptr) return vexa::kResultNotReady;
  VEXA_DataHandleWrapper request;
  VEXA_Msg_CreateDataHandle(0, &request.Handle());
  // The five command IDs go in one call each under the same item ID. Both directions send this
  // same request and differ only in functionId, so the commands withdrawn are those that were
  // registered.
  for (int32_t commandId : kClientCommandIds) VEXA_Msg_PutInt32(request.Handle(), kItemCommandId, commandId);
  VEXA_Msg_PutUInt32(request.Handle(), kItemModuleId, qorel::kModuleId);
  VEXA_Msg_PutUInt32(request.Handle(), kItemInterfaceId, qorel::kInterfaceId);

  PluginInterfaceClass commandService(m_pOrganizer, VEXA_COMMAND_SERVICE.moduleId,
                                      VEXA_COMMAND_SERVICE.interfaceId);
  if (!commandService.IsReady()) return vexa::kResultServiceUnavailable;
  return commandService.Call(functionId, &request, nullptr);
}

void qorel::ShutdownSleep(uint32_t milliseconds) {
  // Loaded once into a local, so the pointer that is tested is also the one that is called, even
  // if it is replaced in between.
  if (const testing::SleepFunction sleep = g_shutdownSleep.load(std::memory_order_acquire)) {
    sleep(milliseconds);
  } else {
    platform::SleepMilliseconds(milliseconds);
  }
}

void qorel::testing::ReplaceShutdownSleep(SleepFunction sleep) {
  g_shutdownSleep.store(sleep, std::memory_order_release);
}
