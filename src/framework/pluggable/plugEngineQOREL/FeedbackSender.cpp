// The feedback operations of the engine object (FeedbackSender.h).
#include "FeedbackSender.h"

#include "QOREL_Constants.h"
#include "QOREL_EngineConfig.h"
#include "QOREL_LogChoices.h"
#include "QOREL_Trace.h"
#include "fileio/CRCMIoObject.h"
#include "fileio/FileStream.h"
#include "hostbridge/PluginInterfaceClass.h"
#include "util/ResultCodes.h"
#include "util/allocation.h"
#include "vexa/VEXA_HostRecords.h"

#include <boost/thread/locks.hpp>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr const char16_t* kSource = qorel::kSourceImplementation;

uint32_t Low32(const void* handle) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)); }
uint32_t Low32(uint64_t size) { return static_cast<uint32_t>(size); }

// One property of a new handle: its ID, the name its error entry carries, its text and whether
// it is set at all.
struct HandleProperty {
  int32_t id;
  const char16_t* message;
  const char* text;
  size_t length;
  bool set;
};

HandleProperty Property(int32_t id, const char16_t* message, const std::string& text, bool set) {
  return {id, message, text.c_str(), text.size(), set};
}

// A request made on the spot for a memory dump or a file-less buffer.
_VEXA_FeedbackDataEx DerivedRequest(void* clientWord, uint32_t clientNumber, const char* schemaId) {
  _VEXA_FeedbackDataEx request;
  std::memset(&request, 0, sizeof request);
  request.nVersion = VEXA_FEEDBACK_DATA_EX_V2;
  request.pvCommand = clientWord;
  request.nSchemaType = clientNumber;
  request.pszSchemaId = schemaId;
  return request;
}

}  // namespace

namespace qorel {

int32_t FeedbackSender::CopyContextRecord(const std::u16string& productId, stCtxManage& record,
                                          ContextTable::CopySource* source) const {
  return m_contexts.Copy(productId, record, source);
}

int32_t FeedbackSender::CopyFirstContextRecord(std::u16string& productId, stCtxManage& record,
                                               ContextTable::CopySource* source) const {
  const int32_t result = m_contexts.CopyFirst(productId, record, source);
  if (result < 0) return result;
  QOREL_LOG(util::kLogSeverityTrace, kSource) << u"The product ID of first stCtxManage = " << productId;
  return result;
}

int32_t FeedbackSender::RefreshHandleContext(boost::upgrade_lock<boost::shared_mutex>& handleLock) {
  // No record changed since the copy was taken: the copy is the record as it stands, and the
  // sends in flight (shared owners) need not be waited for. With an empty product ID (none
  // chosen yet, or the empty ID is the smallest) the first record is looked up every time.
  if (!m_wstrHandleProductId.empty() && m_pHandleRecord != nullptr &&
      m_handleCtxGeneration == m_contexts.Generation()) {
    return vexa::kResultDone;
  }
  boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(handleLock);
  ContextTable::CopySource source;
  int32_t result = vexa::kResultDone;
  if (!m_wstrHandleProductId.empty()) {
    result = CopyContextRecord(m_wstrHandleProductId, m_stHandleCtx, &source);
  } else {
    QOREL_LOG(util::kLogSeverityTrace, kSource)
        << u"The product ID is empty, instead of use first stCtxManage to prepare handle.";
    result = CopyFirstContextRecord(m_wstrHandleProductId, m_stHandleCtx, &source);
  }
  if (result >= 0) {
    m_pHandleRecord = source.record;
    m_handleCtxGeneration = source.generation;
  }
  return result;
}

int32_t FeedbackSender::CountHandleOpened() {
  if (m_pHandleRecord == nullptr) return m_contexts.CountNewHandle(m_wstrHandleProductId);
  // Counted first, then the service state looked at (both sequentially consistent): a stop marks
  // the service before it reads the count, so either this look sees the stop or the stop's wait
  // sees this handle.
  m_pHandleRecord->nHandleCount.Increment();
  const bool stopped = m_pHandleRecord->bServiceStopped != 0;
  if (!stopped) return vexa::kResultDone;
  m_pHandleRecord->nHandleCount.DecrementAboveZero();
  return vexa::kResultCreateHandleFailed;
}

void FeedbackSender::CountHandleClosed(const std::u16string& productId) {
  if (m_pHandleRecord != nullptr && &productId == &m_wstrHandleProductId) {
    m_pHandleRecord->nHandleCount.DecrementAboveZero();
  } else {
    m_contexts.DecrementHandleCount(productId);
  }
}

void FeedbackSender::ReleaseHandleOnError(void** handle, const std::u16string& productId,
                                          int32_t& engineResult, const char16_t* message) {
  QOREL_LOG(util::kLogSeverityError, kSource)
      << message << u", QOREL error code: " << engineResult << u"kvfbHandle = " << (*handle != nullptr);
  engineResult = m_env.engine->KV_FB_destroyHandle(handle);
  *handle = nullptr;
  CountHandleClosed(productId);
  if (engineResult < 0) {
    QOREL_LOG(util::kLogSeverityError, kSource)
        << u"Destroy QOREL Handle error, QOREL error code:" << engineResult;
  }
}

int32_t FeedbackSender::PrepareHandle(_VEXA_FeedbackDataEx& request) {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::PrepareHandle");
  if (!IsDllReady()) return vexa::kResultNotReady;
  if (request.pszSchemaId == nullptr) {
    QOREL_LOG(util::kLogSeverityError, kSource) << qorel::log_choices::kRequestWithoutSchemaId.text;
    return vexa::kResultInvalidParameter;
  }
  const std::lock_guard<std::mutex> queue(m_prepareMutex);
  boost::upgrade_lock<boost::shared_mutex> lock(m_handleMutex);
  const int32_t refreshed = RefreshHandleContext(lock);
  if (refreshed < 0) {
    QOREL_LOG(util::kLogSeverityTrace, kSource) << u"Get CtxManage failed, asRet= " << refreshed;
    return refreshed;
  }
  if (IsUninitializing() || m_stHandleCtx.bServiceStopped != 0) {
    QOREL_LOG(util::kLogSeverityError, kSource) << u"Create QOREL Handle Error, Create Handle Locked.";
    return vexa::kResultCreateHandleFailed;
  }
  void* handle = nullptr;
  int32_t engineResult = m_env.engine->KV_FB_createHandle(m_stHandleCtx.hContext, &handle);
  if (engineResult < 0) {
    QOREL_LOG(util::kLogSeverityError, kSource)
        << u"Create QOREL Handle Error, QOREL error code:" << engineResult;
    return vexa::kResultCreateHandleFailed;
  }
  // The refresh saw the service running, but a stop may have marked it stopped since then and
  // found no handle to wait for: such a handle would outlive the stop. It is counted only while
  // the record still says running, in one step with that look; otherwise it goes back.
  if (CountHandleOpened() == vexa::kResultCreateHandleFailed) {
    QOREL_LOG(util::kLogSeverityError, kSource) << u"Create QOREL Handle Error, Create Handle Locked.";
    engineResult = m_env.engine->KV_FB_destroyHandle(&handle);
    if (engineResult < 0) {
      QOREL_LOG(util::kLogSeverityError, kSource)
          << u"Destroy QOREL Handle error, QOREL error code:" << engineResult;
    }
    return vexa::kResultCreateHandleFailed;
  }
  request.pvHandle = handle;
  QOREL_LOG(util::kLogSeverityTrace, kSource)
      << u"Create QOREL Handle Success, blobData.pvHandle = " << Low32(request.pvHandle);

  const bool version2 = request.nVersion >= VEXA_FEEDBACK_DATA_EX_V2;
  const std::string schemaId(request.pszSchemaId);
  const std::string moduleId = version2 ? std::to_string(request.nModuleId) : std::string();
  const std::string moduleVersion =
      version2 && request.pszModuleVersion != nullptr ? std::string(request.pszModuleVersion) : std::string();
  const stCtxManage& ctx = m_stHandleCtx;
  const HandleProperty properties[] = {
      Property(KV_FB_HANDLE_PROP_SCHEMA_ID, u"Set handle of KV_FB_HANDLE_PROP_SCHEMA_ID error", schemaId,
               true),
      Property(KV_FB_HANDLE_PROP_MODULE_ID, u"Set handle of KV_FB_HANDLE_PROP_MODULE_ID error", moduleId,
               version2 && request.nModuleId != 0),
      Property(KV_FB_HANDLE_PROP_MODULE_VER, u"Set handle of KV_FB_HANDLE_PROP_MODULE_VER error",
               moduleVersion, version2 && request.pszModuleVersion != nullptr),
      Property(KV_FB_HANDLE_PROP_PROD_ID, u"Set handle of KV_FB_HANDLE_PROP_PROD_ID error", ctx.strProductId,
               true),
      Property(KV_FB_HANDLE_PROP_PROD_VER, u"Set handle of KV_FB_HANDLE_PROP_PROD_VER error",
               ctx.strProductVersion, true),
      Property(KV_FB_HANDLE_PROP_PROD_PLATFORM, u"Set handle of KV_FB_HANDLE_PROP_PROD_PLATFORM error",
               m_env.platform, true),
      Property(KV_FB_HANDLE_PROP_OS_NAME, u"Set handle of KV_FB_HANDLE_PROP_OS_NAME error", m_env.osName,
               true),
      Property(KV_FB_HANDLE_PROP_OS_VER, u"Set handle of KV_FB_HANDLE_PROP_OS_VER error", m_env.osVersion,
               true),
      Property(KV_FB_HANDLE_PROP_INDUSTRY_CAT, u"Set handle of KV_FB_HANDLE_PROP_INDUSTRY_CAT error",
               ctx.strIndustryCat, !ctx.strIndustryCat.empty()),
      Property(KV_FB_HANDLE_PROP_PROD_LANG_CODE, u"Set handle of KV_FB_HANDLE_PROP_PROD_LANG_CODE error",
               ctx.strLangCode, !ctx.strLangCode.empty()),
      Property(KV_FB_HANDLE_PROP_X_HEADER, u"Set handle of KV_FB_HANDLE_PROP_X_HEADER error", ctx.strXHeader,
               !ctx.strXHeader.empty()),
  };
  for (const HandleProperty& property : properties) {
    if (!property.set) continue;
    engineResult = m_env.engine->KV_FB_setHandleProp(request.pvHandle, property.id, property.text,
                                                     static_cast<uint32_t>(property.length + 1));
    if (engineResult < 0 || IsUninitializing()) {
      ReleaseHandleOnError(&request.pvHandle, m_wstrHandleProductId, engineResult, property.message);
      return vexa::kResultSetHandlePropFailed;
    }
  }
  return vexa::kResultDone;
}

int32_t FeedbackSender::DestroyHandle(_VEXA_FeedbackDataEx& request) {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::DestroyHandle");
  int32_t result = vexa::kResultNoEngineOrHandle;
  if (IsDllReady() && request.pvHandle != nullptr) {
    boost::shared_lock<boost::shared_mutex> lock(m_handleMutex);
    QOREL_LOG(util::kLogSeverityTrace, kSource) << u"Destroy handle, blobData.pvHandle = " << true;
    const int32_t engineResult = m_env.engine->KV_FB_destroyHandle(&request.pvHandle);
    request.pvHandle = nullptr;
    if (engineResult < 0) {
      result = vexa::kResultDestroyHandleFailed;
      QOREL_LOG(util::kLogSeverityError, kSource)
          << u"Destroy QOREL handle error, QOREL error code:" << engineResult;
    } else {
      result = vexa::kResultDone;
    }
    CountHandleClosed(m_wstrHandleProductId);
  } else {
    QOREL_LOG(util::kLogSeverityError, kSource)
        << u"m_bDllReady = " << IsDllReady() << u", blobData.pvHandle = " << (request.pvHandle != nullptr);
  }
  QOREL_TRACE_EXIT(u"CEngineQOREL::DestroyHandle");
  return result;
}

int32_t FeedbackSender::AddDataToHandle(_VEXA_FeedbackDataEx& request, int32_t result) {
  if (result < 0) return result;
  int32_t engineResult = m_env.engine->KV_FB_addFbData(request.pvHandle, KV_FB_DATA_BUFFER, request.pbData,
                                                       Low32(request.cbData));
  if (engineResult < 0 || IsUninitializing()) {
    ReleaseHandleOnError(&request.pvHandle, m_wstrHandleProductId, engineResult, u"Add feedback data error");
    return vexa::kResultAddDataFailed;
  }
  return result;
}

int32_t FeedbackSender::AddFeedbackData(_VEXA_FeedbackDataEx& request) {
  if (!IsDllReady()) return vexa::kResultNoEngineOrHandle;
  const int32_t result = request.pvHandle != nullptr ? vexa::kResultDone : PrepareHandle(request);
  boost::shared_lock<boost::shared_mutex> lock(m_handleMutex);
  return AddDataToHandle(request, result);
}

bool FeedbackSender::IsPEFile(const char16_t* path) {
  if (path == nullptr) return false;
  PluginInterfaceClass sysInfo(m_env.organizer, VEXA_SYSINFO_SERVICE.moduleId,
                               VEXA_SYSINFO_SERVICE.interfaceId);
  if (!sysInfo.IsReady()) {
    QOREL_LOG(util::kLogSeverityError, kSource) << u"UtilSysInfo interface is not ready!";
    return false;
  }
  VEXA_SiQueryFileStatIn request;
  std::memset(&request, 0, sizeof request);
  request.pwszPath = path;
  request.nQueryFlags = VEXA_SI_QUERY_FILE_STAT_FLAGS;
  VEXA_SiQueryFileStatOut reply;
  std::memset(&reply, 0, sizeof reply);
  const int32_t result = sysInfo.Call(CMD_SI_QUERY_FILE_STAT, &request, &reply);
  QOREL_LOG(util::kLogSeverityTrace, kSource)
      << u"Call CMD_SI_QUERY_FILE_STAT with " << std::u16string_view(path) << u" asRet = " << result
      << u" and param_out.bIsPE = " << reply.bIsPE;
  return result >= 0 && reply.bIsPE != 0;
}

int32_t FeedbackSender::AddFeedbackFile(_VEXA_FeedbackDataEx& request) {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::AddFeedbackFile");
  int32_t result = vexa::kResultNoEngineOrHandle;
  if (IsDllReady()) {
    result = request.pvHandle != nullptr ? vexa::kResultDone : PrepareHandle(request);
    if (request.nFileCount != 0 && request.ppwszFiles != nullptr && result >= 0) {
      boost::shared_lock<boost::shared_mutex> lock(m_handleMutex);
      PluginInterfaceClass fileAccess(m_env.organizer, VEXA_FILE_ACCESS_SERVICE.moduleId,
                                      VEXA_FILE_ACCESS_SERVICE.interfaceId);
      const uint32_t fileMode = fileAccess.IsReady() ? 1 : 0;
      int32_t engineResult = -1;
      const bool peOnly = qorel::PeOnlyEnabled();
      for (uint32_t index = 0; index < request.nFileCount; ++index) {
        const char16_t* path = request.ppwszFiles[index];
        if (path == nullptr) continue;
        if (peOnly && !IsPEFile(path)) {
          QOREL_LOG(util::kLogSeverityTrace, kSource)
              << std::u16string_view(path) << u" is not a PE file, continue!";
          continue;
        }
        // The path's copy is made inside NewObject, so that a refused allocation of it fails
        // this file (and gives the handle back) rather than throwing past the release.
        const std::unique_ptr<CRCMIoObject> file(util::NewObject<CRCMIoObject>(
            util::AllocationSite::kPluginObject, &fileAccess, path, fileMode, nullptr, nullptr));
        auto addPiece = [&](const uint8_t* piece, uint32_t bytes, bool last) {
          engineResult = m_env.engine->KV_FB_addFbData(
              request.pvHandle, last ? KV_FB_DATA_FILE_LAST : KV_FB_DATA_FILE_PART, piece, bytes);
          return engineResult >= 0 && !IsUninitializing();
        };
        const bool failed =
            file == nullptr || fileio::StreamFile(*file, addPiece) != fileio::StreamResult::kComplete;
        if (failed) {
          ReleaseHandleOnError(&request.pvHandle, m_wstrHandleProductId, engineResult,
                               u"Add feedback file error");
          result = vexa::kResultAddFileFailed;
          break;
        }
      }
    }
  }
  QOREL_LOG(util::kLogSeverityTrace, kSource) << u"<== CEngineQOREL::AddFeedbackFile," << u"asRet=" << result;
  return result;
}

int32_t FeedbackSender::AddFeedbackMemoryDump(_VEXA_FeedbackMemoryDump& dump) {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::AddFeedbackMemoryDump");
  if (!IsDllReady()) return vexa::kResultNoEngineOrHandle;
  int32_t result = vexa::kResultDone;
  if (dump.pvHandle == nullptr) {
    // A kind that is refused anyway gets no handle.
    if (dump.nDumpKind != VEXA_MEMORY_DUMP_KIND_DEFAULT) return vexa::kResultInvalidParameter;
    _VEXA_FeedbackDataEx derived = DerivedRequest(dump.pvCommand, dump.nSchemaType, dump.pszSchemaId);
    result = PrepareHandle(derived);
    dump.pvHandle = derived.pvHandle;
    if (result < 0) return result;
  }
  boost::shared_lock<boost::shared_mutex> lock(m_handleMutex);
  int32_t engineResult = 0;
  if (dump.nDumpKind != VEXA_MEMORY_DUMP_KIND_DEFAULT) {
    result = vexa::kResultInvalidParameter;
  } else {
    engineResult = m_env.engine->KV_FB_addFbMemoryDump(dump.pvHandle, 0, dump.pvDumpPart1, dump.cbDumpPart1,
                                                       0, dump.pvDumpPart2, dump.cbDumpPart2);
    result = engineResult < 0 ? vexa::kResultAddMemoryDumpFailed : vexa::kResultDone;
  }
  if (result < 0) {
    ReleaseHandleOnError(&dump.pvHandle, m_wstrHandleProductId, engineResult,
                         qorel::log_choices::kAddMemoryDumpError.text.data());
  }
  return result;
}

void FeedbackSender::CallSetHandleFileProp(void* handle, int32_t filePropId, const std::string& text) {
  const int32_t engineResult = m_env.engine->KV_FB_setHandleFileProp(handle, filePropId, text.c_str(),
                                                                     static_cast<uint32_t>(text.size() + 1));
  if (engineResult < 0) {
    QOREL_LOG(util::kLogSeverityError, kSource)
        << u"KV_FB_setHandleFileProp ID=" << filePropId << u", err=" << engineResult;
  }
}

int32_t FeedbackSender::AddFeedbackFileless(_VEXA_FeedbackFileless& fileless) {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::AddFeedbackFileless");
  int32_t result = vexa::kResultNotDoneYet;
  _VEXA_FeedbackDataEx derived =
      DerivedRequest(fileless.pvCommand, fileless.nSchemaType, fileless.pszSchemaId);
  derived.pbData = fileless.pbData;
  derived.cbData = fileless.cbData;
  if (IsDllReady()) {
    result = PrepareHandle(derived);
    if (result >= 0) {
      boost::shared_lock<boost::shared_mutex> lock(m_handleMutex);
      fileless.pvHandle = derived.pvHandle;
      result = AddDataToHandle(derived, result);
      if (result < 0) {
        QOREL_LOG(util::kLogSeverityError, kSource) << u"AddFeedbackData error = " << result;
        fileless.pvHandle = nullptr;
      } else {
        CallSetHandleFileProp(fileless.pvHandle, KV_FB_FILE_PROP_0, std::to_string(fileless.nFileProp0));
        CallSetHandleFileProp(fileless.pvHandle, KV_FB_FILE_PROP_1, std::to_string(fileless.nFileProp1));
        int32_t engineResult = m_env.engine->KV_FB_addFileWithProp(fileless.pvHandle, 0, fileless.pvFileless,
                                                                   fileless.cbFileless);
        if (engineResult >= 0 && !IsUninitializing()) {
          result = engineResult == 0 ? vexa::kResultDoneCommon : vexa::kResultDone;
        } else {
          ReleaseHandleOnError(&fileless.pvHandle, m_wstrHandleProductId, engineResult,
                               u"Add feedback fileless buffer error");
          result = vexa::kResultAddFileFailed;
        }
      }
    }
  }
  QOREL_LOG(util::kLogSeverityTrace, kSource)
      << u"<== CEngineQOREL::AddFeedbackFileless," << u"asRet=" << result;
  return result;
}

int32_t FeedbackSender::SendAddedDataFile(void* handle) {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::_SendAddedDataFile");
  if (!IsDllReady() || handle == nullptr) {
    QOREL_LOG(util::kLogSeverityError, kSource)
        << u"m_bDllReady = " << IsDllReady() << u", blobData.pvHandle = " << Low32(handle);
    return vexa::kResultNoEngineOrHandle;
  }
  boost::shared_lock<boost::shared_mutex> lock(m_handleMutex);
  int32_t result = vexa::kResultDone;
  int32_t engineResult = m_env.engine->KV_FB_sendFbData(handle, 0);
  if (engineResult < 0) {
    result = vexa::kResultSendFailed;
    QOREL_LOG(util::kLogSeverityError, kSource) << u"Send feedback error, QOREL error code:" << engineResult;
  }
  QOREL_LOG(util::kLogSeverityTrace, kSource) << u"Destroy handle, blobData.pvHandle = " << true;
  void* copy = handle;
  engineResult = m_env.engine->KV_FB_destroyHandle(&copy);
  CountHandleClosed(m_wstrHandleProductId);
  if (engineResult < 0) {
    QOREL_LOG(util::kLogSeverityError, kSource)
        << u"Destroy QOREL Handle error, QOREL error code:" << engineResult;
  }
  return result;
}

int32_t FeedbackSender::SendFeedbackData(_VEXA_FeedbackDataEx& request) {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::SendFeedbackData");
  if (!IsDllReady()) {
    QOREL_TRACE_EXIT(u"CEngineQOREL::SendFeedbackData");
    return vexa::kResultNoEngineOrHandle;
  }
  int32_t result = AddFeedbackData(request);
  if (result < 0) return result;
  result = AddFeedbackFile(request);
  if (result < 0) return result;
  result = SendAddedDataFile(request.pvHandle);
  request.pvHandle = nullptr;
  QOREL_TRACE_EXIT(u"CEngineQOREL::SendFeedbackData");
  return result;
}

int32_t FeedbackSender::SendFeedbackMemoryDump(_VEXA_FeedbackMemoryDump& dump) {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::SendFeedbackMemoryDump");
  if (!IsDllReady()) {
    QOREL_TRACE_EXIT(u"CEngineQOREL::SendFeedbackMemoryDump");
    return vexa::kResultNoEngineOrHandle;
  }
  _VEXA_FeedbackDataEx derived = DerivedRequest(dump.pvCommand, dump.nSchemaType, dump.pszSchemaId);
  derived.pbData = dump.pbData;
  derived.cbData = dump.cbData;
  derived.pvHandle = dump.pvHandle;
  int32_t result = vexa::kResultDone;
  if (derived.pvHandle == nullptr) {
    // A kind that the dump add refuses gets no handle and adds nothing.
    if (dump.nDumpKind != VEXA_MEMORY_DUMP_KIND_DEFAULT) return vexa::kResultInvalidParameter;
    result = PrepareHandle(derived);
    dump.pvHandle = derived.pvHandle;
    if (result < 0) return result;
  }
  result = AddFeedbackData(derived);
  if (result < 0) {
    dump.pvHandle = nullptr;  // given back by the data add
    return result;
  }
  result = AddFeedbackMemoryDump(dump);
  if (result < 0) return result;  // given back by the dump add; the record's field is 0
  result = SendAddedDataFile(dump.pvHandle);
  dump.pvHandle = nullptr;
  if (result < 0) return result;
  QOREL_TRACE_EXIT(u"CEngineQOREL::SendFeedbackMemoryDump");
  return result;
}

int32_t FeedbackSender::GetFeedbackSizeLimit(void* replyArea) {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::GetFeedbackSizeLimit");
  if (!IsDllReady()) return vexa::kResultNoEngineOrHandle;
  boost::upgrade_lock<boost::shared_mutex> lock(m_handleMutex);
  const int32_t refreshed = RefreshHandleContext(lock);
  if (refreshed < 0) {
    QOREL_LOG(util::kLogSeverityTrace, kSource) << u"Get CtxManage failed, asRet= " << refreshed;
    return refreshed;
  }
  const int32_t engineResult = m_env.engine->KV_FB_getFbSizeLimit(m_stHandleCtx.hContext, replyArea);
  return engineResult < 0 ? vexa::kResultSizeLimitFailed : vexa::kResultDone;
}

}  // namespace qorel
