// VEXA_ConfigHelper: one exchange with the host's configuration repository (module 5,
// interface 51).
//
// Use: make it (global, or with a product's scope and mode), queue commands with Add, run
// Execute, read the caller's result and receiving variables; optionally Reset and do a second
// exchange. The caller presets each result variable before queuing (a variable keeps that value
// when its command gets no answer).
//
// Add (operation, ID, value type, value to send, variable to receive, result variable):
//  - value types and the C++ types behind the pointers: 1 VEXA_DataHandleWrapper, 2 bool,
//    5 int32_t, 9 uint32_t, 11 std::u16string (the kinds a batch takes). Another type, a null
//    result variable, a query without a receiving variable or an add or modify without a value
//    to send: kResultInvalidParameter, nothing queued.
//  - a query sends the receiving variable's current content as a placeholder of its type.
//  - the command goes into the batch (a second command for an ID already queued is dropped,
//    but its item is still answered from the single reply command); an add or modify clears
//    the read-only flag.
//  - answers the batch's AddCommand result, or kResultOutOfMemory when the item cannot be kept.
// Execute: serializes the batch into a request (a failure is returned without contacting the
// host), calls the repository with 0x2011 while the batch only queries and 0x2012 otherwise,
// and, when the repository answered (result 0 or more), sets every item's result variable from
// the reply: a query's result is its getter's result into the receiving variable; an add's or
// modify's, the getter's result into a scratch variable (so a refusal comes through as the
// repository's negative code); an item whose ID the reply lacks gets kResultInvalidParameter.
// Then Execute answers kResultDoneCommon, whatever the items' results. Otherwise it answers
// kResultServiceUnavailable (no organizer or no interface) or the repository's negative result,
// and leaves every result variable alone. The interface is obtained and released within each
// Execute.
// Reset: keeps the scope and the mode, replaces the batch by an empty one, forgets the items and
// sets the read-only flag. kResultNotDoneYet without a batch; kResultOutOfMemory when the new
// batch cannot be had (the helper then has no batch, and Execute answers kResultOutOfMemory).
//
// Construction fails (GetConstructResult() == kResultOutOfMemory) when the batch cannot be
// allocated; Add, Execute and Reset then refuse as above.
//
// The variables behind the pointers belong to the caller and must live until Execute returns.
// A helper lives for one operation on one thread; helpers on different threads may exchange
// with the repository at the same time.
#pragma once

#include "configclient/CConfigBatchCommands.h"
#include "configclient/ConfigTypes.h"
#include "vexa/VEXA_PluginContract.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// One queued command, as the helper remembers it.
struct ConfigRequestItem {
  uint32_t nConfigId;
  uint32_t nOperation;
  uint32_t nValueType;
  int32_t* pnResult;       // the caller's result variable
  const void* pSentValue;  // the value sent (add and modify)
  void* pReceivedValue;    // the caller's variable that receives a queried value
};

namespace configclient {
// The value type tag of the C++ types that Add takes.
template <typename T>
constexpr uint32_t ConfigTypeOf() {
  if constexpr (std::is_same_v<T, VEXA_DataHandleWrapper>) return kConfigTypeComplex;
  if constexpr (std::is_same_v<T, bool>) return kConfigTypeBool;
  if constexpr (std::is_same_v<T, int32_t>) return kConfigTypeInt32;
  if constexpr (std::is_same_v<T, uint32_t>) return kConfigTypeUInt32;
  if constexpr (std::is_same_v<T, std::u16string>) return kConfigTypeWideText;
  return 0;
}
}  // namespace configclient

class VEXA_ConfigHelper {
 public:
  // A global batch (empty scope, mode 2).
  explicit VEXA_ConfigHelper(SPluginInterfaceOrganizer* organizer);
  // A batch with the given scope and mode (per product: MakeProductConfigScope, mode 1).
  VEXA_ConfigHelper(SPluginInterfaceOrganizer* organizer, const configclient::VEXA_ConfigScope& scope,
                    uint32_t mode);
  virtual ~VEXA_ConfigHelper();
  VEXA_ConfigHelper(const VEXA_ConfigHelper&) = delete;
  VEXA_ConfigHelper& operator=(const VEXA_ConfigHelper&) = delete;

  // kResultDoneCommon, or kResultOutOfMemory when the batch could not be allocated.
  int32_t GetConstructResult() const;

  int32_t Add(uint32_t operation, uint32_t id, uint32_t valueType, const void* valueToSend,
              void* valueToReceive, int32_t* result);
  // The same with the value type taken from T.
  template <typename T>
  int32_t Add(uint32_t operation, uint32_t id, const T* valueToSend, T* valueToReceive, int32_t* result) {
    static_assert(configclient::ConfigTypeOf<T>() != 0, "not a type a batch takes");
    return Add(operation, id, configclient::ConfigTypeOf<T>(), valueToSend, valueToReceive, result);
  }

  int32_t Execute();
  int32_t Reset();

  // True while only queries are queued (the batch goes out as 0x2011).
  bool IsReadOnly() const { return m_bReadOnly != 0; }

 private:
  void ReadReply(const VEXA_DataHandleWrapper& reply);

  std::vector<ConfigRequestItem> m_vecItems;
  SPluginInterfaceOrganizer* m_pOrganizer;
  CConfigBatchCommands* m_pBatch;
  uint8_t m_bReadOnly;
};
