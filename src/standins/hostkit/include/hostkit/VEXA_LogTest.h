/* Test functions of the host kit's logging library (not part of the host contract).
 *
 * The capture sink keeps every entry that Log_Flush writes while capture is on, with all its
 * fields, so that a test can read back exactly what the code under test logged. While capture
 * is on, Log_GetDefaultHandle answers the log even when no file sink is configured.
 *
 * Threads: every function may be called from any thread; entries from many threads are kept in
 * the order in which their Log_Flush calls took the sink's lock.
 */
#ifndef VEXA_LOGTEST_H
#define VEXA_LOGTEST_H

#include "vexa/VEXA_Api.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_LOGTEST_E_NO_ENTRY ((int32_t)0xE0120101) /* index past the last captured entry */

/* One captured entry. The three texts are NUL-terminated copies (of module, sourceFile and
 * text as Log_Flush was given them, "(NULL)" for a null module or source file, the first
 * textBytes / 2 units of text); they stay valid until VEXA_LogTest_ClearEntries or
 * VEXA_LogTest_Reload. */
typedef struct {
  int64_t timeUnixMs; /* when Log_Flush ran, milliseconds since 1970-01-01 UTC */
  uint32_t threadId;  /* the thread that called Log_Flush */
  int32_t severity;
  int32_t line;
  uint32_t textBytes;  /* as passed */
  int32_t textWasNull; /* 1 when text was null */
  const char16_t* module;
  uint32_t moduleChars;
  const char16_t* sourceFile;
  uint32_t sourceFileChars;
  const char16_t* text;
  uint32_t textChars;
} VEXA_LogTestEntry;

/* Reads the configuration again (environment and settings file, see the host kit's README),
 * reopens the file sink, drops the levels set with VEXA_LogTest_SetModuleLevel and the captured
 * entries. Capture stays as it was. Returns 0. */
VEXA_LOG_API int32_t VEXA_LogTest_Reload(void);
/* Turns capture on (1) or off (0). Entries already captured stay. */
VEXA_LOG_API void VEXA_LogTest_EnableCapture(int32_t enable);
/* Sets the threshold of a module (null: the default threshold of modules not named) until the
 * next reload. */
VEXA_LOG_API void VEXA_LogTest_SetModuleLevel(const char16_t* module, int32_t level);
VEXA_LOG_API uint32_t VEXA_LogTest_GetEntryCount(void);
/* Fills *entry with the captured entry at index (0 = oldest) and returns 0; past the last entry,
 * or with a null entry, returns VEXA_LOGTEST_E_NO_ENTRY and writes nothing. */
VEXA_LOG_API int32_t VEXA_LogTest_GetEntry(uint32_t index, VEXA_LogTestEntry* entry);
VEXA_LOG_API void VEXA_LogTest_ClearEntries(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VEXA_LOGTEST_H */
