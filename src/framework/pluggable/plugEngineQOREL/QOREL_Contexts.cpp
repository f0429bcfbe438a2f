// The context table of CEngineQOREL and the service commands of a product's context.
//
// The table maps the whole product ID of a command (UTF-16, compared unit by unit, case
// sensitive; the empty ID is an ordinary key) to its stCtxManage record. Lookups and copies take
// m_ctxMutex in shared ownership; changes take upgradeable ownership for the lookup and upgrade
// to exclusive only to change an existing record. The engine is never called and nothing sleeps
// while the lock is held. Records leave the table only with the engine object. Every change of a
// record other than its handle count raises m_ctxGeneration while the change is made, so that
// the feedback handles' copy of a record is taken again only when there is something new in it.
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
constexpr uint32_t kCodePageUtf8 = 65001;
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

std::u16string qorel::CommandProductId(const VEXA_Command& command) {
  return std::u16string(configclient::FieldText(command.wszProductId, VEXA_COMMAND_PRODUCT_ID_CHARS));
}

bool qorel::ProductIdFitsFolderName(const std::u16string& productId) {
  if (productId.size() > kMaxProductIdChars) return false;
  if (productId == u"." || productId == u"..") return false;
  return productId.find_first_of(u"\\/:") == std::u16string::npos;
}

void* CEngineQOREL::FindContext(const std::u16string& productId) const {
  boost::shared_lock<boost::shared_mutex> lock(m_ctxMutex);
  const auto record = m_mapCtxManage.find(productId);
  return record != m_mapCtxManage.end() ? record->second.hContext : nullptr;
}

int32_t CEngineQOREL::SumHandleCounts() const {
  boost::shared_lock<boost::shared_mutex> lock(m_ctxMutex);
  int32_t sum = 0;
  for (const auto& [productId, record] : m_mapCtxManage) sum += record.nHandleCount;
  return sum;
}

void CEngineQOREL::ListProductIds(std::vector<std::u16string>& productIds) const {
  boost::shared_lock<boost::shared_mutex> lock(m_ctxMutex);
  for (const auto& [productId, record] : m_mapCtxManage) productIds.push_back(productId);
}

// A product without a record counts as not stopped (its flag is taken as 0).
bool CEngineQOREL::ServiceStopped(const std::u16string& productId) const {
  boost::shared_lock<boost::shared_mutex> lock(m_ctxMutex);
  const auto record = m_mapCtxManage.find(productId);
  return record != m_mapCtxManage.end() && record->second.bServiceStopped != 0;
}

int32_t CEngineQOREL::CallSetCtxOpt(void* context, int32_t optionId, const void* value, uint32_t size) {
  const int32_t engineResult = m_engine.KV_FB_setCtxOpt(context, optionId, value, size);
  if (engineResult >= 0) return vexa::kResultDone;
  QOREL_LOG(util::kLogSeverityError, kSource)
      << u"Call KV_FB_setCtxOpt with Opt ID " << optionId << u" fail. QOREL error code:" << engineResult;
  return vexa::kResultSetContextOptionFailed;
}

// The three per-product texts: upgradeable ownership for the lookup, exclusive only to change an
// existing record.
int32_t CEngineQOREL::SetContextText(const std::u16string& productId, std::string stCtxManage::*field,
                                     const std::string& text) {
  boost::upgrade_lock<boost::shared_mutex> lock(m_ctxMutex);
  const auto record = m_mapCtxManage.find(productId);
  if (record == m_mapCtxManage.end()) return vexa::kResultInvalidParameter;
  try {
    std::string copy = text;
    boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(lock);
    (record->second.*field).swap(copy);
    m_ctxGeneration.fetch_add(1);
  } catch (const std::bad_alloc&) {
    return vexa::kResultOutOfMemory;
  }
  return vexa::kResultDone;
}

int32_t CEngineQOREL::SetLangCode(const std::u16string& productId, const std::string& text) {
  return SetContextText(productId, &stCtxManage::strLangCode, text);
}
int32_t CEngineQOREL::SetIndustryCat(const std::u16string& productId, const std::string& text) {
  return SetContextText(productId, &stCtxManage::strIndustryCat, text);
}
int32_t CEngineQOREL::SetXHeader(const std::u16string& productId, const std::string& text) {
  return SetContextText(productId, &stCtxManage::strXHeader, text);
}

int32_t CEngineQOREL::CopyContextText(const std::u16string& productId, std::string stCtxManage::*field,
                                      std::string& text) const {
  boost::shared_lock<boost::shared_mutex> lock(m_ctxMutex);
  const auto record = m_mapCtxManage.find(productId);
  if (record == m_mapCtxManage.end()) return vexa::kResultInvalidParameter;
  text = record->second.*field;
  return vexa::kResultDone;
}

int32_t CEngineQOREL::CopyContextRecord(const std::u16string& productId, stCtxManage& record,
                                        CopySource* source) const {
  boost::shared_lock<boost::shared_mutex> lock(m_ctxMutex);
  const auto found = m_mapCtxManage.find(productId);
  if (found == m_mapCtxManage.end()) return vexa::kResultInvalidParameter;
  record = found->second;
  if (source != nullptr) *source = {&found->second, m_ctxGeneration.load()};
  return vexa::kResultDone;
}

int32_t CEngineQOREL::CopyFirstContextRecord(std::u16string& productId, stCtxManage& record,
                                             CopySource* source) const {
  {
    boost::shared_lock<boost::shared_mutex> lock(m_ctxMutex);
    if (m_mapCtxManage.empty()) return vexa::kResultNoContextForHandle;
    const auto first = m_mapCtxManage.begin();
    productId = first->first;
    record = first->second;
    if (source != nullptr) *source = {&first->second, m_ctxGeneration.load()};
  }
  QOREL_LOG(util::kLogSeverityTrace, kSource) << u"The product ID of first stCtxManage = " << productId;
  return vexa::kResultDone;
}

int32_t CEngineQOREL::InsertContext(const VEXA_Command& command, void* context) {
  if (context == nullptr) return vexa::kResultInvalidParameter;
  // The record is built before the lock is taken.
  try {
    const std::u16string productId = qorel::CommandProductId(command);
    stCtxManage record;
    record.bServiceStopped = 1;
    record.hContext = context;
    util::WideToMultiByteString(productId, record.strProductId, kCodePageUtf8);
    util::Format(record.strProductVersion, "%d.%d.%d.%d", static_cast<int32_t>(command.nProductVersion[0]),
                 static_cast<int32_t>(command.nProductVersion[1]),
                 static_cast<int32_t>(command.nProductVersion[2]),
                 static_cast<int32_t>(command.nProductVersion[3]));
    boost::upgrade_lock<boost::shared_mutex> lock(m_ctxMutex);
    if (m_mapCtxManage.find(productId) != m_mapCtxManage.end()) return vexa::kResultInvalidParameter;
    boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(lock);
    m_mapCtxManage.emplace(productId, std::move(record));
    m_ctxGeneration.fetch_add(1);
  } catch (const std::bad_alloc&) {
    return vexa::kResultOutOfMemory;  // the table is unchanged
  }
  return vexa::kResultDone;
}

// Runs `change` on the product's record under exclusive ownership: 0x20250001, or 0xE0FF0007
// without a record.
template <class Change>
static int32_t ChangeRecord(boost::shared_mutex& mutex, std::map<std::u16string, stCtxManage>& table,
                            const std::u16string& productId, Change change) {
  boost::upgrade_lock<boost::shared_mutex> lock(mutex);
  const auto record = table.find(productId);
  if (record == table.end()) return vexa::kResultInvalidParameter;
  boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(lock);
  change(record->second);
  return vexa::kResultDone;
}

int32_t CEngineQOREL::SetServiceStopped(const std::u16string& productId, uint8_t stopped) {
  return ChangeRecord(m_ctxMutex, m_mapCtxManage, productId, [this, stopped](stCtxManage& record) {
    record.bServiceStopped = stopped;
    m_ctxGeneration.fetch_add(1);
  });
}

void CEngineQOREL::ResetHandleCount(const std::u16string& productId) {
  ChangeRecord(m_ctxMutex, m_mapCtxManage, productId, [](stCtxManage& record) { record.nHandleCount = 0; });
}

int32_t CEngineQOREL::IncrementHandleCount(const std::u16string& productId) {
  return ChangeRecord(m_ctxMutex, m_mapCtxManage, productId,
                      [](stCtxManage& record) { record.nHandleCount.Increment(); });
}

int32_t CEngineQOREL::CountNewHandle(const std::u16string& productId) {
  bool counted = false;
  const int32_t found = ChangeRecord(m_ctxMutex, m_mapCtxManage, productId, [&counted](stCtxManage& record) {
    if (record.bServiceStopped == 0) {
      record.nHandleCount.Increment();
      counted = true;
    }
  });
  if (found < 0) return found;
  return counted ? vexa::kResultDone : vexa::kResultCreateHandleFailed;
}

int32_t CEngineQOREL::DecrementHandleCount(const std::u16string& productId) {
  return ChangeRecord(m_ctxMutex, m_mapCtxManage, productId,
                      [](stCtxManage& record) { record.nHandleCount.DecrementAboveZero(); });
}

int32_t CEngineQOREL::HandleCount(const std::u16string& productId) const {
  boost::shared_lock<boost::shared_mutex> lock(m_ctxMutex);
  const auto record = m_mapCtxManage.find(productId);
  return record != m_mapCtxManage.end() ? static_cast<int32_t>(record->second.nHandleCount) : 0;
}

int32_t CEngineQOREL::CallGetCtxOpt(void* context, int32_t optionId, void* buffer, uint32_t& size) {
  uint32_t engineSize = size;
  const int32_t engineResult = m_engine.KV_FB_getCtxOpt(context, optionId, buffer, &engineSize);
  size = engineSize;
  if (engineResult >= 0) return vexa::kResultDone;
  QOREL_LOG(util::kLogSeverityError, kSource)
      << u"Call KV_FB_getCtxOpt with Opt ID " << optionId << u" fail. QOREL error code:" << engineResult;
  return vexa::kResultGetContextOptionFailed;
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
  platform::host_install::CreateDirectoryTreeWithEveryoneReadWrite(folder);

  void* allocated = nullptr;
  const int32_t engineResult = m_engine.KV_FB_allocCtx(folder.c_str(), &allocated);
  if (engineResult < 0) {
    QOREL_LOG(util::kLogSeverityError, kSource) << u"Failed to alloc context: " << engineResult;
    return vexa::kResultContextAllocFailed;
  }
  int32_t result = InsertContext(command, allocated);
  if (result < 0) {
    // Another command recorded the product first (or the engine gave no handle): the context
    // allocated here is recorded nowhere and goes back to the engine.
    if (allocated != nullptr) m_engine.KV_FB_freeCtx(&allocated);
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
      const std::lock_guard<std::mutex> transition(ServiceTransitionMutex(qorel::CommandProductId(command)));
      const int32_t engineResult = m_engine.KV_FB_startService(context);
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

std::mutex& CEngineQOREL::ServiceTransitionMutex(const std::u16string& productId) {
  return m_serviceTransitions[std::hash<std::u16string>{}(productId) % m_serviceTransitions.size()];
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
      const std::lock_guard<std::mutex> transition(ServiceTransitionMutex(productId));
      result = SetServiceStopped(productId, 1);
      if (result >= 0) {
        WaitForProductHandles(productId);
        const int32_t engineResult = m_engine.KV_FB_stopService(context);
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
