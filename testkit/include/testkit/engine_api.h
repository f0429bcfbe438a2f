// The engine stand-in loaded by path: its instrumentation (QOREL_Instrumentation.h: its journal,
// injected faults and stalls, the null sink, waiting for its worker, its counters), and with it
// the 23 entry points of the engine interface.
#pragma once

#include "platform/dynamic_library.h"
#include "qorel/QOREL_EngineInterface.h"
#include "qorelkit/QOREL_Instrumentation.h"

#include <string>

namespace testkit {

// The instrumentation functions.
struct EngineControls {
  platform::LibraryHandle library = nullptr;
  PFN_QOREL_Instr_ReadJournal readJournal = nullptr;
  PFN_QOREL_Instr_JournalSize journalSize = nullptr;
  PFN_QOREL_Instr_JournalEntryAt journalEntryAt = nullptr;
  PFN_QOREL_Instr_FreeJournal freeJournal = nullptr;
  PFN_QOREL_Instr_ClearJournal clearJournal = nullptr;
  PFN_QOREL_Instr_FailCall failCall = nullptr;
  PFN_QOREL_Instr_StallCall stallCall = nullptr;
  PFN_QOREL_Instr_ClearFaults clearFaults = nullptr;
  PFN_QOREL_Instr_SetNullSink setNullSink = nullptr;
  PFN_QOREL_Instr_WaitIdle waitIdle = nullptr;
  PFN_QOREL_Instr_EngineThreadCount engineThreadCount = nullptr;
  PFN_QOREL_Instr_ContextCount contextCount = nullptr;
  PFN_QOREL_Instr_GetCounters getCounters = nullptr;
  PFN_QOREL_Instr_Reset reset = nullptr;
};

// The 23 entry points, and the instrumentation (with the library).
struct EngineApi : EngineControls {
  PFN_KV_FB_initLog initLog = nullptr;
  PFN_KV_FB_enableLog enableLog = nullptr;
  PFN_KV_FB_initEng initEng = nullptr;
  PFN_KV_FB_uninitEng uninitEng = nullptr;
  PFN_KV_FB_allocCtx allocCtx = nullptr;
  PFN_KV_FB_setCtxOpt setCtxOpt = nullptr;
  PFN_KV_FB_getCtxOpt getCtxOpt = nullptr;
  PFN_KV_FB_freeCtx freeCtx = nullptr;
  PFN_KV_FB_startService startService = nullptr;
  PFN_KV_FB_stopService stopService = nullptr;
  PFN_KV_FB_createHandle createHandle = nullptr;
  PFN_KV_FB_setHandleProp setHandleProp = nullptr;
  PFN_KV_FB_getHandleProp getHandleProp = nullptr;
  PFN_KV_FB_destroyHandle destroyHandle = nullptr;
  PFN_KV_FB_addFbData addFbData = nullptr;
  PFN_KV_FB_addFbMemoryDump addFbMemoryDump = nullptr;
  PFN_KV_FB_sendFbData sendFbData = nullptr;
  PFN_KV_FB_genGuid genGuid = nullptr;
  PFN_KV_FB_getEngineVersion getEngineVersion = nullptr;
  PFN_KV_FB_getFbSizeLimit getFbSizeLimit = nullptr;
  PFN_KV_FB_setHandleFileProp setHandleFileProp = nullptr;
  PFN_KV_FB_getHandleFileProp getHandleFileProp = nullptr;
  PFN_KV_FB_addFileWithProp addFileWithProp = nullptr;
};

// Loads the engine module at `path` (kept loaded) and resolves every entry point and
// instrumentation function. Reports nothing itself: `library` is null when the module cannot be
// loaded, a name the module lacks leaves its pointer null, and `problem` (when given) says what
// failed or stays empty.
EngineApi LoadEngineApi(const std::u16string& path, std::string* problem = nullptr);

}  // namespace testkit
