/*
 * Builds an engine object on the stack for each store or apply call, so no engine outlives its
 * call and the module keeps only the counter. The store export writes a product's values through
 * such an object. The apply export starts the engine, plants a context record by hand, has the
 * stored values applied to it and copies the resulting texts into the caller's struct.
 */
#include "config_probe.h"

#include "QOREL_Implementation.h"
#include "engine_object_access.h"
#include "stored_values.h"
#include "util/ResultCodes.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace {

std::atomic<int32_t> g_enginesMade{0};

// N is deduced from the array, and a longer text is cut to fit: 70 characters into char[64] keep
// the first 63, with the NUL at index 63.
template <size_t N>
void CopyText(const std::string& text, char (&field)[N]) {
  const size_t length = std::min(text.size(), N - 1);
  std::copy_n(text.data(), length, field);
  field[length] = '\0';
}

}  // namespace

extern "C" CONFIG_PROBE_API int32_t ConfigProbe_Store(SPluginInterfaceOrganizer* organizer,
                                                      const char16_t* productId) {
  CEngineQOREL engine(organizer);
  ++g_enginesMade;
  return stored_values::StoreEveryKind(engine, productId);
}

extern "C" CONFIG_PROBE_API int32_t ConfigProbe_ApplyToNewContext(SPluginInterfaceOrganizer* organizer,
                                                                  const char16_t* productId,
                                                                  const char16_t* workFolder,
                                                                  ConfigProbeContext* made) {
  CEngineQOREL engine(organizer);
  ++g_enginesMade;
  int32_t result = engine.Initialize();
  if (result >= 0) result = engine.InitFeedbackEngine();
  if (result < 0) return result;

  stCtxManage record;
  result = CEngineQORELTestAccess::EntryPoints(engine).KV_FB_allocCtx(workFolder, &record.hContext);
  if (result >= 0) {
    record.strProductId = "probe";
    CEngineQORELTestAccess::PutContextRecord(engine, productId, record);
    result = engine.ApplyStoredContextConfig(stored_values::CommandFor(productId));
    // The local record predates the apply, so the texts come from the engine's own record, whether
    // or not the apply succeeded.
    const stCtxManage applied = CEngineQORELTestAccess::ContextRecord(engine, productId);
    made->context = applied.hContext;
    CopyText(applied.strLangCode, made->langCode);
    CopyText(applied.strIndustryCat, made->industryCat);
    CopyText(applied.strXHeader, made->xHeader);
  }
  engine.Uninitialize();
  return result;
}

extern "C" CONFIG_PROBE_API int32_t ConfigProbe_EnginesMade() { return g_enginesMade.load(); }
