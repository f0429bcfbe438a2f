// The plug-in's result codes: signed 32-bit numbers, 0 or more is success.
//
// These are the codes that more than one part of the plug-in uses; a part with codes of its own
// adds them here, so that every code has one name and one place.
#pragma once

#include <cstdint>

namespace vexa {

inline constexpr int32_t ResultCode(uint32_t bits) { return static_cast<int32_t>(bits); }

// Success.
inline constexpr int32_t kResultDone = ResultCode(0x20250001);  // entry points, interface, engine wrapper
inline constexpr int32_t kResultDoneCommon =
    ResultCode(0x20FF0000);  // configuration client, utilities, file reader
inline constexpr int32_t kResultAcceptedNoAction = ResultCode(0x60FF0013);

// Failure.
inline constexpr int32_t kResultNotReady =
    ResultCode(0xE0250001);  // no instance, shutting down, engine not ready
inline constexpr int32_t kResultContextAllocFailed = ResultCode(0xE0250002);  // or no context to stop
inline constexpr int32_t kResultEngineNotLoaded = ResultCode(0xE0250003);
inline constexpr int32_t kResultEngineLogInitFailed = ResultCode(0xE0250004);  // KV_FB_initLog failed
inline constexpr int32_t kResultEngineStartFailed =
    ResultCode(0xE0250005);  // engine did not start, or no engine object
inline constexpr int32_t kResultStartServiceFailed =
    ResultCode(0xE0250006);  // a context's service did not start
inline constexpr int32_t kResultStopServiceFailed =
    ResultCode(0xE0250007);  // a context's service did not stop
inline constexpr int32_t kResultFreeContextFailed =
    ResultCode(0xE0250010);  // a context was not freed at shutdown
inline constexpr int32_t kResultEngineUninitFailed = ResultCode(0xE0250011);      // KV_FB_uninitEng failed
inline constexpr int32_t kResultSetContextOptionFailed = ResultCode(0xE0250012);  // KV_FB_setCtxOpt refused
inline constexpr int32_t kResultGetContextOptionFailed = ResultCode(0xE0250013);  // KV_FB_getCtxOpt refused
inline constexpr int32_t kResultServiceAlreadyStarted =
    ResultCode(0xE0250014);  // start: the engine answered -300
inline constexpr int32_t kResultServiceNotStarted = ResultCode(0xE0250015);  // stop: the engine answered -301
// Feedback handles and feedback (the engine object's feedback operations).
inline constexpr int32_t kResultCreateHandleFailed =
    ResultCode(0xE0250009);  // refused: service not running, shutdown, or the engine
inline constexpr int32_t kResultSetHandlePropFailed =
    ResultCode(0xE025000A);  // a handle property refused; handle given back
inline constexpr int32_t kResultAddDataFailed =
    ResultCode(0xE025000B);  // the data block refused; handle given back
inline constexpr int32_t kResultAddFileFailed =
    ResultCode(0xE025000C);  // a file unread or a chunk or file-less buffer refused
inline constexpr int32_t kResultSendFailed =
    ResultCode(0xE025000D);  // KV_FB_sendFbData refused; handle destroyed
inline constexpr int32_t kResultDestroyHandleFailed = ResultCode(0xE025000E);  // KV_FB_destroyHandle refused
inline constexpr int32_t kResultNoContextForHandle =
    kResultServiceNotStarted;  // 0xE0250015: the context table is empty
inline constexpr int32_t kResultAddMemoryDumpFailed =
    ResultCode(0xE0250016);                                                // KV_FB_addFbMemoryDump refused
inline constexpr int32_t kResultSizeLimitFailed = ResultCode(0xE0250017);  // KV_FB_getFbSizeLimit refused
inline constexpr int32_t kResultEntryPointMissing = ResultCode(0xE0180007);
inline constexpr int32_t kResultNoEngineOrHandle =
    ResultCode(0xE0250008);  // engine not ready, or no feedback handle
inline constexpr int32_t kResultNothingToUninitialize = ResultCode(0xE025000F);
inline constexpr int32_t kResultOutOfMemory = ResultCode(0xE0190016);
inline constexpr int32_t kResultNotDoneYet = ResultCode(0xE0FF0001);  // preset result; null interface
inline constexpr int32_t kResultUnknownFunction =
    ResultCode(0xE0FF0002);  // function, notification or control ID
inline constexpr int32_t kResultEngineObjectMissing = ResultCode(0xE0FF0005);
inline constexpr int32_t kResultInvalidParameter = ResultCode(0xE0FF0007);
inline constexpr int32_t kResultServiceUnavailable = ResultCode(0xE0FF000D);  // host service not available
// An exception other than an allocation failure stopped an entry point, an interface member or a
// callback of the plug-in (the module's exception guard, QOREL_Guard.h; one error entry names it).
inline constexpr int32_t kResultUnexpectedException = ResultCode(0xE02500FF);
// Plugin_Interface_Uninitialize gave up waiting for host calls still inside the module; nothing
// was stopped or destroyed and a later call tries again.
inline constexpr int32_t kResultCallsStillRunning = ResultCode(0xE02500FE);

// Text conversions (utilities): no length came back from the system's conversion.
inline constexpr int32_t kResultMultiByteToWideNoLength = ResultCode(0xE019000A);
inline constexpr int32_t kResultWideToMultiByteNoLength = ResultCode(0xE0190009);
// The conversion call itself failed: this base combined with the low 16 bits of the thread's
// last error (ConversionFailure).
inline constexpr int32_t kResultConversionFailedBase = ResultCode(0xE0F00000);
inline constexpr int32_t ConversionFailure(uint32_t lastError) {
  return ResultCode(static_cast<uint32_t>(kResultConversionFailedBase) | (lastError & 0xFFFF));
}

inline constexpr bool Succeeded(int32_t result) { return result >= 0; }
inline constexpr bool Failed(int32_t result) { return result < 0; }

}  // namespace vexa
