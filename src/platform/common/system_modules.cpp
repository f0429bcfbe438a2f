/*
 * Finds the two system modules by name and resolves symbols in them, with test overrides applied
 * first. A name or a handle is first mapped to a SystemModule, which then selects the override
 * entries and the native call. The overrides are shared by all threads under one mutex, which is
 * released before the native call that gives the final answer.
 */
#include "common/system_modules.h"

#include "common/system_native.h"
#include "platform/errors.h"
#include "platform/test_seams.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace platform {

namespace {

using detail::SystemModule;

constexpr SystemModule kAllModules[] = {SystemModule::kKernel32, SystemModule::kNtdll};

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Only text is folded, so lowerCase must already be in lower case.
bool EqualsIgnoringAsciiCase(const char16_t* text, std::u16string_view lowerCase) {
  size_t i = 0;
  for (; text[i] != u'\0'; ++i) {
    // The size test comes first and keeps the index in range: "kernel32.dllx" stops at i = 12, the
    // size of "kernel32.dll". A text that is too short fails at the final comparison instead.
    if (i == lowerCase.size() || AsciiLower(text[i]) != lowerCase[i]) return false;
  }
  return i == lowerCase.size();
}

// GetModuleHandleW adds ".dll" to a name without an extension, so both spellings name the module.
std::optional<SystemModule> ParseModuleName(const char16_t* name) {
  if (EqualsIgnoringAsciiCase(name, u"kernel32.dll") || EqualsIgnoringAsciiCase(name, u"kernel32")) {
    return SystemModule::kKernel32;
  }
  if (EqualsIgnoringAsciiCase(name, u"ntdll.dll") || EqualsIgnoringAsciiCase(name, u"ntdll")) {
    return SystemModule::kNtdll;
  }
  return std::nullopt;
}

std::optional<SystemModule> ModuleOfHandle(LibraryHandle library) {
  // Needed before the loop: SystemModuleHandle gives null for a module that is not loaded, and a
  // null library would match it.
  if (library == nullptr) return std::nullopt;
  for (SystemModule module : kAllModules) {
    if (detail::SystemModuleHandle(module) == library) return module;
  }
  return std::nullopt;
}

struct Seams {
  std::mutex mutex;
  // Indexed by the enum's value (kKernel32 0, kNtdll 1), so a new SystemModule needs a larger
  // array here and an entry in kAllModules.
  bool missing[2] = {false, false};
  // A null pointer stored here is an override too: it makes the symbol count as absent.
  std::map<std::pair<SystemModule, std::string>, void*> symbols;
};

// Destroyed with the module's statics (so nothing is left behind when a module that links the
// layer is unloaded); a static destructor that runs later must not use the seams.
Seams& TheSeams() {
  static Seams seams;
  return seams;
}

size_t Index(SystemModule module) { return static_cast<size_t>(module); }

}  // namespace

LibraryHandle FindSystemModule(const char16_t* name) {
  if (name == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return nullptr;
  }
  std::optional<SystemModule> module = ParseModuleName(name);
  if (!module) {
    SetLastErrorCode(kErrorModNotFound);
    return nullptr;
  }
  {
    Seams& seams = TheSeams();
    std::lock_guard lock(seams.mutex);
    // The flag is looked at only here, so a handle obtained earlier still resolves symbols after
    // its module is marked missing.
    if (seams.missing[Index(*module)]) {
      SetLastErrorCode(kErrorModNotFound);
      return nullptr;
    }
  }
  return detail::SystemModuleHandle(*module);
}

namespace detail {

bool FindSystemModuleSymbol(LibraryHandle library, const char* name, void** symbol) {
  std::optional<SystemModule> module = ModuleOfHandle(library);
  // Not a system module: *symbol stays untouched and the caller resolves the name itself.
  if (!module) return false;
  // Must precede the lookup, which builds a std::string from name. Returning true means that the
  // question is answered, here with a failure.
  if (name == nullptr) {
    *symbol = nullptr;
    SetLastErrorCode(kErrorInvalidParameter);
    return true;
  }
  {
    Seams& seams = TheSeams();
    std::lock_guard lock(seams.mutex);
    auto found = seams.symbols.find({*module, name});
    if (found != seams.symbols.end()) {
      *symbol = found->second;
      if (*symbol == nullptr) SetLastErrorCode(kErrorProcNotFound);
      return true;
    }
  }
  *symbol = SystemModuleSymbol(*module, name);
  return true;
}

bool IsSystemModuleHandle(LibraryHandle library) { return ModuleOfHandle(library).has_value(); }

}  // namespace detail

namespace testing {

void SetSystemModuleMissing(const char16_t* module, bool missing) {
  std::optional<SystemModule> parsed = module ? ParseModuleName(module) : std::nullopt;
  if (!parsed) return;
  Seams& seams = TheSeams();
  std::lock_guard lock(seams.mutex);
  seams.missing[Index(*parsed)] = missing;
}

void OverrideSystemSymbol(const char16_t* module, const char* name, void* function) {
  std::optional<SystemModule> parsed = module ? ParseModuleName(module) : std::nullopt;
  if (!parsed || name == nullptr) return;
  Seams& seams = TheSeams();
  std::lock_guard lock(seams.mutex);
  // Replaces an earlier override of the same symbol. Passing null does not remove the entry;
  // ClearSystemModuleOverrides does.
  seams.symbols[{*parsed, name}] = function;
}

void ClearSystemModuleOverrides() {
  Seams& seams = TheSeams();
  std::lock_guard lock(seams.mutex);
  seams.missing[0] = seams.missing[1] = false;
  seams.symbols.clear();
}

}  // namespace testing

}  // namespace platform
