// ContextTable: the engine object's table of client products, one stCtxManage record per
// product, keyed by the whole product ID of a command (UTF-16, compared unit by unit, case
// sensitive; the empty ID is an ordinary key).
//
// Locking: lookups and copies take the table's lock in shared ownership; changes take
// upgradeable ownership for the lookup and upgrade to exclusive only to change an existing
// record. Nothing here calls the engine or sleeps while the lock is held. Records leave the table
// only with the table, so a record stays at one address: the feedback handles count through a
// pointer to their product's record, and a product's start and stop hold the lock in its record.
// Every change of a record other than its handle count raises the table's change number while
// the change is made, so that a copy of a record is taken again only when there is something new
// in it.
//
// Results: 0x20250001, or 0xE0FF0007 when the product has no record, unless a member says
// otherwise. Nothing throws except where a member says so. Logs nothing.
#pragma once

#include <atomic>
#include <boost/thread/shared_mutex.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct VEXA_Command;

// A field of a context record that the feedback operations read or change without the context
// table's lock, through a pointer to the handle product's record (records stay in the table, at
// one address, as long as the engine object). Copying a record copies the value.
template <typename T>
class RecordAtomic {
 public:
  RecordAtomic() = default;
  RecordAtomic(T value) : m_value(value) {}  // NOLINT: read and written as a plain value
  RecordAtomic(const RecordAtomic& other) : m_value(other.m_value.load()) {}
  // NOLINTNEXTLINE(cert-oop54-cpp): load, then store: a record assigned to itself keeps its value
  RecordAtomic& operator=(const RecordAtomic& other) {
    m_value.store(other.m_value.load());
    return *this;
  }
  RecordAtomic& operator=(T value) {
    m_value.store(value);
    return *this;
  }
  operator T() const { return m_value.load(); }  // NOLINT: read as a plain value

 protected:
  // Changed through const pointers: the feedback operations hold no right to the record.
  mutable std::atomic<T> m_value{};
};

// A record's count of open feedback handles; reads and the reset take the table's lock as before.
class HandleCounter : public RecordAtomic<int32_t> {
 public:
  using RecordAtomic<int32_t>::RecordAtomic;
  using RecordAtomic<int32_t>::operator=;

  void Increment() const { m_value.fetch_add(1); }
  // Subtracts 1 when the count is above 0.
  void DecrementAboveZero() const {
    int32_t value = m_value.load();
    while (value > 0 && !m_value.compare_exchange_weak(value, value - 1)) {
    }
  }
};

// The lock of one product's service transitions, in its context record. A copy of a record gets
// a lock of its own, unlocked: only the record in the table (which stays there, at one address,
// as long as the engine object) is ever locked.
class ServiceTransitionLock {
 public:
  ServiceTransitionLock() = default;
  ServiceTransitionLock(const ServiceTransitionLock&) noexcept {}
  // NOLINTNEXTLINE(cert-oop54-cpp): assigns nothing, so assigning itself is harmless
  ServiceTransitionLock& operator=(const ServiceTransitionLock&) noexcept { return *this; }

  std::mutex& mutex() const { return m_mutex; }

 private:
  mutable std::mutex m_mutex;
};

// The record of one client product's engine context, in the context table.
struct stCtxManage {
  // 1 while the product's feedback service does not run. A stop sets it and then reads the
  // count; a new handle is counted and then reads it: both sequentially consistent, so one of
  // them always sees the other.
  RecordAtomic<uint8_t> bServiceStopped = 0;
  HandleCounter nHandleCount;  // feedback handles open on the context
  void* hContext = nullptr;    // the engine context; never null in a stored record
  std::string strProductId;    // UTF-8
  std::string strProductVersion;
  std::string strLangCode;
  std::string strIndustryCat;
  std::string strXHeader;
  ServiceTransitionLock serviceTransition;  // held across the product's start or stop
};

namespace qorel {

// The context table's key of a command: its product ID up to the first NUL, never read past the
// field (a field without a NUL gives all VEXA_COMMAND_PRODUCT_ID_CHARS units, which is over-long).
std::u16string CommandProductId(const VEXA_Command& command);
// The longest product ID that gets a context: the repository scope holds 127 units, so a longer
// ID would share the stored values of another product.
inline constexpr size_t kMaxProductIdChars = 127;
// Whether a product ID can be one folder name: no backslash, slash or colon, not "." or "..",
// at most kMaxProductIdChars units. The empty ID is fit.
bool ProductIdFitsFolderName(const std::u16string& productId);

class ContextTable {
 public:
  // What a copy of a record was taken from: the record itself (its handle counter and service
  // flag are read and changed through it) and the table's change number at the copy.
  struct CopySource {
    const stCtxManage* record = nullptr;
    uint64_t generation = 0;
  };

  ContextTable() = default;
  ContextTable(const ContextTable&) = delete;
  ContextTable& operator=(const ContextTable&) = delete;

  // Records the command product's engine context (service marked stopped, the product ID in
  // UTF-8 and the version "a.b.c.d"); the record is built before the lock is taken. 0xE0FF0007
  // when the context is null or the product has a record already (the table is then
  // unchanged), 0xE0190016 when the record cannot be built.
  int32_t Insert(const VEXA_Command& command, void* context);
  // Adds or replaces a whole record as it is (for a record set up outside the commands, as the
  // tests of the shutdown do).
  void Put(const std::u16string& productId, const stCtxManage& record);

  // Copies (shared ownership): the product's record; the record with the smallest product ID
  // with that ID (0xE0250015 when the table is empty). `source`, when given, receives where the
  // copy came from. Copies can throw std::bad_alloc.
  int32_t Copy(const std::u16string& productId, stCtxManage& record, CopySource* source = nullptr) const;
  int32_t CopyFirst(std::u16string& productId, stCtxManage& record, CopySource* source = nullptr) const;
  // Copies one of the three texts.
  int32_t CopyText(const std::u16string& productId, std::string stCtxManage::*field, std::string& text) const;
  // Replaces one of the three texts (0xE0190016 when the copy cannot be had).
  int32_t SetText(const std::u16string& productId, std::string stCtxManage::*field, const std::string& text);

  // The record's engine context (null without a record), the sum of the open feedback handles,
  // every product ID in key order, the number of records.
  void* FindContext(const std::u16string& productId) const;
  int32_t SumHandleCounts() const;
  void ListProductIds(std::vector<std::u16string>& productIds) const;
  size_t Size() const;

  // The service state; a product without a record counts as not stopped.
  int32_t SetServiceStopped(const std::u16string& productId, uint8_t stopped);
  bool ServiceStopped(const std::u16string& productId) const;

  // The record's open feedback handles: set to 0 or to a count; +1; -1 (never below 0).
  void ResetHandleCount(const std::u16string& productId);
  int32_t SetHandleCount(const std::u16string& productId, int32_t count);
  int32_t IncrementHandleCount(const std::u16string& productId);
  int32_t DecrementHandleCount(const std::u16string& productId);
  // Counts a handle just made, in one step with the look at the service state: 0x20250001 when
  // the record's service is marked running (the count goes up), 0xE0250009 when a stop has marked
  // it stopped in the meantime (the count stays).
  int32_t CountNewHandle(const std::u16string& productId);
  // 0 without a record.
  int32_t HandleCount(const std::u16string& productId) const;

  // The table's change number; a copy taken at the same number is current.
  uint64_t Generation() const { return m_generation.load(); }

  // Takes the product's own lock of its service transitions (after the table's lock is given
  // back); no lock for a product without a record.
  std::unique_lock<std::mutex> LockServiceTransition(const std::u16string& productId) const;

 private:
  // Runs `change` on the product's record under exclusive ownership.
  template <class Change>
  int32_t ChangeRecord(const std::u16string& productId, Change change);

  mutable boost::shared_mutex m_mutex;
  std::map<std::u16string, stCtxManage> m_records;
  // Raised under exclusive ownership by every change of a record other than its handle count
  // (insertion, service state, the three texts).
  std::atomic<uint64_t> m_generation{0};
};

}  // namespace qorel
