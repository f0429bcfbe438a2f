/*
 * Loads the engine module by path and fills one table of typed function pointers, first the KV_FB
 * entry points, then the instrumentation. Both halves go through ResolveSymbol and share one list
 * of missing names, so a single pass gathers the absent exports before `problem` is written. A
 * failed lookup does not end the pass: the caller gets the table with nulls in it and has to check
 * before calling through a pointer. The library handle travels in the result and nothing here
 * frees it, so the module stays loaded after the return.
 */
#include "testkit/engine_api.h"

#include "platform/errors.h"
#include "testkit/symbols.h"

namespace testkit {

namespace {

// Needs `controls->library` loaded and `missing` non-null, since ResolveSymbol appends to it
// unchecked. Names go behind those already listed: with "KV_FB_genGuid" in it, an absent
// QOREL_Instr_Reset makes it "KV_FB_genGuid, QOREL_Instr_Reset".
void ResolveEngineControls(EngineControls* controls, std::string* missing) {
  const platform::LibraryHandle library = controls->library;
  ResolveSymbol(library, "QOREL_Instr_ReadJournal", &controls->readJournal, missing);
  ResolveSymbol(library, "QOREL_Instr_JournalSize", &controls->journalSize, missing);
  ResolveSymbol(library, "QOREL_Instr_JournalEntryAt", &controls->journalEntryAt, missing);
  ResolveSymbol(library, "QOREL_Instr_FreeJournal", &controls->freeJournal, missing);
  ResolveSymbol(library, "QOREL_Instr_ClearJournal", &controls->clearJournal, missing);
  ResolveSymbol(library, "QOREL_Instr_FailCall", &controls->failCall, missing);
  ResolveSymbol(library, "QOREL_Instr_StallCall", &controls->stallCall, missing);
  ResolveSymbol(library, "QOREL_Instr_ClearFaults", &controls->clearFaults, missing);
  ResolveSymbol(library, "QOREL_Instr_SetNullSink", &controls->setNullSink, missing);
  ResolveSymbol(library, "QOREL_Instr_WaitIdle", &controls->waitIdle, missing);
  ResolveSymbol(library, "QOREL_Instr_EngineThreadCount", &controls->engineThreadCount, missing);
  ResolveSymbol(library, "QOREL_Instr_ContextCount", &controls->contextCount, missing);
  ResolveSymbol(library, "QOREL_Instr_GetCounters", &controls->getCounters, missing);
  ResolveSymbol(library, "QOREL_Instr_Reset", &controls->reset, missing);
}

}  // namespace

// `problem` is written only on a failure; text already in it survives a success, so pass an empty
// string to tell the two apart.
EngineApi LoadEngineApi(const std::u16string& path, std::string* problem) {
  EngineApi api;
  api.library = platform::LoadDynamicLibrary(path.c_str());
  if (api.library == nullptr) {
    if (problem) *problem = "cannot load the engine, error " + std::to_string(platform::GetLastErrorCode());
    return api;
  }
  std::string missing;
  const platform::LibraryHandle library = api.library;
  // ResolveSymbol casts the raw address to the field's own type, so the compiler cannot notice a
  // name paired with the wrong field.
  ResolveSymbol(library, "KV_FB_initLog", &api.initLog, &missing);
  ResolveSymbol(library, "KV_FB_enableLog", &api.enableLog, &missing);
  ResolveSymbol(library, "KV_FB_initEng", &api.initEng, &missing);
  ResolveSymbol(library, "KV_FB_uninitEng", &api.uninitEng, &missing);
  ResolveSymbol(library, "KV_FB_allocCtx", &api.allocCtx, &missing);
  ResolveSymbol(library, "KV_FB_setCtxOpt", &api.setCtxOpt, &missing);
  ResolveSymbol(library, "KV_FB_getCtxOpt", &api.getCtxOpt, &missing);
  ResolveSymbol(library, "KV_FB_freeCtx", &api.freeCtx, &missing);
  ResolveSymbol(library, "KV_FB_startService", &api.startService, &missing);
  ResolveSymbol(library, "KV_FB_stopService", &api.stopService, &missing);
  ResolveSymbol(library, "KV_FB_createHandle", &api.createHandle, &missing);
  ResolveSymbol(library, "KV_FB_setHandleProp", &api.setHandleProp, &missing);
  ResolveSymbol(library, "KV_FB_getHandleProp", &api.getHandleProp, &missing);
  ResolveSymbol(library, "KV_FB_destroyHandle", &api.destroyHandle, &missing);
  ResolveSymbol(library, "KV_FB_addFbData", &api.addFbData, &missing);
  ResolveSymbol(library, "KV_FB_addFbMemoryDump", &api.addFbMemoryDump, &missing);
  ResolveSymbol(library, "KV_FB_sendFbData", &api.sendFbData, &missing);
  ResolveSymbol(library, "KV_FB_genGuid", &api.genGuid, &missing);
  ResolveSymbol(library, "KV_FB_getEngineVersion", &api.getEngineVersion, &missing);
  ResolveSymbol(library, "KV_FB_getFbSizeLimit", &api.getFbSizeLimit, &missing);
  ResolveSymbol(library, "KV_FB_setHandleFileProp", &api.setHandleFileProp, &missing);
  ResolveSymbol(library, "KV_FB_getHandleFileProp", &api.getHandleFileProp, &missing);
  ResolveSymbol(library, "KV_FB_addFileWithProp", &api.addFileWithProp, &missing);
  // The table is passed as its EngineControls base, so the inherited fields of this same object
  // are filled from the library set above.
  ResolveEngineControls(&api, &missing);
  if (!missing.empty() && problem) *problem = "the engine lacks " + missing;
  return api;
}

}  // namespace testkit
