#include "platform/dynamic_library.h"

#include "common/system_modules.h"
#include "platform/errors.h"
#include "platform/file.h"

#include <climits>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {

namespace {

// dlclose and dlsym on a handle that dlopen did not give are undefined behaviour, so the
// layer remembers its own loads: an unknown handle is refused instead of crashing.
class LoadedLibraries {
 public:
  void add(void* handle) {
    std::lock_guard lock(mutex_);
    ++loads_[handle];
  }
  bool contains(void* handle) {
    std::lock_guard lock(mutex_);
    return loads_.count(handle) != 0;
  }
  // Forgets one load; false when the handle has none left.
  bool remove(void* handle) {
    std::lock_guard lock(mutex_);
    auto it = loads_.find(handle);
    if (it == loads_.end()) return false;
    if (--it->second == 0) loads_.erase(it);
    return true;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<void*, unsigned> loads_;
};

LoadedLibraries& Loaded() {
  static LoadedLibraries loaded;
  return loaded;
}

void* Raw(LibraryHandle library) { return static_cast<void*>(library); }

}  // namespace

LibraryHandle LoadDynamicLibrary(const char16_t* path) {
  if (path == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return nullptr;
  }
  std::string native = ToNativePath(path);
  if (native.size() >= PATH_MAX) {
    SetLastErrorCode(kErrorFilenameExcedRange);
    return nullptr;
  }
  // An empty name would give the main program, which is not a module file.
  void* handle = native.empty() ? nullptr : ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    ::dlerror();
    SetLastErrorCode(kErrorModNotFound);
    return nullptr;
  }
  Loaded().add(handle);
  return static_cast<LibraryHandle>(handle);
}

void* FindSymbol(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) {
    SetLastErrorCode(kErrorInvalidParameter);
    return nullptr;
  }
  void* symbol = nullptr;
  if (detail::FindSystemModuleSymbol(library, name, &symbol)) {
    if (symbol == nullptr) SetLastErrorCode(kErrorProcNotFound);
    return symbol;
  }
  if (!Loaded().contains(Raw(library))) {
    SetLastErrorCode(kErrorInvalidHandle);
    return nullptr;
  }
  symbol = ::dlsym(Raw(library), name);
  if (symbol == nullptr) {
    ::dlerror();
    SetLastErrorCode(kErrorProcNotFound);
  }
  return symbol;
}

bool FreeDynamicLibrary(LibraryHandle library) {
  if (library == nullptr || !Loaded().remove(Raw(library))) {
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  if (::dlclose(Raw(library)) != 0) {
    ::dlerror();
    SetLastErrorCode(kErrorInvalidHandle);
    return false;
  }
  return true;
}

}  // namespace platform
