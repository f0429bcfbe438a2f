// The service commands of a product's context, and CEngineQOREL's context table operations,
// which hand the work to the table (ContextTable.h: the records, their lock and change number).
//
// AllocContext: a product ID that cannot be one folder name (qorel::ProductIdFitsFolderName)
// gets nothing, 0xE0250002. Otherwise the working folder is "%vexa_temp_path%" expanded
// (common application data + "\Kestrova\VEXA\temp\") + "QOREL\" + product ID + "\", the
// product ID appended after the expansion so that it is never read as a macro; the folder tree
// is created readable and writable by everyone (its result not looked at) and given to
// KV_FB_allocCtx. The new record gets engine option 2 (the client GUID with its NUL) and then
// the stored values of the product (ApplyStoredContextConfig). When two commands for a new
// product race, the first insertion wins; the other answers 0xE0FF0007 and gives the engine
// context it allocated back with KV_FB_freeCtx, so no context is left behind unrecorded.
//
// CtxStopService waits for the product's open feedback handles as the shutdown does (at most
// 1000 rounds of 10 ms, the lock held only for each read). Should handles still be open then,
// the stop goes on anyway with the notice "Stop service goes on with open feedback handles:"
// and the count: the client asked for the stop, and a handle nobody gave back for ten seconds
// must not keep the service in a stopping state that no later stop could leave either.
#include "QOREL_Constants.h"
#include "QOREL_Implementation.h"
#include "QOREL_LogChoices.h"
#include "QOREL_Trace.h"
#include "configclient/ConfigTypes.h"
#include "platform/host_installation.h"
#include "util/ResultCodes.h"
#include "util/Std_Utils_String.h"
#include "util/util_EnvironmentVar.h"
#include "vexa/VEXA_HostRecords.h"

#include <boost/thread/locks.hpp>
#include <mutex>
#include <new>

namespace {

constexpr const char16_t* kSource = qorel::kSourceImplementation;
constexpr int32_t kEngineServiceAlreadyStarted = -300;
constexpr int32_t kEngineServiceNotStarted = -301;

// The working folder of a product's context.
std::u16string WorkingFolder(const std::u16string& productId) {
  std::u16string folder;
  util::ExpandPathMacros(u"%vexa_temp_path%", folder, 1);
  folder += u"QOREL\\";
  folder += productId;
  folder += u"\\";
  return folder;
}

}  // namespace

// The context table's operations, handed to the table (ContextTable.h).
void* CEngineQOREL::FindContext(const std::u16string& productId) const {
  return m_contexts.FindContext(productId);
}
int32_t CEngineQOREL::SumHandleCounts() const { return m_contexts.SumHandleCounts(); }
void CEngineQOREL::ListProductIds(std::vector<std::u16string>& productIds) const {
  m_contexts.ListProductIds(productIds);
}
bool CEngineQOREL::ServiceStopped(const std::u16string& productId) const {
  return m_contexts.ServiceStopped(productId);
}
int32_t CEngineQOREL::SetLangCode(const std::u16string& productId, const std::string& text) {
  return m_contexts.SetText(productId, &stCtxManage::strLangCode, text);
}
int32_t CEngineQOREL::SetIndustryCat(const std::u16string& productId, const std::string& text) {
  return m_contexts.SetText(productId, &stCtxManage::strIndustryCat, text);
}
int32_t CEngineQOREL::SetXHeader(const std::u16string& productId, const std::string& text) {
  return m_contexts.SetText(productId, &stCtxManage::strXHeader, text);
}
int32_t CEngineQOREL::CopyContextText(const std::u16string& productId, std::string stCtxManage::*field,
                                      std::string& text) const {
  return m_contexts.CopyText(productId, field, text);
}
int32_t CEngineQOREL::InsertContext(const VEXA_Command& command, void* context) {
  return m_contexts.Insert(command, context);
}
int32_t CEngineQOREL::SetServiceStopped(const std::u16string& productId, uint8_t stopped) {
  return m_contexts.SetServiceStopped(productId, stopped);
}
void CEngineQOREL::ResetHandleCount(const std::u16string& productId) {
  m_contexts.ResetHandleCount(productId);
}
int32_t CEngineQOREL::IncrementHandleCount(const std::u16string& productId) {
  return m_contexts.IncrementHandleCount(productId);
}
int32_t CEngineQOREL::CountNewHandle(const std::u16string& productId) {
  return m_contexts.CountNewHandle(productId);
}
int32_t CEngineQOREL::DecrementHandleCount(const std::u16string& productId) {
  return m_contexts.DecrementHandleCount(productId);
}
int32_t CEngineQOREL::HandleCount(const std::u16string& productId) const {
  return m_contexts.HandleCount(productId);
}
std::unique_lock<std::mutex> CEngineQOREL::LockServiceTransition(const std::u16string& productId) const {
  return m_contexts.LockServiceTransition(productId);
}

int32_t CEngineQOREL::AllocContext(const VEXA_Command& command, void*& context) {
  context = nullptr;
  std::u16string folder;
  try {
    const std::u16string productId = qorel::CommandProductId(command);
    if (!qorel::ProductIdFitsFolderName(productId)) return vexa::kResultContextAllocFailed;
    folder = WorkingFolder(productId);
  } catch (const std::bad_alloc&) {
    return vexa::kResultOutOfMemory;
  }
  // Best effort: the context is allocated whether or not the folder could be made.
  (void)platform::host_install::CreateDirectoryTreeWithEveryoneReadWrite(folder);

  void* allocated = nullptr;
  const int32_t engineResult = m_engine->KV_FB_allocCtx(folder.c_str(), &allocated);
  if (engineResult < 0) {
    QOREL_LOG(util::kLogSeverityError, kSource) << u"Failed to alloc context: " << engineResult;
    return vexa::kResultContextAllocFailed;
  }
  int32_t result = InsertContext(command, allocated);
  if (result < 0) {
    // Another command recorded the product first (or the engine gave no handle): the context
    // allocated here is recorded nowhere and goes back to the engine.
    if (allocated != nullptr) m_engine->KV_FB_freeCtx(&allocated);
    return result;
  }
  context = allocated;
  const std::string guid = ClientGuid();
  result =
      CallSetCtxOpt(context, KV_FB_CTX_OPT_CLIENT_GUID, guid.c_str(), static_cast<uint32_t>(guid.size() + 1));
  if (result >= 0) result = ApplyStoredContextConfig(command);
  return result;
}

int32_t CEngineQOREL::FindOrAllocContext(const VEXA_Command& command, void*& context) {
  context = FindContext(qorel::CommandProductId(command));
  if (context != nullptr) return vexa::kResultDone;
  return AllocContext(command, context);
}

int32_t CEngineQOREL::CtxStartService(const VEXA_Command& command, VEXA_CommandReply& reply) {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::CtxStartService");
  int32_t result = vexa::kResultNotReady;
  if (IsDllReady()) {
    void* context = nullptr;
    result = FindOrAllocContext(command, context);
    if (result >= 0) {
      const std::unique_lock<std::mutex> transition = LockServiceTransition(qorel::CommandProductId(command));
      const int32_t engineResult = m_engine->KV_FB_startService(context);
      if (engineResult >= 0) {
        SetServiceStopped(qorel::CommandProductId(command), 0);
        result = vexa::kResultDone;
      } else {
        result = engineResult == kEngineServiceAlreadyStarted ? vexa::kResultServiceAlreadyStarted
                                                              : vexa::kResultStartServiceFailed;
        QOREL_LOG(util::kLogSeverityError, kSource)
            << u"Start service error, QOREL error code:" << engineResult;
      }
    }
  }
  reply.nResult = result;
  QOREL_TRACE_EXIT(u"CEngineQOREL::CtxStartService");
  return result;
}

void CEngineQOREL::WaitForProductHandles(const std::u16string& productId) {
  for (uint32_t round = 0;; ++round) {
    const int32_t open = HandleCount(productId);  // the lock is held for this read only
    if (open < 1) return;
    if (round == qorel::kShutdownWaitRounds) {
      QOREL_LOG(util::kLogSeverityNotice, kSource)
          << qorel::log_choices::kStopGoesOnWithOpenHandles.text << open;
      return;
    }
    qorel::ShutdownSleep(qorel::kShutdownWaitMilliseconds);
  }
}

int32_t CEngineQOREL::CtxStopService(const VEXA_Command& command, VEXA_CommandReply& reply) {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::CtxStopService");
  int32_t result = vexa::kResultNotReady;
  if (IsDllReady()) {
    const std::u16string productId = qorel::CommandProductId(command);
    void* const context = FindContext(productId);
    if (context == nullptr) {
      result = vexa::kResultContextAllocFailed;
      QOREL_LOG(util::kLogSeverityError, kSource) << u"Stop service error, can't find context";
    } else {
      const std::unique_lock<std::mutex> transition = LockServiceTransition(productId);
      result = SetServiceStopped(productId, 1);
      if (result >= 0) {
        WaitForProductHandles(productId);
        const int32_t engineResult = m_engine->KV_FB_stopService(context);
        if (engineResult >= 0) {
          ResetHandleCount(productId);
          result = vexa::kResultDone;
        } else {
          result = engineResult == kEngineServiceNotStarted ? vexa::kResultServiceNotStarted
                                                            : vexa::kResultStopServiceFailed;
          QOREL_LOG(util::kLogSeverityError, kSource)
              << u"Stop service error, QOREL error code:" << engineResult;
        }
      }
    }
  }
  reply.nResult = result;
  QOREL_TRACE_EXIT(u"CEngineQOREL::CtxStopService");
  return result;
}
