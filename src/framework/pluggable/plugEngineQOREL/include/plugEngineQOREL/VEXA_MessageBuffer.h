/* The host's message-buffer library.
 *
 * A data handle is a 16-byte opaque value that names one data object. An object has a name ID
 * of its own (given at creation) and holds items, each under a name ID; several items under one
 * name ID form a list read by index from 0. Item kinds: signed 32-bit, unsigned 32-bit, 8-bit
 * text, wide text (UTF-16), byte string and nested data object.
 *
 * Ownership: every handle that a function writes (create, share, duplicate, get-data) belongs to
 * the caller, who destroys it exactly once with VEXA_Msg_DestroyDataHandle. An object lives while
 * any handle to it lives (reference counted). VEXA_Msg_PutData stores the child's object in the
 * parent (the parent keeps its own reference), so the caller may destroy the child handle at
 * once. Destroy clears the caller's handle to zero.
 *
 * Results: 0 on success, negative on failure (see the VEXA_MSG_E_* codes). Getters leave their
 * out values unchanged when there is no such item (callers preset them). Text getters: with a
 * null buffer and size 0 they write the length without the NUL; with a buffer they copy at most
 * bufSize - 1 units plus a NUL and write the length of the item (the item's length, so a caller
 * can tell that the copy was cut: VEXA_MSG_E_BUFFER_TOO_SMALL is returned then). GetBinaryAt
 * with a buffer copies at most bufBytes bytes and writes the number copied.
 *
 * Threads: different handles may be used from different threads at once; one object may be
 * read from many threads at once; writes to one object need the caller's serialisation against
 * other users of that object.
 */
#ifndef VEXA_MESSAGEBUFFER_H
#define VEXA_MESSAGEBUFFER_H

#include <stdint.h>

#include "plugEngineQOREL/VEXA_Api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint64_t lo, hi;
} VEXA_DataHandle; /* 16 bytes, opaque; all zero = no handle */

#define VEXA_MSG_OK 0
#define VEXA_MSG_E_INVALID_HANDLE ((int32_t)0xE0110001)  /* zero, destroyed or never created */
#define VEXA_MSG_E_INVALID_ARG ((int32_t)0xE0110002)     /* null out pointer, bad length */
#define VEXA_MSG_E_NOT_FOUND ((int32_t)0xE0110003)       /* no item under that name ID and index */
#define VEXA_MSG_E_TYPE_MISMATCH ((int32_t)0xE0110004)   /* the item is of another kind */
#define VEXA_MSG_E_BUFFER_TOO_SMALL ((int32_t)0xE0110005)
#define VEXA_MSG_E_NO_MEMORY ((int32_t)0xE0110006)

VEXA_MSG_API int32_t VEXA_Msg_CreateDataHandle(uint32_t nameId, VEXA_DataHandle* out);
VEXA_MSG_API int32_t VEXA_Msg_DestroyDataHandle(VEXA_DataHandle* h);
VEXA_MSG_API int32_t VEXA_Msg_ShareDataHandle(VEXA_DataHandle h, VEXA_DataHandle* out);
VEXA_MSG_API int32_t VEXA_Msg_DuplicateDataHandle(VEXA_DataHandle h, VEXA_DataHandle* out);
VEXA_MSG_API int32_t VEXA_Msg_PutInt32(VEXA_DataHandle h, uint32_t nameId, int32_t v);
VEXA_MSG_API int32_t VEXA_Msg_PutUInt32(VEXA_DataHandle h, uint32_t nameId, uint32_t v);
VEXA_MSG_API int32_t VEXA_Msg_PutString(VEXA_DataHandle h, uint32_t nameId, const char* s, uint32_t lenBytes);
VEXA_MSG_API int32_t VEXA_Msg_PutWString(VEXA_DataHandle h, uint32_t nameId, const char16_t* s, uint32_t lenChars);
VEXA_MSG_API int32_t VEXA_Msg_PutBinary(VEXA_DataHandle h, uint32_t nameId, const void* p, uint32_t size);
VEXA_MSG_API int32_t VEXA_Msg_PutData(VEXA_DataHandle h, VEXA_DataHandle child);
VEXA_MSG_API int32_t VEXA_Msg_GetInt32At(VEXA_DataHandle h, uint32_t nameId, uint32_t index, int32_t* v);
VEXA_MSG_API int32_t VEXA_Msg_GetUInt32At(VEXA_DataHandle h, uint32_t nameId, uint32_t index, uint32_t* v);
VEXA_MSG_API int32_t VEXA_Msg_GetStringAt(VEXA_DataHandle h, uint32_t nameId, uint32_t index, char* buf,
                                          uint32_t bufBytes, uint32_t* len);
VEXA_MSG_API int32_t VEXA_Msg_GetWStringAt(VEXA_DataHandle h, uint32_t nameId, uint32_t index, char16_t* buf,
                                           uint32_t bufChars, uint32_t* len);
VEXA_MSG_API int32_t VEXA_Msg_GetBinaryAt(VEXA_DataHandle h, uint32_t nameId, uint32_t index, void* buf,
                                          uint32_t bufBytes, uint32_t* size);
VEXA_MSG_API int32_t VEXA_Msg_GetDataAt(VEXA_DataHandle h, uint32_t nameId, uint32_t index, VEXA_DataHandle* out);
VEXA_MSG_API int32_t VEXA_Msg_GetSizeOf(VEXA_DataHandle h, uint32_t nameId, uint32_t* count);
VEXA_MSG_API int32_t VEXA_Msg_GetNameID(VEXA_DataHandle h, uint32_t* nameId);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VEXA_MESSAGEBUFFER_H */
