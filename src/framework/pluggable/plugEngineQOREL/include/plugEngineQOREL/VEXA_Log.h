/* The host's logging library.
 *
 * Log_GetDefaultHandle answers the host log (null when there is none); callers ask for it afresh
 * for every entry and never free it. Log_GetLogLevel answers a module's threshold: 0 means off,
 * otherwise an entry of severity s is written when the threshold is at most s. Log_Flush writes
 * one entry; text is UTF-16, not NUL-terminated, null when empty, textBytes its size in bytes.
 * Severities in use: 2 trace/information, 3 notice, 5 error.
 *
 * Threads: every function may be called from any thread at any time.
 */
#ifndef VEXA_LOG_H
#define VEXA_LOG_H

#include <stdint.h>

#include "plugEngineQOREL/VEXA_Api.h"

#ifdef __cplusplus
extern "C" {
#endif

VEXA_LOG_API void* Log_GetDefaultHandle(void);
VEXA_LOG_API int32_t Log_GetLogLevel(void* log, const char16_t* module);
VEXA_LOG_API int32_t Log_Flush(void* log, const char16_t* module, int32_t severity, const char16_t* sourceFile,
                               int32_t line, const char16_t* text /* not NUL-terminated, may be null */,
                               uint32_t textBytes);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VEXA_LOG_H */
