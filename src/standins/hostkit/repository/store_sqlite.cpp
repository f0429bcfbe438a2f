// The SQLite store (Linux): one table, keyed by the scope and the configuration ID. Every
// statement binds its values as parameters; texts from clients never become SQL. The 8-bit
// identifiers and the content are stored as bytes, the product ID as its UTF-16 units, so that
// keys compare exactly as the clients sent them.
#include "hostkit/ConfigRepository.h"
#include "platform/file.h"

#include <sqlite3.h>

namespace hostkit {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS config_values ("
    " scope_id BLOB NOT NULL, second_id BLOB NOT NULL, third_id BLOB NOT NULL, product_id BLOB NOT NULL,"
    " number0 INTEGER NOT NULL, number1 INTEGER NOT NULL, number2 INTEGER NOT NULL, number3 INTEGER NOT NULL,"
    " config_id INTEGER NOT NULL, value_type INTEGER NOT NULL, content BLOB NOT NULL,"
    " PRIMARY KEY (scope_id, second_id, third_id, product_id, number0, number1, number2, number3, "
    "config_id))";

constexpr const char* kKeyMatch =
    " WHERE scope_id = ?1 AND second_id = ?2 AND third_id = ?3 AND product_id = ?4"
    " AND number0 = ?5 AND number1 = ?6 AND number2 = ?7 AND number3 = ?8 AND config_id = ?9";

// A prepared statement, finalised at the end of the scope.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }

  // A zero-length blob needs a non-null pointer, or SQLite binds NULL.
  bool Blob(int index, const void* bytes, size_t size) {
    static const char kEmpty = 0;
    return sqlite3_bind_blob64(statement_, index, size == 0 ? &kEmpty : bytes, size, SQLITE_TRANSIENT) ==
           SQLITE_OK;
  }
  bool Number(int index, uint32_t value) { return sqlite3_bind_int64(statement_, index, value) == SQLITE_OK; }
  bool Key(const ConfigValueKey& key) {
    bool bound = Blob(1, key.scopeId.data(), key.scopeId.size()) &&
                 Blob(2, key.secondId.data(), key.secondId.size()) &&
                 Blob(3, key.thirdId.data(), key.thirdId.size()) &&
                 Blob(4, key.productId.data(), key.productId.size() * sizeof(char16_t));
    for (int i = 0; i < 4; ++i) bound = bound && Number(5 + i, key.numbers[i]);
    return bound && Number(9, key.configId);
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteStore : public ConfigValueStore {
 public:
  ~SqliteStore() override { sqlite3_close(db_); }

  bool Open(const std::u16string& path) {
    const std::string native =
        path == kConfigMemoryDatabase ? std::string(":memory:") : platform::ToNativePath(path);
    if (sqlite3_open_v2(native.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    return sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  StoreOutcome Find(const ConfigValueKey& key, StoredConfigValue& out) override {
    Statement select(db_, std::string("SELECT value_type, content FROM config_values") + kKeyMatch);
    if (!select.ok() || !select.Key(key)) return StoreOutcome::kFailed;
    const int step = sqlite3_step(select.get());
    if (step == SQLITE_DONE) return StoreOutcome::kMissing;
    if (step != SQLITE_ROW) return StoreOutcome::kFailed;
    out.type = static_cast<uint32_t>(sqlite3_column_int64(select.get(), 0));
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(select.get(), 1));
    const int size = sqlite3_column_bytes(select.get(), 1);
    out.content.assign(bytes, bytes == nullptr ? bytes : bytes + size);
    return StoreOutcome::kDone;
  }

  StoreOutcome Insert(const ConfigValueKey& key, const StoredConfigValue& value) override {
    Statement insert(
        db_,
        "INSERT INTO config_values (scope_id, second_id, third_id, product_id, number0, number1, number2,"
        " number3, config_id, value_type, content) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    if (!insert.ok() || !insert.Key(key) || !insert.Number(10, value.type) ||
        !insert.Blob(11, value.content.data(), value.content.size())) {
      return StoreOutcome::kFailed;
    }
    const int step = sqlite3_step(insert.get());
    if (step == SQLITE_DONE) return StoreOutcome::kDone;
    return sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_PRIMARYKEY ? StoreOutcome::kExists
                                                                         : StoreOutcome::kFailed;
  }

  StoreOutcome Update(const ConfigValueKey& key, const StoredConfigValue& value) override {
    Statement update(db_,
                     std::string("UPDATE config_values SET value_type = ?10, content = ?11") + kKeyMatch);
    if (!update.ok() || !update.Key(key) || !update.Number(10, value.type) ||
        !update.Blob(11, value.content.data(), value.content.size())) {
      return StoreOutcome::kFailed;
    }
    if (sqlite3_step(update.get()) != SQLITE_DONE) return StoreOutcome::kFailed;
    return sqlite3_changes(db_) == 0 ? StoreOutcome::kMissing : StoreOutcome::kDone;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<ConfigValueStore> OpenConfigValueStore(const std::u16string& path) {
  auto store = std::make_unique<SqliteStore>();
  if (!store->Open(path)) return nullptr;
  return store;
}

}  // namespace hostkit
