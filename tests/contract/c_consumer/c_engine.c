/* An engine library written in C: the 23 entry points of QOREL_EngineInterface.h. It keeps no
 * contexts (every context or handle is unknown to it), starts and stops as the interface says,
 * answers the GUID and version queries by the size protocol, and notes each call it gets in a
 * journal that c_engine_journal answers. */
#include "qorel/QOREL_EngineInterface.h"

#include <string.h>

#define JOURNAL_BYTES 2048
static char g_journal[JOURNAL_BYTES];
static int g_running;

/* The names of the calls so far, separated by blanks. */
const char* c_engine_journal(void) { return g_journal; }

static void Note(const char* name) {
  const size_t used = strlen(g_journal);
  if (used + strlen(name) + 2 < JOURNAL_BYTES) {
    if (used > 0) g_journal[used] = ' ';
    strcpy(g_journal + used + (used > 0 ? 1 : 0), name);
  }
}

/* The size protocol of the functions that fill a caller's buffer, for a NUL-terminated text. */
static int32_t AnswerText(const char* text, char* buf, uint32_t* size) {
  const uint32_t needed = (uint32_t)strlen(text) + 1;
  if (size == NULL) return KV_FB_E_INVALID_PARAM;
  if (buf != NULL && *size < needed) {
    *size = needed;
    return KV_FB_E_BUFFER_TOO_SMALL;
  }
  if (buf != NULL) memcpy(buf, text, needed);
  *size = needed;
  return KV_FB_OK;
}

int32_t KV_FB_initLog(int32_t enable, KV_FB_LOG_SINK sink, KV_FB_LOG_FILTER filter) {
  (void)enable, (void)sink, (void)filter;
  Note(__func__);
  return KV_FB_OK;
}
int32_t KV_FB_enableLog(int32_t enable) {
  (void)enable;
  Note(__func__);
  return KV_FB_OK;
}
int32_t KV_FB_initEng(int32_t mode, void* reserved) {
  (void)reserved;
  Note(__func__);
  if (mode != 1) return KV_FB_E_INVALID_PARAM;
  if (g_running) return KV_FB_E_ALREADY_INITIALIZED;
  g_running = 1;
  return KV_FB_OK;
}
int32_t KV_FB_uninitEng(void) {
  Note(__func__);
  if (!g_running) return KV_FB_E_NOT_INITIALIZED;
  g_running = 0;
  return KV_FB_OK;
}
int32_t KV_FB_allocCtx(const VEXA_Char16* workFolder, void** ctx) {
  Note(__func__);
  if (ctx != NULL) *ctx = NULL;
  if (workFolder == NULL || workFolder[0] == 0 || ctx == NULL) return KV_FB_E_INVALID_PARAM;
  return g_running ? KV_FB_E_IO : KV_FB_E_NOT_INITIALIZED; /* this engine makes no working folder */
}
int32_t KV_FB_setCtxOpt(void* ctx, int32_t optId, const void* value, uint32_t size) {
  (void)ctx, (void)optId, (void)value, (void)size;
  Note(__func__);
  return KV_FB_E_INVALID_CONTEXT;
}
int32_t KV_FB_getCtxOpt(void* ctx, int32_t optId, void* buf, uint32_t* size) {
  (void)ctx, (void)optId, (void)buf, (void)size;
  Note(__func__);
  return KV_FB_E_INVALID_CONTEXT;
}
int32_t KV_FB_freeCtx(void** ctx) {
  Note(__func__);
  return ctx == NULL ? KV_FB_E_INVALID_PARAM : KV_FB_E_INVALID_CONTEXT;
}
int32_t KV_FB_startService(void* ctx) {
  (void)ctx;
  Note(__func__);
  return KV_FB_E_INVALID_CONTEXT;
}
int32_t KV_FB_stopService(void* ctx) {
  (void)ctx;
  Note(__func__);
  return KV_FB_E_INVALID_CONTEXT;
}
int32_t KV_FB_createHandle(void* ctx, void** handle) {
  (void)ctx, (void)handle;
  Note(__func__);
  return KV_FB_E_INVALID_CONTEXT;
}
int32_t KV_FB_setHandleProp(void* handle, int32_t propId, const char* text, uint32_t sizeWithNul) {
  (void)handle, (void)propId, (void)text, (void)sizeWithNul;
  Note(__func__);
  return KV_FB_E_INVALID_HANDLE;
}
int32_t KV_FB_getHandleProp(void* handle, int32_t propId, char* buf, uint32_t* size) {
  (void)handle, (void)propId, (void)buf, (void)size;
  Note(__func__);
  return KV_FB_E_INVALID_HANDLE;
}
int32_t KV_FB_destroyHandle(void** handle) {
  Note(__func__);
  return handle == NULL ? KV_FB_E_INVALID_PARAM : KV_FB_E_INVALID_HANDLE;
}
int32_t KV_FB_addFbData(void* handle, int32_t kind, const void* buf, uint32_t size) {
  (void)handle, (void)kind, (void)buf, (void)size;
  Note(__func__);
  return KV_FB_E_INVALID_HANDLE;
}
int32_t KV_FB_addFbMemoryDump(void* handle, int32_t kind1, const void* p1, uint32_t s1, int32_t kind2,
                              const void* p2, uint32_t s2) {
  (void)handle, (void)kind1, (void)p1, (void)s1, (void)kind2, (void)p2, (void)s2;
  Note(__func__);
  return KV_FB_E_INVALID_HANDLE;
}
int32_t KV_FB_sendFbData(void* handle, int32_t flags) {
  (void)handle, (void)flags;
  Note(__func__);
  return KV_FB_E_INVALID_HANDLE;
}
int32_t KV_FB_genGuid(char* buf, uint32_t* size) {
  Note(__func__);
  return AnswerText("0C0E0C0E-0000-4000-8000-000000000011", buf, size);
}
int32_t KV_FB_getEngineVersion(char* buf, uint32_t* size) {
  Note(__func__);
  return AnswerText("1.0.0.0", buf, size);
}
int32_t KV_FB_getFbSizeLimit(void* ctx, void* replyArea) {
  (void)ctx, (void)replyArea;
  Note(__func__);
  return KV_FB_E_INVALID_CONTEXT;
}
int32_t KV_FB_setHandleFileProp(void* handle, int32_t filePropId, const char* text, uint32_t sizeWithNul) {
  (void)handle, (void)filePropId, (void)text, (void)sizeWithNul;
  Note(__func__);
  return KV_FB_E_INVALID_HANDLE;
}
int32_t KV_FB_getHandleFileProp(void* handle, int32_t filePropId, char* buf, uint32_t* size) {
  (void)handle, (void)filePropId, (void)buf, (void)size;
  Note(__func__);
  return KV_FB_E_INVALID_HANDLE;
}
int32_t KV_FB_addFileWithProp(void* handle, int32_t kind, const void* buf, uint32_t size) {
  (void)handle, (void)kind, (void)buf, (void)size;
  Note(__func__);
  return KV_FB_E_INVALID_HANDLE;
}
