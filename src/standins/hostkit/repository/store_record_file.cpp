// The record-file store: the values in a map, and the whole map in one file, rewritten through
// a temporary file and a rename after every change (so the file is always either the old or
// the new set). The file is read once, when the store is opened; it is meant for one process at
// a time. Layout (little-endian):
//   "VEXACFG1", u32 record count, then per record:
//   text scopeId, text secondId, text thirdId, wide productId, u32 numbers[4], u32 configId,
//   u32 type, bytes content
// where text and bytes are u32 length + bytes, wide is u32 length + UTF-16 units.
#include "hostkit/ConfigRepository.h"
#include "platform/file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace hostkit {

namespace {

constexpr char kMagic[8] = {'V', 'E', 'X', 'A', 'C', 'F', 'G', '1'};

std::filesystem::path NativePath(const std::u16string& path) {
  const std::string utf8 = platform::ToNativePath(path);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

class Encoder {
 public:
  void U32(uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(v >> shift));
  }
  void Bytes(const void* p, size_t n) {
    U32(static_cast<uint32_t>(n));
    bytes.append(static_cast<const char*>(p), n);
  }
  void Wide(const std::u16string& text) {
    U32(static_cast<uint32_t>(text.size()));
    for (char16_t unit : text) {
      bytes.push_back(static_cast<char>(unit));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
  }
  std::string bytes;
};

class Decoder {
 public:
  explicit Decoder(const std::string& bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  bool Magic() {
    if (end_ - p_ < 8 || !std::equal(kMagic, kMagic + 8, p_)) return false;
    p_ += 8;
    return true;
  }
  bool U32(uint32_t& v) {
    if (end_ - p_ < 4) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(p_);
    v = b[0] | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
        static_cast<uint32_t>(b[3]) << 24;
    p_ += 4;
    return true;
  }
  template <typename Bytes>
  bool Text(Bytes& out) {
    uint32_t n = 0;
    if (!U32(n) || static_cast<size_t>(end_ - p_) < n) return false;
    out.assign(p_, p_ + n);
    p_ += n;
    return true;
  }
  bool Wide(std::u16string& out) {
    uint32_t n = 0;
    if (!U32(n) || static_cast<size_t>(end_ - p_) / 2 < n) return false;
    out.resize(n);
    const auto* b = reinterpret_cast<const unsigned char*>(p_);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(b[2 * i] | b[2 * i + 1] << 8);
    p_ += 2 * static_cast<size_t>(n);
    return true;
  }
  bool AtEnd() const { return p_ == end_; }

 private:
  const char* p_;
  const char* end_;
};

class RecordFileStore : public ConfigValueStore {
 public:
  explicit RecordFileStore(std::u16string path) : path_(std::move(path)) {}

  // Reads the file; a missing file is an empty store, an unreadable or malformed one fails.
  bool Load() {
    if (InMemory()) return true;
    const std::filesystem::path file = NativePath(path_);
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
      // A new store, which can be written only into a folder that is there.
      return !error && std::filesystem::is_directory(file.parent_path(), error);
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    Decoder decoder(bytes);
    uint32_t count = 0;
    if (!decoder.Magic() || !decoder.U32(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      ConfigValueKey key;
      StoredConfigValue value;
      bool ok = decoder.Text(key.scopeId) && decoder.Text(key.secondId) && decoder.Text(key.thirdId) &&
                decoder.Wide(key.productId);
      for (uint32_t& number : key.numbers) ok = ok && decoder.U32(number);
      ok = ok && decoder.U32(key.configId) && decoder.U32(value.type) && decoder.Text(value.content);
      if (!ok) return false;
      values_[std::move(key)] = std::move(value);
    }
    return decoder.AtEnd();
  }

  StoreOutcome Find(const ConfigValueKey& key, StoredConfigValue& out) override {
    auto found = values_.find(key);
    if (found == values_.end()) return StoreOutcome::kMissing;
    out = found->second;
    return StoreOutcome::kDone;
  }

  StoreOutcome Insert(const ConfigValueKey& key, const StoredConfigValue& value) override {
    if (values_.count(key) != 0) return StoreOutcome::kExists;
    return Change(key, value);
  }

  StoreOutcome Update(const ConfigValueKey& key, const StoredConfigValue& value) override {
    if (values_.count(key) == 0) return StoreOutcome::kMissing;
    return Change(key, value);
  }

 private:
  bool InMemory() const { return path_ == kConfigMemoryDatabase; }

  // Applies the change and writes the file; when the file cannot be written the change is
  // taken back.
  StoreOutcome Change(const ConfigValueKey& key, const StoredConfigValue& value) {
    std::map<ConfigValueKey, StoredConfigValue> changed = values_;
    changed[key] = value;
    if (!InMemory() && !Write(changed)) return StoreOutcome::kFailed;
    values_.swap(changed);
    return StoreOutcome::kDone;
  }

  bool Write(const std::map<ConfigValueKey, StoredConfigValue>& values) const {
    Encoder encoder;
    encoder.bytes.assign(kMagic, kMagic + 8);
    encoder.U32(static_cast<uint32_t>(values.size()));
    for (const auto& [key, value] : values) {
      encoder.Bytes(key.scopeId.data(), key.scopeId.size());
      encoder.Bytes(key.secondId.data(), key.secondId.size());
      encoder.Bytes(key.thirdId.data(), key.thirdId.size());
      encoder.Wide(key.productId);
      for (uint32_t number : key.numbers) encoder.U32(number);
      encoder.U32(key.configId);
      encoder.U32(value.type);
      encoder.Bytes(value.content.data(), value.content.size());
    }
    const std::filesystem::path file = NativePath(path_);
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(encoder.bytes.data(), static_cast<std::streamsize>(encoder.bytes.size()));
      out.flush();
      if (!out) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (!error) return true;
    std::filesystem::remove(temporary, error);
    return false;
  }

  const std::u16string path_;
  std::map<ConfigValueKey, StoredConfigValue> values_;
};

}  // namespace

std::unique_ptr<ConfigValueStore> OpenRecordFileConfigValueStore(const std::u16string& path) {
  auto store = std::make_unique<RecordFileStore>(path);
  if (!store->Load()) return nullptr;
  return store;
}

}  // namespace hostkit
