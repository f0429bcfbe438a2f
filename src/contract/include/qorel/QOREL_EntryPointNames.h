/* The engine library's 23 entry points, in the order of QOREL_EngineInterface.h, as one list.
 *
 * QOREL_ENGINE_ENTRY_POINTS(X) expands X(name) once for each entry point; the name is the
 * exported symbol, and PFN_##name (QOREL_EngineInterface.h) is its function-pointer type. Code
 * that walks the whole set (a loader's table of function pointers and its resolution, the
 * engine's own bookkeeping, tests of the exports) generates itself from this one list. */
#pragma once

#include "vexa/VEXA_Api.h" /* static_assert in C */

#define QOREL_ENGINE_ENTRY_POINTS(X) \
  X(KV_FB_initLog)                   \
  X(KV_FB_enableLog)                 \
  X(KV_FB_initEng)                   \
  X(KV_FB_uninitEng)                 \
  X(KV_FB_allocCtx)                  \
  X(KV_FB_setCtxOpt)                 \
  X(KV_FB_getCtxOpt)                 \
  X(KV_FB_freeCtx)                   \
  X(KV_FB_startService)              \
  X(KV_FB_stopService)               \
  X(KV_FB_createHandle)              \
  X(KV_FB_setHandleProp)             \
  X(KV_FB_getHandleProp)             \
  X(KV_FB_destroyHandle)             \
  X(KV_FB_addFbData)                 \
  X(KV_FB_addFbMemoryDump)           \
  X(KV_FB_sendFbData)                \
  X(KV_FB_genGuid)                   \
  X(KV_FB_getEngineVersion)          \
  X(KV_FB_getFbSizeLimit)            \
  X(KV_FB_setHandleFileProp)         \
  X(KV_FB_getHandleFileProp)         \
  X(KV_FB_addFileWithProp)

#define QOREL_ENTRY_POINT_NAME_(name) #name,
/* The 23 names, in order. */
#ifdef __cplusplus
inline constexpr const char* kQorelEntryPointNames[] = {QOREL_ENGINE_ENTRY_POINTS(QOREL_ENTRY_POINT_NAME_)};
#else
static const char* const kQorelEntryPointNames[] = {QOREL_ENGINE_ENTRY_POINTS(QOREL_ENTRY_POINT_NAME_)};
#endif
#undef QOREL_ENTRY_POINT_NAME_
static_assert(sizeof(kQorelEntryPointNames) / sizeof(kQorelEntryPointNames[0]) == 23, "23 entry points");
