/*
 * Answers Win32-style registry calls from a stored hive. A handle leads through one table to an
 * OpenKey, which holds no values, just the store, view, path, id and granted access. Calls on keys
 * and values resolve the handle, check their arguments, then read the hive or change it inside
 * UpdateRegistryHive. There the key is looked up again by path and id, so a handle outlives its
 * key and then yields kErrorKeyDeleted. Failures come back as the return value.
 */
#include "platform/registry.h"

#include "common/registry_rules.h"
#include "platform/errors.h"
#include "posix/registry_store.h"

#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

namespace platform {

namespace {

using detail::FoldRegistryName;
using detail::RegistryHive;
using detail::RegistryStoreLocation;
using detail::RegistryView;
using detail::StoredKey;
using detail::StoredValue;

// HKEY_LOCAL_MACHINE is (HKEY)(LONG)0x80000002: sign-extended on a 64-bit system.
const auto kLocalMachineBits =
    static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002)));

// Generic bits a caller may put in samDesired; GrantedAccess turns them into key rights.
constexpr uint32_t kMaximumAllowed = 0x02000000;
constexpr uint32_t kGenericRead = 0x80000000, kGenericWrite = 0x40000000, kGenericExecute = 0x20000000,
                   kGenericAll = 0x10000000;

// What an open handle names: a key of one view of one store, by path and by identity.
struct OpenKey {
  RegistryStoreLocation location;
  // Looked up together with the folded path; when the pair matches nothing, the calls report the
  // key as deleted.
  uint64_t id = detail::kRootKeyId;
  std::u16string folded;  // folded path, "" for the root
  std::u16string path;    // path as stored
  // Fixed when the handle is made; later calls test it and not the caller's original request.
  uint32_t access = 0;
};

// Adds the specific rights that generic bits stand for and keeps the requested bits as they are.
// For example, 0x80000000 gains kKeyRead, while 0x02000000 gains kKeyAllAccess. Nothing is refused
// here; the value and enumeration calls test the result.
uint32_t GrantedAccess(uint32_t samDesired) {
  uint32_t access = samDesired;
  if (samDesired & (kMaximumAllowed | kGenericAll)) access |= kKeyAllAccess;
  if (samDesired & (kGenericRead | kGenericExecute)) access |= kKeyRead;
  if (samDesired & kGenericWrite) access |= kKeyWrite;
  return access;
}

// Without kKeyWow6432Key the 64-bit view is chosen, so passing 0 means that view.
RegistryView ViewOf(uint32_t samDesired) {
  return (samDesired & kKeyWow6432Key) ? RegistryView::k32 : RegistryView::k64;
}

// Open handles. Handle values are never reused, so a stale handle stays invalid.
class HandleTable {
 public:
  RegKeyHandle Add(OpenKey key) {
    std::lock_guard<std::mutex> lock(mutex_);
    uintptr_t value = next_;
    next_ += 4;
    keys_.emplace(value, std::move(key));
    return reinterpret_cast<RegKeyHandle>(value);
  }
  // Returns a copy, so the caller works without the lock and a concurrent close cannot pull the
  // key away.
  std::optional<OpenKey> Get(RegKeyHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = keys_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == keys_.end()) return std::nullopt;
    return it->second;
  }
  // False for a value that is not in the table, which includes a second close of the same handle.
  bool Remove(RegKeyHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<uintptr_t, OpenKey> keys_;
  // Handles run 0x1000, 0x1004, 0x1008 and so on. As multiples of four they cannot equal the
  // predefined root, whose value ends in 2, and they start above null.
  uintptr_t next_ = 0x1000;
};

// Destroyed with the module's statics, so an unloaded module leaves nothing behind. Statics made
// after the table's first use are destroyed before it and may still close their keys.
HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// The key a handle names. The predefined root is the root of the view that samDesired selects in
// the store $VEXA_REGISTRY_ROOT names now, with every access.
bool ResolveKey(RegKeyHandle handle, uint32_t samDesired, OpenKey* key) {
  // Only the predefined root takes its view from samDesired. An opened handle keeps the store and
  // view it was opened with, whatever the caller passes.
  if (reinterpret_cast<uintptr_t>(handle) == kLocalMachineBits) {
    *key = OpenKey{{RegistryStoreLocation::CurrentRoot(), ViewOf(samDesired)},
                   detail::kRootKeyId,
                   {},
                   {},
                   kKeyAllAccess};
    return true;
  }
  if (handle == nullptr) return false;
  auto found = Handles().Get(handle);
  if (!found) return false;
  *key = std::move(*found);
  return true;
}

// The folded path of a key below `base`.
std::u16string ChildFoldedPath(const OpenKey& base, const std::vector<std::u16string>& components) {
  // The separator is skipped while the path is empty, so components A and B below the root give
  // "A\B" in folded form, without a leading backslash. With no components the result is the base's
  // own path.
  std::u16string folded = base.folded;
  for (const auto& component : components) {
    if (!folded.empty()) folded += u'\\';
    folded += FoldRegistryName(component);
  }
  return folded;
}

// Compares folded names; a null name means the same as "", the unnamed value. The pointer leads
// into key->values and lasts only until that vector changes.
StoredValue* FindValue(StoredKey* key, const char16_t* valueName) {
  const std::u16string folded = FoldRegistryName(valueName != nullptr ? valueName : u"");
  for (auto& value : key->values) {
    if (FoldRegistryName(value.name) == folded) return &value;
  }
  return nullptr;
}

}  // namespace

RegKeyHandle HkeyLocalMachine() { return reinterpret_cast<RegKeyHandle>(kLocalMachineBits); }

// Opens an existing key and never creates one. The parent is resolved first, its id checked, and
// the child then found by folded path. A path that splits into no components gives a new, separate
// handle to the parent key itself, with the access asked for now.
int32_t OpenRegistryKey(RegKeyHandle parent, const char16_t* subKey, uint32_t /*options*/,
                        uint32_t samDesired, RegKeyHandle* result) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    if (result == nullptr) return kErrorInvalidParameter;
    OpenKey key;
    if (!ResolveKey(parent, samDesired, &key)) return kErrorInvalidHandle;
    std::vector<std::u16string> components;
    if (uint32_t error = detail::SplitKeyPath(subKey, key.path.size(), &components)) return error;
    RegistryHive hive;
    if (uint32_t error = detail::ReadRegistryHive(key.location, &hive)) return error;
    // Checked before the child, so that a deleted parent is told apart from a missing subkey.
    if (hive.FindById(key.folded, key.id) == nullptr) return kErrorKeyDeleted;
    key.folded = ChildFoldedPath(key, components);
    const StoredKey* stored = hive.Find(key.folded);
    if (stored == nullptr) return kErrorFileNotFound;
    key.id = stored->id;
    // Takes the stored spelling, which may differ from what the caller typed.
    key.path = stored->path;
    key.access = GrantedAccess(samDesired);
    *result = Handles().Add(std::move(key));
    return kErrorSuccess;
  });
}

// Opens the key or makes it along with any missing parents. The table entry is added last, so a
// failed update leaves no handle behind.
int32_t CreateRegistryKey(RegKeyHandle parent, const char16_t* subKey, uint32_t samDesired,
                          RegKeyHandle* result) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    if (result == nullptr || subKey == nullptr) return kErrorInvalidParameter;
    OpenKey base;
    if (!ResolveKey(parent, samDesired, &base)) return kErrorInvalidHandle;
    std::vector<std::u16string> components;
    if (uint32_t error = detail::SplitKeyPath(subKey, base.path.size(), &components)) return error;

    OpenKey key = base;
    key.folded = ChildFoldedPath(base, components);
    key.access = GrantedAccess(samDesired);
    auto take = [&](const StoredKey& stored) {
      key.id = stored.id;
      key.path = stored.path;
    };

    // Most creates find the key there already: no lock, no write.
    RegistryHive hive;
    if (uint32_t error = detail::ReadRegistryHive(base.location, &hive)) return error;
    if (hive.FindById(base.folded, base.id) == nullptr) return kErrorKeyDeleted;
    if (const StoredKey* stored = hive.Find(key.folded)) {
      take(*stored);
    } else {
      // The hive read above may be out of date by now, so the base and each component are looked
      // up again in the hive passed in. If someone else made the key meanwhile, it is taken as
      // found and *changed stays untouched.
      uint32_t error = detail::UpdateRegistryHive(base.location, [&](RegistryHive& locked, bool* changed) {
        const StoredKey* current = locked.FindById(base.folded, base.id);
        if (current == nullptr) return kErrorKeyDeleted;
        std::u16string folded = base.folded;
        for (const auto& component : components) {
          if (!folded.empty()) folded += u'\\';
          folded += FoldRegistryName(component);
          const StoredKey* next = locked.Find(folded);
          if (next == nullptr) {
            // Lookups use the folded path, while the stored path joins the parent's stored
            // spelling to the component as the caller wrote it. For "A\B\C" with only A present,
            // this adds B and then C, so each key's parent exists before it.
            next = locked.Add(folded, current->path.empty() ? component : current->path + u'\\' + component);
            *changed = true;
          }
          current = next;
        }
        take(*current);
        return kErrorSuccess;
      });
      if (error != kErrorSuccess) return error;
    }
    *result = Handles().Add(std::move(key));
    return kErrorSuccess;
  });
}

// Passing null data asks for the type and size alone. With a buffer, *dataSize is its capacity on
// entry and the value's size on return.
int32_t QueryRegistryValue(RegKeyHandle key, const char16_t* valueName, uint32_t* type, uint8_t* data,
                           uint32_t* dataSize) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    OpenKey open;
    if (!ResolveKey(key, 0, &open)) return kErrorInvalidHandle;
    if (data != nullptr && dataSize == nullptr) return kErrorInvalidParameter;
    if ((open.access & kKeyQueryValue) == 0) return kErrorAccessDenied;
    if (detail::ValueNameTooLong(valueName)) return kErrorInvalidParameter;
    RegistryHive hive;
    if (uint32_t error = detail::ReadRegistryHive(open.location, &hive)) return error;
    StoredKey* stored = hive.FindById(open.folded, open.id);
    if (stored == nullptr) return kErrorKeyDeleted;
    const StoredValue* value = FindValue(stored, valueName);
    if (value == nullptr) return kErrorFileNotFound;
    const auto size = static_cast<uint32_t>(value->data.size());
    if (type != nullptr) *type = value->type;
    // A 10-byte value and a 4-byte buffer give *dataSize 10 and kErrorMoreData; the type is set,
    // but no data is copied.
    if (data != nullptr && *dataSize < size) {
      *dataSize = size;
      return kErrorMoreData;
    }
    if (data != nullptr && size > 0) std::memcpy(data, value->data.data(), size);
    if (dataSize != nullptr) *dataSize = size;
    return kErrorSuccess;
  });
}

// Replaces the type and data of a value with the same folded name, which keeps its stored name and
// position, or appends a new one.
int32_t SetRegistryValue(RegKeyHandle key, const char16_t* valueName, uint32_t type, const uint8_t* data,
                         uint32_t dataSize) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    OpenKey open;
    if (!ResolveKey(key, 0, &open)) return kErrorInvalidHandle;
    if ((open.access & kKeySetValue) == 0) return kErrorAccessDenied;
    if (detail::ValueNameTooLong(valueName)) return kErrorInvalidParameter;
    if (data == nullptr && dataSize > 0) return kErrorNoAccess;
    // The caller's bytes are copied before the update begins. Null data gets this far only with
    // size 0, which makes an empty value.
    std::vector<uint8_t> bytes(data, data + dataSize);
    return detail::UpdateRegistryHive(open.location, [&](RegistryHive& hive, bool* changed) {
      StoredKey* stored = hive.FindById(open.folded, open.id);
      if (stored == nullptr) return kErrorKeyDeleted;
      if (StoredValue* value = FindValue(stored, valueName)) {
        value->type = type;
        value->data = std::move(bytes);
      } else {
        stored->values.push_back(StoredValue{valueName != nullptr ? valueName : u"", type, std::move(bytes)});
      }
      *changed = true;
      return kErrorSuccess;
    });
  });
}

int32_t DeleteRegistryValue(RegKeyHandle key, const char16_t* valueName) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    OpenKey open;
    if (!ResolveKey(key, 0, &open)) return kErrorInvalidHandle;
    if ((open.access & kKeySetValue) == 0) return kErrorAccessDenied;
    if (detail::ValueNameTooLong(valueName)) return kErrorInvalidParameter;
    return detail::UpdateRegistryHive(open.location, [&](RegistryHive& hive, bool* changed) {
      StoredKey* stored = hive.FindById(open.folded, open.id);
      if (stored == nullptr) return kErrorKeyDeleted;
      StoredValue* value = FindValue(stored, valueName);
      if (value == nullptr) return kErrorFileNotFound;
      // Turns the pointer from FindValue into an index, since erase needs an iterator. Later
      // values move down by one.
      stored->values.erase(stored->values.begin() + (value - stored->values.data()));
      *changed = true;
      return kErrorSuccess;
    });
  });
}

// Deletes a key below the parent with everything under it. Handles open on those keys stay in the
// table until they are closed.
int32_t DeleteRegistryTree(RegKeyHandle parent, const char16_t* subKey, uint32_t samDesired) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    OpenKey base;
    if (!ResolveKey(parent, samDesired, &base)) return kErrorInvalidHandle;
    std::vector<std::u16string> components;
    if (uint32_t error = detail::SplitKeyPath(subKey, base.path.size(), &components)) return error;
    // An empty path would name the parent itself, which this call refuses to delete.
    if (components.empty()) return kErrorInvalidParameter;
    const std::u16string target = ChildFoldedPath(base, components);
    return detail::UpdateRegistryHive(base.location, [&](RegistryHive& hive, bool* changed) {
      if (hive.FindById(base.folded, base.id) == nullptr) return kErrorKeyDeleted;
      if (hive.Find(target) == nullptr) return kErrorFileNotFound;
      hive.EraseTree(target);
      *changed = true;
      return kErrorSuccess;
    });
  });
}

// The index counts values in stored order, in a hive read anew for each call. Deleting value 0
// makes the old value 1 the new value 0, so a caller that deletes while enumerating must not
// advance its index.
int32_t EnumRegistryValue(RegKeyHandle key, uint32_t index, RegistryValue* value) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    OpenKey open;
    if (!ResolveKey(key, 0, &open)) return kErrorInvalidHandle;
    if (value == nullptr) return kErrorInvalidParameter;
    if ((open.access & kKeyQueryValue) == 0) return kErrorAccessDenied;
    RegistryHive hive;
    if (uint32_t error = detail::ReadRegistryHive(open.location, &hive)) return error;
    const StoredKey* stored = hive.FindById(open.folded, open.id);
    if (stored == nullptr) return kErrorKeyDeleted;
    if (index >= stored->values.size()) return kErrorNoMoreItems;
    const StoredValue& found = stored->values[index];
    // Built in full first, so a failed allocation leaves the caller's value as it was.
    RegistryValue copy{found.name, found.type, found.data};
    *value = std::move(copy);
    return kErrorSuccess;
  });
}

// Replaces the whole list in one go, so no index has to stay valid between calls.
int32_t EnumRegistrySubKeys(RegKeyHandle key, std::vector<std::u16string>* names) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    OpenKey open;
    if (!ResolveKey(key, 0, &open)) return kErrorInvalidHandle;
    if (names == nullptr) return kErrorInvalidParameter;
    if ((open.access & kKeyEnumerateSubKeys) == 0) return kErrorAccessDenied;
    RegistryHive hive;
    if (uint32_t error = detail::ReadRegistryHive(open.location, &hive)) return error;
    if (hive.FindById(open.folded, open.id) == nullptr) return kErrorKeyDeleted;
    *names = hive.SubKeyNames(open.folded);
    return kErrorSuccess;
  });
}

// The predefined root is not in the table, so closing it succeeds and changes nothing, however
// often it is done.
int32_t CloseRegistryKey(RegKeyHandle key) {
  if (reinterpret_cast<uintptr_t>(key) == kLocalMachineBits) return kErrorSuccess;
  if (key == nullptr) return kErrorInvalidHandle;
  return detail::GuardedRegistryCall(
      [&]() -> uint32_t { return Handles().Remove(key) ? kErrorSuccess : kErrorInvalidHandle; });
}

// Gives the file behind the view that samDesired selects, or an empty string if working out the
// path throws.
std::string EmulatedRegistryStoreFile(uint32_t samDesired) {
  try {
    return RegistryStoreLocation{RegistryStoreLocation::CurrentRoot(), ViewOf(samDesired)}.StoreFile();
  } catch (...) {
    return {};
  }
}

}  // namespace platform
