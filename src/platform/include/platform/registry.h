// The system registry with Win32 semantics (RegOpenKeyExW, RegCreateKeyExW, RegQueryValueExW,
// RegSetValueExW, RegDeleteValueW, RegDeleteTreeW, RegEnumValueW, RegCloseKey).
//
// Every function returns a Win32 error number (0 = success) and leaves its outputs unchanged on
// failure, except where noted.
//
// Windows: the real registry.
// POSIX:   an emulated, persistent registry rooted at $VEXA_REGISTRY_ROOT (default
//          /var/lib/vexa/registry) holding HKEY_LOCAL_MACHINE in two views, 64-bit (the default
//          of this 64-bit process) and 32-bit (selected by kKeyWow6432Key). Key names are
//          compared without regard to ASCII case and keep the case they were created with.
//          Value types REG_SZ, REG_EXPAND_SZ, REG_BINARY and REG_DWORD are stored as given.
//          Each write is atomic (temporary file + rename) and serialised between processes
//          by a lock, so concurrent writers of different values lose neither. A store file that
//          cannot be parsed is reported as kErrorRegistryCorrupt and is never emptied or
//          rewritten by a reader; writers refuse to overwrite it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An opaque key handle (HKEY on Windows).
using RegKeyHandle = struct RegKeyHandleOpaque*;

// HKEY_LOCAL_MACHINE, the only root this project uses (same bits as on Windows).
RegKeyHandle HkeyLocalMachine();

// Access masks (REGSAM).
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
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

// Longest key path (characters) and value name accepted; longer ones fail with
// kErrorInvalidParameter.
inline constexpr uint32_t kMaxKeyPathChars = 255 * 64;
inline constexpr uint32_t kMaxValueNameChars = 16383;

// Opens an existing key. kErrorFileNotFound when it does not exist in the view asked for.
int32_t OpenRegistryKey(RegKeyHandle parent, const char16_t* subKey, uint32_t options, uint32_t samDesired,
                        RegKeyHandle* result);

// Opens a key, creating it and its missing parents.
int32_t CreateRegistryKey(RegKeyHandle parent, const char16_t* subKey, uint32_t samDesired, RegKeyHandle* result);

// RegQueryValueExW: type and data may be null. With data null the size is set to the stored
// size. With a buffer too small: kErrorMoreData and the size set to the stored size. A null
// name or an empty one is the key's default value.
int32_t QueryRegistryValue(RegKeyHandle key, const char16_t* valueName, uint32_t* type, uint8_t* data,
                           uint32_t* dataSize);

// RegSetValueExW: stores exactly dataSize bytes with the given type (for REG_SZ the caller
// includes the terminating NUL in the size, as on Windows).
int32_t SetRegistryValue(RegKeyHandle key, const char16_t* valueName, uint32_t type, const uint8_t* data,
                         uint32_t dataSize);

// RegDeleteValueW. kErrorFileNotFound when the value is not there.
int32_t DeleteRegistryValue(RegKeyHandle key, const char16_t* valueName);

// RegDeleteKeyExW with everything below it (RegDeleteTreeW then the key itself).
int32_t DeleteRegistryTree(RegKeyHandle parent, const char16_t* subKey, uint32_t samDesired);

// One value of a key by index, as RegEnumValueW gives it; kErrorNoMoreItems past the last.
struct RegistryValue {
  std::u16string name;
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};
int32_t EnumRegistryValue(RegKeyHandle key, uint32_t index, RegistryValue* value);

// Names of the direct subkeys, as RegEnumKeyExW gives them.
int32_t EnumRegistrySubKeys(RegKeyHandle key, std::vector<std::u16string>* names);

// RegCloseKey. kErrorInvalidHandle for a null or unknown handle; the predefined root is
// accepted and ignored.
int32_t CloseRegistryKey(RegKeyHandle key);

}  // namespace platform
