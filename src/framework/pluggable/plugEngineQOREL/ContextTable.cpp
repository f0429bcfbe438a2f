#include "ContextTable.h"

#include "configclient/ConfigTypes.h"
#include "util/ResultCodes.h"
#include "util/Std_Utils_String.h"
#include "vexa/VEXA_HostRecords.h"

#include <boost/thread/locks.hpp>
#include <new>

namespace {
constexpr uint32_t kCodePageUtf8 = 65001;
}  // namespace

namespace qorel {

std::u16string CommandProductId(const VEXA_Command& command) {
  return std::u16string(configclient::FieldText(command.wszProductId, VEXA_COMMAND_PRODUCT_ID_CHARS));
}

bool ProductIdFitsFolderName(const std::u16string& productId) {
  if (productId.size() > kMaxProductIdChars) return false;
  if (productId == u"." || productId == u"..") return false;
  return productId.find_first_of(u"\\/:") == std::u16string::npos;
}

int32_t ContextTable::Insert(const VEXA_Command& command, void* context) {
  if (context == nullptr) return vexa::kResultInvalidParameter;
  try {
    const std::u16string productId = CommandProductId(command);
    stCtxManage record;
    record.bServiceStopped = 1;
    record.hContext = context;
    util::WideToMultiByteString(productId, record.strProductId, kCodePageUtf8);
    util::Format(record.strProductVersion, "%d.%d.%d.%d", static_cast<int32_t>(command.nProductVersion[0]),
                 static_cast<int32_t>(command.nProductVersion[1]),
                 static_cast<int32_t>(command.nProductVersion[2]),
                 static_cast<int32_t>(command.nProductVersion[3]));
    boost::upgrade_lock<boost::shared_mutex> lock(m_mutex);
    if (m_records.find(productId) != m_records.end()) return vexa::kResultInvalidParameter;
    boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(lock);
    m_records.emplace(productId, std::move(record));
    m_generation.fetch_add(1);
  } catch (const std::bad_alloc&) {
    return vexa::kResultOutOfMemory;  // the table is unchanged
  }
  return vexa::kResultDone;
}

void ContextTable::Put(const std::u16string& productId, const stCtxManage& record) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  m_records[productId] = record;
  m_generation.fetch_add(1);
}

int32_t ContextTable::Copy(const std::u16string& productId, stCtxManage& record, CopySource* source) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  const auto found = m_records.find(productId);
  if (found == m_records.end()) return vexa::kResultInvalidParameter;
  record = found->second;
  if (source != nullptr) *source = {&found->second, m_generation.load()};
  return vexa::kResultDone;
}

int32_t ContextTable::CopyFirst(std::u16string& productId, stCtxManage& record, CopySource* source) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  if (m_records.empty()) return vexa::kResultNoContextForHandle;
  const auto first = m_records.begin();
  productId = first->first;
  record = first->second;
  if (source != nullptr) *source = {&first->second, m_generation.load()};
  return vexa::kResultDone;
}

int32_t ContextTable::CopyText(const std::u16string& productId, std::string stCtxManage::*field,
                               std::string& text) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  const auto record = m_records.find(productId);
  if (record == m_records.end()) return vexa::kResultInvalidParameter;
  text = record->second.*field;
  return vexa::kResultDone;
}

int32_t ContextTable::SetText(const std::u16string& productId, std::string stCtxManage::*field,
                              const std::string& text) {
  boost::upgrade_lock<boost::shared_mutex> lock(m_mutex);
  const auto record = m_records.find(productId);
  if (record == m_records.end()) return vexa::kResultInvalidParameter;
  try {
    std::string copy = text;
    boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(lock);
    (record->second.*field).swap(copy);
    m_generation.fetch_add(1);
  } catch (const std::bad_alloc&) {
    return vexa::kResultOutOfMemory;
  }
  return vexa::kResultDone;
}

void* ContextTable::FindContext(const std::u16string& productId) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  const auto record = m_records.find(productId);
  return record != m_records.end() ? record->second.hContext : nullptr;
}

int32_t ContextTable::SumHandleCounts() const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  int32_t sum = 0;
  for (const auto& [productId, record] : m_records) sum += record.nHandleCount;
  return sum;
}

void ContextTable::ListProductIds(std::vector<std::u16string>& productIds) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  for (const auto& [productId, record] : m_records) productIds.push_back(productId);
}

size_t ContextTable::Size() const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  return m_records.size();
}

template <class Change>
int32_t ContextTable::ChangeRecord(const std::u16string& productId, Change change) {
  boost::upgrade_lock<boost::shared_mutex> lock(m_mutex);
  const auto record = m_records.find(productId);
  if (record == m_records.end()) return vexa::kResultInvalidParameter;
  boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(lock);
  change(record->second);
  return vexa::kResultDone;
}

int32_t ContextTable::SetServiceStopped(const std::u16string& productId, uint8_t stopped) {
  return ChangeRecord(productId, [this, stopped](stCtxManage& record) {
    record.bServiceStopped = stopped;
    m_generation.fetch_add(1);
  });
}

bool ContextTable::ServiceStopped(const std::u16string& productId) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  const auto record = m_records.find(productId);
  return record != m_records.end() && record->second.bServiceStopped != 0;
}

void ContextTable::ResetHandleCount(const std::u16string& productId) { SetHandleCount(productId, 0); }

int32_t ContextTable::SetHandleCount(const std::u16string& productId, int32_t count) {
  return ChangeRecord(productId, [count](stCtxManage& record) { record.nHandleCount = count; });
}

int32_t ContextTable::IncrementHandleCount(const std::u16string& productId) {
  return ChangeRecord(productId, [](stCtxManage& record) { record.nHandleCount.Increment(); });
}

int32_t ContextTable::DecrementHandleCount(const std::u16string& productId) {
  return ChangeRecord(productId, [](stCtxManage& record) { record.nHandleCount.DecrementAboveZero(); });
}

int32_t ContextTable::CountNewHandle(const std::u16string& productId) {
  bool counted = false;
  const int32_t found = ChangeRecord(productId, [&counted](stCtxManage& record) {
    if (record.bServiceStopped == 0) {
      record.nHandleCount.Increment();
      counted = true;
    }
  });
  if (found < 0) return found;
  return counted ? vexa::kResultDone : vexa::kResultCreateHandleFailed;
}

int32_t ContextTable::HandleCount(const std::u16string& productId) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  const auto record = m_records.find(productId);
  return record != m_records.end() ? static_cast<int32_t>(record->second.nHandleCount) : 0;
}

std::unique_lock<std::mutex> ContextTable::LockServiceTransition(const std::u16string& productId) const {
  std::mutex* transition = nullptr;
  {
    boost::shared_lock<boost::shared_mutex> lock(m_mutex);
    const auto record = m_records.find(productId);
    if (record != m_records.end()) transition = &record->second.serviceTransition.mutex();
  }
  // Taken after the table's lock is given back: a stop holds it across its wait and the engine.
  return transition != nullptr ? std::unique_lock<std::mutex>(*transition) : std::unique_lock<std::mutex>();
}

}  // namespace qorel
