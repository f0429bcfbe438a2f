/*
 * Carries out registry operations through the Win32 registry functions. Work on keys and values,
 * except closing a key, runs as a lambda inside detail::GuardedRegistryCall and yields a Win32
 * error code. Subkey paths first pass through the common path rules, so the Win32 calls see the
 * rejoined form. Handles that opening or creating gives out stay open until CloseRegistryKey is
 * called on them.
 */
#include "platform/registry.h"

#include "common/registry_rules.h"
#include "platform/errors.h"
#include "win32/windows_wrapper.h"

#include <algorithm>

namespace platform {

namespace {

using win32::W;

HKEY Hkey(RegKeyHandle key) { return reinterpret_cast<HKEY>(key); }
RegKeyHandle Handle(HKEY key) { return reinterpret_cast<RegKeyHandle>(key); }

// The access bits that choose a registry view; DeleteRegistryTree keeps just these from the
// caller's mask.
constexpr uint32_t kViewFlags = kKeyWow6432Key | kKeyWow6464Key;

// The subkey as the common rules read it, ready for the Win32 calls.
uint32_t NormalisedSubKey(const char16_t* subKey, std::u16string* path) {
  std::vector<std::u16string> components;
  // Any nonzero code ends the call before the output path is touched.
  if (uint32_t error = detail::SplitKeyPath(subKey, 0, &components)) return error;
  *path = detail::JoinKeyPath(components);
  return kErrorSuccess;
}

}  // namespace

RegKeyHandle HkeyLocalMachine() { return Handle(HKEY_LOCAL_MACHINE); }

int32_t OpenRegistryKey(RegKeyHandle parent, const char16_t* subKey, uint32_t options, uint32_t samDesired,
                        RegKeyHandle* result) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    if (result == nullptr) return kErrorInvalidParameter;
    std::u16string path;
    if (uint32_t error = NormalisedSubKey(subKey, &path)) return error;
    HKEY opened = nullptr;
    LONG error = ::RegOpenKeyExW(Hkey(parent), W(path.c_str()), options, samDesired, &opened);
    // The caller's handle is written on success alone, so after an error it still holds its old
    // value.
    if (error == ERROR_SUCCESS) *result = Handle(opened);
    return static_cast<uint32_t>(error);
  });
}

int32_t CreateRegistryKey(RegKeyHandle parent, const char16_t* subKey, uint32_t samDesired,
                          RegKeyHandle* result) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    // A null subkey is refused here, whereas OpenRegistryKey leaves that case to the common path
    // rules.
    if (result == nullptr || subKey == nullptr) return kErrorInvalidParameter;
    std::u16string path;
    if (uint32_t error = NormalisedSubKey(subKey, &path)) return error;
    HKEY created = nullptr;
    // A key that already exists is simply opened, and with no disposition pointer the caller
    // cannot tell the two cases apart. A new key is non-volatile and so survives a restart.
    LONG error = ::RegCreateKeyExW(Hkey(parent), W(path.c_str()), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   samDesired, nullptr, &created, nullptr);
    if (error == ERROR_SUCCESS) *result = Handle(created);
    return static_cast<uint32_t>(error);
  });
}

int32_t QueryRegistryValue(RegKeyHandle key, const char16_t* valueName, uint32_t* type, uint8_t* data,
                           uint32_t* dataSize) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    // Without a size, the room in the buffer would be unknown.
    if (data != nullptr && dataSize == nullptr) return kErrorInvalidParameter;
    if (detail::ValueNameTooLong(valueName)) return kErrorInvalidParameter;
    DWORD storedType = 0;
    DWORD size = dataSize != nullptr ? *dataSize : 0;
    LONG error = ::RegQueryValueExW(Hkey(key), W(valueName), nullptr, &storedType, data,
                                    dataSize != nullptr ? &size : nullptr);
    // A short buffer still reports type and size: a 10-byte value read into 4 bytes returns
    // ERROR_MORE_DATA with the size set to 10, so the caller can retry. Other errors leave both
    // outputs alone.
    if (error == ERROR_SUCCESS || error == ERROR_MORE_DATA) {
      if (type != nullptr) *type = storedType;
      if (dataSize != nullptr) *dataSize = size;
    }
    return static_cast<uint32_t>(error);
  });
}

int32_t SetRegistryValue(RegKeyHandle key, const char16_t* valueName, uint32_t type, const uint8_t* data,
                         uint32_t dataSize) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    if (detail::ValueNameTooLong(valueName)) return kErrorInvalidParameter;
    // Null data with size 0 passes and stores an empty value.
    if (data == nullptr && dataSize > 0) return kErrorNoAccess;
    return static_cast<uint32_t>(::RegSetValueExW(Hkey(key), W(valueName), 0, type, data, dataSize));
  });
}

int32_t DeleteRegistryValue(RegKeyHandle key, const char16_t* valueName) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    if (detail::ValueNameTooLong(valueName)) return kErrorInvalidParameter;
    return static_cast<uint32_t>(::RegDeleteValueW(Hkey(key), W(valueName)));
  });
}

int32_t DeleteRegistryTree(RegKeyHandle parent, const char16_t* subKey, uint32_t samDesired) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    std::u16string path;
    if (uint32_t error = NormalisedSubKey(subKey, &path)) return error;
    // An empty path would name the parent itself, and the steps below would then empty that key.
    if (path.empty()) return kErrorInvalidParameter;
    // RegDeleteTreeW takes no view, so the contents go through a handle opened in the view asked
    // for, then the key itself through RegDeleteKeyExW.
    const REGSAM view = samDesired & kViewFlags;
    HKEY target = nullptr;
    LONG error =
        ::RegOpenKeyExW(Hkey(parent), W(path.c_str()), 0,
                        DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | view, &target);
    if (error != ERROR_SUCCESS) return static_cast<uint32_t>(error);
    // With a null subkey this removes what lies below the handle but keeps the key. If it fails,
    // part of the contents may already be gone.
    error = ::RegDeleteTreeW(target, nullptr);
    ::RegCloseKey(target);
    if (error != ERROR_SUCCESS) return static_cast<uint32_t>(error);
    // This deletes only a key without subkeys, so one created since the step above makes it fail.
    return static_cast<uint32_t>(::RegDeleteKeyExW(Hkey(parent), W(path.c_str()), view, 0));
  });
}

int32_t EnumRegistryValue(RegKeyHandle key, uint32_t index, RegistryValue* value) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    if (value == nullptr) return kErrorInvalidParameter;
    DWORD maxNameChars = 0, maxDataBytes = 0;
    LONG error = ::RegQueryInfoKeyW(Hkey(key), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    &maxNameChars, &maxDataBytes, nullptr, nullptr);
    if (error != ERROR_SUCCESS) return static_cast<uint32_t>(error);
    // The reported maximum leaves out the NUL, so a longest name of 10 characters needs room for
    // 11.
    std::u16string name(maxNameChars + 1, u'\0');
    std::vector<uint8_t> data(maxDataBytes);
    for (;;) {
      DWORD nameChars = static_cast<DWORD>(name.size());
      DWORD dataBytes = static_cast<DWORD>(data.size());
      DWORD type = 0;
      error = ::RegEnumValueW(Hkey(key), index, W(name.data()), &nameChars, nullptr, &type,
                              data.empty() ? nullptr : data.data(), &dataBytes);
      if (error == ERROR_MORE_DATA) {
        // The value grew since the key was asked for its largest one.
        name.resize(name.size() * 2);
        // Doubling alone would never enlarge an empty buffer: with size 0 and a 12-byte value, the
        // reported 12 wins.
        data.resize(std::max<size_t>(data.size() * 2, dataBytes));
        continue;
      }
      if (error != ERROR_SUCCESS) return static_cast<uint32_t>(error);
      // On success the count excludes the NUL, so this cuts the name to its real length; the data
      // is cut likewise.
      name.resize(nameChars);
      data.resize(dataBytes);
      value->name = std::move(name);
      value->type = type;
      value->data = std::move(data);
      return kErrorSuccess;
    }
  });
}

int32_t EnumRegistrySubKeys(RegKeyHandle key, std::vector<std::u16string>* names) {
  return detail::GuardedRegistryCall([&]() -> uint32_t {
    if (names == nullptr) return kErrorInvalidParameter;
    DWORD maxNameChars = 0;
    LONG error = ::RegQueryInfoKeyW(Hkey(key), nullptr, nullptr, nullptr, nullptr, &maxNameChars, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr);
    if (error != ERROR_SUCCESS) return static_cast<uint32_t>(error);
    // Names gather in a local, so an error halfway leaves the caller's list unchanged.
    std::vector<std::u16string> found;
    std::u16string name(maxNameChars + 1, u'\0');
    for (DWORD index = 0;;) {
      DWORD nameChars = static_cast<DWORD>(name.size());
      error =
          ::RegEnumKeyExW(Hkey(key), index, W(name.data()), &nameChars, nullptr, nullptr, nullptr, nullptr);
      if (error == ERROR_NO_MORE_ITEMS) break;
      if (error == ERROR_MORE_DATA) {
        name.resize(name.size() * 2);
        // The index stays put, so the same subkey is asked for again with the larger buffer.
        continue;
      }
      if (error != ERROR_SUCCESS) return static_cast<uint32_t>(error);
      found.emplace_back(name.data(), nameChars);
      ++index;
    }
    *names = std::move(found);
    return kErrorSuccess;
  });
}

int32_t CloseRegistryKey(RegKeyHandle key) { return static_cast<int32_t>(::RegCloseKey(Hkey(key))); }

std::string EmulatedRegistryStoreFile(uint32_t /*samDesired*/) { return {}; }

}  // namespace platform
