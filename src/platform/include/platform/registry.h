// The system registry with Win32 semantics (RegOpenKeyExW, RegCreateKeyExW, RegQueryValueExW,
// RegSetValueExW, RegDeleteValueW, RegDeleteTreeW, RegEnumValueW, RegCloseKey).
//
// Every function returns a Win32 error number (0 = success) and leaves its outputs unchanged on
// failure, except where noted.
//
// Common rules, the same on both platforms:
//  - A handle gives only the access it was opened with: querying and enumerating values needs
//    kKeyQueryValue, setting and deleting values kKeySetValue, listing subkeys
//    kKeyEnumerateSubKeys; otherwise kErrorAccessDenied. Opening or creating below a handle and
//    deleting a tree below it need no particular access on it.
//  - A handle whose key has been deleted (through any handle or process) answers
//    kErrorKeyDeleted, even when a key of the same name has been created since.
//  - Key paths are relative to the parent and use '\' as separator. A path that begins with
//    '\' fails with kErrorBadPathname; a trailing '\' and empty components are dropped. A
//    component longer than kMaxKeyNameChars or a path longer than kMaxKeyPathChars (POSIX
//    counts the parent's path too) fails with kErrorInvalidParameter, and so does a value name
//    longer than kMaxValueNameChars.
//  - The view (64-bit or 32-bit) is chosen when a key is opened below the predefined root; a key
//    opened below another handle stays in that handle's view whatever the flags say.
//
// Windows: the real registry.
// POSIX:   an emulated, persistent registry rooted at $VEXA_REGISTRY_ROOT (default
//          /var/lib/vexa/registry; read again on every open or create below the predefined
//          root, so a handle stays with the store it was opened in) holding HKEY_LOCAL_MACHINE
//          in two views, 64-bit (the default of this 64-bit process; also kKeyWow6464Key) and
//          32-bit (selected by kKeyWow6432Key, which wins when both are given). Key and value
//          names are compared without regard to ASCII case and keep the case they were
//          created with. Values of every type (REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD
//          and any other number) are stored exactly as given, bytes and size. Each write is
//          atomic (temporary file + rename) and serialised between processes by a lock, so
//          concurrent writers of different values lose neither. A store file that cannot be
//          parsed is reported as kErrorRegistryCorrupt and is never emptied or rewritten by a
//          reader; writers refuse to overwrite it too. A store that cannot be reached reports
//          kErrorAccessDenied (no permission) or kErrorRegistryIoFailed. The store format is
//          described in posix/registry_store.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An opaque key handle (HKEY on Windows).
using RegKeyHandle = struct RegKeyHandleOpaque*;

// HKEY_LOCAL_MACHINE, the only root this project uses (same bits as on Windows).
[[nodiscard]] RegKeyHandle HkeyLocalMachine();

// Access masks (REGSAM).
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kKeyRead = 0x20019;
inline constexpr uint32_t kKeyWrite = 0x20006;
inline constexpr uint32_t kKeyAllAccess = 0xF003F;
inline constexpr uint32_t kKeyWow6464Key = 0x0100;
inline constexpr uint32_t kKeyWow6432Key = 0x0200;

// Value types.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

// Longest key name (one path component), key path (characters) and value name accepted;
// longer ones fail with kErrorInvalidParameter.
inline constexpr uint32_t kMaxKeyNameChars = 255;
inline constexpr uint32_t kMaxKeyPathChars = 255 * 64;
inline constexpr uint32_t kMaxValueNameChars = 16383;

// Opens an existing key. kErrorFileNotFound when it does not exist in the view asked for. A null
// or empty subKey opens a new handle to the parent's key. Pass 0 as options (the emulation
// ignores them, Windows passes them on).
// result null: kErrorInvalidParameter; parent neither the root nor an open handle:
// kErrorInvalidHandle.
[[nodiscard]] int32_t OpenRegistryKey(RegKeyHandle parent, const char16_t* subKey, uint32_t options,
                                      uint32_t samDesired, RegKeyHandle* result);

// Opens a key, creating it and its missing parents (with the case given here). An empty subKey
// opens a new handle to the parent's key; a null one is kErrorInvalidParameter.
[[nodiscard]] int32_t CreateRegistryKey(RegKeyHandle parent, const char16_t* subKey, uint32_t samDesired,
                                        RegKeyHandle* result);

// RegQueryValueExW: type, data and dataSize may be null (data without dataSize:
// kErrorInvalidParameter). With data null the size is set to the stored size. With a buffer
// too small: kErrorMoreData, the size set to the stored size and the type set, the buffer left
// as it was. A null name or an empty one is the key's default value. kErrorFileNotFound when
// the value is not there.
[[nodiscard]] int32_t QueryRegistryValue(RegKeyHandle key, const char16_t* valueName, uint32_t* type,
                                         uint8_t* data, uint32_t* dataSize);

// RegSetValueExW: stores exactly dataSize bytes with the given type (for REG_SZ the caller
// includes the terminating NUL in the size, as on Windows). An existing value of the same name
// (any case) is replaced and keeps its name. data null with a size: kErrorNoAccess.
[[nodiscard]] int32_t SetRegistryValue(RegKeyHandle key, const char16_t* valueName, uint32_t type,
                                       const uint8_t* data, uint32_t dataSize);

// RegDeleteValueW. kErrorFileNotFound when the value is not there.
[[nodiscard]] int32_t DeleteRegistryValue(RegKeyHandle key, const char16_t* valueName);

// RegDeleteKeyExW with everything below it (RegDeleteTreeW then the key itself); samDesired
// selects the view as in OpenRegistryKey. A null or empty subKey is kErrorInvalidParameter (the
// parent itself is never deleted this way); kErrorFileNotFound when the key is not there.
[[nodiscard]] int32_t DeleteRegistryTree(RegKeyHandle parent, const char16_t* subKey, uint32_t samDesired);

// One value of a key by index, as RegEnumValueW gives it; kErrorNoMoreItems past the last.
// The order is the store's (POSIX: creation order; it is not the same on every platform).
struct RegistryValue {
  std::u16string name;
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};
[[nodiscard]] int32_t EnumRegistryValue(RegKeyHandle key, uint32_t index, RegistryValue* value);

// Names of the direct subkeys, as RegEnumKeyExW gives them (sorted without regard to case).
// The vector is replaced on success.
[[nodiscard]] int32_t EnumRegistrySubKeys(RegKeyHandle key, std::vector<std::u16string>* names);

// RegCloseKey. kErrorInvalidHandle for a null or unknown handle; the predefined root is
// accepted and ignored.
[[nodiscard]] int32_t CloseRegistryKey(RegKeyHandle key);

// The native path of the file that holds one view (kKeyWow6432Key or not, as in samDesired) of
// the emulated store under the current $VEXA_REGISTRY_ROOT, for tools and tests that look at the
// store itself. Empty where the registry is the system's (Windows).
[[nodiscard]] std::string EmulatedRegistryStoreFile(uint32_t samDesired);

}  // namespace platform
