// IQORELInterface: the plug-in's one interface object, which the host holds as the plug-in's
// ICommonPluginInterface. It owns the engine object, forwards the lifecycle steps to it,
// answers the identity questions and receives host commands in CallFunc.
//
// Members and their answers:
//  - constructor (organizer): keeps the organizer and creates the engine object without
//    throwing; when that fails the engine pointer stays null and "Failed to instantiate
//    underlying implementation" is logged (severity 5).
//  - Initialize: CEngineQOREL::Initialize; a negative result is logged as "Initialize fail:"
//    and the code. Without an engine object it answers 0xE0250005 with that same entry.
//  - CreateGUID: CEngineQOREL::CreateGUID; 0xE0250001 without an engine object.
//  - IniEngine, RegiCommands, UnregiCommands, UnInitialize: InitFeedbackEngine,
//    RegisterHostCommands, UnregisterHostCommands, Uninitialize of the engine object;
//    0xE0250005 without one.
//  - SetShutdownFlag: sets the shutdown flag; it is never cleared while the object lives.
//  - GetModuleID / GetInterfaceID: 10007 / 100071 while the engine object exists, else 0.
//  - GetModuleVersion: writes 6, 5, 1143 (the module's file version 6.5.0.1143); a null record
//    is logged as "Get module version error".
//  - CallFunc: refuses every function with 0xE0250001 once the shutdown flag is set (entry
//    trace only); otherwise runs the row of its function ID in one command table and ends with
//    the exit trace "nRet=" and the code. A row tests what it needs in the order input, output,
//    engine object, and answers the row's code (with its error entry, where it has one) for the
//    first one missing; then it calls one operation of the engine object:
//      0        VEXA_QOREL_SEND_DATA, older record: Convert2FBDataEx, then SendFeedbackData
//      5        VEXA_QOREL_SEND_DATA_FILELESS: 0xE0250008 while the engine is not ready;
//               AddFeedbackFileless, then on success SendAddedDataFile with the record's handle
//               (the record's handle field is 0 afterwards, as after every send)
//      24101-24103  event delivery: event 0x40016002 goes to OnSystemConfigChange with a wrapper
//               sharing the event's data handle (trace "Enter system configuration change.");
//               another event answers 0xE0FF0002; a missing engine object 0xE0FF0005
//      39106    VEXA_QOREL_SEND_DATA: a version-1 record is copied into a local version-2 record
//               first; a version-2 record is sent in place (its pvHandle is written)
//      39108-39112, 39117  AddFeedbackData, AddFeedbackFile, SendAddedDataFile (the record's
//               pvHandle, which is 0 afterwards: the send destroyed the handle), DestroyHandle,
//               SendFeedbackMemoryDump, AddFeedbackFileless
//      39113    GetFeedbackSizeLimit (input, output)
//      0x22500001-4  GetContextOpt, SetContextOpt, CtxStartService, CtxStopService
//      0x22500005  PrepareClientFeedbackData, then (engine object tested after it)
//               SendFeedbackData
//    Missing pointers: IDs 0 and 39106 answer 0xE0FF0007 ("VEXA_QOREL_SEND_DATA Invalid
//    parameter."), 5 0xE0FF0002 ("VEXA_QOREL_SEND_DATA_FILELESS null Input."), the event rows
//    0xE0FF0007 ("NOTIFY_ID_POST_EVENT, Error code: 0xe0ff0002"), the client commands 0xE0FF0007
//    ("<command name> Invalid parameter."), IDs 39108 to 39117 0xE0FF0002 without an entry; a
//    missing engine object answers 0xE0FF0005 (0xE0FF0002 for 39108 to 39117). IDs 39108 to 39111
//    read and write the record's pvHandle, which only a version-2 record has: a version-1 record
//    there is refused with 0xE0FF0007 (nothing beyond its 64 bytes is read or written). Every
//    other ID answers 0xE0FF0002.
//  - Convert2FBDataEx: the older record into a zero-filled current one (version 2, its one file,
//    when it has one, as a one-entry list pointing into the older record itself).
//  - PrepareClientFeedbackData: a client command's items (schema ID 133997, data block 133998,
//    its size 133999, file paths 134000) into a version-2 request pointing into the caller's
//    buffers. The schema ID must begin with a name of the client schema table ("PASKO" -> 21,
//    letter case ignored), otherwise 0xE0FF0007 and the notice "Not supported schema id from
//    client: " + the text. The size of item 133999 is cut to the bytes the data block holds, so
//    the engine never reads past the block. A path item that cannot be read as a text is left
//    out as a null entry (skipped by the file add).
//  - destructor: destroys the engine object; it does not stop the engine (UnInitialize must
//    have run before).
//
// No exception leaves a member: each runs through the module's exception guard (QOREL_Guard.h).
// std::bad_alloc answers 0xE0190016, any other exception 0xE02500FF with one error entry
// "Unexpected exception in IQORELInterface::<member>: <text>"; GetModuleID and GetInterfaceID
// answer 0, GetModuleVersion nothing. A failed Initialize, also one cut short by an exception,
// makes Plugin_Interface_Initialize destroy the object.
//
// Log entries: module "Plugin QOREL", source file "QOREL_Interface"; trace entries at severity
// 2 ("==> IQORELInterface::<member>," and "<== IQORELInterface::<member>,"), errors at 5.
// GetInterfaceID, CreateGUID and SetShutdownFlag write none.
//
// Threads: the lifecycle members run one at a time on the host's lifecycle calls, never while
// commands run. The shutdown flag is written by host notifications and read by CallFunc on
// other host threads: it is atomic, so a command sees it set or not, and one that passed the
// test runs to its end.
#pragma once

#include "platform/host_heap.h"
#include "vexa/VEXA_PluginContract.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class IEngineObject;
struct VEXA_Command;
struct VEXA_CommandReply;
struct VEXA_EventData;
struct _VEXA_FeedbackData;
struct _VEXA_FeedbackDataEx;
struct CommandRow;

// The class's exports: on POSIX every member under g++'s names (VEXA_PLUGIN_CLASS_API is the
// export attribute there); on Windows the constructor, the destructor and the public and
// protected members under MSVC's decorated names, listed in plugEngineQOREL.def, and nothing of
// g++'s. The object is 32 bytes on both (the table pointer and the three fields), so that an
// object a host allocates itself fits; its memory comes from, and goes back to, the host's heap
// (platform/host_heap.h), as MSVC's operator new and delete would have it.
#ifndef VEXA_PLUGIN_CLASS_API
#define VEXA_PLUGIN_CLASS_API
#endif

class VEXA_PLUGIN_CLASS_API IQORELInterface final : public ICommonPluginInterface,
                                                    public platform::HostHeapObject {
 public:
  explicit IQORELInterface(SPluginInterfaceOrganizer* organizer);
#ifdef VEXA_MSVC_TABLES_BY_HAND
  ~IQORELInterface();
  // Slot 0 of MSVC's table: destroys, frees when bit 0 of flags is set, returns this.
  void* DeletingDestructor(unsigned int flags) override;
#else
  ~IQORELInterface() override;
#endif
  IQORELInterface(const IQORELInterface&) = delete;
  IQORELInterface& operator=(const IQORELInterface&) = delete;

  uint32_t GetModuleID() override;
  uint32_t GetInterfaceID() override;
  void GetModuleVersion(VersionInfo* version) override;
  int32_t CallFunc(uint32_t funcId, void* in, void* out) override;

  int32_t Initialize();
  int32_t CreateGUID();
  int32_t IniEngine();
  int32_t UnInitialize();
  int32_t RegiCommands();
  int32_t UnregiCommands();
  void SetShutdownFlag();

  // The engine object, null when it could not be created.
  IEngineObject* Engine() const { return m_pEngine; }
  bool IsShuttingDown() const { return m_bShutdown.load(std::memory_order_acquire) != 0; }

 protected:
  void Convert2FBDataEx(const _VEXA_FeedbackData& older, _VEXA_FeedbackDataEx& request);
  // The four containers belong to the caller and must outlive the use of the request.
  int32_t PrepareClientFeedbackData(const VEXA_Command& command, std::string& schemaId,
                                    std::vector<uint8_t>& data, std::vector<std::u16string>& files,
                                    std::vector<const char16_t*>& filePointers,
                                    _VEXA_FeedbackDataEx& request);

 private:
  // The row of a function ID in the command table, or null.
  static const CommandRow* FindCommandRow(uint32_t funcId);
  int32_t CallEngineStep(const char16_t* name, int32_t (IEngineObject::*step)());
  // CallFunc's work, inside the exception guard.
  int32_t ServeCall(uint32_t funcId, void* in, void* out);
  // The operations of the command table's rows, run once the row's needs are there.
  int32_t DeliverEvent(void* in, void* out);
  template <int32_t (IEngineObject::*Operation)(const VEXA_Command&, VEXA_CommandReply&)>
  int32_t RunContextCommand(void* in, void* out);
  int32_t SendOlderRecord(void* in, void* out);
  int32_t SendRecord(void* in, void* out);
  int32_t SendFileless(void* in, void* out);
  int32_t AddData(void* in, void* out);
  int32_t AddFiles(void* in, void* out);
  int32_t SendAdded(void* in, void* out);
  int32_t DestroyFeedbackHandle(void* in, void* out);
  int32_t SendMemoryDump(void* in, void* out);
  int32_t GetSizeLimit(void* in, void* out);
  int32_t AddFileless(void* in, void* out);
  int32_t SendClientFeedback(void* in, void* out);

  IEngineObject* m_pEngine;                                  // owned; null when its allocation failed
  [[maybe_unused]] SPluginInterfaceOrganizer* m_pOrganizer;  // not owned; the engine object uses it
  std::atomic<uint8_t> m_bShutdown;                          // 0 at construction, 1 once set
};
