/*
 * Loads an engine module and resolves only its instrumentation, in two steps that can also be used
 * apart: LoadEngineControls obtains the library, and ResolveEngineControls fills the pointers of a
 * table whose `library` is already set. Missing names are gathered rather than ending the work, so
 * a partly filled table can come back together with a text in `problem`.
 */
#include "testkit/engine_controls.h"

#include "platform/errors.h"
#include "testkit/symbols.h"

namespace testkit {

// Writes every pointer, null included, so values from an earlier library do not linger. `missing`
// is appended to, never emptied.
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

EngineControls LoadEngineControls(const std::u16string& path, std::string* problem) {
  EngineControls controls;
  // `problem` must not be null here. Emptying it first lets a reused string mean success when it
  // is still empty at the end.
  problem->clear();
  controls.library = platform::LoadDynamicLibrary(path.c_str());
  if (controls.library == nullptr) {
    *problem = "cannot load the engine, error " + std::to_string(platform::GetLastErrorCode());
    return controls;
  }
  std::string missing;
  ResolveEngineControls(&controls, &missing);
  if (!missing.empty()) *problem = "the engine lacks " + missing;
  return controls;
}

}  // namespace testkit
