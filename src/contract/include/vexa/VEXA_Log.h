/* The host's logging library.
 *
 * The log handle
 * --------------
 * Log_GetDefaultHandle answers the host log: a pointer-sized handle that the library owns, or
 * null when the host has no log. Callers ask for it afresh for every entry and never free it;
 * it stays valid for the life of the process.
 *
 * Thresholds
 * ----------
 * Log_GetLogLevel answers a module's threshold: 0 means off, otherwise an entry of severity s
 * is wanted when the threshold is at most s. The caller does the test: Log_Flush writes what it
 * is given. Severities in use: 2 trace/information, 3 notice, 5 error.
 *
 * Entries
 * -------
 * Log_Flush writes one entry. All texts are UTF-16. module and sourceFile are NUL-terminated
 * (null is written as "(NULL)"); text is NOT NUL-terminated, textBytes is its size in bytes
 * (an odd last byte is ignored), and text is null when the entry has no text (textBytes is then
 * not looked at). The library copies what it needs before it returns; nothing passed in is kept.
 *
 * Results: 0 on success, negative on failure (VEXA_LOG_E_*). Callers of this plug-in do not
 * test the result of Log_Flush.
 *
 * Out of memory: no exception leaves the library. Log_Flush answers VEXA_LOG_E_NO_MEMORY (the
 * entry may be lost); Log_GetDefaultHandle answers null while the library cannot set up its
 * first load (it tries again at the next call); Log_GetLogLevel answers 0 (off).
 *
 * Threads: every function may be called from any thread at any time; one entry is never mixed
 * with another.
 */
#ifndef VEXA_LOG_H
#define VEXA_LOG_H

#include "vexa/VEXA_Api.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_LOG_OK 0
#define VEXA_LOG_E_INVALID_HANDLE ((int32_t)0xE0120001) /* not the handle of Log_GetDefaultHandle */
#define VEXA_LOG_E_WRITE_FAILED ((int32_t)0xE0120002)   /* a sink could not store the entry */
#define VEXA_LOG_E_NO_MEMORY ((int32_t)0xE0120003)

/* The host log, or null when there is none. */
VEXA_LOG_API void* Log_GetDefaultHandle(void);
/* The threshold of module (NUL-terminated; null asks for the default threshold). A log handle
 * other than the one Log_GetDefaultHandle answers gives 0 (off). */
VEXA_LOG_API int32_t Log_GetLogLevel(void* log, const VEXA_Char16* module);
/* Writes one entry (see above). */
VEXA_LOG_API int32_t Log_Flush(void* log, const VEXA_Char16* module, int32_t severity,
                               const VEXA_Char16* sourceFile, int32_t line,
                               const VEXA_Char16* text /* not NUL-terminated, may be null */,
                               uint32_t textBytes);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VEXA_LOG_H */
