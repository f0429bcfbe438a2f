// IEngineObject: what the interface object asks of the engine object it owns. The entry points
// and the interface object (the module's shell) see the engine object only through this: the
// lifecycle steps the host drives, the system-configuration change, the four context commands
// and the feedback operations of the command table. CEngineQOREL (QOREL_Implementation.h) is the
// engine object and documents every answer; a test links the shell over an engine object of its
// own by defining qorel::CreateEngineObject.
#pragma once

#include "vexa/VEXA_PluginContract.h"

#include <cstdint>

class VEXA_DataHandleWrapper;
struct VEXA_Command;
struct VEXA_CommandReply;
struct _VEXA_FeedbackDataEx;
struct _VEXA_FeedbackMemoryDump;
struct _VEXA_FeedbackFileless;

class IEngineObject {
 public:
  virtual ~IEngineObject() = default;

  // The lifecycle, in the order the host's start-up and shutdown call it.
  virtual int32_t Initialize() = 0;
  virtual int32_t CreateGUID() = 0;
  virtual int32_t InitFeedbackEngine() = 0;
  virtual int32_t RegisterHostCommands() = 0;
  virtual int32_t UnregisterHostCommands() = 0;
  virtual int32_t Uninitialize() = 0;

  virtual int32_t OnSystemConfigChange(const VEXA_DataHandleWrapper& notification) = 0;

  // The context commands of a client product.
  virtual int32_t GetContextOpt(const VEXA_Command& command, VEXA_CommandReply& reply) = 0;
  virtual int32_t SetContextOpt(const VEXA_Command& command, VEXA_CommandReply& reply) = 0;
  virtual int32_t CtxStartService(const VEXA_Command& command, VEXA_CommandReply& reply) = 0;
  virtual int32_t CtxStopService(const VEXA_Command& command, VEXA_CommandReply& reply) = 0;

  // Feedback.
  virtual int32_t SendFeedbackData(_VEXA_FeedbackDataEx& request) = 0;
  virtual int32_t AddFeedbackData(_VEXA_FeedbackDataEx& request) = 0;
  virtual int32_t AddFeedbackFile(_VEXA_FeedbackDataEx& request) = 0;
  virtual int32_t AddFeedbackFileless(_VEXA_FeedbackFileless& fileless) = 0;
  virtual int32_t SendAddedDataFile(void* handle) = 0;
  virtual int32_t DestroyHandle(_VEXA_FeedbackDataEx& request) = 0;
  virtual int32_t SendFeedbackMemoryDump(_VEXA_FeedbackMemoryDump& dump) = 0;
  virtual int32_t GetFeedbackSizeLimit(void* in, void* replyArea) = 0;

  // Whether the engine library is loaded with every entry point.
  virtual bool IsDllReady() const = 0;

 protected:
  IEngineObject() = default;
  IEngineObject(const IEngineObject&) = default;
  IEngineObject& operator=(const IEngineObject&) = default;
};

namespace qorel {

// The engine object an interface object owns (deleted through IEngineObject), or null when it
// could not be made: a CEngineQOREL, made without throwing. Defined with the engine object
// (QOREL_Implementation.cpp).
IEngineObject* CreateEngineObject(SPluginInterfaceOrganizer* organizer) noexcept;

}  // namespace qorel
