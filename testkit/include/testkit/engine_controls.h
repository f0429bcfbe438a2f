// The engine stand-in's instrumentation (QOREL_Instrumentation.h), resolved from a loaded
// engine module: its journal, injected faults and stalls, the null sink, waiting for its worker,
// its counters.
#pragma once

#include "platform/dynamic_library.h"
#include "qorelkit/QOREL_Instrumentation.h"

#include <string>

namespace testkit {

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

// Resolves every instrumentation function of `controls->library`; the names it lacks are
// appended to `missing`.
void ResolveEngineControls(EngineControls* controls, std::string* missing);

// Loads the engine module at `path` (one more load of it: a module the plug-in loaded from the
// same path is the same instance) and resolves its instrumentation. `library` is null when the
// module does not load; `problem` says what failed (empty when everything resolved).
EngineControls LoadEngineControls(const std::u16string& path, std::string* problem);

}  // namespace testkit
