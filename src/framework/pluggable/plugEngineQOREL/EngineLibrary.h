// EngineLibrary: the engine library qorelkit.dll as the engine object holds it: the file's
// pre-load check, the load, its 23 entry points and the release.
//
// Load runs the check first (QOREL_SelfProtection.h): a file refused by it is not loaded at all
// (loading would already run its code), with the error entry "The engine library failed the
// pre-load check: " + the path (qorel::log_choices::kPreLoadCheckFailed). A loaded library whose entry points
// are not all there stays held until Release: the engine object releases it through CleanLib, which traces.
// The handle and the entry points stay as they are after a release; nothing here calls an entry point.
//
// The entry points are read through operator-> (`library->KV_FB_initEng(...)`). EntryPoints()
// is the seam where a test puts a scripted function in place of the engine's.
//
// Log entries: module "Plugin QOREL", source file "QOREL_Implementation". Threads: loaded and
// released by the lifecycle calls, one at a time; the entry points are read by any thread once
// the engine object is ready.
#pragma once

#include "platform/dynamic_library.h"
#include "qorel/QOREL_EngineInterface.h"
#include "qorel/QOREL_EntryPointNames.h"

#include <string>

// The engine library's 23 entry points, in the order of the engine interface; null until the
// library is loaded and they are resolved.
struct QORELEngineEntryPoints {
#define QOREL_ENTRY_POINT_FIELD_(name) PFN_##name name = nullptr;
  QOREL_ENGINE_ENTRY_POINTS(QOREL_ENTRY_POINT_FIELD_)
#undef QOREL_ENTRY_POINT_FIELD_
};

namespace qorel {

class EngineLibrary {
 public:
  enum class LoadResult {
    kNotLoaded,          // refused by the check, or the system could not load it
    kEntryPointMissing,  // loaded and held, but an entry point is not there
    kLoaded,             // held, every entry point resolved
  };

  EngineLibrary() = default;
  EngineLibrary(const EngineLibrary&) = delete;
  EngineLibrary& operator=(const EngineLibrary&) = delete;

  LoadResult Load(const std::u16string& path);
  // Releases the library when it is held.
  void Release();
  bool Held() const { return m_held; }

  const QORELEngineEntryPoints* operator->() const { return &m_entryPoints; }
  QORELEngineEntryPoints& EntryPoints() { return m_entryPoints; }

 private:
  // Resolves every entry point; false when any one is missing.
  bool ResolveEntryPoints();

  platform::LibraryHandle m_handle = nullptr;
  bool m_held = false;  // the handle stays set after its release
  QORELEngineEntryPoints m_entryPoints;
};

}  // namespace qorel
