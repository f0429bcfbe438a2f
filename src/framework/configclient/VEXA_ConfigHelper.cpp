#include "configclient/VEXA_ConfigHelper.h"

#include "hostbridge/HostObjectLayout.h"
#include "hostbridge/PluginInterfaceClass.h"
#include "util/ResultCodes.h"
#include "util/allocation.h"
#include "vexa/VEXA_HostRecords.h"

#include <type_traits>

namespace {

// Calls visit(std::type_identity<T>{}) with the C++ type of a value type tag that the getters
// know (all of 1 to 11); kResultInvalidParameter for another tag.
template <typename Visit>
int32_t WithTypeOf(uint32_t tag, const Visit& visit) {
  // Turns a runtime tag into a compile-time type, so one generic lambda can serve every value
  // kind.
  switch (tag) {
    case configclient::kConfigTypeComplex:
      return visit(std::type_identity<VEXA_DataHandleWrapper>{});
    case configclient::kConfigTypeBool:
      return visit(std::type_identity<bool>{});
    case configclient::kConfigTypeInt8:
      return visit(std::type_identity<int8_t>{});
    case configclient::kConfigTypeInt16:
      return visit(std::type_identity<int16_t>{});
    case configclient::kConfigTypeInt32:
      return visit(std::type_identity<int32_t>{});
    case configclient::kConfigTypeInt64:
      return visit(std::type_identity<int64_t>{});
    case configclient::kConfigTypeUInt8:
      return visit(std::type_identity<uint8_t>{});
    case configclient::kConfigTypeUInt16:
      return visit(std::type_identity<uint16_t>{});
    case configclient::kConfigTypeUInt32:
      return visit(std::type_identity<uint32_t>{});
    case configclient::kConfigTypeUInt64:
      return visit(std::type_identity<uint64_t>{});
    case configclient::kConfigTypeWideText:
      return visit(std::type_identity<std::u16string>{});
    default:
      return vexa::kResultInvalidParameter;
  }
}

// The batch kinds: the value types that AddCommand takes.
template <typename T>
constexpr bool kBatchKind = configclient::ConfigTypeOf<T>() != 0;

}  // namespace

VEXA_ConfigHelper::VEXA_ConfigHelper(SPluginInterfaceOrganizer* organizer)
    : m_pOrganizer(organizer),
      m_pBatch(util::NewObject<CConfigBatchCommands>(util::AllocationSite::kConfigHelperBatch)),
      m_bReadOnly(1) {}

VEXA_ConfigHelper::VEXA_ConfigHelper(SPluginInterfaceOrganizer* organizer,
                                     const configclient::VEXA_ConfigScope& scope, uint32_t mode)
    : m_pOrganizer(organizer),
      m_pBatch(util::NewObject<CConfigBatchCommands>(util::AllocationSite::kConfigHelperBatch, scope, mode)),
      m_bReadOnly(1) {}

VEXA_ConfigHelper::~VEXA_ConfigHelper() { delete m_pBatch; }

// The constructors cannot report a failed allocation, so callers learn of it here.
int32_t VEXA_ConfigHelper::GetConstructResult() const {
  return m_pBatch != nullptr ? vexa::kResultDoneCommon : vexa::kResultOutOfMemory;
}

int32_t VEXA_ConfigHelper::Add(uint32_t operation, uint32_t id, uint32_t valueType, const void* valueToSend,
                               void* valueToReceive, int32_t* result) {
  if (m_pBatch == nullptr) return vexa::kResultOutOfMemory;
  const bool query = operation == configclient::kConfigOpQuery;
  // A query also sends a value, read from the caller's receiving variable, so that variable must
  // be initialized before Add.
  const void* sent = query ? valueToReceive : valueToSend;
  if (result == nullptr || sent == nullptr) return vexa::kResultInvalidParameter;

  const int32_t added = WithTypeOf(valueType, [&](auto type) -> int32_t {
    using T = typename decltype(type)::type;
    // The batch takes fewer kinds than WithTypeOf knows, so a valid tag can still be refused here.
    if constexpr (kBatchKind<T>) {
      // The cast trusts the tag: kConfigTypeInt32 with a pointer to an int16_t would read four
      // bytes where two exist.
      return m_pBatch->AddCommand(operation, id, *static_cast<const T*>(sent));
    } else {
      return vexa::kResultInvalidParameter;
    }
  });
  if (vexa::Failed(added)) return added;

  try {
    // Only the pointers are kept. Execute writes through them and leaves the items in place, so
    // they must stay valid until Reset or the last Execute.
    m_vecItems.push_back(ConfigRequestItem{id, operation, valueType, result, query ? nullptr : valueToSend,
                                           query ? valueToReceive : nullptr});
  } catch (...) {
    return vexa::kResultOutOfMemory;
  }
  // A single command that is not a query makes the whole batch a modifying one until Reset.
  if (!query) m_bReadOnly = 0;
  return added;
}

int32_t VEXA_ConfigHelper::Execute() {
  if (m_pBatch == nullptr) return vexa::kResultOutOfMemory;
  VEXA_DataHandleWrapper request;
  VEXA_DataHandleWrapper reply;
  VEXA_Msg_CreateDataHandle(0, &request.Handle());
  VEXA_Msg_CreateDataHandle(0, &reply.Handle());

  int32_t result = m_pBatch->Serialize(request);
  // One command that cannot be serialized stops the whole batch: nothing is sent and no item's
  // result is written.
  if (vexa::Failed(result)) return result;

  PluginInterfaceClass repository(m_pOrganizer, VEXA_CONFIG_REPOSITORY_SERVICE.moduleId,
                                  VEXA_CONFIG_REPOSITORY_SERVICE.interfaceId);
  // The function is chosen per batch: three queries and one modify all go out as
  // VEXA_FUNC_CONFIG_MODIFY_BATCH.
  const uint32_t commandId = IsReadOnly() ? VEXA_FUNC_CONFIG_QUERY_BATCH : VEXA_FUNC_CONFIG_MODIFY_BATCH;
  result = repository.Call(commandId, &request, &reply);
  if (vexa::Succeeded(result)) {
    // The host filled the reply by its layout: the handle is read from there.
    const VEXA_DataHandleWrapper answer(hostbridge::HostWrapperHandle(&reply));
    ReadReply(answer);
    // Success here means only that the call went through; a refusal of a single command is found
    // in that item's own result.
    result = vexa::kResultDoneCommon;
  }
  return result;
}

void VEXA_ConfigHelper::ReadReply(const VEXA_DataHandleWrapper& reply) {
  const CConfigBatchCommands answers(reply);
  // Walks the requests, not the answers, so a request that the reply leaves out still gets a
  // result. Two items with the same ID both read the one command kept for it.
  for (const ConfigRequestItem& item : m_vecItems) {
    if (item.nOperation == configclient::kConfigOpNone || !configclient::IsConfigValueType(item.nValueType))
      continue;
    const boost::shared_ptr<IConfigCommand> answer = answers.FindCommand(item.nConfigId);
    if (!answer) {
      *item.pnResult = vexa::kResultInvalidParameter;
      continue;
    }
    *item.pnResult = WithTypeOf(item.nValueType, [&](auto type) -> int32_t {
      using T = typename decltype(type)::type;
      if (item.nOperation == configclient::kConfigOpQuery && item.pReceivedValue != nullptr) {
        return answer->GetValue(*static_cast<T*>(item.pReceivedValue));
      }
      // GetValue returns the repository's refusal if there was one, so a scratch variable is
      // enough to fetch the outcome of a modify without touching the caller's value. An answer
      // without a value gives kResultInvalidParameter.
      T scratch{};
      return answer->GetValue(scratch);
    });
  }
}

int32_t VEXA_ConfigHelper::Reset() {
  if (m_pBatch == nullptr) return vexa::kResultNotDoneYet;
  const configclient::VEXA_ConfigScope scope = m_pBatch->GetScope();
  const uint32_t mode = m_pBatch->GetMode();
  delete m_pBatch;
  m_pBatch = util::NewObject<CConfigBatchCommands>(util::AllocationSite::kConfigHelperBatch, scope, mode);
  m_vecItems.clear();
  m_bReadOnly = 1;
  if (m_pBatch != nullptr && !m_pBatch->HasImp()) {
    delete m_pBatch;
    m_pBatch = nullptr;
  }
  return m_pBatch != nullptr ? vexa::kResultDoneCommon : vexa::kResultOutOfMemory;
}
