// The name of every result code of util/ResultCodes.h, for hosts and tools that print results
// ("0x20250001 done") and for docs/result-codes.md, which is generated from this table.
//
// A code added to ResultCodes.h gets its row here too; a test holds the two against each other.
#pragma once

#include "util/ResultCodes.h"

#include <cstdint>
#include <string_view>

namespace vexa {

struct ResultCodeName {
  int32_t code;
  std::string_view name;     // a few words, as a log line or a tool prints them after the code
  std::string_view meaning;  // when the plug-in answers it
};

inline constexpr ResultCodeName kResultCodeNames[] = {
    {kResultDone, "done", "the entry point, interface or engine wrapper operation succeeded"},
    {kResultDoneCommon, "done", "the configuration client, a utility or the file reader succeeded"},
    {kResultAcceptedNoAction, "accepted without action", "notification 4107"},
    {kResultNotReady, "not ready",
     "no instance, the shutdown flag is set, the engine is not ready, or the client GUID failed"},
    {kResultContextAllocFailed, "context allocation failed",
     "a product's engine context could not be made, or there is no context to stop"},
    {kResultEngineNotLoaded, "engine library not loaded",
     "qorelkit.dll is missing from the module folder, cannot be loaded or failed the pre-load check"},
    {kResultEngineLogInitFailed, "engine log start failed", "KV_FB_initLog refused"},
    {kResultEngineStartFailed, "engine start failed", "KV_FB_initEng refused, or there is no engine object"},
    {kResultStartServiceFailed, "service start failed",
     "KV_FB_startService refused (other than already started)"},
    {kResultServiceAlreadyStarted, "service already started",
     "KV_FB_startService answered that the service runs"},
    {kResultServiceNotStarted, "service not started, or no context",
     "KV_FB_stopService answered that the service is not running; or the context table is empty when a "
     "feedback handle is made"},
    {kResultStopServiceFailed, "service stop failed", "a context's service did not stop"},
    {kResultFreeContextFailed, "context release failed", "a context was not freed at shutdown"},
    {kResultEngineUninitFailed, "engine stop failed", "KV_FB_uninitEng refused"},
    {kResultSetContextOptionFailed, "context option refused", "KV_FB_setCtxOpt refused a value"},
    {kResultGetContextOptionFailed, "context option not read", "KV_FB_getCtxOpt refused"},
    {kResultEntryPointMissing, "engine entry point missing",
     "the engine library lacks one of its 23 entry points"},
    {kResultNoEngineOrHandle, "engine not ready or no feedback handle",
     "the engine is not ready, or the operation has no feedback handle"},
    {kResultCreateHandleFailed, "feedback handle refused",
     "no new feedback handle: the handle product's service does not run, the shutdown began, or "
     "KV_FB_createHandle refused"},
    {kResultSetHandlePropFailed, "handle property refused",
     "KV_FB_setHandleProp refused a property (or the shutdown began); the handle was given back"},
    {kResultAddDataFailed, "feedback data refused",
     "KV_FB_addFbData refused the data block; the handle was given back"},
    {kResultAddFileFailed, "feedback file not added",
     "a file could not be read, or a chunk or a file-less buffer was refused; the handle was given back"},
    {kResultSendFailed, "feedback send refused", "KV_FB_sendFbData refused; the handle was destroyed"},
    {kResultDestroyHandleFailed, "feedback handle not destroyed",
     "KV_FB_destroyHandle refused; the handle is no longer counted"},
    {kResultAddMemoryDumpFailed, "memory dump refused",
     "KV_FB_addFbMemoryDump refused; the handle was given back"},
    {kResultSizeLimitFailed, "size limit not read", "KV_FB_getFbSizeLimit refused"},
    {kResultNothingToUninitialize, "nothing to uninitialise",
     "Plugin_Interface_Uninitialize without an instance"},
    {kResultOutOfMemory, "out of memory", "an allocation failed"},
    {kResultUnexpectedException, "unexpected failure",
     "an exception other than out of memory was stopped at the module's boundary (see the host log)"},
    {kResultCallsStillRunning, "host calls still running",
     "Plugin_Interface_Uninitialize waited for host calls in flight and gave up; call it again"},
    {kResultNotDoneYet, "not done yet", "the preset result; a null interface in Plugin_Interface_CallFunc"},
    {kResultUnknownFunction, "unrecognised function", "an unknown function, notification or control ID"},
    {kResultEngineObjectMissing, "engine object missing",
     "a command that needs the engine object found none"},
    {kResultInvalidParameter, "invalid parameter",
     "a missing input, output, record, command or value; an unsupported client schema; a refused conversion"},
    {kResultServiceUnavailable, "host service not available",
     "the host does not offer a service the step needs"},
    {kResultMultiByteToWideNoLength, "text conversion gave no length",
     "MultiByteToWideChar answered no length"},
    {kResultWideToMultiByteNoLength, "text conversion gave no length",
     "WideCharToMultiByte answered no length"},
};

// The row of a code, or null for a code outside the table. A text conversion failure
// (kResultConversionFailedBase with a system error in its low 16 bits) has no row of its own.
inline const ResultCodeName* FindResultCodeName(int32_t code) {
  for (const ResultCodeName& row : kResultCodeNames) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace vexa
