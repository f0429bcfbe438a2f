// ProductSettings: the exchange with the host's configuration repository, each through a
// VEXA_ConfigHelper of its own over the organizer, so several may run at once; it keeps the
// global settings (QOREL_EngineConfig.h) and the client GUID held (ClientIdentity.h) up to date
// and gives a new context the product's stored values (through ContextOptions.h):
//  - ReadEngineConfig, at start-up: one query batch (0x2011) for the client GUID (0x02520010,
//    wide text), the engine-log switch (0x02510011, bool), the engine-log level (0x02570012,
//    signed 32-bit) and the PE-only switch (0x02510013, bool). A failed exchange changes nothing
//    and is answered; otherwise each setting that came back takes its value, the others keep
//    theirs, and the answer is 0x20FF0000. 0xE0190016 ("Construct config helper fail.") when
//    the helper has no batch.
//  - OnSystemConfigChange: the notification's batch; each of the four settings it carries with a
//    value of the right kind is taken (the switch also goes to KV_FB_enableLog, "Failed to
//    enable/disable log." when the engine refuses), the rest keep their values. 0x20FF0000, or
//    0xE0190016 when the batch cannot be had. The engine is not called once it was shut down.
//  - StoreClientGuidConfig (global) and StoreProductConfigUInt32 / String / Complex (the
//    command's product): a modify, and when that did not take, an add of the same value.
//    "Set configuration ID:<id> to repository fail. Error code:<result>" when the add did not
//    take either; the answer is the last exchange's, so a refused add with a working exchange
//    answers 0x20FF0000.
//  - ApplyStoredContextConfig: fifteen queries for the command's product; the eight numeric
//    options go to the context with their defaults where the repository has no value ("Query
//    <id> fail, VEXA error code<result>"), the other seven only when stored. The answer is the
//    exchange's; the context's answers are only logged. A product without a record in the
//    context table answers 0xE0FF0007 and nothing is queried or given (never a null context).
//
// Product IDs: the scope holds at most 127 units of the product ID, but the context is looked up
// by the command's whole product ID (the context table's key), so a longer ID never sends
// options to a null context; such IDs share the stored values of their first 127 units.
// Texts are wide in the repository and UTF-8 everywhere else.
//
// Log entries: module "Plugin QOREL", source file "QOREL_Implementation".
#pragma once

#include "ClientIdentity.h"
#include "ContextOptions.h"
#include "ContextTable.h"
#include "EngineLibrary.h"
#include "vexa/VEXA_PluginContract.h"

#include <atomic>
#include <cstdint>
#include <string>

class VEXA_ConfigHelper;
class VEXA_DataHandleWrapper;
struct VEXA_Command;

namespace qorel {

class ProductSettings {
 public:
  // What the settings read of their owner: the engine library (KV_FB_enableLog), the readiness
  // and shutdown flags (the engine is told of a log switch only while it is ready and not shut
  // down) and the organizer the repository is reached through.
  struct Environment {
    const EngineLibrary& engine;
    const std::atomic<uint8_t>& ready;
    const std::atomic<uint8_t>& uninitializing;
    SPluginInterfaceOrganizer* organizer;  // not owned; may be null
  };

  ProductSettings(const Environment& environment, ClientIdentity& identity, ContextTable& contexts,
                  const ContextOptions& options)
      : m_env(environment), m_identity(identity), m_contexts(contexts), m_options(options) {}
  ProductSettings(const ProductSettings&) = delete;
  ProductSettings& operator=(const ProductSettings&) = delete;

  int32_t ReadEngineConfig();
  int32_t OnSystemConfigChange(const VEXA_DataHandleWrapper& notification);
  int32_t StoreClientGuidConfig(const std::string& guid);
  int32_t StoreProductConfigUInt32(const VEXA_Command& command, uint32_t configId, uint32_t value);
  int32_t StoreProductConfigString(const VEXA_Command& command, uint32_t configId, const std::string& text);
  int32_t StoreProductConfigComplex(const VEXA_Command& command, uint32_t configId,
                                    const VEXA_DataHandleWrapper& value);
  int32_t ApplyStoredContextConfig(const VEXA_Command& command);

 private:
  // One store operation: modify, and add when the modify did not take.
  static int32_t StoreConfigValue(VEXA_ConfigHelper& helper, uint32_t configId, uint32_t valueType,
                                  const void* value);

  const Environment m_env;
  ClientIdentity& m_identity;
  ContextTable& m_contexts;
  const ContextOptions& m_options;
};

}  // namespace qorel
