// An engine library that lacks one of the 23 entry points (the one named by
// PARTIAL_ENGINE_OMITS, an index into the list below): the plug-in must refuse it. The entry
// points it has do nothing; the plug-in never calls them, since it refuses the library before.
#include "qorel/QOREL_EngineInterface.h"

#ifndef PARTIAL_ENGINE_OMITS
#error "PARTIAL_ENGINE_OMITS names the entry point to leave out"
#endif

#define PARTIAL_ENGINE_ENTRY(name, parameters) \
  extern "C" QORELKIT_API int32_t name parameters { return KV_FB_E_INTERNAL; }

// Each entry point is compiled only when it is not the one left out.
#if PARTIAL_ENGINE_OMITS != 0
PARTIAL_ENGINE_ENTRY(KV_FB_initLog, (int32_t, KV_FB_LOG_SINK, KV_FB_LOG_FILTER))
#endif
#if PARTIAL_ENGINE_OMITS != 1
PARTIAL_ENGINE_ENTRY(KV_FB_enableLog, (int32_t))
#endif
#if PARTIAL_ENGINE_OMITS != 2
PARTIAL_ENGINE_ENTRY(KV_FB_initEng, (int32_t, void*))
#endif
#if PARTIAL_ENGINE_OMITS != 3
PARTIAL_ENGINE_ENTRY(KV_FB_uninitEng, (void))
#endif
#if PARTIAL_ENGINE_OMITS != 4
PARTIAL_ENGINE_ENTRY(KV_FB_allocCtx, (const char16_t*, void**))
#endif
#if PARTIAL_ENGINE_OMITS != 5
PARTIAL_ENGINE_ENTRY(KV_FB_setCtxOpt, (void*, int32_t, const void*, uint32_t))
#endif
#if PARTIAL_ENGINE_OMITS != 6
PARTIAL_ENGINE_ENTRY(KV_FB_getCtxOpt, (void*, int32_t, void*, uint32_t*))
#endif
#if PARTIAL_ENGINE_OMITS != 7
PARTIAL_ENGINE_ENTRY(KV_FB_freeCtx, (void**))
#endif
#if PARTIAL_ENGINE_OMITS != 8
PARTIAL_ENGINE_ENTRY(KV_FB_startService, (void*))
#endif
#if PARTIAL_ENGINE_OMITS != 9
PARTIAL_ENGINE_ENTRY(KV_FB_stopService, (void*))
#endif
#if PARTIAL_ENGINE_OMITS != 10
PARTIAL_ENGINE_ENTRY(KV_FB_createHandle, (void*, void**))
#endif
#if PARTIAL_ENGINE_OMITS != 11
PARTIAL_ENGINE_ENTRY(KV_FB_setHandleProp, (void*, int32_t, const char*, uint32_t))
#endif
#if PARTIAL_ENGINE_OMITS != 12
PARTIAL_ENGINE_ENTRY(KV_FB_getHandleProp, (void*, int32_t, char*, uint32_t*))
#endif
#if PARTIAL_ENGINE_OMITS != 13
PARTIAL_ENGINE_ENTRY(KV_FB_destroyHandle, (void**))
#endif
#if PARTIAL_ENGINE_OMITS != 14
PARTIAL_ENGINE_ENTRY(KV_FB_addFbData, (void*, int32_t, const void*, uint32_t))
#endif
#if PARTIAL_ENGINE_OMITS != 15
PARTIAL_ENGINE_ENTRY(KV_FB_addFbMemoryDump,
                     (void*, int32_t, const void*, uint32_t, int32_t, const void*, uint32_t))
#endif
#if PARTIAL_ENGINE_OMITS != 16
PARTIAL_ENGINE_ENTRY(KV_FB_sendFbData, (void*, int32_t))
#endif
#if PARTIAL_ENGINE_OMITS != 17
PARTIAL_ENGINE_ENTRY(KV_FB_genGuid, (char*, uint32_t*))
#endif
#if PARTIAL_ENGINE_OMITS != 18
PARTIAL_ENGINE_ENTRY(KV_FB_getEngineVersion, (char*, uint32_t*))
#endif
#if PARTIAL_ENGINE_OMITS != 19
PARTIAL_ENGINE_ENTRY(KV_FB_getFbSizeLimit, (void*, void*))
#endif
#if PARTIAL_ENGINE_OMITS != 20
PARTIAL_ENGINE_ENTRY(KV_FB_setHandleFileProp, (void*, int32_t, const char*, uint32_t))
#endif
#if PARTIAL_ENGINE_OMITS != 21
PARTIAL_ENGINE_ENTRY(KV_FB_getHandleFileProp, (void*, int32_t, char*, uint32_t*))
#endif
#if PARTIAL_ENGINE_OMITS != 22
PARTIAL_ENGINE_ENTRY(KV_FB_addFileWithProp, (void*, int32_t, const void*, uint32_t))
#endif
