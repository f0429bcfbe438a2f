/* Host-side functions of the host kit's message-buffer library (not part of the host contract):
 * a data object turned into bytes and back, so that a host service can keep objects beyond
 * the process (the configuration repository stores values this way).
 *
 * The encoding holds the object's name ID and every item under every name ID in list order,
 * nested objects included; it is the same on every platform (little-endian numbers). Decoding
 * checks every length against the bytes at hand and refuses nesting deeper than 64 levels.
 */
#ifndef VEXA_MSGBUFFERHOST_H
#define VEXA_MSGBUFFERHOST_H

#include <stdint.h>

#include "vexa/VEXA_MessageBuffer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The encoding of h's object. size must not be null.
 *  - buf null and bufBytes 0: *size = the bytes needed.
 *  - buf given with bufBytes at least that: the bytes, *size = their number.
 *  - a smaller buffer: VEXA_MSG_E_BUFFER_TOO_SMALL, nothing written, *size = the bytes needed.
 * A bad handle: VEXA_MSG_E_INVALID_HANDLE; an object nested deeper than 64 levels:
 * VEXA_MSG_E_INVALID_ARG; *size unchanged in both cases. */
VEXA_MSG_API int32_t VEXA_MsgHost_EncodeObject(VEXA_DataHandle h, void* buf, uint32_t bufBytes, uint32_t* size);

/* *out = a handle to a new object made from an encoding. Bytes that are not a whole encoding
 * (cut short, trailing bytes, an unknown item kind, too deep): VEXA_MSG_E_INVALID_ARG, *out
 * unchanged. */
VEXA_MSG_API int32_t VEXA_MsgHost_DecodeObject(const void* bytes, uint32_t size, VEXA_DataHandle* out);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VEXA_MSGBUFFERHOST_H */
