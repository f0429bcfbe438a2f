// Internal to the POSIX side of the platform layer: the emulated registry's persistent store.
//
// Layout. Under the root folder ($VEXA_REGISTRY_ROOT, default /var/lib/vexa/registry) each view
// of HKEY_LOCAL_MACHINE is one file, "hklm64.store" and "hklm32.store", written only under an
// exclusive flock on its lock file "hklm64.lock" / "hklm32.lock" (created on first write, never
// removed). A writer reads the store under the lock, changes it in memory, writes the whole
// store to a new temporary file ".hklmNN.store.XXXXXX" in the same folder, fsyncs it and renames
// it over the store, so readers (which take no lock) always see one complete version and two
// writers never lose each other's changes. A missing store file is an empty view (the root key
// alone). A file that fails any check below is corrupt: it is reported, never rewritten.
//
// Format (version 1), all numbers little-endian:
//   magic        8 bytes  "VEXAREG\0"
//   version      u32      1
//   view         u32      64 or 32, the view the file belongs to
//   nextKeyId    u64      the id the next created key gets
//   keyCount     u32      at least 1: the root key (id 1) comes first
//   keyCount times:
//     keyId      u64      unique, non-zero, below nextKeyId
//     pathLength u32      UTF-16 code units; 0 for the root
//     path       UTF-16LE the key's path below HKEY_LOCAL_MACHINE as created ("A\B\C")
//     valueCount u32
//     valueCount times:
//       nameLength u32    UTF-16 code units (0: the default value)
//       name       UTF-16LE
//       type       u32
//       dataSize   u32
//       data       dataSize bytes, exactly as set
//   crc32        u32      CRC-32 (IEEE) of every byte before it
// Keys are in the order of their folded paths, so that a parent comes before its children;
// every key's parent must be there. No two keys (and no two values of a key) may have the same
// folded name, paths and names follow the rules of platform/registry.h, and nothing may follow
// the checksum.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform::detail {

enum class RegistryView : uint32_t { k64 = 64, k32 = 32 };

struct StoredValue {
  std::u16string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct StoredKey {
  uint64_t id = 0;
  std::u16string path;              // as created
  std::vector<StoredValue> values;  // in creation order
};

inline constexpr uint64_t kRootKeyId = 1;

// A key or value name folded for comparison: ASCII letters upper-cased, as the Windows registry
// orders names.
std::u16string FoldRegistryName(std::u16string_view name);

// One view in memory, keys by folded path ("" is the root, always present).
class RegistryHive {
 public:
  RegistryHive();

  StoredKey* Find(const std::u16string& foldedPath);
  // The key at foldedPath if it is still the one with the given id.
  StoredKey* FindById(const std::u16string& foldedPath, uint64_t id);
  // Adds a key below an existing parent; returns it.
  StoredKey* Add(const std::u16string& foldedPath, std::u16string path);
  // Removes the key and everything below it.
  void EraseTree(const std::u16string& foldedPath);
  // The stored names of the direct subkeys, in folded order.
  std::vector<std::u16string> SubKeyNames(const std::u16string& foldedPath) const;

  std::vector<uint8_t> Serialize(RegistryView view) const;
  // False when the bytes are not a valid store of this view (then the hive is unchanged).
  bool Parse(const std::vector<uint8_t>& bytes, RegistryView view);

 private:
  uint64_t nextId_ = kRootKeyId + 1;
  std::map<std::u16string, StoredKey> keys_;
};

// Where a view lives.
struct RegistryStoreLocation {
  std::string root;  // native folder
  RegistryView view = RegistryView::k64;

  // The root named by $VEXA_REGISTRY_ROOT now (an empty value counts as unset).
  static std::string CurrentRoot();
  std::string StoreFile() const;
  std::string LockFile() const;
};

// Reads the view. 0, kErrorRegistryCorrupt, kErrorAccessDenied or kErrorRegistryIoFailed.
uint32_t ReadRegistryHive(const RegistryStoreLocation& location, RegistryHive* hive);

// Under the view's lock: reads it, lets change() work on it and writes it back when change()
// returns 0 and sets *changed. Returns change()'s result or the store's error; a store that
// cannot be read is never written.
using RegistryChange = std::function<uint32_t(RegistryHive& hive, bool* changed)>;
uint32_t UpdateRegistryHive(const RegistryStoreLocation& location, const RegistryChange& change);

}  // namespace platform::detail
