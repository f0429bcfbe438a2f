/* The interface of the QOREL feedback engine library, qorelkit.dll.
 *
 * The plug-in loads the library from the host's module folder and resolves these 23 names; a
 * library that lacks any of them is refused. An engine author builds against this header alone.
 *
 * Results. Every function returns a signed 32-bit engine result: 0 or more is success, negative
 * failure. The results an engine gives are listed below (KV_FB_E_...); a caller tells apart only
 * KV_FB_E_SERVICE_ALREADY_STARTED, KV_FB_E_SERVICE_NOT_STARTED and, for KV_FB_addFileWithProp,
 * 0 from a positive result. A failed call changes none of its outputs unless its description
 * says otherwise (the size outputs of the size protocol below do change).
 *
 * Handles. Context and feedback handles are opaque pointer-sized values; 0 (null) means none.
 * They are never dereferenced by the caller. A handle that was never issued, that was freed or
 * destroyed, or that was issued before KV_FB_uninitEng is answered with KV_FB_E_INVALID_CONTEXT
 * or KV_FB_E_INVALID_HANDLE, never with a crash; the engine does not hand out the same value
 * twice during one load of the library.
 *
 * Texts are 8-bit UTF-8 and NUL-terminated; a size argument is an unsigned byte count that
 * includes the NUL (a text of n bytes is passed with size n + 1, and byte n must be the NUL).
 * The one wide text is the working folder of KV_FB_allocCtx (UTF-16, NUL-terminated).
 *
 * Size protocol of the functions that fill a caller's buffer (KV_FB_getCtxOpt,
 * KV_FB_getHandleProp, KV_FB_getHandleFileProp, KV_FB_genGuid, KV_FB_getEngineVersion):
 *  - size must not be null (KV_FB_E_INVALID_PARAM);
 *  - buf null: *size is set to the bytes needed (texts: with the NUL) and the result is 0;
 *  - *size (the capacity) below what is needed: KV_FB_E_BUFFER_TOO_SMALL, nothing is written to
 *    buf, and *size is set to the bytes needed;
 *  - otherwise the value is written and *size is set to the bytes used.
 *
 * Ownership:
 *  - A context from KV_FB_allocCtx belongs to the caller until KV_FB_freeCtx(&ctx), which frees
 *    it (stopping its service and destroying its open feedback handles) and clears the caller's
 *    handle. The engine keeps its own copy of the working folder path; the folder itself is the
 *    caller's, the engine creates it when missing and writes below it.
 *  - A feedback handle from KV_FB_createHandle belongs to the caller until
 *    KV_FB_destroyHandle(&handle), which frees it and clears the caller's handle. Buffers and
 *    texts passed to the set and add functions are copied before the call returns.
 *  - KV_FB_sendFbData hands a copy of the handle's package to the engine; the handle stays the
 *    caller's, keeps its contents and is destroyed by the caller.
 *  - Buffers and records that the get functions fill belong to the caller.
 *  - KV_FB_uninitEng frees every context and feedback handle that is still open.
 *
 * Threads: every function may be called from any thread at any time; the engine serialises what
 * needs it. The engine calls the log sink and the log filter of KV_FB_initLog and the
 * pre-feedback function (context option 11) on its own thread only, between KV_FB_initEng and
 * the return of KV_FB_uninitEng; no engine thread outlives KV_FB_uninitEng. The library must
 * not be unloaded while the engine is initialised.
 */
#ifndef QOREL_ENGINEINTERFACE_H
#define QOREL_ENGINEINTERFACE_H

#include "vexa/VEXA_Api.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Callbacks that the engine calls ------------------------------------------------------ */

/* Asked before each log message is formatted: 1 = wanted, 0 = not. Levels: 0 fatal, 1 error,
 * 2 warning, 3 information, 4 debug. */
typedef int32_t (*KV_FB_LOG_FILTER)(int32_t level); /* 1 = wanted, 0 = not */
/* Receives one wanted message. The texts are NUL-terminated except the message, which is
 * exactly messageLen bytes; all of them are valid only during the call. Returns 0. */
typedef int32_t (*KV_FB_LOG_SINK)(int32_t level, const char* sourceFile, const char* function, uint32_t line,
                                  const char* tag, int32_t number, const char* message,
                                  int32_t messageLen); /* returns 0 */
/* Called with NULL on the engine's thread before it works on each package of a context that has
 * it as option 11, and before the package is written. Returns 0. */
typedef int32_t (*KV_FB_PRE_FEEDBACK_FUNC)(void* unused); /* returns 0 */

/* Log levels of KV_FB_LOG_FILTER and KV_FB_LOG_SINK. */
enum {
  KV_FB_LOG_FATAL = 0,
  KV_FB_LOG_ERROR = 1,
  KV_FB_LOG_WARN = 2,
  KV_FB_LOG_INFO = 3,
  KV_FB_LOG_DEBUG = 4
};

/* ---- Engine results ------------------------------------------------------------------------ */

#define KV_FB_OK 0
#define KV_FB_E_INVALID_PARAM \
  (-1) /* a null pointer, an unknown kind or flag, a text whose last byte is not NUL */
#define KV_FB_E_NOT_INITIALIZED (-2)      /* KV_FB_initEng has not run, or KV_FB_uninitEng has */
#define KV_FB_E_ALREADY_INITIALIZED (-3)  /* KV_FB_initEng while the engine runs */
#define KV_FB_E_INVALID_CONTEXT (-4)      /* not a live context handle */
#define KV_FB_E_INVALID_HANDLE (-5)       /* not a live feedback handle */
#define KV_FB_E_BUFFER_TOO_SMALL (-6)     /* see the size protocol; *size holds the bytes needed */
#define KV_FB_E_UNKNOWN_OPTION (-7)       /* a context option ID the engine does not know */
#define KV_FB_E_BAD_OPTION_SIZE (-8)      /* a context option value of the wrong size */
#define KV_FB_E_UNKNOWN_PROPERTY (-9)     /* a handle or file property ID the engine does not know */
#define KV_FB_E_NOT_FOUND (-10)           /* a property that was never set; *size is set to 0 */
#define KV_FB_E_SERVICE_NOT_RUNNING (-11) /* KV_FB_sendFbData on a context whose service is not started */
#define KV_FB_E_LIMIT_EXCEEDED (-12)      /* an add would take the package over the context's size limit */
#define KV_FB_E_IO (-13)                  /* the working folder cannot be created */
#define KV_FB_E_OUT_OF_MEMORY (-14)
#define KV_FB_E_INTERNAL (-15)                 /* an unexpected failure inside the engine */
#define KV_FB_E_SERVICE_ALREADY_STARTED (-300) /* KV_FB_startService on a started context */
#define KV_FB_E_SERVICE_NOT_STARTED (-301)     /* KV_FB_stopService on a stopped (or never started) context */

/* ---- Handle and file properties ------------------------------------------------------------ */

/* Handle property IDs (KV_FB_setHandleProp / KV_FB_getHandleProp). 9 and 10 are not used and,
 * like every other ID, answer KV_FB_E_UNKNOWN_PROPERTY. Setting a property again replaces it. */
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

/* File property IDs (KV_FB_setHandleFileProp / KV_FB_getHandleFileProp): the values that travel
 * with each file-less buffer added afterwards by KV_FB_addFileWithProp. */
enum { KV_FB_FILE_PROP_0 = 0, KV_FB_FILE_PROP_1 = 1 };

/* ---- Context options ------------------------------------------------------------------------ */

/* Context option IDs (KV_FB_setCtxOpt / KV_FB_getCtxOpt) and the value sizes the engine takes:
 *
 *   ID            value                                   size on set     size on get (needed)
 *   0             record of 260 bytes (CtxOpt0Record)     exactly 260     260
 *   1             byte string                             any, 0 too      the bytes stored
 *   2             client GUID, text                       text + NUL      text + NUL
 *   3             record of 364 bytes (CtxOpt3Record)     exactly 364     364
 *   4 to 8, 13, 14  unsigned 32-bit number                exactly 4       4
 *   9             largest package in KiB (0: no limit)    exactly 4       4
 *   11            pre-feedback function (see below)       exactly 8       8
 *   15            text                                    text + NUL      text + NUL
 *
 * Any other ID (10, 12, negative, above 15) answers KV_FB_E_UNKNOWN_OPTION; a wrong size on set
 * KV_FB_E_BAD_OPTION_SIZE. An option never set reads as: numbers 4 to 8 -> 10, 10, 10, 300,
 * 100; 9 -> 10240; 13, 14 -> 0; records zero-filled; byte string empty; texts empty ("", size 1);
 * option 11 a null pointer.
 *
 * Option 11 is set with value = the function pointer itself (a KV_FB_PRE_FEEDBACK_FUNC cast to
 * const void*, never dereferenced) and size = 8; null removes it. The engine keeps the pointer
 * and calls it with NULL before feedback work. Get answers the pointer in 8 bytes. */
enum {
  KV_FB_CTX_OPT_RECORD_0 = 0,
  KV_FB_CTX_OPT_BYTES_1 = 1,
  KV_FB_CTX_OPT_CLIENT_GUID = 2,
  KV_FB_CTX_OPT_RECORD_3 = 3,
  KV_FB_CTX_OPT_MAX_PACKAGE_KB = 9,
  KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC = 11,
  KV_FB_CTX_OPT_TEXT_15 = 15
};
enum {
  KV_FB_CTX_OPT_RECORD_0_SIZE = 260,
  KV_FB_CTX_OPT_RECORD_3_SIZE = 364,
  KV_FB_CTX_OPT_NUMBER_SIZE = 4,
  KV_FB_CTX_OPT_FUNCTION_SIZE = 8
};

/* ---- Feedback data ---------------------------------------------------------------------------- */

/* Kinds of KV_FB_addFbData. */
enum {
  KV_FB_DATA_BUFFER = 1,    /* the request's data buffer: one data item per call, empty allowed */
  KV_FB_DATA_FILE_PART = 2, /* a chunk of a file with more to come */
  KV_FB_DATA_FILE_LAST = 3  /* the last chunk of a file: ends the file item (a lone kind 3 is a whole file) */
};

/* The size-limit record that KV_FB_getFbSizeLimit fills in the caller's reply area (24 bytes).
 * The caller sets cbSize to the bytes its area holds (at least sizeof(KV_FB_SIZE_LIMIT));
 * a smaller cbSize answers KV_FB_E_BUFFER_TOO_SMALL with cbSize set to the size needed and
 * nothing else written. On success the engine writes the whole record, cbSize included. */
typedef struct KV_FB_SIZE_LIMIT {
  uint32_t cbSize;           /* in: bytes of the caller's area; out: bytes written */
  uint32_t maxPackageKBytes; /* context option 9; 0 = no limit */
  uint64_t maxPackageBytes;  /* the same in bytes: the most payload one package may carry */
  uint64_t reserved;         /* 0 */
} KV_FB_SIZE_LIMIT;

/* Length of a GUID text from KV_FB_genGuid, with its NUL: 36 characters, 8-4-4-4-12 upper-case
 * hexadecimal digits, a random (version 4) UUID. */
#define KV_FB_GUID_SIZE 37

/* ---- The 23 entry points, in the order of the plug-in's engine object fields --------------- */

/* Logging. enable 0/1 switches the log; sink may be null (no log), filter may be null (every
 * level wanted). May be called before KV_FB_initEng and again to replace the callbacks. */
QORELKIT_API int32_t KV_FB_initLog(int32_t enable, KV_FB_LOG_SINK sink, KV_FB_LOG_FILTER filter);
QORELKIT_API int32_t KV_FB_enableLog(int32_t enable);
/* Starts the engine and its worker thread; mode must be 1 (KV_FB_E_INVALID_PARAM otherwise).
 * KV_FB_E_ALREADY_INITIALIZED when it runs already. */
QORELKIT_API int32_t KV_FB_initEng(int32_t mode, void* reserved); /* called with 1, NULL */
/* Writes every package already sent, stops and joins the worker thread, frees every context
 * and handle. KV_FB_E_NOT_INITIALIZED when the engine does not run. */
QORELKIT_API int32_t KV_FB_uninitEng(void);
/* *ctx is set to null first (when ctx is not null). KV_FB_E_INVALID_PARAM for a null or empty
 * folder; KV_FB_E_IO when the folder cannot be created. */
QORELKIT_API int32_t KV_FB_allocCtx(const VEXA_Char16* workFolder, void** ctx);
QORELKIT_API int32_t KV_FB_setCtxOpt(void* ctx, int32_t optId, const void* value, uint32_t size);
QORELKIT_API int32_t KV_FB_getCtxOpt(void* ctx, int32_t optId, void* buf,
                                     uint32_t* size /* in: capacity, out: used */);
/* KV_FB_E_INVALID_PARAM for a null ctx pointer; *ctx is cleared on success only. */
QORELKIT_API int32_t KV_FB_freeCtx(void** ctx);
QORELKIT_API int32_t KV_FB_startService(void* ctx);
QORELKIT_API int32_t KV_FB_stopService(void* ctx);
/* A handle may be created whatever the state of the context's service; sending needs it started. */
QORELKIT_API int32_t KV_FB_createHandle(void* ctx, void** handle);
QORELKIT_API int32_t KV_FB_setHandleProp(void* handle, int32_t propId, const char* text,
                                         uint32_t sizeWithNul);
QORELKIT_API int32_t KV_FB_getHandleProp(void* handle, int32_t propId, char* buf, uint32_t* size);
/* KV_FB_E_INVALID_PARAM for a null pointer; *handle is cleared on success only. */
QORELKIT_API int32_t KV_FB_destroyHandle(void** handle);
/* buf may be null only when size is 0. */
QORELKIT_API int32_t KV_FB_addFbData(void* handle, int32_t kind, const void* buf, uint32_t size);
/* One memory-dump item of two parts, each with its kind number (0 in use); a part's pointer may
 * be null only when its size is 0. */
QORELKIT_API int32_t KV_FB_addFbMemoryDump(void* handle, int32_t, const void* p1, uint32_t s1, int32_t,
                                           const void* p2, uint32_t s2);
/* flags must be 0. Queues a copy of the package for the engine's thread, which calls the
 * context's pre-feedback function and then writes the package; a failure there is logged at
 * KV_FB_LOG_ERROR. KV_FB_E_SERVICE_NOT_RUNNING unless the context's service is started. */
QORELKIT_API int32_t KV_FB_sendFbData(void* handle, int32_t flags);
/* Works before KV_FB_initEng. */
QORELKIT_API int32_t KV_FB_genGuid(char* buf /* may be NULL */,
                                   uint32_t* size /* in: capacity, out: needed incl. NUL */);
/* The library's file version as "major.minor.patch.build" (for example "6.5.0.1143"); works
 * before KV_FB_initEng. */
QORELKIT_API int32_t KV_FB_getEngineVersion(char* buf, uint32_t* size);
/* Fills the KV_FB_SIZE_LIMIT record at replyArea. */
QORELKIT_API int32_t KV_FB_getFbSizeLimit(void* ctx, void* replyArea);
QORELKIT_API int32_t KV_FB_setHandleFileProp(void* handle, int32_t filePropId, const char* text,
                                             uint32_t sizeWithNul);
QORELKIT_API int32_t KV_FB_getHandleFileProp(void* handle, int32_t filePropId, char* buf, uint32_t* size);
/* One file-less item (the buffer, kind number 0 in use) carrying the file properties set at
 * the time of the call. Returns 0 on success. buf may be null only when size is 0. */
QORELKIT_API int32_t KV_FB_addFileWithProp(void* handle, int32_t, const void* buf, uint32_t size);

/* Function-pointer types of the 23 entry points, as the plug-in resolves them. */
typedef int32_t (*PFN_KV_FB_initLog)(int32_t, KV_FB_LOG_SINK, KV_FB_LOG_FILTER);
typedef int32_t (*PFN_KV_FB_enableLog)(int32_t);
typedef int32_t (*PFN_KV_FB_initEng)(int32_t, void*);
typedef int32_t (*PFN_KV_FB_uninitEng)(void);
typedef int32_t (*PFN_KV_FB_allocCtx)(const VEXA_Char16*, void**);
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
typedef int32_t (*PFN_KV_FB_addFbMemoryDump)(void*, int32_t, const void*, uint32_t, int32_t, const void*,
                                             uint32_t);
typedef int32_t (*PFN_KV_FB_sendFbData)(void*, int32_t);
typedef int32_t (*PFN_KV_FB_genGuid)(char*, uint32_t*);
typedef int32_t (*PFN_KV_FB_getEngineVersion)(char*, uint32_t*);
typedef int32_t (*PFN_KV_FB_getFbSizeLimit)(void*, void*);
typedef int32_t (*PFN_KV_FB_setHandleFileProp)(void*, int32_t, const char*, uint32_t);
typedef int32_t (*PFN_KV_FB_getHandleFileProp)(void*, int32_t, char*, uint32_t*);
typedef int32_t (*PFN_KV_FB_addFileWithProp)(void*, int32_t, const void*, uint32_t);

/* The engine library's file name on every platform (a UTF-16 literal in C11 and C++ alike). */
#define QOREL_ENGINE_FILE_NAME u"qorelkit.dll"

#ifdef __cplusplus
} /* extern "C" */
#endif

static_assert(sizeof(KV_FB_SIZE_LIMIT) == 24, "KV_FB_SIZE_LIMIT is 24 bytes");

#endif /* QOREL_ENGINEINTERFACE_H */
