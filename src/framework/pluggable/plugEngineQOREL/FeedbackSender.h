// FeedbackSender: the feedback handles and the feedback operations the engine object hands over:
// making and labelling handles, the adds (data block, files, memory dump, file-less buffer), the
// sends and destroys, the size limit, and the handle lock. It calls the engine through the engine
// library's entry points and counts handles in the context table's records; it knows nothing of
// the engine object. Its traces keep the engine object's qualified names ("==> CEngineQOREL::
// AddFeedbackFile,") and its entries the source file "QOREL_Implementation".
//
// Handles. PrepareHandle creates a handle on the context of the handle product and labels it:
// schema ID; module ID (decimal, version 2 and not 0) and module version (version 2 and present);
// product ID and version of the context record; platform, OS name and OS version; industry
// category, language code and extra header when not empty. Each value goes with its length + 1.
// The handle product is the smallest product ID of the context table at the first refresh that
// found the table non-empty; a refresh copies its record anew whenever a record of the table
// changed since the last copy (the table's change number), so later changes of its texts and of
// its service state show on the next handle. A handle is counted in that product's record from
// its creation until it is given back (a failed step, a send or a destroy); the count is changed
// through a pointer to the record's counter, which the first refresh takes (records stay in the
// table as long as the engine object), so a send does not look the product up in the table.
//
// A stop marks the service stopped and then waits while handles are counted. A handle made by a
// PrepareHandle whose refresh saw the service running just before the stop marked it is counted
// first and then looks at the mark (CountHandleOpened: both sequentially consistent fields of the
// record, so either the handle sees the mark or the stop's wait sees the handle; before the first
// refresh found a record, CountNewHandle does the same in one step under the table's lock); when
// the mark is set the count is taken back, the handle destroyed at once, and the request answers
// 0xE0250009 with "Create QOREL Handle Error, Create Handle Locked.", as if the refresh had seen
// the stop. So no handle is ever open on a service that a stop found without handles, and a send
// never meets a service stopped under it.
//
// A request without a schema ID text cannot label its handle: PrepareHandle refuses it with
// 0xE0FF0007 before the engine is asked for a handle (error entry "Feedback request without
// schema ID, no handle created.").
//
// Locks. m_handleMutex: PrepareHandle and GetFeedbackSizeLimit hold upgradeable ownership for their
// whole run and exclusive ownership only while the refresh copies the record, that is when a record
// changed since the last copy; with nothing changed they never wait for the sends in flight, so
// stalled sends run side by side. Adds, sends and destroys hold shared ownership while they use a
// handle (a file add with no file to read uses none and takes none). The context table's lock is
// taken only inside the table operations, always after m_handleMutex, and never while the engine is
// called. No operation takes m_handleMutex again while it holds it: the file-less add calls the
// data add's inner step (AddDataToHandle) under the shared ownership it already holds, so a waiting
// upgrade can never stand between a thread and its own second shared lock.
//
// Files are streamed through CRCMIoObject (fileio::StreamFile) in chunks of at most 4096 bytes: kind 2 while
// more than 4096 bytes remain before the chunk, kind 3 for the last. A null entry, a file whose size is 0 or
// negative (missing, empty, 2 GiB or more) and, with the PE-only setting, a file the host does not
// report as PE are skipped; a failed read or a refused chunk gives the handle back, answers
// 0xE025000C and leaves the remaining files unread.
//
// A memory dump that fails (kind not 0, or the engine refuses it) gives its handle back and sets
// the record's handle field to 0, as every other failed add does: nothing is left open that a
// service stop or the shutdown would wait for.
#pragma once

#include "ContextTable.h"
#include "EngineLibrary.h"
#include "vexa/VEXA_PluginContract.h"

#include <atomic>
#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <cstdint>
#include <mutex>
#include <string>

struct _VEXA_FeedbackDataEx;
struct _VEXA_FeedbackMemoryDump;
struct _VEXA_FeedbackFileless;

namespace qorel {

class FeedbackSender {
 public:
  // What the sender reads of its owner and never changes: the engine library, the readiness and
  // shutdown flags (1 once every entry point was found / from the first step of a shutdown), the
  // texts every handle is labelled with (read when a handle is made, so they may be filled after
  // construction) and the organizer for the host's file-access and system-information services.
  struct Environment {
    const EngineLibrary& engine;
    const std::atomic<uint8_t>& ready;
    const std::atomic<uint8_t>& uninitializing;
    const std::string& platform;
    const std::string& osName;
    const std::string& osVersion;
    SPluginInterfaceOrganizer* organizer;  // not owned; may be null
  };

  FeedbackSender(const Environment& environment, ContextTable& contexts)
      : m_env(environment), m_contexts(contexts) {}
  FeedbackSender(const FeedbackSender&) = delete;
  FeedbackSender& operator=(const FeedbackSender&) = delete;

  // The feedback operations; each answers a result code and reads and writes the request's
  // handle field as described above.
  int32_t PrepareHandle(_VEXA_FeedbackDataEx& request);
  int32_t DestroyHandle(_VEXA_FeedbackDataEx& request);
  int32_t AddFeedbackData(_VEXA_FeedbackDataEx& request);
  int32_t AddFeedbackFile(_VEXA_FeedbackDataEx& request);
  int32_t AddFeedbackMemoryDump(_VEXA_FeedbackMemoryDump& dump);
  int32_t AddFeedbackFileless(_VEXA_FeedbackFileless& fileless);
  // Sends the handle's package and destroys the handle.
  int32_t SendAddedDataFile(void* handle);
  int32_t SendFeedbackData(_VEXA_FeedbackDataEx& request);
  int32_t SendFeedbackMemoryDump(_VEXA_FeedbackMemoryDump& dump);
  int32_t GetFeedbackSizeLimit(void* replyArea);
  // Whether the host's system-information service reports the file as a PE file.
  bool IsPEFile(const char16_t* path);

  // Copies of a record of the context table: the product's record (0x20250001, 0xE0FF0007
  // without one), and the record with the smallest product ID with that ID (0x20250001,
  // 0xE0250015 when the table is empty; trace "The product ID of first stCtxManage = " + the ID).
  // `source`, when given, receives where the copy came from.
  int32_t CopyContextRecord(const std::u16string& productId, stCtxManage& record,
                            ContextTable::CopySource* source = nullptr) const;
  int32_t CopyFirstContextRecord(std::u16string& productId, stCtxManage& record,
                                 ContextTable::CopySource* source = nullptr) const;

 private:
  bool IsDllReady() const { return m_env.ready.load(std::memory_order_acquire) != 0; }
  bool IsUninitializing() const { return m_env.uninitializing.load(std::memory_order_acquire) != 0; }

  // Fills m_wstrHandleProductId (first time only) and m_stHandleCtx; the caller holds upgradeable
  // ownership of m_handleMutex, which is exclusive while the record is copied. The copy is taken
  // only when a record changed since the last one (the table's change number); otherwise nothing is copied
  // and the sends in flight are not waited for.
  int32_t RefreshHandleContext(boost::upgrade_lock<boost::shared_mutex>& handleLock);
  // The handle product's count +1 / -1 (never below 0): through its record once a refresh found
  // the record, otherwise through the table (CountNewHandle and DecrementHandleCount). The
  // caller holds m_handleMutex. A handle just made is counted only while the service is not
  // marked stopped (a stop may have begun since the refresh); otherwise nothing is counted and
  // the answer is 0xE0250009.
  int32_t CountHandleOpened();
  void CountHandleClosed(const std::u16string& productId);
  // Gives a handle back after a failed step: destroys it (the field holds 0 afterwards) and lowers
  // the count; `engineResult` receives the destroy's result.
  void ReleaseHandleOnError(void** handle, const std::u16string& productId, int32_t& engineResult,
                            const char16_t* message);
  // The work of AddFeedbackData once the request has a handle; the caller holds shared ownership.
  int32_t AddDataToHandle(_VEXA_FeedbackDataEx& request, int32_t result);
  void CallSetHandleFileProp(void* handle, int32_t filePropId, const std::string& text);

  const Environment m_env;
  ContextTable& m_contexts;
  mutable boost::shared_mutex m_handleMutex;
  // Handle preparations queue here before they take upgradeable ownership of m_handleMutex, which
  // one of them holds at a time. Boost's lock wakes every waiter at each release, and with many
  // threads the hand-overs cost more than the preparations; this mutex wakes one, so at most one
  // preparation waits in m_handleMutex. Taken before m_handleMutex, never while holding it.
  std::mutex m_prepareMutex;
  std::u16string m_wstrHandleProductId;
  stCtxManage m_stHandleCtx;
  // Written under exclusive ownership of m_handleMutex, read under any ownership of it: the
  // counter of the handle product's record (null until a refresh found it) and the change number
  // at which m_stHandleCtx was copied.
  const stCtxManage* m_pHandleRecord = nullptr;
  uint64_t m_handleCtxGeneration = 0;
};

}  // namespace qorel
