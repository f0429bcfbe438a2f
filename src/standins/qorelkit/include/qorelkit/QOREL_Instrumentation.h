/* Instrumentation of the engine stand-in qorelkit.dll, for tests and benchmarks.
 *
 * The stand-in is a small working local engine behind the 23 entry points of
 * plugEngineQOREL/QOREL_EngineInterface.h. Besides them it exports the QOREL_Instr_ functions
 * below (C linkage), which a test resolves by name like the entry points. No product code calls
 * them.
 *
 * What the engine does with a package
 * -----------------------------------
 * The bytes a handle is given go to disk as they arrive, so that the engine's memory does not grow
 * with the size of a package: the first byte kept makes the handle's spool folder
 * "<working folder>/outbox/.spool-<GUID>.tmp" (and the outbox), with one file per payload,
 * named as in the package; a file item's chunks are collected into writes of 256 KiB, every
 * other payload is written as it is added. KV_FB_sendFbData queues the handle's package for the
 * engine's worker thread: its items as they are then, sharing their spool files (a file item
 * still open is taken with the bytes it has so far). The worker first calls the context's
 * pre-feedback function (option 11, with NULL) when it has one, then writes the package into the
 * context's outbox:
 *
 *   <working folder>/outbox/<package name>/manifest.json
 *   <working folder>/outbox/<package name>/item-0000.bin ...
 *
 * The package is assembled in "<working folder>/outbox/.<package name>.tmp" and renamed to its
 * name when complete, so a folder without the leading dot is always a whole package. A payload
 * file is a hard link to its spool file (a copy where the file system makes no link, and for a
 * file item open at the send); a spool file goes when its handle and every package queued with
 * it are done, the spool folder after its last file, so a handle destroyed unsent (or with its
 * context, or at KV_FB_uninitEng, which first writes every package queued) leaves nothing. The
 * name is "pkg-" + a 16-digit sequence number (counting the packages of this engine start from
 * 1) + "-" + a GUID. manifest.json (UTF-8 JSON laid out with two spaces a level, one member or
 * element a line; invalid UTF-8 in a text is replaced by U+FFFD):
 *
 *   { "format": "qorelkit-package/1", "package": "<name>", "sequence": 1,
 *     "written": "2027-01-01T04:30:00Z", "flags": 0,
 *     "workFolder": "<UTF-8 path as given to KV_FB_allocCtx>", "clientGuid": "<option 2>",
 *     "properties": [ { "id": 0, "name": "KV_FB_HANDLE_PROP_SCHEMA_ID", "value": "..." }, ... ],
 *     "items": [
 *       { "index": 0, "type": "data", "size": 5, "file": "item-0000.bin" },
 *       { "index": 1, "type": "file", "size": 4097, "chunks": 2, "complete": true,
 *         "file": "item-0001.bin", "chunkSizes": [4096, 1], "chunkKinds": [2, 3] },
 *       { "index": 2, "type": "memory_dump", "size": 7, "parts": [
 *           { "kind": 0, "size": 3, "file": "item-0002-part1.bin" },
 *           { "kind": 0, "size": 4, "file": "item-0002-part2.bin" } ] },
 *       { "index": 3, "type": "fileless", "kind": 0, "size": 9, "file": "item-0003.bin",
 *         "fileProperties": { "0": "12", "1": "34" } } ] }
 *
 * Properties appear in ascending ID order; items in the order they were added; a file item is
 * complete once its kind-3 chunk arrived ("complete": false for a file still open at the send).
 * "chunkSizes" and "chunkKinds" list every KV_FB_addFbData chunk of a file item in the order it
 * arrived: its size in bytes and its kind (2 = a part with more to come, 3 = the last); a chunk
 * of 0 bytes is listed too. The payload file of a file item is the chunks' bytes end to end, and
 * a memory dump's parts keep the kind each was added with. Each payload file holds exactly the
 * bytes given to the engine while the null sink was off; an item with bytes given while it was on
 * also has "droppedBytes": the number of those bytes, which its "size" (and a dump part's) counts
 * and its payload file lacks. "written" is the UTC time at which the worker wrote the manifest,
 * ISO 8601 to the second. The chunk lists are kept as runs of equal chunks while the file
 * arrives and written out one number per chunk. Writing failures (also a spool file that could
 * not be written or made when its bytes came, which the add does not report) are logged at
 * KV_FB_LOG_ERROR and counted (QOREL_Counters.packagesFailed); the temporary folder is removed.
 *
 * Stale temporaries: KV_FB_allocCtx removes from the working folder's outbox every ".pkg-*.tmp"
 * and ".spool-*.tmp" that this process does not use (left by a process that ended before it
 * finished them) and logs how many at KV_FB_LOG_INFO, tag "outbox", the count as the number:
 * "stale temporaries removed: N"; the ones it could not remove at KV_FB_LOG_WARN, "stale
 * temporaries that could not be removed: N". Nothing is logged when there is nothing stale.
 * Temporaries of another process working in the same folder at the same time would be taken for
 * stale: a working folder is meant for one engine process at a time.
 *
 * Engine log lines go through the callbacks of KV_FB_initLog, from the worker thread only:
 * calls on other threads post their messages to it. The filter is asked first; with the switch
 * off neither callback is called. The sink gets the engine's source file name (no folder), the
 * function name, the line, a tag ("engine", "context", "service", "handle", "outbox"), a number
 * (a result code, a count or a size) and the message, which is not NUL-terminated.
 *
 * Instrumentation
 * ---------------
 * Journal: kept only while the environment variable QORELKIT_JOURNAL is "1" when the library is
 * loaded (or QOREL_Instr_Reset is called); without it nothing is recorded, so that a host that
 * only uses the engine keeps no copy of what it hands over (a 1 GiB file streamed in 4 KiB
 * chunks would leave 262,144 records with their bytes). The engine tests' helpers set it as the
 * test program starts. While it is kept, every call of an entry point (while the null sink is
 * off) is recorded, when it returns, with its entry point name, its arguments and its result.
 * Numbers and pointers are kept as values; texts and buffers that the call reads are copied (a wide text as
 * its UTF-16 code units, without the NUL); for an in/out size the value it held on entry is kept as an extra
 * argument "*size", for KV_FB_freeCtx and KV_FB_destroyHandle the handle the pointer pointed at as "*ctx" /
 * "*handle". Option 11's value is kept as a pointer, never dereferenced.
 *
 * Faults: a rule names an entry point and a call number k (1 = the first call after the rule
 * was set). It applies to call k only, or to every call from k on, and either makes the call
 * return a given result without running, or stalls the call for a number of milliseconds before
 * it runs. Several rules may name the same entry point; stalls apply before failures.
 *
 * Null sink: while it is on, the journal keeps nothing, the data-adding entry points
 * (KV_FB_addFbData, KV_FB_addFbMemoryDump, KV_FB_addFileWithProp) keep no bytes (nothing goes
 * to a spool), and a package sent is not written: KV_FB_sendFbData takes nothing of it, and the
 * worker still calls the pre-feedback function, counts the package as dropped and logs as usual.
 * Whether a package is
 * written is decided at its send. What an add records then is its item's kind and sizes: the
 * byte count (which the package size limit counts as usual), a dump's part kinds and sizes, a
 * file-less buffer's file properties, and a file's chunk count and chunk sizes and kinds. Chunks
 * in a row of one size and kind are kept as one entry, so a file streamed in equal chunks costs a
 * few bytes of bookkeeping whatever its length; with no bytes kept, a handle's memory grows with
 * its number of items, not with their sizes. A package's name and GUID are made as usual.
 *
 * Every QOREL_Instr_ function is thread-safe and returns 0 on success or a KV_FB_E_ result.
 */
#ifndef QOREL_INSTRUMENTATION_H
#define QOREL_INSTRUMENTATION_H

#include "qorel/QOREL_EngineInterface.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Argument kinds of a journal entry. */
enum {
  QOREL_ARG_INT = 1,     /* number: the signed value, sign-extended */
  QOREL_ARG_UINT = 2,    /* number: the unsigned value */
  QOREL_ARG_POINTER = 3, /* number: the pointer's value */
  QOREL_ARG_TEXT =
      4, /* number: the pointer's value; data/size: the bytes the call read (a text with its NUL) */
  QOREL_ARG_BYTES = 5, /* number: the pointer's value; data/size: the bytes the call read */
  QOREL_ARG_WTEXT = 6  /* number: the pointer's value; data/size: UTF-16 code units (size in bytes), no NUL */
};

typedef struct QOREL_JournalArg {
  const char* name; /* the parameter's name, e.g. "ctx", "optId", "value", "*size" */
  int32_t type;     /* QOREL_ARG_... */
  uint64_t number;  /* see the kinds */
  const void* data; /* copied bytes (null when the pointer was null); owned by the snapshot */
  uint32_t size;    /* bytes at data */
} QOREL_JournalArg;

typedef struct QOREL_JournalEntry {
  uint64_t sequence;      /* 1, 2, ... in the order the calls returned, counted from the last
                             QOREL_Instr_Reset (clearing the journal does not restart it) */
  const char* entryPoint; /* "KV_FB_initLog" ... */
  int32_t result;         /* what the call returned */
  int32_t injected;       /* 1 when a fault rule produced the result */
  uint32_t threadId;      /* the calling thread (a number for telling threads apart) */
  uint32_t argCount;
  const QOREL_JournalArg* args; /* in parameter order, then the extra "*size", "*ctx", "*handle" */
} QOREL_JournalEntry;

/* A snapshot of the journal: owned by the caller until QOREL_Instr_FreeJournal; every pointer in
 * its entries lives as long as the snapshot. */
typedef struct QOREL_JournalSnapshot QOREL_JournalSnapshot;

/* Copies the journal (clear = 0) or takes it and empties the journal (clear = 1). */
QORELKIT_API int32_t QOREL_Instr_ReadJournal(int32_t clear, QOREL_JournalSnapshot** out);
QORELKIT_API uint32_t QOREL_Instr_JournalSize(const QOREL_JournalSnapshot* snapshot);
/* KV_FB_E_INVALID_PARAM for an index past the end or a null argument. */
QORELKIT_API int32_t QOREL_Instr_JournalEntryAt(const QOREL_JournalSnapshot* snapshot, uint32_t index,
                                                QOREL_JournalEntry* out);
QORELKIT_API void QOREL_Instr_FreeJournal(QOREL_JournalSnapshot* snapshot);
QORELKIT_API int32_t QOREL_Instr_ClearJournal(void);

enum {
  QOREL_FAULT_ONCE = 0,   /* the rule applies to call k only */
  QOREL_FAULT_FROM_ON = 1 /* the rule applies to call k and every later call */
};
/* Makes call k (counted from 1 after this call) of entryPoint return result without running.
 * KV_FB_E_INVALID_PARAM for a null or unknown entry point name, k = 0 or an unknown repeat. */
QORELKIT_API int32_t QOREL_Instr_FailCall(const char* entryPoint, uint32_t k, int32_t repeat, int32_t result);
/* Makes call k of entryPoint sleep for milliseconds on the calling thread before it runs. */
QORELKIT_API int32_t QOREL_Instr_StallCall(const char* entryPoint, uint32_t k, int32_t repeat,
                                           uint32_t milliseconds);
QORELKIT_API int32_t QOREL_Instr_ClearFaults(void);

/* 1 = null sink on, 0 = off. */
QORELKIT_API int32_t QOREL_Instr_SetNullSink(int32_t on);

/* Waits until the worker has handled everything posted to it so far (packages and log lines).
 * 0 when idle (also when the engine does not run), KV_FB_E_INTERNAL when timeoutMs passed. */
QORELKIT_API int32_t QOREL_Instr_WaitIdle(uint32_t timeoutMs);

/* Engine threads alive now: 1 while the worker runs, 0 before KV_FB_initEng and after
 * KV_FB_uninitEng has returned. */
QORELKIT_API uint32_t QOREL_Instr_EngineThreadCount(void);

/* Contexts allocated and not yet freed: 0 before KV_FB_initEng and after KV_FB_uninitEng (which
 * frees every context left). */
QORELKIT_API uint32_t QOREL_Instr_ContextCount(void);

/* Counts since the last reset. */
typedef struct QOREL_Counters {
  uint64_t packagesQueued;  /* accepted by KV_FB_sendFbData */
  uint64_t packagesWritten; /* renamed into an outbox */
  uint64_t packagesDropped; /* not written because the null sink was on */
  uint64_t packagesFailed;  /* writing failed */
  uint64_t logLines;        /* messages handed to the sink */
} QOREL_Counters;
QORELKIT_API int32_t QOREL_Instr_GetCounters(QOREL_Counters* out);

/* Back to the state of a freshly loaded library: uninitialises the engine when it runs (writing
 * what was sent, joining the worker), forgets the log callbacks and switch, clears the journal,
 * the fault rules and the counters, and turns the null sink off. */
QORELKIT_API int32_t QOREL_Instr_Reset(void);

typedef int32_t (*PFN_QOREL_Instr_ReadJournal)(int32_t, QOREL_JournalSnapshot**);
typedef uint32_t (*PFN_QOREL_Instr_JournalSize)(const QOREL_JournalSnapshot*);
typedef int32_t (*PFN_QOREL_Instr_JournalEntryAt)(const QOREL_JournalSnapshot*, uint32_t,
                                                  QOREL_JournalEntry*);
typedef void (*PFN_QOREL_Instr_FreeJournal)(QOREL_JournalSnapshot*);
typedef int32_t (*PFN_QOREL_Instr_ClearJournal)(void);
typedef int32_t (*PFN_QOREL_Instr_FailCall)(const char*, uint32_t, int32_t, int32_t);
typedef int32_t (*PFN_QOREL_Instr_StallCall)(const char*, uint32_t, int32_t, uint32_t);
typedef int32_t (*PFN_QOREL_Instr_ClearFaults)(void);
typedef int32_t (*PFN_QOREL_Instr_SetNullSink)(int32_t);
typedef int32_t (*PFN_QOREL_Instr_WaitIdle)(uint32_t);
typedef uint32_t (*PFN_QOREL_Instr_EngineThreadCount)(void);
typedef uint32_t (*PFN_QOREL_Instr_ContextCount)(void);
typedef int32_t (*PFN_QOREL_Instr_GetCounters)(QOREL_Counters*);
typedef int32_t (*PFN_QOREL_Instr_Reset)(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QOREL_INSTRUMENTATION_H */
