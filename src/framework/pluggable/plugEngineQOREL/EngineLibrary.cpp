#include "EngineLibrary.h"

#include "QOREL_Constants.h"
#include "QOREL_LogChoices.h"
#include "QOREL_SelfProtection.h"

#include <type_traits>

namespace {
constexpr const char16_t* kSource = qorel::kSourceImplementation;
}  // namespace

namespace qorel {

EngineLibrary::LoadResult EngineLibrary::Load(const std::u16string& path) {
  if (CheckBeforeLoad(path) == PreLoadVerdict::kRefused) {
    QOREL_LOG(util::kLogSeverityError, kSource) << log_choices::kPreLoadCheckFailed.text << path;
  } else {
    m_handle = platform::LoadDynamicLibrary(path.c_str());
  }
  if (m_handle == nullptr) return LoadResult::kNotLoaded;
  m_held = true;
  return ResolveEntryPoints() ? LoadResult::kLoaded : LoadResult::kEntryPointMissing;
}

void EngineLibrary::Release() {
  if (!m_held) return;
  (void)platform::FreeDynamicLibrary(m_handle);  // nothing is left to do when it fails
  m_held = false;
}

bool EngineLibrary::ResolveEntryPoints() {
  bool all = true;
  auto resolve = [&](const char* name, auto& field) {
    field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(platform::FindSymbol(m_handle, name));
    if (field == nullptr) all = false;
  };
#define QOREL_RESOLVE_ENTRY_POINT_(name) resolve(#name, m_entryPoints.name);
  QOREL_ENGINE_ENTRY_POINTS(QOREL_RESOLVE_ENTRY_POINT_)
#undef QOREL_RESOLVE_ENTRY_POINT_
  return all;
}

}  // namespace qorel
