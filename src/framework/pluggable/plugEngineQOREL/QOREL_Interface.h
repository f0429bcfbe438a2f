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
//    trace only); otherwise runs the command of the function ID and ends with the exit trace
//    "nRet=" and the code. Served so far: the event delivery (24101, 24102, 24103), which hands
//    the system configuration change (event 0x40016002) to CEngineQOREL::OnSystemConfigChange
//    with a wrapper sharing the event's data handle (trace "Enter system configuration change.");
//    another event answers 0xE0FF0002, a null input 0xE0FF0007 with the error entry
//    "NOTIFY_ID_POST_EVENT, Error code: 0xe0ff0002", a missing engine object 0xE0FF0005; and the
//    four context commands CMD_QOREL_GETCONFIG, CMD_QOREL_SETCONFIG, CMD_QOREL_CTX_STARTSERV and
//    CMD_QOREL_CTX_STOPSERV (VEXA_Command in, VEXA_CommandReply out), which go to
//    GetContextOpt, SetContextOpt, CtxStartService and CtxStopService of the engine object: a
//    null input or output answers 0xE0FF0007 with the error entry "<command name> Invalid
//    parameter.", a missing engine object 0xE0FF0005 (tested in that order). Every other ID
//    answers 0xE0FF0002 (unrecognised function) until its operation exists.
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

#include <atomic>
#include <cstdint>

#include "vexa/VEXA_PluginContract.h"

class CEngineQOREL;
struct VEXA_EventData;
struct ContextCommandRow;

class VEXA_PLUGIN_API IQORELInterface : public ICommonPluginInterface {
 public:
  explicit IQORELInterface(SPluginInterfaceOrganizer* organizer);
  ~IQORELInterface() override;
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
  CEngineQOREL* Engine() const { return m_pEngine; }
  bool IsShuttingDown() const { return m_bShutdown.load(std::memory_order_acquire) != 0; }

 private:
  int32_t CallEngineStep(const char16_t* name, int32_t (CEngineQOREL::*step)());
  // CallFunc's work, inside the exception guard.
  int32_t ServeCall(uint32_t funcId, void* in, void* out);
  // The event delivery rows of CallFunc; `preset` is CallFunc's answer before the row ran.
  int32_t DeliverEvent(const VEXA_EventData* event, int32_t preset);
  // The rows of the four context commands (0x22500001 to 0x22500004).
  int32_t RunContextCommand(const ContextCommandRow& row, void* in, void* out);

  CEngineQOREL* m_pEngine;                // owned; null when its allocation failed
  [[maybe_unused]] SPluginInterfaceOrganizer* m_pOrganizer;  // not owned; the engine object uses it
  std::atomic<uint8_t> m_bShutdown;       // 0 at construction, 1 once set
};
