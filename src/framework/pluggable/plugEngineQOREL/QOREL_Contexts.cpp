// The context table of CEngineQOREL: the reading operations the shutdown needs. Every one takes
// m_ctxMutex in shared ownership for its whole run.
#include "QOREL_Implementation.h"

#include <boost/thread/locks.hpp>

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
