/* The host's message-buffer library.
 *
 * Data objects
 * ------------
 * A data handle is a 16-byte opaque value that names one data object. An object has a name ID
 * of its own (given at creation) and holds items, each under a name ID; several items under one
 * name ID form a list read by index from 0, in the order they were put. Item kinds: signed
 * 32-bit, unsigned 32-bit, 8-bit text, wide text (UTF-16), byte string and nested data object.
 * A list may mix kinds; a getter of one kind that meets an item of another kind answers
 * VEXA_MSG_E_TYPE_MISMATCH. Texts and byte strings are stored with exactly the length given
 * (a text may hold NUL characters; they count in its length).
 *
 * Handles and ownership
 * ---------------------
 *  - Every handle that a function writes to an out parameter (Create, Share, Duplicate,
 *    GetDataAt) is a new handle that belongs to the caller, who destroys it exactly once with
 *    VEXA_Msg_DestroyDataHandle. Handles are counted references: an object lives while any
 *    handle to it, or any object that holds it nested, lives.
 *  - Share: a second handle to the SAME object. Writes through either are seen through both;
 *    either may be destroyed first.
 *  - Duplicate: a handle to an independent deep copy of the object, taken at the time of the
 *    call (nested objects are copied too). Its new owner destroys it on its own; later writes
 *    to the original are not seen through the copy, nor the other way round.
 *  - PutData stores a deep copy of the child object in the parent, so the caller may destroy
 *    (or go on writing to) its child handle at once without changing the parent.
 *  - GetDataAt answers a handle to the nested object held by the parent (not a copy): writes
 *    through it change what the parent holds. It does not keep the parent alive, but keeps the
 *    nested object alive.
 *  - A handle that was destroyed, or never made by this library, is detected: the function
 *    answers VEXA_MSG_E_INVALID_HANDLE and touches nothing. The all-zero handle is "no handle".
 *
 * Results and out values
 * ----------------------
 * 0 (VEXA_MSG_OK) on success, negative on failure (VEXA_MSG_E_*). Arguments are checked first
 * (null out pointers, a null buffer with a non-zero size, a null source with a non-zero
 * length: VEXA_MSG_E_INVALID_ARG), then the handle, then the item. On every failure the out
 * values are left exactly as the caller preset them, with one exception documented at the
 * getters that copy into a buffer (a cut copy). So callers may preset defaults and not test the
 * result: a missing item leaves a preset 0 or empty.
 * Every function answers VEXA_MSG_E_NO_MEMORY when an allocation it needs is refused (or a lock
 * cannot be taken): nothing has changed then (no item, no empty list, no half-made copy, no
 * handle), and no exception leaves the library.
 *
 * Threads
 * -------
 * Every function may be called from any thread. Different handles may be used from different
 * threads at once; one object may be read from many threads at once. Writes to one object are
 * serialised by the library, so they never corrupt it, but a reader that runs beside a writer
 * sees the object before or after each single put, never in between.
 */
#ifndef VEXA_MESSAGEBUFFER_H
#define VEXA_MESSAGEBUFFER_H

#include "vexa/VEXA_Api.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint64_t lo, hi;
} VEXA_DataHandle; /* 16 bytes, opaque; all zero = no handle */

#define VEXA_MSG_OK 0
#define VEXA_MSG_E_INVALID_HANDLE ((int32_t)0xE0110001)   /* zero, destroyed or never created */
#define VEXA_MSG_E_INVALID_ARG ((int32_t)0xE0110002)      /* null out pointer, bad length */
#define VEXA_MSG_E_NOT_FOUND ((int32_t)0xE0110003)        /* no item under that name ID and index */
#define VEXA_MSG_E_TYPE_MISMATCH ((int32_t)0xE0110004)    /* the item is of another kind */
#define VEXA_MSG_E_BUFFER_TOO_SMALL ((int32_t)0xE0110005) /* the copy was cut (see the getters) */
#define VEXA_MSG_E_NO_MEMORY ((int32_t)0xE0110006)        /* allocation failed; nothing changed */

/* --- handles ------------------------------------------------------------------------------ */

/* A new empty object named nameId (0 for top-level requests); *out receives the caller's
 * handle. out null: VEXA_MSG_E_INVALID_ARG. */
VEXA_MSG_API int32_t VEXA_Msg_CreateDataHandle(uint32_t nameId, VEXA_DataHandle* out);

/* Releases the handle *h and clears *h to zero. The object goes when its last reference goes.
 * h null: VEXA_MSG_E_INVALID_ARG; *h not a live handle (zero, already destroyed, forged):
 * VEXA_MSG_E_INVALID_HANDLE and *h unchanged. */
VEXA_MSG_API int32_t VEXA_Msg_DestroyDataHandle(VEXA_DataHandle* h);

/* *out = a second handle to the same object as h (see Share above). */
VEXA_MSG_API int32_t VEXA_Msg_ShareDataHandle(VEXA_DataHandle h, VEXA_DataHandle* out);

/* *out = a handle to a deep copy of h's object (see Duplicate above). */
VEXA_MSG_API int32_t VEXA_Msg_DuplicateDataHandle(VEXA_DataHandle h, VEXA_DataHandle* out);

/* --- putting items: each appends one item; the same name ID again appends to its list ---- */

VEXA_MSG_API int32_t VEXA_Msg_PutInt32(VEXA_DataHandle h, uint32_t nameId, int32_t v);
VEXA_MSG_API int32_t VEXA_Msg_PutUInt32(VEXA_DataHandle h, uint32_t nameId, uint32_t v);
/* lenBytes: the text's length without a NUL; the bytes are copied. s may be null when
 * lenBytes is 0 (an empty text). */
VEXA_MSG_API int32_t VEXA_Msg_PutString(VEXA_DataHandle h, uint32_t nameId, const char* s, uint32_t lenBytes);
/* lenChars: the text's length in UTF-16 units without a NUL; s may be null when it is 0. */
VEXA_MSG_API int32_t VEXA_Msg_PutWString(VEXA_DataHandle h, uint32_t nameId, const VEXA_Char16* s,
                                         uint32_t lenChars);
/* size bytes from p are copied; p may be null when size is 0 (an empty byte string). */
VEXA_MSG_API int32_t VEXA_Msg_PutBinary(VEXA_DataHandle h, uint32_t nameId, const void* p, uint32_t size);
/* Appends a deep copy of child's object under the child's own name ID. The child handle stays
 * the caller's; h and child may name the same object (the copy is taken first). */
VEXA_MSG_API int32_t VEXA_Msg_PutData(VEXA_DataHandle h, VEXA_DataHandle child);

/* --- getting items: index counts from 0 within the list under nameId -------------------- */

/* *v = the item. No such item, another kind, a bad handle: *v unchanged. */
VEXA_MSG_API int32_t VEXA_Msg_GetInt32At(VEXA_DataHandle h, uint32_t nameId, uint32_t index, int32_t* v);
VEXA_MSG_API int32_t VEXA_Msg_GetUInt32At(VEXA_DataHandle h, uint32_t nameId, uint32_t index, uint32_t* v);

/* 8-bit text. len must not be null.
 *  - buf null and bufBytes 0: *len = the text's length without the NUL; nothing else.
 *  - buf given: copies min(length, bufBytes - 1) bytes and a NUL, *len = the text's length.
 *    When the whole text did not fit (including bufBytes 0, where nothing is written to buf)
 *    the answer is VEXA_MSG_E_BUFFER_TOO_SMALL: buf then holds the cut, NUL-terminated copy
 *    (if bufBytes > 0) and *len the full length, so the caller can retry with length + 1.
 *  - buf null with bufBytes > 0: VEXA_MSG_E_INVALID_ARG.
 * No such item, another kind, a bad handle: buf and *len unchanged. */
VEXA_MSG_API int32_t VEXA_Msg_GetStringAt(VEXA_DataHandle h, uint32_t nameId, uint32_t index, char* buf,
                                          uint32_t bufBytes, uint32_t* len);
/* Wide text: as VEXA_Msg_GetStringAt, counted in UTF-16 units (bufChars, *len). */
VEXA_MSG_API int32_t VEXA_Msg_GetWStringAt(VEXA_DataHandle h, uint32_t nameId, uint32_t index,
                                           VEXA_Char16* buf, uint32_t bufChars, uint32_t* len);
/* Byte string. size must not be null.
 *  - buf null and bufBytes 0: *size = the item's size.
 *  - buf given: copies min(item size, bufBytes) bytes, never more than bufBytes, and
 *    *size = the number of bytes copied. When the item is larger than the buffer the answer is
 *    VEXA_MSG_E_BUFFER_TOO_SMALL (the first bufBytes bytes are there all the same).
 *  - buf null with bufBytes > 0: VEXA_MSG_E_INVALID_ARG.
 * No such item, another kind, a bad handle: buf and *size unchanged. */
VEXA_MSG_API int32_t VEXA_Msg_GetBinaryAt(VEXA_DataHandle h, uint32_t nameId, uint32_t index, void* buf,
                                          uint32_t bufBytes, uint32_t* size);
/* *out = a new handle to the nested object (see GetDataAt above), destroyed by the caller.
 * No such item, another kind, a bad handle: *out unchanged. */
VEXA_MSG_API int32_t VEXA_Msg_GetDataAt(VEXA_DataHandle h, uint32_t nameId, uint32_t index,
                                        VEXA_DataHandle* out);
/* *count = the number of items under nameId, of any kind (0 when none; success). A bad handle:
 * *count unchanged. */
VEXA_MSG_API int32_t VEXA_Msg_GetSizeOf(VEXA_DataHandle h, uint32_t nameId, uint32_t* count);
/* *nameId = the object's own name ID. */
VEXA_MSG_API int32_t VEXA_Msg_GetNameID(VEXA_DataHandle h, uint32_t* nameId);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VEXA_MESSAGEBUFFER_H */
