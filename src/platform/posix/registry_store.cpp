#include "posix/registry_store.h"

#include "common/registry_rules.h"
#include "platform/errors.h"
#include "platform/registry.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::detail {

namespace {

constexpr char kMagic[8] = {'V', 'E', 'X', 'A', 'R', 'E', 'G', '\0'};
constexpr uint32_t kFormatVersion = 1;
constexpr const char* kDefaultRoot = "/var/lib/vexa/registry";

// Entry i is the byte i after eight steps of the bit-reversed polynomial, which is why the low bit
// is tested and the shift goes right. For i = 128, seven shifts give 1 and the eighth step gives
// 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto kCrcTable = MakeCrcTable();

// Starting from all ones makes leading zero bytes count; with the final inversion, empty input
// gives 0.
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Builds the image low byte first whatever the host's byte order: U32(0x01020304) appends 04 03 02
// 01.
class Writer {
 public:
  void Bytes(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Text(const std::u16string& s) {
    U32(static_cast<uint32_t>(s.size()));
    for (char16_t c : s) {
      out_.push_back(static_cast<uint8_t>(c & 0xFF));
      out_.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  std::vector<uint8_t>& bytes() { return out_; }

 private:
  std::vector<uint8_t> out_;
};

// Reads with bounds checks; any read past the end sets the failure flag and yields zeros.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  size_t remaining() const { return size_ - pos_; }
  bool Take(size_t n, const uint8_t** p) {
    if (!ok_ || n > remaining()) return ok_ = false;
    *p = data_ + pos_;
    pos_ += n;
    return true;
  }
  uint32_t U32() {
    const uint8_t* p = nullptr;
    if (!Take(4, &p)) return 0;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  uint64_t U64() {
    uint64_t low = U32();
    return low | uint64_t{U32()} << 32;
  }
  // A text of at most maxChars code units, none of them NUL.
  bool Text(size_t maxChars, std::u16string* s) {
    uint32_t chars = U32();
    const uint8_t* p = nullptr;
    if (!ok_ || chars > maxChars || !Take(size_t{chars} * 2, &p)) return ok_ = false;
    s->resize(chars);
    for (size_t i = 0; i < chars; ++i) {
      (*s)[i] = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
      if ((*s)[i] == u'\0') return ok_ = false;
    }
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// A stored path must be exactly what the path rules produce for it.
bool IsCanonicalKeyPath(const std::u16string& path) {
  std::vector<std::u16string> components;
  return SplitKeyPath(path.c_str(), 0, &components) == kErrorSuccess && JoinKeyPath(components) == path;
}

// "A\B" gives "A", and "A" gives the empty string, which is the root's own map key.
std::u16string ParentOf(const std::u16string& foldedPath) {
  auto slash = foldedPath.rfind(u'\\');
  return slash == std::u16string::npos ? std::u16string() : foldedPath.substr(0, slash);
}

uint32_t StoreErrorFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrorAccessDenied;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    default:
      return kErrorRegistryIoFailed;
  }
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// write() may take only part of the data, so the loop moves on by what was accepted. On false,
// errno still holds the cause for the caller.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string StoreStem(RegistryView view) { return view == RegistryView::k32 ? "hklm32" : "hklm64"; }

// Replaces the store file with `bytes`: a new file beside it, flushed, then renamed over it.
uint32_t ReplaceStoreFile(const RegistryStoreLocation& location, const std::vector<uint8_t>& bytes) {
  // The temporary file sits in the store's folder because rename() cannot cross file systems.
  // mkostemp fills in the X's in place, so temp then holds the real name for the rename and unlink
  // below.
  std::string temp = location.root + "/." + StoreStem(location.view) + ".store.XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return StoreErrorFromErrno(errno);
  // mkostemp creates the file for its owner only, hence the fchmod. The data must be flushed
  // before the rename, or a crash could leave the store's name on incomplete contents.
  bool written = ::fchmod(fd.get(), 0644) == 0 && WriteAll(fd.get(), bytes.data(), bytes.size()) &&
                 ::fsync(fd.get()) == 0;
  // Saved at once, since close() may overwrite errno. An error from close() counts only if no
  // earlier step failed.
  int error = errno;
  if (::close(fd.release()) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && ::rename(temp.c_str(), location.StoreFile().c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(temp.c_str());
    return StoreErrorFromErrno(error);
  }
  // The rename itself reaches the disk with the folder.
  Fd folder(::open(location.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return kErrorSuccess;
}

}  // namespace

// Only a to z change, and the length stays the same; SubKeyNames relies on that to cut names out
// of the unfolded path.
std::u16string FoldRegistryName(std::u16string_view name) {
  std::u16string folded(name);
  for (auto& c : folded) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return folded;
}

RegistryHive::RegistryHive() { keys_.emplace(std::u16string(), StoredKey{kRootKeyId, {}, {}}); }

// The pointer stays valid while other keys are added or erased, since map nodes do not move; it
// ends with its own key.
StoredKey* RegistryHive::Find(const std::u16string& foldedPath) {
  auto it = keys_.find(foldedPath);
  return it == keys_.end() ? nullptr : &it->second;
}

// Add gives a key recreated at the same path a new id, so a holder of the old id gets null instead
// of the newcomer.
StoredKey* RegistryHive::FindById(const std::u16string& foldedPath, uint64_t id) {
  StoredKey* key = Find(foldedPath);
  return key != nullptr && key->id == id ? key : nullptr;
}

// An existing key is returned unchanged and uses up no id. The parent is not checked here, but
// Parse refuses a store in which a key's parent is missing.
StoredKey* RegistryHive::Add(const std::u16string& foldedPath, std::u16string path) {
  auto [it, inserted] = keys_.emplace(foldedPath, StoredKey{nextId_, std::move(path), {}});
  if (inserted) ++nextId_;
  return &it->second;
}

void RegistryHive::EraseTree(const std::u16string& foldedPath) {
  if (foldedPath.empty()) return;  // the root stays
  // The trailing backslash keeps siblings out: erasing "A" removes "A\B" but not "AB". Since "AB"
  // sorts between "A" and "A\B", the scan starts at the prefix and the key itself is erased
  // separately.
  const std::u16string prefix = foldedPath + u'\\';
  auto it = keys_.lower_bound(prefix);
  while (it != keys_.end() && it->first.starts_with(prefix)) it = keys_.erase(it);
  keys_.erase(foldedPath);
}

std::vector<std::u16string> RegistryHive::SubKeyNames(const std::u16string& foldedPath) const {
  const std::u16string prefix = foldedPath.empty() ? std::u16string() : foldedPath + u'\\';
  std::vector<std::u16string> names;
  for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix); ++it) {
    // Skips the root, which matches its own empty prefix, and deeper descendants, which have
    // another backslash after the prefix.
    if (it->first.size() == prefix.size() || it->first.find(u'\\', prefix.size()) != std::u16string::npos) {
      continue;
    }
    const std::u16string& path = it->second.path;
    // Takes the name as created from the end of the stored path: for "SOFTWARE\VEXA" under
    // "SOFTWARE\", 13 - 9 = 4 units, so "Software\Vexa" yields "Vexa".
    names.push_back(path.substr(path.size() - (it->first.size() - prefix.size())));
  }
  return names;
}

std::vector<uint8_t> RegistryHive::Serialize(RegistryView view) const {
  Writer w;
  w.Bytes(kMagic, sizeof kMagic);
  w.U32(kFormatVersion);
  w.U32(static_cast<uint32_t>(view));
  w.U64(nextId_);
  w.U32(static_cast<uint32_t>(keys_.size()));
  // Map order puts the empty root path first and each parent before its children, as Parse
  // requires.
  for (const auto& [folded, key] : keys_) {
    w.U64(key.id);
    w.Text(key.path);
    w.U32(static_cast<uint32_t>(key.values.size()));
    for (const auto& value : key.values) {
      w.Text(value.name);
      w.U32(value.type);
      w.U32(static_cast<uint32_t>(value.data.size()));
      w.Bytes(value.data.data(), value.data.size());
    }
  }
  auto& bytes = w.bytes();
  uint32_t crc = Crc32(bytes.data(), bytes.size());
  w.U32(crc);
  // bytes is a reference into the writer, so without the move the whole image would be copied.
  return std::move(bytes);
}

bool RegistryHive::Parse(const std::vector<uint8_t>& bytes, RegistryView view) {
  // This minimum also keeps the subtraction below from wrapping around.
  if (bytes.size() < sizeof kMagic + 4) return false;
  const size_t body = bytes.size() - 4;
  Reader crcReader(bytes.data() + body, 4);
  if (crcReader.U32() != Crc32(bytes.data(), body)) return false;

  Reader r(bytes.data(), body);
  const uint8_t* magic = nullptr;
  if (!r.Take(sizeof kMagic, &magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return false;
  if (r.U32() != kFormatVersion || r.U32() != static_cast<uint32_t>(view)) return false;
  const uint64_t nextId = r.U64();
  const uint32_t keyCount = r.U32();
  // A cut-off header reads as zeros, so ok() has to be asked. The count is never used to reserve
  // memory; a false one just runs into a failing read.
  if (!r.ok() || keyCount == 0) return false;

  std::map<std::u16string, StoredKey> keys;
  std::set<uint64_t> ids;
  for (uint32_t k = 0; k < keyCount; ++k) {
    StoredKey key;
    key.id = r.U64();
    if (!r.Text(kMaxKeyPathChars, &key.path)) return false;
    if (key.id == 0 || key.id >= nextId || !ids.insert(key.id).second) return false;
    if (k == 0 && key.id != kRootKeyId) return false;
    std::u16string folded = FoldRegistryName(key.path);
    if (k == 0 ? !key.path.empty() : (key.path.empty() || !IsCanonicalKeyPath(key.path))) return false;
    // The parent must already have been read; for a top-level key that is the root under the empty
    // path.
    if (k > 0 && keys.count(ParentOf(folded)) == 0) return false;

    const uint32_t valueCount = r.U32();
    std::set<std::u16string> valueNames;
    for (uint32_t v = 0; r.ok() && v < valueCount; ++v) {
      StoredValue value;
      if (!r.Text(kMaxValueNameChars, &value.name)) return false;
      value.type = r.U32();
      const uint32_t size = r.U32();
      const uint8_t* data = nullptr;
      if (!r.Take(size, &data)) return false;
      value.data.assign(data, data + size);
      // Names differing only in ASCII case, such as "Path" and "PATH", count as duplicates.
      if (!valueNames.insert(FoldRegistryName(value.name)).second) return false;
      key.values.push_back(std::move(value));
    }
    if (!r.ok() || !keys.emplace(std::move(folded), std::move(key)).second) return false;
  }
  if (r.remaining() != 0) return false;
  // Everything was collected in locals, so each failure above leaves the hive as it was.
  keys_ = std::move(keys);
  nextId_ = nextId;
  return true;
}

std::string RegistryStoreLocation::CurrentRoot() {
  const char* root = std::getenv("VEXA_REGISTRY_ROOT");
  return root != nullptr && root[0] != '\0' ? root : kDefaultRoot;
}

std::string RegistryStoreLocation::StoreFile() const { return root + "/" + StoreStem(view) + ".store"; }

std::string RegistryStoreLocation::LockFile() const { return root + "/" + StoreStem(view) + ".lock"; }

// Needs no lock: an open descriptor keeps referring to the same file even if a writer renames a
// new one over it during the read. *hive is assigned only on success.
uint32_t ReadRegistryHive(const RegistryStoreLocation& location, RegistryHive* hive) {
  Fd fd(::open(location.StoreFile().c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno != ENOENT) return StoreErrorFromErrno(errno);
    *hive = RegistryHive();
    return kErrorSuccess;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return StoreErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return kErrorRegistryIoFailed;
  std::vector<uint8_t> bytes;
  // The size is only a hint for the allocation; the loop reads until end of file.
  bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return StoreErrorFromErrno(errno);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  RegistryHive parsed;
  if (!parsed.Parse(bytes, location.view)) return kErrorRegistryCorrupt;
  *hive = std::move(parsed);
  return kErrorSuccess;
}

// The lock is held until return, so it covers the read, the callback and the replacement. The
// callback must not update the same view again: that call would open the lock file anew and wait
// forever for this one.
uint32_t UpdateRegistryHive(const RegistryStoreLocation& location, const RegistryChange& change) {
  std::error_code ec;
  std::filesystem::create_directories(location.root, ec);
  if (ec) return StoreErrorFromErrno(ec.value());
  // The lock has its own file because each update replaces the store file, and a lock on that
  // would stay with the old one.
  Fd lock(::open(location.LockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (lock.get() < 0) return StoreErrorFromErrno(errno);
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return StoreErrorFromErrno(errno);
  }
  RegistryHive hive;
  uint32_t result = ReadRegistryHive(location, &hive);
  if (result != kErrorSuccess) return result;
  bool changed = false;
  result = change(hive, &changed);
  if (result != kErrorSuccess || !changed) return result;
  return ReplaceStoreFile(location, hive.Serialize(location.view));
}

}  // namespace platform::detail
