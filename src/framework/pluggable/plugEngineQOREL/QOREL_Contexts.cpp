// The context table of CEngineQOREL: the reading operations the shutdown needs (each takes
// m_ctxMutex in shared ownership for its whole run), the three per-product texts, and the call
// that gives a context an engine option.
#include "QOREL_Implementation.h"

#include "QOREL_Constants.h"
#include "util/ResultCodes.h"

#include <boost/thread/locks.hpp>
#include <new>

namespace {
constexpr const char16_t* kSource = qorel::kSourceImplementation;
}  // namespace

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
  QOREL_LOG(util::kLogSeverityError, kSource) << u"Call KV_FB_setCtxOpt with Opt ID " << optionId
                                              << u" fail. QOREL error code:" << engineResult;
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
