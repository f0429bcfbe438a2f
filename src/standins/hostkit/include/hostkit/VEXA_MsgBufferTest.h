/* Test functions of the host kit's message-buffer library (not part of the host contract).
 *
 * They let a test check that code under test destroys every handle it makes and that no
 * object outlives its last reference. Counts are process-wide; other threads that use the
 * library at the same time change them.
 */
#ifndef VEXA_MSGBUFFERTEST_H
#define VEXA_MSGBUFFERTEST_H

#include "vexa/VEXA_Api.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Handles made and not yet destroyed. */
VEXA_MSG_API uint64_t VEXA_MsgTest_LiveHandleCount(void);
/* Data objects alive (held by a handle or nested in a live object). */
VEXA_MSG_API uint64_t VEXA_MsgTest_LiveObjectCount(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VEXA_MSGBUFFERTEST_H */
