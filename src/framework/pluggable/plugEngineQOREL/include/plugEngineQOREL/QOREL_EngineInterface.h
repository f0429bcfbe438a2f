/* The interface of the QOREL feedback engine library, qorelkit.dll.
 *
 * The plug-in loads the library from the host's module folder and resolves these 23 names; a
 * library that lacks any of them is refused. Every function returns a signed 32-bit engine
 * result: 0 or more is success, negative failure. Context and feedback handles are opaque
 * pointer-sized values; 0 (null) means none.
 *
 * Texts are 8-bit UTF-8 and NUL-terminated; a size argument is an unsigned byte count that
 * includes the NUL. The one wide text is the working folder of KV_FB_allocCtx.
 *
 * Ownership:
 *  - A context from KV_FB_allocCtx belongs to the caller until KV_FB_freeCtx(&ctx), which frees
 *    it and clears the caller's handle. Its working folder is the caller's; the engine writes
 *    below it.
 *  - A feedback handle from KV_FB_createHandle belongs to the caller until
 *    KV_FB_destroyHandle(&handle), which frees it and clears the caller's handle. Buffers passed
 *    to the add functions are copied before the call returns.
 *  - KV_FB_sendFbData hands a copy of the handle's package to the engine; the handle stays the
 *    caller's and is destroyed by the caller.
 *  - Buffers that the get functions fill belong to the caller.
 *
 * Threads: the engine calls the log sink and the log filter of KV_FB_initLog and the
 * pre-feedback function (context option 11) on its own threads, between KV_FB_initLog /
 * KV_FB_initEng and the return of KV_FB_uninitEng; no engine thread outlives KV_FB_uninitEng.
 */
#ifndef QOREL_ENGINEINTERFACE_H
#define QOREL_ENGINEINTERFACE_H

#include <stdint.h>

#include "plugEngineQOREL/VEXA_Api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Callbacks that the engine calls. */
typedef int32_t (*KV_FB_LOG_FILTER)(int32_t level); /* 1 = wanted, 0 = not */
typedef int32_t (*KV_FB_LOG_SINK)(int32_t level, const char* sourceFile, const char* function, uint32_t line,
                                  const char* tag, int32_t number, const char* message,
                                  int32_t messageLen); /* returns 0 */
typedef int32_t (*KV_FB_PRE_FEEDBACK_FUNC)(void* unused); /* returns 0 */

/* Handle property IDs (KV_FB_setHandleProp). 9 and 10 are not used. */
enum {
  KV_FB_HANDLE_PROP_SCHEMA_ID = 0,
  KV_FB_HANDLE_PROP_PROD_ID = 1,
  KV_FB_HANDLE_PROP_PROD_VER = 2,
  KV_FB_HANDLE_PROP_PROD_LANG_CODE = 3,
  KV_FB_HANDLE_PROP_PROD_PLATFORM = 4,
  KV_FB_HANDLE_PROP_OS_NAME = 5,
  KV_FB_HANDLE_PROP_OS_VER = 6,
  KV_FB_HANDLE_PROP_MODULE_ID = 7,
  KV_FB_HANDLE_PROP_MODULE_VER = 8,
  KV_FB_HANDLE_PROP_INDUSTRY_CAT = 11,
  KV_FB_HANDLE_PROP_X_HEADER = 12
};

/* File property IDs (KV_FB_setHandleFileProp). */
enum { KV_FB_FILE_PROP_0 = 0, KV_FB_FILE_PROP_1 = 1 };

/* Context option IDs (KV_FB_setCtxOpt / KV_FB_getCtxOpt): 0 to 9 and 13 to 15 are the client
 * options, 2 the client GUID text; 11 is the pre-feedback function, set with value = the
 * function pointer itself (cast to const void*) and size = 8; the engine keeps the pointer and
 * calls it with NULL before feedback work. */
enum {
  KV_FB_CTX_OPT_CLIENT_GUID = 2,
  KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC = 11
};

/* Kinds of KV_FB_addFbData. */
enum {
  KV_FB_DATA_BUFFER = 1,     /* the request's data buffer */
  KV_FB_DATA_FILE_PART = 2,  /* a chunk of a file with more to come */
  KV_FB_DATA_FILE_LAST = 3   /* the last chunk of a file */
};

/* Engine results the plug-in tells apart. */
#define KV_FB_E_SERVICE_ALREADY_STARTED (-300) /* KV_FB_startService on a started context */
#define KV_FB_E_SERVICE_NOT_STARTED (-301)     /* KV_FB_stopService on a stopped context */

/* The 23 entry points, in the order of the plug-in's engine object fields. */
QORELKIT_API int32_t KV_FB_initLog(int32_t enable, KV_FB_LOG_SINK sink, KV_FB_LOG_FILTER filter);
QORELKIT_API int32_t KV_FB_enableLog(int32_t enable);
QORELKIT_API int32_t KV_FB_initEng(int32_t mode, void* reserved); /* called with 1, NULL */
QORELKIT_API int32_t KV_FB_uninitEng(void);
QORELKIT_API int32_t KV_FB_allocCtx(const char16_t* workFolder, void** ctx);
QORELKIT_API int32_t KV_FB_setCtxOpt(void* ctx, int32_t optId, const void* value, uint32_t size);
QORELKIT_API int32_t KV_FB_getCtxOpt(void* ctx, int32_t optId, void* buf, uint32_t* size /* in: capacity, out: used */);
QORELKIT_API int32_t KV_FB_freeCtx(void** ctx);
QORELKIT_API int32_t KV_FB_startService(void* ctx);
QORELKIT_API int32_t KV_FB_stopService(void* ctx);
QORELKIT_API int32_t KV_FB_createHandle(void* ctx, void** handle);
QORELKIT_API int32_t KV_FB_setHandleProp(void* handle, int32_t propId, const char* text, uint32_t sizeWithNul);
QORELKIT_API int32_t KV_FB_getHandleProp(void* handle, int32_t propId, char* buf, uint32_t* size);
QORELKIT_API int32_t KV_FB_destroyHandle(void** handle);
QORELKIT_API int32_t KV_FB_addFbData(void* handle, int32_t kind, const void* buf, uint32_t size);
QORELKIT_API int32_t KV_FB_addFbMemoryDump(void* handle, int32_t, const void* p1, uint32_t s1, int32_t, const void* p2,
                                           uint32_t s2);
QORELKIT_API int32_t KV_FB_sendFbData(void* handle, int32_t flags);
QORELKIT_API int32_t KV_FB_genGuid(char* buf /* may be NULL */, uint32_t* size /* in: capacity, out: needed incl. NUL */);
QORELKIT_API int32_t KV_FB_getEngineVersion(char* buf, uint32_t* size);
QORELKIT_API int32_t KV_FB_getFbSizeLimit(void* ctx, void* replyArea);
QORELKIT_API int32_t KV_FB_setHandleFileProp(void* handle, int32_t filePropId, const char* text, uint32_t sizeWithNul);
QORELKIT_API int32_t KV_FB_getHandleFileProp(void* handle, int32_t filePropId, char* buf, uint32_t* size);
QORELKIT_API int32_t KV_FB_addFileWithProp(void* handle, int32_t, const void* buf, uint32_t size);

/* Function-pointer types of the 23 entry points, as the plug-in resolves them. */
typedef int32_t (*PFN_KV_FB_initLog)(int32_t, KV_FB_LOG_SINK, KV_FB_LOG_FILTER);
typedef int32_t (*PFN_KV_FB_enableLog)(int32_t);
typedef int32_t (*PFN_KV_FB_initEng)(int32_t, void*);
typedef int32_t (*PFN_KV_FB_uninitEng)(void);
typedef int32_t (*PFN_KV_FB_allocCtx)(const char16_t*, void**);
typedef int32_t (*PFN_KV_FB_setCtxOpt)(void*, int32_t, const void*, uint32_t);
typedef int32_t (*PFN_KV_FB_getCtxOpt)(void*, int32_t, void*, uint32_t*);
typedef int32_t (*PFN_KV_FB_freeCtx)(void**);
typedef int32_t (*PFN_KV_FB_startService)(void*);
typedef int32_t (*PFN_KV_FB_stopService)(void*);
typedef int32_t (*PFN_KV_FB_createHandle)(void*, void**);
typedef int32_t (*PFN_KV_FB_setHandleProp)(void*, int32_t, const char*, uint32_t);
typedef int32_t (*PFN_KV_FB_getHandleProp)(void*, int32_t, char*, uint32_t*);
typedef int32_t (*PFN_KV_FB_destroyHandle)(void**);
typedef int32_t (*PFN_KV_FB_addFbData)(void*, int32_t, const void*, uint32_t);
typedef int32_t (*PFN_KV_FB_addFbMemoryDump)(void*, int32_t, const void*, uint32_t, int32_t, const void*, uint32_t);
typedef int32_t (*PFN_KV_FB_sendFbData)(void*, int32_t);
typedef int32_t (*PFN_KV_FB_genGuid)(char*, uint32_t*);
typedef int32_t (*PFN_KV_FB_getEngineVersion)(char*, uint32_t*);
typedef int32_t (*PFN_KV_FB_getFbSizeLimit)(void*, void*);
typedef int32_t (*PFN_KV_FB_setHandleFileProp)(void*, int32_t, const char*, uint32_t);
typedef int32_t (*PFN_KV_FB_getHandleFileProp)(void*, int32_t, char*, uint32_t*);
typedef int32_t (*PFN_KV_FB_addFileWithProp)(void*, int32_t, const void*, uint32_t);

/* The engine library's file name on every platform. */
#define QOREL_ENGINE_FILE_NAME u"qorelkit.dll"

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QOREL_ENGINEINTERFACE_H */
