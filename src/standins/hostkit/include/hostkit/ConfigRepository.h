// The host's configuration repository (module 5, interface 51): a persistent store of typed
// configuration values, reached with batches (ConfigBatchCodec.h, the host kit's own reader and
// writer of the wire form).
//
// Functions (input and output: a data handle wrapper, read and written by its layout,
// HostDataWrapper.h):
//   0x2011  a batch that only queries: every add or modify in it is refused
//           (kRepoReadOnlyBatch) and changes nothing;
//   0x2012  a batch that adds, modifies or queries.
// Each command of the batch is carried out on its own, in ascending order of configuration ID
// (a request that carries one ID twice is read with its first command for it). Values are keyed
// by the batch's scope (scope identifier, second and third identifier, product ID and the four
// numbers) and the configuration ID, and keep their type tag and their content (the value's data
// handle, nested objects included).
//   query   the stored value (kRepoValueMissing when there is none)
//   add     stores a value that is not there (kRepoValueExists when it is)
//   modify  replaces a value that is there (kRepoValueMissing when it is not, kRepoTypeMismatch
//           when the stored value has another type)
//   other operations, and a command without a value: kRepoBadCommand
// The reply is a batch of the same form, scope and mode, with one command per request command:
// the operation and ID, the outcome as its result (kHostOk when carried out), and as value the
// stored value for a query that was answered, otherwise the value that was sent (so a client's
// getter passes the refusal on; a command sent without a value comes back without one). The reply wrapper's
// handle is replaced by a handle to the reply (the handle it held is destroyed). Call's own result: kHostOk
// when the batch was read and answered (whatever the commands' outcomes), kHostUnknownFunction,
// kHostInvalidParameter (no input or output), kRepoUnavailable (the store cannot be opened; it is tried again
// on the next call), kHostServiceFailed (the request could not be read for lack of memory).
//
// Store: on Linux an SQLite database, on Windows (where the build has no SQLite) a file of
// records rewritten whole through a temporary file and a rename on every change. Both follow the
// same rules and both keep values across a reopen of the same file; ":memory:" keeps them only
// for the life of the service. The path is the service's argument; DefaultDatabasePath() reads
// $VEXA_CONFIG_DB and, when it is unset or empty, answers "<common application data>\vexa\config.db"
// (the folder is created when the store is opened). The store is opened on the first call, so a
// runtime that never uses the repository touches no file.
//
// Threads: Call may run on any thread; calls are carried out one at a time. Several processes
// may use one database file (SQLite's locking, with a wait of up to five seconds).
#pragma once

#include "hostkit/HostRuntime.h"

#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hostkit {

// Outcomes of the repository's commands (the host's own codes).
inline constexpr int32_t kRepoValueMissing = static_cast<int32_t>(0xE0140010);
inline constexpr int32_t kRepoValueExists = static_cast<int32_t>(0xE0140011);
inline constexpr int32_t kRepoTypeMismatch = static_cast<int32_t>(0xE0140012);
inline constexpr int32_t kRepoReadOnlyBatch = static_cast<int32_t>(0xE0140013);
inline constexpr int32_t kRepoBadCommand = static_cast<int32_t>(0xE0140014);
inline constexpr int32_t kRepoStorageFailed = static_cast<int32_t>(0xE0140015);
// Call's result when the store cannot be opened.
inline constexpr int32_t kRepoUnavailable = static_cast<int32_t>(0xE0140016);

inline constexpr char16_t kConfigMemoryDatabase[] = u":memory:";

// Where a value lives: the scope of its batch and its configuration ID.
struct ConfigValueKey {
  std::string scopeId;
  std::string secondId;
  std::string thirdId;
  std::u16string productId;
  uint32_t numbers[4] = {};  // the first number, then the three further numbers
  uint32_t configId = 0;
  auto operator<=>(const ConfigValueKey&) const = default;
};

struct StoredConfigValue {
  uint32_t type = 0;
  std::vector<uint8_t> content;  // the value's data handle (VEXA_MsgHost_EncodeObject)
  bool operator==(const StoredConfigValue&) const = default;
};

enum class StoreOutcome { kDone, kMissing, kExists, kFailed };

// A store of values. Implementations: SQLite (Linux) and a record file (every platform).
class ConfigValueStore {
 public:
  virtual ~ConfigValueStore() = default;
  // kDone with the value, kMissing, or kFailed.
  virtual StoreOutcome Find(const ConfigValueKey& key, StoredConfigValue& out) = 0;
  // kDone, kExists (nothing changed), or kFailed.
  virtual StoreOutcome Insert(const ConfigValueKey& key, const StoredConfigValue& value) = 0;
  // kDone, kMissing (nothing changed), or kFailed.
  virtual StoreOutcome Update(const ConfigValueKey& key, const StoredConfigValue& value) = 0;
};

// The platform's store for a path (":memory:" for one that keeps nothing); null when it cannot
// be opened.
std::unique_ptr<ConfigValueStore> OpenConfigValueStore(const std::u16string& path);
// The record-file store (the Windows store; built on every platform).
std::unique_ptr<ConfigValueStore> OpenRecordFileConfigValueStore(const std::u16string& path);

class ConfigRepositoryService : public HostService {
 public:
  explicit ConfigRepositoryService(std::u16string databasePath = DefaultDatabasePath());
  ~ConfigRepositoryService() override;

  int32_t Call(uint32_t funcId, void* in, void* out) override;

  const std::u16string& DatabasePath() const { return path_; }
  static std::u16string DefaultDatabasePath();

 private:
  // The store, opened on first use; null when it cannot be opened.
  ConfigValueStore* Store();

  const std::u16string path_;
  std::mutex mutex_;  // one call at a time; guards store_
  std::unique_ptr<ConfigValueStore> store_;
};

}  // namespace hostkit
