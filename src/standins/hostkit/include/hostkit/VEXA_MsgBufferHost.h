/* Host-side functions of the host kit's message-buffer library (not part of the host contract):
 * a data object turned into bytes and back, so that a host service can keep objects beyond
 * the process (the configuration repository stores values this way), and every item of an
 * object handed to a visitor (a host's tools print replies this way).
 *
 * The encoding holds the object's name ID and every item under every name ID in list order,
 * nested objects included; it is the same on every platform (little-endian numbers). Decoding
 * checks every length against the bytes at hand and refuses nesting deeper than 64 levels.
 */
#ifndef VEXA_MSGBUFFERHOST_H
#define VEXA_MSGBUFFERHOST_H

#include "vexa/VEXA_MessageBuffer.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The encoding of h's object. size must not be null.
 *  - buf null and bufBytes 0: *size = the bytes needed.
 *  - buf given with bufBytes at least that: the bytes, *size = their number.
 *  - a smaller buffer: VEXA_MSG_E_BUFFER_TOO_SMALL, nothing written, *size = the bytes needed.
 * A bad handle: VEXA_MSG_E_INVALID_HANDLE; an object nested deeper than 64 levels:
 * VEXA_MSG_E_INVALID_ARG; *size unchanged in both cases. */
VEXA_MSG_API int32_t VEXA_MsgHost_EncodeObject(VEXA_DataHandle h, void* buf, uint32_t bufBytes,
                                               uint32_t* size);

/* *out = a handle to a new object made from an encoding. Bytes that are not a whole encoding
 * (cut short, trailing bytes, an unknown item kind, too deep, a nested object listed under
 * another name ID than its own, which VEXA_Msg_PutData never makes): VEXA_MSG_E_INVALID_ARG,
 * *out unchanged. */
VEXA_MSG_API int32_t VEXA_MsgHost_DecodeObject(const void* bytes, uint32_t size, VEXA_DataHandle* out);

/* One item handed out by VEXA_MsgHost_VisitObject. */
enum {
  VEXA_MSGHOST_ITEM_INT32 = 0,
  VEXA_MSGHOST_ITEM_UINT32 = 1,
  VEXA_MSGHOST_ITEM_STRING = 2,  /* 8-bit text: data, size bytes */
  VEXA_MSGHOST_ITEM_WSTRING = 3, /* wide text: data, size UTF-16 units */
  VEXA_MSGHOST_ITEM_BINARY = 4,  /* bytes: data, size bytes */
  VEXA_MSGHOST_ITEM_OBJECT = 5   /* a nested object: its items follow at depth + 1 */
};
typedef struct {
  uint32_t depth;       /* 0 for the visited object's own items */
  uint32_t nameId;      /* the item's name ID */
  uint32_t index;       /* its place in the list of its name ID */
  uint32_t kind;        /* VEXA_MSGHOST_ITEM_... */
  int32_t int32Value;   /* kind INT32 */
  uint32_t uint32Value; /* kind UINT32; kind OBJECT: the nested object's own name ID */
  const void* data;     /* kinds STRING, WSTRING, BINARY; valid during the call only */
  uint32_t size;
} VEXA_MsgHost_Item;
typedef void (*VEXA_MsgHost_Visitor)(void* context, const VEXA_MsgHost_Item* item);

/* Calls visit for every item of h's object, name IDs in ascending order, each list in order,
 * nested objects' items right after their own item (depth first). *objectNameId (when not null)
 * is set to the object's name ID. The object is copied first, so the visitor may call the
 * library, and later changes of the object are not seen. A bad handle or a null visitor:
 * VEXA_MSG_E_INVALID_HANDLE or VEXA_MSG_E_INVALID_ARG, nothing visited. Out of memory: VEXA_MSG_E_NO_MEMORY.
 */
VEXA_MSG_API int32_t VEXA_MsgHost_VisitObject(VEXA_DataHandle h, VEXA_MsgHost_Visitor visit, void* context,
                                              uint32_t* objectNameId);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VEXA_MSGBUFFERHOST_H */
