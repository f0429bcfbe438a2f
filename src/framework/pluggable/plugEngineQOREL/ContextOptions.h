// ContextOptions: the sixteen options of a product's engine context as the set and get commands
// name them (item 133992, the control ID), on a context the engine object already found or
// allocated: a set gives the value to the engine and, once the engine took it, has it recorded
// (OptionRecorder: the repository for the product; the client GUID also the registry); a get
// fills the reply with the option's items. The language code, industry category and extra header
// go to the product's record in the context table in place of the engine. Also the engine calls
// of one option (KV_FB_setCtxOpt / KV_FB_getCtxOpt with their error entries) and the pre-feedback
// function's installation on a new context. The option records and control IDs are in
// QOREL_ContextOptions.h.
//
// The text options (client GUID, option 15) are read into a buffer of the size the client asks
// for in item 133770; a size the allocation refuses ends that step with 0xE0190016 and nothing
// read. Texts read from the engine end at their first NUL, never beyond the buffer or the size
// the engine reported.
//
// Log entries: module "Plugin QOREL", source file "QOREL_Implementation". Nothing here holds a
// lock while the engine is called; the context table's lock is taken only inside its operations.
#pragma once

#include "ContextTable.h"
#include "EngineLibrary.h"

#include <cstdint>
#include <string>

class VEXA_DataHandleWrapper;
struct VEXA_Command;

namespace qorel {

// Where an option the engine took is recorded (the engine object's repository exchange); each
// answers the exchange's result code.
class OptionRecorder {
 public:
  virtual int32_t StoreUInt32(const VEXA_Command& command, uint32_t controlId, uint32_t value) = 0;
  virtual int32_t StoreString(const VEXA_Command& command, uint32_t controlId, const std::string& text) = 0;
  virtual int32_t StoreComplex(const VEXA_Command& command, uint32_t controlId,
                               const VEXA_DataHandleWrapper& value) = 0;
  // The client GUID: the registry value first, then the repository's global setting.
  virtual int32_t StoreClientGuid(const std::string& guid) = 0;

 protected:
  ~OptionRecorder() = default;
};

class ContextOptions {
 public:
  ContextOptions(const EngineLibrary& engine, ContextTable& contexts)
      : m_engine(engine), m_contexts(contexts) {}
  ContextOptions(const ContextOptions&) = delete;
  ContextOptions& operator=(const ContextOptions&) = delete;

  // KV_FB_setCtxOpt with the four values unchanged: 0x20250001, or 0xE0250012 with an error entry.
  int32_t CallSetCtxOpt(void* context, int32_t optionId, const void* value, uint32_t size) const;
  // KV_FB_getCtxOpt on a copy of `size`, which receives what the engine left there (also on a
  // failure): 0x20250001, or 0xE0250013 with an error entry.
  int32_t CallGetCtxOpt(void* context, int32_t optionId, void* buffer, uint32_t& size) const;

  // Gives a context the set command allocated the pre-feedback function (engine option 11, the
  // function's address itself, size 8) while that function has not run in the process; the
  // outcome is only logged.
  void InstallPreFeedbackFunction(void* context) const;

  // The option the control ID (item 133992 of `request`, the command's request) names: a set
  // takes the value from the request and has it recorded once the engine took it; a get fills `reply` with
  // the option's items and then item 133770, the size after the engine call (the size asked for in the
  // request's item 133770 where no engine call was made). An unknown control ID, and option 1 for a get,
  // answer 0xE0FF0002.
  int32_t SetOption(const VEXA_Command& command, void* context, const VEXA_DataHandleWrapper& request,
                    OptionRecorder& recorder) const;
  int32_t GetOption(const VEXA_Command& command, void* context, const VEXA_DataHandleWrapper& request,
                    VEXA_DataHandleWrapper& reply) const;

 private:
  // The option's items; `size` is the buffer size asked for and receives the size after the call.
  int32_t GetOptionItems(const VEXA_Command& command, void* context, uint32_t controlId, uint32_t& size,
                         VEXA_DataHandleWrapper& reply) const;

  const EngineLibrary& m_engine;
  ContextTable& m_contexts;
};

}  // namespace qorel
