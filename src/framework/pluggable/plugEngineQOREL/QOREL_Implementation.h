// CEngineQOREL: the engine object behind the interface object. It owns the engine library
// qorelkit.dll and everything the engine work needs: the client GUID, the operating-system
// texts given to every feedback handle, the context table and the feedback-handle state.
//
// Lifecycle, as the host start-up and shutdown drive it (each step only after the one before
// succeeded):
//   constructor -> Initialize -> CreateGUID -> InitFeedbackEngine -> RegisterHostCommands
//   -> host commands -> UnregisterHostCommands -> Uninitialize -> destructor
//
// Members and their answers:
//  - constructor: keeps the organizer, sets the platform text "5889" and creates the engine log
//    folder "Debug\10007\" under the installation folder (the folder creation's result is not
//    looked at).
//  - Initialize: the library path is the folder of the organizer's module path (up to and
//    including its last '\' or '/', nothing when it has neither) + "\qorelkit.dll". The file goes
//    through the pre-load check (QOREL_SelfProtection.h). A file that fails it is not loaded
//    at all (loading would already run its code): no entry point is resolved and the answer is
//    0xE0250003, as for a library that cannot be loaded. Otherwise the file is loaded and the
//    23 entry points are resolved: all
//    found makes the object ready (0x20250001); one missing gives 0xE0180007 and the library is
//    released (CleanLib).
//  - CreateGUID / WriteGuidToRegistry: the client GUID (m_identity, ClientIdentity.h).
//  - InitFeedbackEngine: fills the operating-system texts from "SOFTWARE\Microsoft\Windows
//    NT\CurrentVersion" (ProductName + " " + CSDVersion, and major.minor of GetVersionExW; both
//    stay as they were when the key does not open). An object that is not ready answers
//    0x20250001 here without touching the engine. A ready one reads the global settings
//    (ReadEngineConfig, result not looked at), then KV_FB_initLog(engine-log switch,
//    EngineLogSink, EngineLogFilter) (0xE0250004 on failure) and KV_FB_initEng(1, null)
//    (0xE0250005 on failure).
//  - Uninitialize: 0xE025000F when the object was never ready, and also for a second shutdown
//    (the first released the library, whose entry points must not be called again; nothing is
//    called then). Otherwise it marks the object as
//    shutting down (no new feedback handle), waits while feedback handles are open (at most
//    1000 rounds of 10 milliseconds, then it goes on regardless), stops the service of every
//    context whose service runs and frees every context (in product order; records stay in the
//    table), uninitialises the engine and releases the library. The answer is the code of the
//    last failed step (0xE0250007 stop, 0xE0250010 free, 0xE0250011 uninitialise) or
//    0x20250001. No failure stops the shutdown.
//  - CleanLib: releases the library when it is held; entry points, the handle field and the
//    ready flag stay as they are.
//  - RegisterHostCommands / UnregisterHostCommands announce the five client commands to the
//    host's command service (2, 21), functions 14099 / 14100: 0xE0250001 without an organizer,
//    0xE0FF000D when the service is not available, otherwise the host's answer unchanged.
//  - Destructor: frees what the object holds. It does not call the engine or release the
//    library after a shutdown (Uninitialize did both). An object destroyed with its library
//    still held and no Uninitialize (the host skipped it) releases the library, and when the
//    engine was started it uninitialises the engine first: a started engine runs threads that
//    call back into this module, and the library must not be unloaded while it runs.
//
// The context commands of a client product (IQORELInterface::CallFunc rows 0x22500001 to
// 0x22500004; QOREL_Contexts.cpp and QOREL_ContextOptions.cpp). Each answers a result code and
// writes the same code into the reply's nResult; an object whose engine library is not ready
// answers 0xE0250001 without touching the engine. The product is the command's wszProductId read within
// its field up to the first NUL (a field without a NUL is cut at the field, and such an ID
// cannot be a folder name, so it gets no context).
//  - AllocContext: one engine context per product, in the working folder
//    "%vexa_temp_path%QOREL\<product ID>\" (created readable and writable by everyone). A
//    product ID containing '\', '/' or ':', the IDs "." and "..", and IDs over 127 units get
//    none: 0xE0250002, nothing created, no engine call. A new context gets engine option 2 (the
//    client GUID with its NUL) and then the product's stored values, numeric defaults where the
//    repository has none (ApplyStoredContextConfig). Two commands racing for a new product: the
//    first insertion wins; the other gives its engine context back with KV_FB_freeCtx and answers
//    0xE0FF0007.
//  - CtxStartService: finds or allocates the context, then KV_FB_startService: 0x20250001, or
//    0xE0250014 when the engine answers -300 (already started), 0xE0250006 for any other failure
//    (error entry "Start service error, QOREL error code:").
//  - CtxStopService: never allocates: a product without a context answers 0xE0250002 ("Stop
//    service error, can't find context"). It marks the service stopped, waits while the product's
//    feedback handles are open (at most 1000 rounds of 10 ms, the table's lock held only for each
//    read; then it goes on with the notice "Stop service goes on with open feedback handles:"),
//    and calls KV_FB_stopService: 0x20250001 (the handle count reset), 0xE0250015 for -301 (not
//    started), 0xE0250007 for any other failure.
//  - SetContextOpt: finds or allocates the context; a context the set command itself allocated
//    gets the pre-feedback function (engine option 11, the function's address itself, size 8)
//    while that function has not run in the process. The control ID (item 133992) names the
//    option: its value goes to the engine (0xE0250012 when refused) and then to the repository
//    for the product, whose answer (0x20FF0000 on success) is the result; the client GUID also
//    goes to the registry; the language code, industry category and extra header go to the
//    context's record in place of the engine. Option 1 (0x12580002) can be set but not read. An unknown
//    control ID answers 0xE0FF0002.
//  - GetContextOpt: finds or allocates the context and gives the reply a data handle of its own
//    (hReplyData, the host's from then on) with the option's items and always item 133770, the
//    size after the engine call. The text options read into a buffer of the size the client asks
//    for in item 133770; a size the allocation refuses leaves the text out and the result that of
//    the context lookup. 0x12580002 and unknown control IDs answer 0xE0FF0002.
// Feedback (m_feedback, FeedbackSender.h, whose header comment gives the details): a request
// (_VEXA_FeedbackDataEx) gets a feedback handle on the first add (PrepareHandle, with up to eleven
// properties), its data block, files, memory dump or file-less buffer are added to it, and a send
// hands it to the engine and destroys it. Every handle is created on the context of one product,
// the one with the smallest product ID at the first refresh that found the context table
// non-empty, and counted in that product's record while it is open. A request without a schema ID
// text is refused with 0xE0FF0007 before a handle is made. A memory dump that fails after its
// handle was made gives the handle back (the record's handle field is 0 again), as every other
// failed add does. Lock order: the sender's handle lock, then the context table's lock; the engine is
// called under the handle lock, never under the table's lock. No operation takes the handle lock
// while it holds it.
//
// The pre-feedback function runs on the engine's worker thread before each package; its first
// run in the process sets a process-wide flag and lowers that thread's memory priority to 1 and
// I/O priority to 0 (util::SetThreadMemoryAndIoPriority); later runs do nothing.
//
// The exchange with the host's configuration repository (the global settings, the store
// operations and the stored values of a new context) is the product settings part's
// (m_settings, ProductSettings.h).
//
// Log entries: module "Plugin QOREL", source file "QOREL_Implementation"; every member above
// except the constructor and destructor writes "==> CEngineQOREL::<name>," and
// "<== CEngineQOREL::<name>," at severity 2; errors at severity 5 (docs/log-messages.md).
//
// Threads: the lifecycle members run on the host's lifecycle calls, one at a time, outside any
// command. The ready flags are read by command threads and are atomic. The client GUID is read
// by context allocation on host threads and replaced by the settings handling on another: it is
// read and replaced under its part's lock (ClientGuid / SetClientGuid), so no reader sees half a
// text. The context table (m_contexts, ContextTable.h) has its own lock; no lock is held while the engine is
// called. The engine log folder, written by every constructor and read by the engine log sink on the engine's
// threads, is guarded by a process-wide lock of its own (EngineLogFolder).
#pragma once

#include "ClientIdentity.h"
#include "ContextOptions.h"
#include "ContextTable.h"
#include "EngineLibrary.h"
#include "FeedbackSender.h"
#include "ProductSettings.h"
#include "QOREL_EngineObject.h"
#include "platform/dynamic_library.h"
#include "qorel/QOREL_EngineInterface.h"
#include "qorel/QOREL_EntryPointNames.h"
#include "vexa/VEXA_PluginContract.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The host records it takes are declared with the engine object's interface (QOREL_EngineObject.h).
class CEngineQOREL final : public IEngineObject {
 public:
  // The command IDs served for client products, in the order they are registered.
  static constexpr int32_t kClientCommandIds[5] = {0x22500002, 0x22500001, 0x22500003, 0x22500004,
                                                   0x22500005};

  explicit CEngineQOREL(SPluginInterfaceOrganizer* organizer);
  ~CEngineQOREL() override;
  CEngineQOREL(const CEngineQOREL&) = delete;
  CEngineQOREL& operator=(const CEngineQOREL&) = delete;

  int32_t Initialize() override;
  int32_t CreateGUID() override;
  int32_t InitFeedbackEngine() override;
  int32_t Uninitialize() override;
  void CleanLib();
  int32_t RegisterHostCommands() override;
  int32_t UnregisterHostCommands() override;

  // Stores a client GUID (UTF-8) as the registry value "QOREL_GUID": 0x20250001 when the key
  // opened and the value was written, otherwise 0xE0250001. The GUID held is not changed. Logs
  // nothing.
  int32_t WriteGuidToRegistry(const std::string& guid);

  // The global settings from the host's configuration repository, read at start-up; and the
  // recording of a new client GUID there.
  int32_t ReadEngineConfig();
  int32_t StoreClientGuidConfig(const std::string& guid);
  // The host's system-configuration-change notification (its data handle holds a batch): takes
  // the global settings it carries.
  int32_t OnSystemConfigChange(const VEXA_DataHandleWrapper& notification) override;
  // A product's value, stored in the repository under the command's product (modify, then add).
  int32_t StoreProductConfigUInt32(const VEXA_Command& command, uint32_t configId, uint32_t value);
  int32_t StoreProductConfigString(const VEXA_Command& command, uint32_t configId, const std::string& text);
  int32_t StoreProductConfigComplex(const VEXA_Command& command, uint32_t configId,
                                    const VEXA_DataHandleWrapper& value);
  // Gives the command product's context the stored values (numeric defaults where none).
  int32_t ApplyStoredContextConfig(const VEXA_Command& command);

  // The client commands of a product's context (QOREL_Contexts.cpp, QOREL_ContextOptions.cpp):
  // each answers a result code and writes the same code into the reply's nResult; a get also
  // gives the reply a data handle of its own (hReplyData, the host's from then on).
  int32_t CtxStartService(const VEXA_Command& command, VEXA_CommandReply& reply) override;
  int32_t CtxStopService(const VEXA_Command& command, VEXA_CommandReply& reply) override;
  // A start and a stop of one product run one after the other. Otherwise a start whose engine
  // call ended before a whole stop ran would mark the service running after that stop, and the
  // record would say running while the engine's service is stopped. The lock is the product's
  // own (in its record), so one product's stop, held up in its wait for handles or in the
  // engine, never delays another product's start or stop. Neither the table's lock nor the
  // handle lock is taken while it is held across the engine's start or stop (or the stop's wait
  // for handles). A product without a record (there is none: a start or stop takes the lock only
  // after it found or recorded the context, and records stay) gets no lock.
  std::unique_lock<std::mutex> LockServiceTransition(const std::u16string& productId) const;
  int32_t SetContextOpt(const VEXA_Command& command, VEXA_CommandReply& reply) override;
  int32_t GetContextOpt(const VEXA_Command& command, VEXA_CommandReply& reply) override;

  // Feedback handles and feedback, handed to the feedback sender (m_feedback, FeedbackSender.h).
  // Each answers a result code; the request's handle field is read and written as described there.
  int32_t PrepareHandle(_VEXA_FeedbackDataEx& request);
  int32_t DestroyHandle(_VEXA_FeedbackDataEx& request) override;
  int32_t AddFeedbackData(_VEXA_FeedbackDataEx& request) override;
  int32_t AddFeedbackFile(_VEXA_FeedbackDataEx& request) override;
  int32_t AddFeedbackMemoryDump(_VEXA_FeedbackMemoryDump& dump);
  int32_t AddFeedbackFileless(_VEXA_FeedbackFileless& fileless) override;
  // Traced as "CEngineQOREL::_SendAddedDataFile", the name the log has always shown; the member
  // itself drops the leading underscore, which with a capital after it is reserved to the compiler.
  int32_t SendAddedDataFile(void* handle) override;
  int32_t SendFeedbackData(_VEXA_FeedbackDataEx& request) override;
  int32_t SendFeedbackMemoryDump(_VEXA_FeedbackMemoryDump& dump) override;
  int32_t GetFeedbackSizeLimit(void* in, void* replyArea) override;
  // Whether the host's system-information service reports the file as a PE file.
  bool IsPEFile(const char16_t* path);

  using CopySource = qorel::ContextTable::CopySource;
  // Copies of a record of the context table (shared ownership): the product's record
  // (0x20250001, 0xE0FF0007 without one), and the record with the smallest product ID with that
  // ID (0x20250001, 0xE0250015 when the table is empty; trace "The product ID of first
  // stCtxManage = " + the ID). `source`, when given, receives where the copy came from.
  int32_t CopyContextRecord(const std::u16string& productId, stCtxManage& record,
                            CopySource* source = nullptr) const;
  int32_t CopyFirstContextRecord(std::u16string& productId, stCtxManage& record,
                                 CopySource* source = nullptr) const;

  // Allocates the command product's engine context in its working folder and records it (see
  // QOREL_Contexts.cpp): the result of the last step; `context` is null unless a context was
  // recorded.
  int32_t AllocContext(const VEXA_Command& command, void*& context);
  // The product's context when it has one (0x20250001), otherwise AllocContext's answer.
  int32_t FindOrAllocContext(const VEXA_Command& command, void*& context);

  // The engine calls of one option, handed to the context options part (m_options, ContextOptions.h).
  // KV_FB_setCtxOpt with the four values unchanged: 0x20250001, or 0xE0250012 with an error entry.
  int32_t CallSetCtxOpt(void* context, int32_t optionId, const void* value, uint32_t size);
  // KV_FB_getCtxOpt on a copy of `size`, which receives what the engine left there (also on a
  // failure): 0x20250001, or 0xE0250013 with an error entry.
  int32_t CallGetCtxOpt(void* context, int32_t optionId, void* buffer, uint32_t& size);

  // Context table changes (upgradeable ownership for the lookup, exclusive for the change):
  // 0x20250001, or 0xE0FF0007 when the product has no record (InsertContext: when the handle is
  // null or the product has a record already; the table is then unchanged).
  int32_t InsertContext(const VEXA_Command& command, void* context);
  int32_t SetServiceStopped(const std::u16string& productId, uint8_t stopped);
  void ResetHandleCount(const std::u16string& productId);
  int32_t IncrementHandleCount(const std::u16string& productId);
  int32_t DecrementHandleCount(const std::u16string& productId);  // never below 0
  // Counts a handle just made, in one step with the look at the service state: 0x20250001 when
  // the record's service is marked running (the count goes up), 0xE0250009 when a stop has marked
  // it stopped in the meantime (the count stays), 0xE0FF0007 without a record.
  int32_t CountNewHandle(const std::u16string& productId);
  // The record's open feedback handles (shared ownership); 0 without a record.
  int32_t HandleCount(const std::u16string& productId) const;
  // Replace a record's text (exclusive ownership): 0x20250001, 0xE0FF0007 without a record.
  int32_t SetLangCode(const std::u16string& productId, const std::string& text);
  int32_t SetIndustryCat(const std::u16string& productId, const std::string& text);
  int32_t SetXHeader(const std::u16string& productId, const std::string& text);
  // Copies one of the three texts (shared ownership): 0x20250001, 0xE0FF0007 without a record.
  int32_t CopyContextText(const std::u16string& productId, std::string stCtxManage::*field,
                          std::string& text) const;

  // The client GUID (UTF-8), read and replaced whole.
  std::string ClientGuid() const;
  void SetClientGuid(std::string guid);

  // The context table operations that the shutdown uses (shared ownership of the table's lock):
  // the record's engine context (null without a record), the sum of the open feedback handles,
  // and every product ID in key order.
  void* FindContext(const std::u16string& productId) const;
  int32_t SumHandleCounts() const;
  void ListProductIds(std::vector<std::u16string>& productIds) const;

  // The folder of the engine log file, built by the constructor (process-wide: one per loaded
  // plug-in; the last object built sets it). Empty until an engine object was constructed. A
  // copy, taken under the folder's lock: the engine log sink reads it on the engine's threads
  // while another engine object may be built.
  static std::u16string EngineLogFolder();

  // The parts themselves, for what works on them directly: tests set up records through the
  // context table and put scripted entry points in place through the library's seam.
  qorel::ContextTable& Contexts() { return m_contexts; }
  qorel::EngineLibrary& Library() { return m_engine; }

  // Read-only views for the interface object and tests.
  bool IsDllReady() const override { return m_bDllReady.load(std::memory_order_acquire) != 0; }
  bool IsUninitializing() const { return m_bUninitializing.load(std::memory_order_acquire) != 0; }
  const std::string& OsName() const { return m_strOsName; }
  const std::string& OsVersion() const { return m_strOsVersion; }
  const std::string& Platform() const { return m_strPlatform; }

 private:
  int32_t SendHostCommands(uint32_t functionId);
  // The shutdown's wait: while feedback handles are open, at most 1000 rounds of 10 ms.
  void WaitForOpenHandles();
  // Stops every running service and frees every context; the last failure code, or 0.
  int32_t StopAndFreeContexts();
  bool ServiceStopped(const std::u16string& productId) const;
  // The stop's wait for the product's open handles (bounded as the shutdown's).
  void WaitForProductHandles(const std::u16string& productId);

  qorel::EngineLibrary m_engine;              // the library, its entry points (m_engine->KV_FB_...)
  std::atomic<uint8_t> m_bUninitializing{0};  // 1 from the first step of a shutdown; never reset
  std::atomic<uint8_t> m_bDllReady{0};        // 1 once every entry point was found; never reset
  qorel::ClientIdentity m_identity;           // the client GUID
  std::string m_strOsName;                    // product name and service pack, UTF-8
  std::string m_strOsVersion;                 // "major.minor"
  std::string m_strPlatform;                  // "5889", never changed
  SPluginInterfaceOrganizer* m_pOrganizer;    // not owned
  qorel::ContextTable m_contexts;
  qorel::ContextOptions m_options{m_engine, m_contexts};  // the sixteen options of a context
  // The repository exchange, the global settings and the stored values of a new context.
  qorel::ProductSettings m_settings{
      {m_engine, m_bDllReady, m_bUninitializing, m_pOrganizer}, m_identity, m_contexts, m_options};
  // The feedback handles and operations; declared after everything it reads.
  qorel::FeedbackSender m_feedback{
      {m_engine, m_bDllReady, m_bUninitializing, m_strPlatform, m_strOsName, m_strOsVersion, m_pOrganizer},
      m_contexts};

  // Whether KV_FB_initEng succeeded and no KV_FB_uninitEng followed: with a library still held,
  // what the destructor must undo.
  bool m_bEngineStarted = false;
};

namespace qorel {

// The wait for open feedback handles of the shutdown and of a service stop: at most this many
// rounds of this many milliseconds, then the shutdown or the stop goes on whatever the count is.
inline constexpr uint32_t kShutdownWaitRounds = 1000;
inline constexpr uint32_t kShutdownWaitMilliseconds = 10;

// One sleep of those waits: platform::SleepMilliseconds unless a test replaced it.
void ShutdownSleep(uint32_t milliseconds);

}  // namespace qorel

namespace qorel::testing {

// Test seam: replaces the sleep of the shutdown's and the stop's wait (null: the real sleep again), so that a
// test can count the rounds, or give a handle back during the wait, without waiting. Not meant
// for concurrent use.
using SleepFunction = void (*)(uint32_t milliseconds);
void ReplaceShutdownSleep(SleepFunction sleep);

}  // namespace qorel::testing
