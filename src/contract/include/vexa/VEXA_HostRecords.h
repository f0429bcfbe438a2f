// Records that travel between the host, its clients and the plug-in, and the numbers of the
// host services that carry them.
//
// Layout: every record is a plain struct whose byte offsets are fixed by the host (64-bit
// pointers, natural alignment; the gaps are alignment padding or fields that the plug-in does
// not read, kept as reserved bytes). Each size and offset is checked below, so a compiler that
// lays a record out differently fails the build instead of the host.
//
// Ownership: all records belong to whoever passes them (the host or a client), for the length
// of one call. The plug-in reads them, writes only the fields documented as written, and keeps
// no pointer to a record or to anything a record points to after the call returns. Texts and
// buffers that a record points to belong to the record's owner and must stay valid and
// unchanged for the whole call.
//
// Texts: "8-bit text" is NUL-terminated UTF-8; "wide text" is NUL-terminated UTF-16.
//
// C11 and C++ alike: the constants are enumerators in C (VEXA_CONSTANT, VEXA_Api.h).
#ifndef VEXA_HOSTRECORDS_H
#define VEXA_HOSTRECORDS_H

#include "vexa/VEXA_Api.h"
#include "vexa/VEXA_MessageBuffer.h"
#include "vexa/VEXA_PluginContract.h"

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(void*) == 8, "the host records are laid out for 64-bit pointers");

// --- host services (GetInterface pairs) and their function IDs -----------------------------
//
// Input and output of each CallInterfaceFunc:
//   event service          24099 / 24100   in: VEXA_DataHandleWrapper*   out: none
//   command service        14099 / 14100   in: VEXA_DataHandleWrapper*   out: none
//   configuration repository 0x2011 / 0x2012  in and out: VEXA_DataHandleWrapper*
//   file access            0x200006, 0x200007, 44221: plain records of the file-access service
//   system information     CMD_SI_QUERY_FILE_STAT: VEXA_SiQueryFileStatIn* / VEXA_SiQueryFileStatOut*
// The wrappers belong to the caller; a service copies what it wants to keep.
//
// A data handle wrapper is a layout, not a C++ class: the pointer to a table of virtual functions
// (one entry, the destructor) at offset 0, the data handle at 8, an ordered container (head
// pointer and count, created empty and never filled) at 24; 40 bytes. Each side builds its
// wrappers from a class of its own, or as a plain record, and reads the other side's wrappers at
// offset 8 only, never through its own class. A service that answers into an output wrapper
// replaces the handle at offset 8 and destroys the one it held.

VEXA_RECORD_CONSTANT(VEXA_InterfaceID, VEXA_EVENT_SERVICE, {3, 31});
VEXA_CONSTANT(uint32_t, VEXA_FUNC_REGISTER_EVENT, 24099);
VEXA_CONSTANT(uint32_t, VEXA_FUNC_UNREGISTER_EVENT, 24100);

VEXA_RECORD_CONSTANT(VEXA_InterfaceID, VEXA_COMMAND_SERVICE, {2, 21});
VEXA_CONSTANT(uint32_t, VEXA_FUNC_REGISTER_COMMANDS, 14099);
VEXA_CONSTANT(uint32_t, VEXA_FUNC_UNREGISTER_COMMANDS, 14100);

VEXA_RECORD_CONSTANT(VEXA_InterfaceID, VEXA_CONFIG_REPOSITORY_SERVICE, {5, 51});
VEXA_CONSTANT(uint32_t, VEXA_FUNC_CONFIG_QUERY_BATCH, 0x2011);   // a batch that only queries
VEXA_CONSTANT(uint32_t, VEXA_FUNC_CONFIG_MODIFY_BATCH, 0x2012);  // a batch that adds or modifies

VEXA_RECORD_CONSTANT(VEXA_InterfaceID, VEXA_FILE_ACCESS_SERVICE, {20001, 200011});
VEXA_CONSTANT(uint32_t, VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS, 0x200006);    // fills the file function table
VEXA_CONSTANT(uint32_t, VEXA_FUNC_FILE_ACCESS_QUERY_LOCK_OPEN, 0x200007);  // path in, one-byte flag out
VEXA_CONSTANT(uint32_t, VEXA_FUNC_FILE_ACCESS_BACKUP_READ, 44221);

VEXA_RECORD_CONSTANT(VEXA_InterfaceID, VEXA_SYSINFO_SERVICE, {40002, 400021});  // UtilSysInfo
VEXA_CONSTANT(uint32_t, CMD_SI_QUERY_FILE_STAT, 0x23200004);

// --- client commands ------------------------------------------------------------------------

// The client commands that reach a product's engine context: input VEXA_Command, output
// VEXA_CommandReply (both required). CMD_QOREL_DO_FEEDBACK_MULTI_FILE takes a VEXA_Command only.
VEXA_CONSTANT(uint32_t, CMD_QOREL_GETCONFIG, 0x22500001);      // reads one context option
VEXA_CONSTANT(uint32_t, CMD_QOREL_SETCONFIG, 0x22500002);      // sets and stores one context option
VEXA_CONSTANT(uint32_t, CMD_QOREL_CTX_STARTSERV, 0x22500003);  // starts the product's feedback service
VEXA_CONSTANT(uint32_t, CMD_QOREL_CTX_STOPSERV, 0x22500004);   // stops it once no feedback handle is open
VEXA_CONSTANT(uint32_t, CMD_QOREL_DO_FEEDBACK_MULTI_FILE, 0x22500005);

// VEXA_Command: the input record of a client command. The plug-in reads three fields and
// writes none.
VEXA_CONSTANT(uint32_t, VEXA_COMMAND_PRODUCT_ID_CHARS, 130);  // including the NUL
typedef struct VEXA_Command {
  uint8_t reserved0[116];
  // The client product's name; NUL-terminated within the field (which ends before offset 376). A
  // reader never looks past the field's end: a text without a NUL there is read as all
  // VEXA_COMMAND_PRODUCT_ID_CHARS units, which the plug-in refuses as over-long.
  VEXA_Char16 wszProductId[VEXA_COMMAND_PRODUCT_ID_CHARS];
  uint32_t nProductVersion[4];  // the product version, four numbers, most significant first
  uint8_t reserved1[576];
  // The command's items; the host owns this handle (the plug-in reads it through a wrapper
  // that shares it, and never destroys it).
  VEXA_DataHandle hRequestData;
} VEXA_Command;
static_assert(offsetof(VEXA_Command, wszProductId) == 116, "VEXA_Command product ID");
static_assert(offsetof(VEXA_Command, nProductVersion) == 376, "VEXA_Command product version");
static_assert(offsetof(VEXA_Command, hRequestData) == 968, "VEXA_Command request data handle");
static_assert(sizeof(VEXA_Command) == 984, "VEXA_Command size");

// VEXA_CommandReply: the output record of the client commands that answer. The plug-in writes
// nResult, and for a command that answers data it creates hReplyData (through
// VEXA_Msg_DuplicateDataHandle): the host then owns that handle and destroys it. The host
// presets hReplyData to zero.
typedef struct VEXA_CommandReply {
  uint8_t reserved0[48];
  int32_t nResult;  // the command's result, also returned
  uint32_t reserved1;
  VEXA_DataHandle hReplyData;
} VEXA_CommandReply;
static_assert(offsetof(VEXA_CommandReply, nResult) == 48, "VEXA_CommandReply result");
static_assert(offsetof(VEXA_CommandReply, hReplyData) == 56, "VEXA_CommandReply reply data handle");
static_assert(sizeof(VEXA_CommandReply) == 72, "VEXA_CommandReply size");

// Event delivery: the host calls the plug-in's CallFunc with one of these function IDs and a
// VEXA_EventData for each event the plug-in registered (24099). The plug-in registers the
// system configuration change, whose data is a configuration batch of the changed settings.
VEXA_CONSTANT(uint32_t, VEXA_FUNC_POST_EVENT_1, 24101);
VEXA_CONSTANT(uint32_t, VEXA_FUNC_POST_EVENT_2, 24102);
VEXA_CONSTANT(uint32_t, VEXA_FUNC_POST_EVENT_3, 24103);
VEXA_CONSTANT(uint32_t, VEXA_EVENT_SYSTEM_CONFIG_CHANGE, 0x40016002);

// VEXA_EventData: the input of an event delivery. The host owns the handle; the plug-in reads
// it through a wrapper that shares it.
typedef struct VEXA_EventData {
  uint32_t nEventId;
  uint8_t reserved0[12];
  VEXA_DataHandle hEventData;
} VEXA_EventData;
static_assert(offsetof(VEXA_EventData, nEventId) == 0, "VEXA_EventData event ID");
static_assert(offsetof(VEXA_EventData, hEventData) == 16, "VEXA_EventData event data handle");
static_assert(sizeof(VEXA_EventData) == 32, "VEXA_EventData size");

// --- feedback requests ----------------------------------------------------------------------

// The feedback functions of the plug-in's CallFunc (not registered with the command service;
// the host calls them directly). Input and output of each:
//   VEXA_QOREL_SEND_DATA_OLD        _VEXA_FeedbackData*                     out: none
//   VEXA_QOREL_SEND_DATA_FILELESS   _VEXA_FeedbackFileless*                 out: none
//   VEXA_QOREL_SEND_DATA            _VEXA_FeedbackDataEx* (version 1 or 2)  out: none
//   VEXA_QOREL_ADD_DATA, _ADD_FILES, _SEND_ADDED_DATA, _DESTROY_HANDLE
//                                   _VEXA_FeedbackDataEx* (version 2)       out: none
//   VEXA_QOREL_SEND_MEMORY_DUMP     _VEXA_FeedbackMemoryDump*               out: none
//   VEXA_QOREL_GET_SIZE_LIMIT       any non-null pointer                    out: KV_FB_SIZE_LIMIT*
//   VEXA_QOREL_ADD_DATA_FILELESS    _VEXA_FeedbackFileless*                 out: none
VEXA_CONSTANT(uint32_t, VEXA_QOREL_SEND_DATA_OLD, 0);
VEXA_CONSTANT(uint32_t, VEXA_QOREL_SEND_DATA_FILELESS, 5);
VEXA_CONSTANT(uint32_t, VEXA_QOREL_SEND_DATA, 39106);
VEXA_CONSTANT(uint32_t, VEXA_QOREL_ADD_DATA, 39108);
VEXA_CONSTANT(uint32_t, VEXA_QOREL_ADD_FILES, 39109);
VEXA_CONSTANT(uint32_t, VEXA_QOREL_SEND_ADDED_DATA, 39110);
VEXA_CONSTANT(uint32_t, VEXA_QOREL_DESTROY_HANDLE, 39111);
VEXA_CONSTANT(uint32_t, VEXA_QOREL_SEND_MEMORY_DUMP, 39112);
VEXA_CONSTANT(uint32_t, VEXA_QOREL_GET_SIZE_LIMIT, 39113);
VEXA_CONSTANT(uint32_t, VEXA_QOREL_ADD_DATA_FILELESS, 39117);

// The items of a CMD_QOREL_DO_FEEDBACK_MULTI_FILE request: the schema ID (8-bit text, index 0),
// the data block (byte string, index 0), its size (8-byte little-endian number; the plug-in
// sends at most the bytes of the block) and the file paths (wide texts, index 0 to count - 1).
VEXA_CONSTANT(uint32_t, VEXA_ITEM_FEEDBACK_SCHEMA_ID, 133997);
VEXA_CONSTANT(uint32_t, VEXA_ITEM_FEEDBACK_DATA, 133998);
VEXA_CONSTANT(uint32_t, VEXA_ITEM_FEEDBACK_DATA_SIZE, 133999);
VEXA_CONSTANT(uint32_t, VEXA_ITEM_FEEDBACK_FILE_PATHS, 134000);

// _VEXA_FeedbackData: the older feedback request (48 bytes). Read only.
typedef struct _VEXA_FeedbackData {
  void* pvCommand;              // client word, carried over unchanged
  uint32_t nSchemaType;         // schema number, carried over unchanged
  const uint8_t* pbData;        // data block to send
  uint64_t cbData;              // its size in bytes
  const char* pszSchemaId;      // schema ID (8-bit text)
  const VEXA_Char16* pwszFile;  // one file to send, or null
} _VEXA_FeedbackData;
static_assert(offsetof(_VEXA_FeedbackData, pvCommand) == 0, "_VEXA_FeedbackData pvCommand");
static_assert(offsetof(_VEXA_FeedbackData, nSchemaType) == 8, "_VEXA_FeedbackData nSchemaType");
static_assert(offsetof(_VEXA_FeedbackData, pbData) == 16, "_VEXA_FeedbackData pbData");
static_assert(offsetof(_VEXA_FeedbackData, cbData) == 24, "_VEXA_FeedbackData cbData");
static_assert(offsetof(_VEXA_FeedbackData, pszSchemaId) == 32, "_VEXA_FeedbackData pszSchemaId");
static_assert(offsetof(_VEXA_FeedbackData, pwszFile) == 40, "_VEXA_FeedbackData pwszFile");
static_assert(sizeof(_VEXA_FeedbackData) == 48, "_VEXA_FeedbackData size");

// _VEXA_FeedbackDataEx: the current feedback request (88 bytes). A version-1 record is its
// first VEXA_FEEDBACK_DATA_EX_V1_SIZE bytes, up to and including ppwszFiles; only a version-2
// record may be read past that. The plug-in writes pvHandle of a version-2 record that the
// caller passes in (the feedback handle from the first add to the send); everything else is
// read only.
VEXA_CONSTANT(uint32_t, VEXA_FEEDBACK_DATA_EX_V1, 1);
VEXA_CONSTANT(uint32_t, VEXA_FEEDBACK_DATA_EX_V2, 2);
VEXA_CONSTANT(size_t, VEXA_FEEDBACK_DATA_EX_V1_SIZE, 64);
typedef struct _VEXA_FeedbackDataEx {
  uint32_t nVersion;                     // 1 or 2
  void* pvCommand;                       // client word; for a client command its VEXA_Command
  uint32_t nSchemaType;                  // schema number (21 for "PASKO")
  const uint8_t* pbData;                 // data block to send, or null
  uint64_t cbData;                       // its size in bytes
  const char* pszSchemaId;               // schema ID (8-bit text)
  uint32_t nFileCount;                   // entries in ppwszFiles
  const VEXA_Char16* const* ppwszFiles;  // paths of files to send (wide texts; an entry may be null)
  void* pvHandle;                        // the engine feedback handle of the request, 0 while none
  uint32_t nModuleId;                    // version 2: module ID property, 0 for none
  const char* pszModuleVersion;          // version 2: module version property, or null
} _VEXA_FeedbackDataEx;
static_assert(offsetof(_VEXA_FeedbackDataEx, nVersion) == 0, "_VEXA_FeedbackDataEx nVersion");
static_assert(offsetof(_VEXA_FeedbackDataEx, pvCommand) == 8, "_VEXA_FeedbackDataEx pvCommand");
static_assert(offsetof(_VEXA_FeedbackDataEx, nSchemaType) == 16, "_VEXA_FeedbackDataEx nSchemaType");
static_assert(offsetof(_VEXA_FeedbackDataEx, pbData) == 24, "_VEXA_FeedbackDataEx pbData");
static_assert(offsetof(_VEXA_FeedbackDataEx, cbData) == 32, "_VEXA_FeedbackDataEx cbData");
static_assert(offsetof(_VEXA_FeedbackDataEx, pszSchemaId) == 40, "_VEXA_FeedbackDataEx pszSchemaId");
static_assert(offsetof(_VEXA_FeedbackDataEx, nFileCount) == 48, "_VEXA_FeedbackDataEx nFileCount");
static_assert(offsetof(_VEXA_FeedbackDataEx, ppwszFiles) == 56, "_VEXA_FeedbackDataEx ppwszFiles");
static_assert(offsetof(_VEXA_FeedbackDataEx, pvHandle) == 64, "_VEXA_FeedbackDataEx pvHandle");
static_assert(offsetof(_VEXA_FeedbackDataEx, nModuleId) == 72, "_VEXA_FeedbackDataEx nModuleId");
static_assert(offsetof(_VEXA_FeedbackDataEx, pszModuleVersion) == 80,
              "_VEXA_FeedbackDataEx pszModuleVersion");
static_assert(sizeof(_VEXA_FeedbackDataEx) == 88, "_VEXA_FeedbackDataEx size");
static_assert(offsetof(_VEXA_FeedbackDataEx, pvHandle) == VEXA_FEEDBACK_DATA_EX_V1_SIZE,
              "a version-1 record ends before pvHandle");

// _VEXA_FeedbackMemoryDump: a memory-dump request (96 bytes), filled by the client. The
// plug-in writes pvHandle (in/out: 0 until a feedback handle is made, then that handle while
// it is open).
VEXA_CONSTANT(uint32_t, VEXA_MEMORY_DUMP_KIND_DEFAULT, 0);  // the only dump kind accepted
typedef struct _VEXA_FeedbackMemoryDump {
  void* pvCommand;          // client word
  uint32_t nSchemaType;     // client number, the schema number of the feedback
  const uint8_t* pbData;    // data buffer, sent with the dump
  uint64_t cbData;          // its size in bytes (the engine takes the low 32 bits)
  const char* pszSchemaId;  // schema ID (8-bit text)
  uint32_t nDumpKind;       // VEXA_MEMORY_DUMP_KIND_DEFAULT
  const void* pvDumpPart1;  // first dump part
  uint32_t cbDumpPart1;     // its size in bytes
  uint64_t reserved0;       // not used
  const void* pvDumpPart2;  // second dump part
  uint32_t cbDumpPart2;     // its size in bytes
  void* pvHandle;           // the feedback handle, in/out
} _VEXA_FeedbackMemoryDump;
static_assert(offsetof(_VEXA_FeedbackMemoryDump, pvCommand) == 0, "_VEXA_FeedbackMemoryDump client word");
static_assert(offsetof(_VEXA_FeedbackMemoryDump, nSchemaType) == 8, "_VEXA_FeedbackMemoryDump client number");
static_assert(offsetof(_VEXA_FeedbackMemoryDump, pbData) == 16, "_VEXA_FeedbackMemoryDump data buffer");
static_assert(offsetof(_VEXA_FeedbackMemoryDump, cbData) == 24, "_VEXA_FeedbackMemoryDump data size");
static_assert(offsetof(_VEXA_FeedbackMemoryDump, pszSchemaId) == 32, "_VEXA_FeedbackMemoryDump schema ID");
static_assert(offsetof(_VEXA_FeedbackMemoryDump, nDumpKind) == 40, "_VEXA_FeedbackMemoryDump dump kind");
static_assert(offsetof(_VEXA_FeedbackMemoryDump, pvDumpPart1) == 48, "_VEXA_FeedbackMemoryDump first part");
static_assert(offsetof(_VEXA_FeedbackMemoryDump, cbDumpPart1) == 56, "_VEXA_FeedbackMemoryDump first size");
static_assert(offsetof(_VEXA_FeedbackMemoryDump, reserved0) == 64, "_VEXA_FeedbackMemoryDump unused word");
static_assert(offsetof(_VEXA_FeedbackMemoryDump, pvDumpPart2) == 72, "_VEXA_FeedbackMemoryDump second part");
static_assert(offsetof(_VEXA_FeedbackMemoryDump, cbDumpPart2) == 80, "_VEXA_FeedbackMemoryDump second size");
static_assert(offsetof(_VEXA_FeedbackMemoryDump, pvHandle) == 88, "_VEXA_FeedbackMemoryDump feedback handle");
static_assert(sizeof(_VEXA_FeedbackMemoryDump) == 96, "_VEXA_FeedbackMemoryDump size");

// _VEXA_FeedbackFileless: a file-less request (80 bytes): a buffer sent as if it were a file,
// with two file property values. The plug-in writes pvHandle (out).
typedef struct _VEXA_FeedbackFileless {
  uint64_t reserved0;       // not read by the plug-in
  void* pvCommand;          // client word
  uint32_t nSchemaType;     // client number, the schema number of the feedback
  const uint8_t* pbData;    // data buffer
  uint64_t cbData;          // its size in bytes (the engine takes the low 32 bits)
  const char* pszSchemaId;  // schema ID (8-bit text)
  const void* pvFileless;   // the file-less buffer
  uint32_t cbFileless;      // its size in bytes
  void* pvHandle;           // the feedback handle, out
  uint32_t nFileProp0;      // file property 0, given to the engine as unsigned decimal text
  uint32_t nFileProp1;      // file property 1, likewise
} _VEXA_FeedbackFileless;
static_assert(offsetof(_VEXA_FeedbackFileless, reserved0) == 0, "_VEXA_FeedbackFileless first word");
static_assert(offsetof(_VEXA_FeedbackFileless, pvCommand) == 8, "_VEXA_FeedbackFileless client word");
static_assert(offsetof(_VEXA_FeedbackFileless, nSchemaType) == 16, "_VEXA_FeedbackFileless client number");
static_assert(offsetof(_VEXA_FeedbackFileless, pbData) == 24, "_VEXA_FeedbackFileless data buffer");
static_assert(offsetof(_VEXA_FeedbackFileless, cbData) == 32, "_VEXA_FeedbackFileless data size");
static_assert(offsetof(_VEXA_FeedbackFileless, pszSchemaId) == 40, "_VEXA_FeedbackFileless schema ID");
static_assert(offsetof(_VEXA_FeedbackFileless, pvFileless) == 48, "_VEXA_FeedbackFileless buffer");
static_assert(offsetof(_VEXA_FeedbackFileless, cbFileless) == 56, "_VEXA_FeedbackFileless buffer size");
static_assert(offsetof(_VEXA_FeedbackFileless, pvHandle) == 64, "_VEXA_FeedbackFileless feedback handle");
static_assert(offsetof(_VEXA_FeedbackFileless, nFileProp0) == 72, "_VEXA_FeedbackFileless file property 0");
static_assert(offsetof(_VEXA_FeedbackFileless, nFileProp1) == 76, "_VEXA_FeedbackFileless file property 1");
static_assert(sizeof(_VEXA_FeedbackFileless) == 80, "_VEXA_FeedbackFileless size");

// The output of the size-limit command is the engine's reply area: the plug-in passes it to
// the engine unchanged, and the engine fills it with its size-limit record (KV_FB_SIZE_LIMIT
// of KV_FB_getFbSizeLimit, QOREL_EngineInterface.h), which the caller prepares as that header
// says. The input only has to be a non-null pointer.

// --- system information: CMD_SI_QUERY_FILE_STAT -------------------------------------------

// The request (40 bytes). The caller zero-fills it, then sets the path and the flags.
VEXA_CONSTANT(uint32_t, VEXA_SI_QUERY_FILE_STAT_FLAGS, 4);  // the flags the plug-in asks with
typedef struct VEXA_SiQueryFileStatIn {
  const VEXA_Char16* pwszPath;  // the file (wide text)
  uint32_t nQueryFlags;         // VEXA_SI_QUERY_FILE_STAT_FLAGS
  uint8_t reserved0[28];        // zero
} VEXA_SiQueryFileStatIn;
static_assert(offsetof(VEXA_SiQueryFileStatIn, pwszPath) == 0, "VEXA_SiQueryFileStatIn path");
static_assert(offsetof(VEXA_SiQueryFileStatIn, nQueryFlags) == 8, "VEXA_SiQueryFileStatIn flags");
static_assert(sizeof(VEXA_SiQueryFileStatIn) == 40, "VEXA_SiQueryFileStatIn size");

// The reply (104 bytes): the caller clears it before the call; the service fills it. Only
// bIsPE is defined: the plug-in reads nothing else, and the host kit's service leaves every
// other byte 0. bIsPE is not 0 exactly when the file's own headers make it a PE file ("MZ" at
// 0, the 32-bit little-endian offset at 0x3C, "PE\0\0" at that offset within the file).
typedef struct VEXA_SiQueryFileStatOut {
  uint8_t reserved0[48];
  uint32_t bIsPE;  // not 0 for a PE file
  uint8_t reserved1[52];
} VEXA_SiQueryFileStatOut;
static_assert(offsetof(VEXA_SiQueryFileStatOut, bIsPE) == 48, "VEXA_SiQueryFileStatOut bIsPE");
static_assert(sizeof(VEXA_SiQueryFileStatOut) == 104, "VEXA_SiQueryFileStatOut size");

#endif  // VEXA_HOSTRECORDS_H
