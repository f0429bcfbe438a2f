/* The names of the engine library's 23 entry points, in the order of QOREL_EngineInterface.h:
 * for code that walks the whole set (the engine's own bookkeeping, tests of the exports). */
#pragma once

inline constexpr const char* kQorelEntryPointNames[23] = {
    "KV_FB_initLog",          "KV_FB_enableLog",        "KV_FB_initEng",          "KV_FB_uninitEng",
    "KV_FB_allocCtx",         "KV_FB_setCtxOpt",        "KV_FB_getCtxOpt",        "KV_FB_freeCtx",
    "KV_FB_startService",     "KV_FB_stopService",      "KV_FB_createHandle",     "KV_FB_setHandleProp",
    "KV_FB_getHandleProp",    "KV_FB_destroyHandle",    "KV_FB_addFbData",        "KV_FB_addFbMemoryDump",
    "KV_FB_sendFbData",       "KV_FB_genGuid",          "KV_FB_getEngineVersion", "KV_FB_getFbSizeLimit",
    "KV_FB_setHandleFileProp", "KV_FB_getHandleFileProp", "KV_FB_addFileWithProp"};
