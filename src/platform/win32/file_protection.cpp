/*
 * Reports what kind of object a path names and whether an account beyond a short accepted list may
 * change it. The file attributes give the kind; the DACL is then walked until one allow entry that
 * applies to the object gives a changing right to some other account. The answer is built in a
 * local and copied out last, so a failed call leaves the caller's struct as it was.
 */
#include "platform/errors.h"
#include "platform/file.h"
#include "win32/windows_wrapper.h"

#include <aclapi.h>
#include <sddl.h>

namespace platform {

namespace {

// The rights that change a file's data, its permissions or its owner, or remove it.
constexpr ACCESS_MASK kChangingRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;

constexpr const wchar_t* kTrustedInstallerSid =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Owns one block that Windows allocated with LocalAlloc, as both the security descriptor and the
// converted SID are. Copying is deleted because two owners would free the block twice.
class LocalMemory {
 public:
  explicit LocalMemory(void* memory = nullptr) : memory_(memory) {}
  ~LocalMemory() {
    if (memory_ != nullptr) ::LocalFree(memory_);
  }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;
  // Overwrites the pointer without freeing an earlier block, so fill an object once, while it is
  // still empty.
  void** out() { return &memory_; }
  void* get() const { return memory_; }

 private:
  void* memory_;
};

// Accounts that may write the file besides its owner.
bool IsTrustedWriter(PSID sid, PSID owner, PSID trustedInstaller) {
  if (owner != nullptr && ::EqualSid(sid, owner)) return true;
  if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(sid, WinLocalSystemSid))
    return true;
  // A null SID here means the string conversion failed; that account then counts as any other
  // writer.
  return trustedInstaller != nullptr && ::EqualSid(sid, trustedInstaller);
}

}  // namespace

bool GetFileProtection(const char16_t* path, FileProtection* out) {
  if (path == nullptr || out == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(win32::W(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  FileProtection protection;
  // The order matters: a directory junction carries both the reparse and the directory bit and has
  // to come out as a link.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    protection.kind = FileKind::kLink;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    protection.kind = FileKind::kDirectory;
  } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    protection.kind = FileKind::kOther;
  } else {
    protection.kind = FileKind::kRegular;
  }

  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalMemory descriptor;
  // The owner and DACL pointers lead into the descriptor's own block, so the descriptor must live
  // until the loop is done.
  const DWORD status = ::GetNamedSecurityInfoW(
      win32::W(path), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
      &dacl, nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.out()));
  if (status != ERROR_SUCCESS) {
    // This API returns its error instead of setting the last error, so it is stored by hand.
    SetLastErrorCode(status);
    return false;
  }
  LocalMemory trustedInstaller;
  ::ConvertStringSidToSidW(kTrustedInstallerSid, reinterpret_cast<PSID*>(trustedInstaller.out()));

  // A null DACL grants everyone everything.
  protection.writableByOthers = dacl == nullptr;
  for (DWORD index = 0; dacl != nullptr && index < dacl->AceCount && !protection.writableByOthers; ++index) {
    void* ace = nullptr;
    if (!::GetAce(dacl, index, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // An inherit-only entry is meant for children and gives no right on this object.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kChangingRights) == 0) continue;
    if (!IsTrustedWriter(reinterpret_cast<PSID>(&allowed->SidStart), owner, trustedInstaller.get())) {
      protection.writableByOthers = true;
    }
  }
  *out = protection;
  SetLastErrorCode(kErrorSuccess);
  return true;
}

}  // namespace platform
