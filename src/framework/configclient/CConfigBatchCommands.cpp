#include "configclient/CConfigBatchCommands.h"

#include "util/ResultCodes.h"
#include "util/allocation.h"

#include <cstring>

namespace {

using configclient::VEXA_ConfigScope;
namespace wire = configclient::wire;

boost::shared_ptr<CConfigBatchCommandsImp> MakeImp(const VEXA_ConfigScope& scope, uint32_t mode) {
  CConfigBatchCommandsImp* imp =
      util::NewObject<CConfigBatchCommandsImp>(util::AllocationSite::kConfigBatchImp, scope, mode);
  try {
    return boost::shared_ptr<CConfigBatchCommandsImp>(imp);
  } catch (...) {
    return {};
  }
}

// Commands() returns a reference, so a batch without m_pImp needs an empty map that outlives the
// call.
const std::map<uint32_t, boost::shared_ptr<IConfigCommand>> kNoCommands;

// A handle made here and destroyed at the end of the scope.
class LocalHandle {
 public:
  explicit LocalHandle(uint32_t nameId) { VEXA_Msg_CreateDataHandle(nameId, &handle_); }
  ~LocalHandle() {
    // {0, 0} stands for no handle, so there is nothing to destroy.
    if (handle_.lo != 0 || handle_.hi != 0) VEXA_Msg_DestroyDataHandle(&handle_);
  }
  // A copy would destroy the same handle a second time.
  LocalHandle(const LocalHandle&) = delete;
  LocalHandle& operator=(const LocalHandle&) = delete;
  VEXA_DataHandle get() const { return handle_; }

 private:
  VEXA_DataHandle handle_{0, 0};
};

void PutText(VEXA_DataHandle h, uint32_t nameId, const char* field) {
  const std::string_view text = configclient::FieldText(field, configclient::kScopeIdChars);
  // The length is passed along because a string_view need not end in a NUL.
  VEXA_Msg_PutString(h, nameId, text.data(), static_cast<uint32_t>(text.size()));
}

// Writes four nested objects: scope, level 2, level 3, numbers. Each is filled completely before
// it is put into its parent, so the puts run from the innermost outwards. The braces destroy a
// child's handle right after its put, which relies on the parent keeping the content by itself.
// ReadScope must follow the same nesting and name IDs.
void PutScope(VEXA_DataHandle batch, const VEXA_ConfigScope& scope) {
  const auto& level2 = scope.stLevel2;
  const auto& numbers = level2.stNumbers;
  LocalHandle scopeHandle(wire::kScope);
  PutText(scopeHandle.get(), wire::kScopeId, scope.szScopeId);
  {
    LocalHandle level2Handle(wire::kScopeLevel2);
    PutText(level2Handle.get(), wire::kScopeSecondId, level2.szSecondId);
    PutText(level2Handle.get(), wire::kScopeThirdId, level2.szThirdId);
    {
      LocalHandle level3Handle(wire::kScopeLevel3);
      VEXA_Msg_PutUInt32(level3Handle.get(), wire::kScopeFirstNumber, numbers.nFirstNumber);
      const std::u16string_view productId =
          configclient::FieldText(numbers.wszProductId, configclient::kScopeProductIdChars);
      VEXA_Msg_PutWString(level3Handle.get(), wire::kScopeProductId, productId.data(),
                          static_cast<uint32_t>(productId.size()));
      {
        LocalHandle numbersHandle(wire::kScopeNumbers);
        for (size_t i = 0; i < 3; ++i) {
          VEXA_Msg_PutUInt32(numbersHandle.get(), wire::kScopeFurtherNumbers[i], numbers.nFurtherNumbers[i]);
        }
        VEXA_Msg_PutData(level3Handle.get(), numbersHandle.get());
      }
      VEXA_Msg_PutData(level2Handle.get(), level3Handle.get());
    }
    VEXA_Msg_PutData(scopeHandle.get(), level2Handle.get());
  }
  VEXA_Msg_PutData(batch, scopeHandle.get());
}

// The result of the read is ignored, so an absent text does not stop the rest of the scope from
// being read.
void ReadText(const VEXA_DataHandleWrapper& h, uint32_t nameId, char* field) {
  std::string text;
  h.GetString(nameId, text);
  configclient::CopyToField(text, field, configclient::kScopeIdChars);
}

// Walks down the levels PutScope writes and stops at the first one that cannot be opened. What was
// read so far is returned and the deeper fields keep the zeros of scope{}: with level 2 present
// but no level 3, the three text IDs are filled and the numbers and product ID stay zero.
VEXA_ConfigScope ReadScope(const VEXA_DataHandleWrapper& batch) {
  VEXA_ConfigScope scope{};
  auto& numbers = scope.stLevel2.stNumbers;
  VEXA_DataHandleWrapper scopeHandle;
  if (VEXA_Msg_GetDataAt(batch.Handle(), wire::kScope, 0, &scopeHandle.Handle()) != VEXA_MSG_OK) return scope;
  ReadText(scopeHandle, wire::kScopeId, scope.szScopeId);
  VEXA_DataHandleWrapper level2;
  if (VEXA_Msg_GetDataAt(scopeHandle.Handle(), wire::kScopeLevel2, 0, &level2.Handle()) != VEXA_MSG_OK)
    return scope;
  ReadText(level2, wire::kScopeSecondId, scope.stLevel2.szSecondId);
  ReadText(level2, wire::kScopeThirdId, scope.stLevel2.szThirdId);
  VEXA_DataHandleWrapper level3;
  if (VEXA_Msg_GetDataAt(level2.Handle(), wire::kScopeLevel3, 0, &level3.Handle()) != VEXA_MSG_OK)
    return scope;
  VEXA_Msg_GetUInt32At(level3.Handle(), wire::kScopeFirstNumber, 0, &numbers.nFirstNumber);
  std::u16string productId;
  level3.GetWString(wire::kScopeProductId, 0, productId);
  configclient::CopyToField(productId, numbers.wszProductId, configclient::kScopeProductIdChars);
  VEXA_DataHandleWrapper further;
  if (VEXA_Msg_GetDataAt(level3.Handle(), wire::kScopeNumbers, 0, &further.Handle()) != VEXA_MSG_OK)
    return scope;
  for (size_t i = 0; i < 3; ++i) {
    VEXA_Msg_GetUInt32At(further.Handle(), wire::kScopeFurtherNumbers[i], 0, &numbers.nFurtherNumbers[i]);
  }
  return scope;
}

}  // namespace

CConfigBatchCommands::CConfigBatchCommands()
    : m_pImp(MakeImp(VEXA_ConfigScope{}, configclient::kConfigModeGlobal)) {}

CConfigBatchCommands::CConfigBatchCommands(const VEXA_ConfigScope& scope, uint32_t mode)
    : m_pImp(MakeImp(scope, mode)) {}

// Mode 0 and a zeroed scope are placeholders until Read fills them in.
CConfigBatchCommands::CConfigBatchCommands(const VEXA_DataHandleWrapper& source)
    : m_pImp(MakeImp(VEXA_ConfigScope{}, 0)) {
  if (m_pImp) Read(source);
}

CConfigBatchCommands::~CConfigBatchCommands() = default;

void CConfigBatchCommands::Read(const VEXA_DataHandleWrapper& source) {
  VEXA_Msg_GetUInt32At(source.Handle(), wire::kBatchMode, 0, &m_pImp->m_nMode);
  m_pImp->m_stScope = ReadScope(source);
  uint32_t count = 0;
  VEXA_Msg_GetSizeOf(source.Handle(), wire::kBatchCommand, &count);
  for (uint32_t index = 0; index < count; ++index) {
    VEXA_DataHandleWrapper item;
    if (VEXA_Msg_GetDataAt(source.Handle(), wire::kBatchCommand, index, &item.Handle()) != VEXA_MSG_OK)
      continue;
    CConfigCommand* command = util::NewObject<CConfigCommand>(util::AllocationSite::kConfigCommand, item);
    if (command == nullptr) continue;
    try {
      AddCommand(boost::shared_ptr<IConfigCommand>(command));
    } catch (...) {
      // the shared reference could not be made; it has deleted the command
    }
  }
}

bool CConfigBatchCommands::AddCommand(const boost::shared_ptr<IConfigCommand>& command) {
  if (!m_pImp || !command) return false;
  try {
    // emplace does not replace an entry, so for an ID already present the old command stays and
    // the answer is still true.
    m_pImp->m_mapCommands.emplace(command->GetID(), command);
    return true;
  } catch (...) {
    return false;
  }
}

template <typename T>
int32_t CConfigBatchCommands::AddTyped(uint32_t operation, uint32_t id, const T& value) {
  if (!m_pImp) return vexa::kResultInvalidParameter;
  if (m_pImp->m_mapCommands.count(id) != 0) return vexa::kResultDoneCommon;  // the first command stays
  CConfigCommand* command =
      util::NewObject<CConfigCommand>(util::AllocationSite::kConfigCommand, operation, id);
  if (command == nullptr) return vexa::kResultInvalidParameter;
  boost::shared_ptr<IConfigCommand> held;
  try {
    held.reset(command);
  } catch (...) {
    return vexa::kResultInvalidParameter;
  }
  command->SetValue(value);
  return AddCommand(held) ? vexa::kResultDoneCommon : vexa::kResultInvalidParameter;
}

int32_t CConfigBatchCommands::AddCommand(uint32_t operation, uint32_t id,
                                         const VEXA_DataHandleWrapper& value) {
  return AddTyped(operation, id, value);
}
int32_t CConfigBatchCommands::AddCommand(uint32_t operation, uint32_t id, const bool& value) {
  return AddTyped(operation, id, value);
}
int32_t CConfigBatchCommands::AddCommand(uint32_t operation, uint32_t id, const int32_t& value) {
  return AddTyped(operation, id, value);
}
int32_t CConfigBatchCommands::AddCommand(uint32_t operation, uint32_t id, const uint32_t& value) {
  return AddTyped(operation, id, value);
}
int32_t CConfigBatchCommands::AddCommand(uint32_t operation, uint32_t id, const std::u16string& value) {
  return AddTyped(operation, id, value);
}

// The returned reference keeps the command alive even if the batch goes away; an unknown ID gives
// an empty pointer.
boost::shared_ptr<IConfigCommand> CConfigBatchCommands::FindCommand(uint32_t id) const {
  if (!m_pImp) return {};
  auto found = m_pImp->m_mapCommands.find(id);
  return found == m_pImp->m_mapCommands.end() ? boost::shared_ptr<IConfigCommand>() : found->second;
}

// This is the live map, not a copy: later additions show in it, and it must not be used after the
// batch's state is gone.
const std::map<uint32_t, boost::shared_ptr<IConfigCommand>>& CConfigBatchCommands::Commands() const {
  return m_pImp ? m_pImp->m_mapCommands : kNoCommands;
}

template <typename T>
int32_t CConfigBatchCommands::GetTyped(uint32_t id, T& out) const {
  boost::shared_ptr<IConfigCommand> command = FindCommand(id);
  if (!command) return vexa::kResultInvalidParameter;
  // The command's own result is passed on, so a refused conversion is reported just as the command
  // reports it.
  return command->GetValue(out);
}

int32_t CConfigBatchCommands::GetValue(uint32_t id, bool& out) const { return GetTyped(id, out); }
int32_t CConfigBatchCommands::GetValue(uint32_t id, int32_t& out) const { return GetTyped(id, out); }
int32_t CConfigBatchCommands::GetValue(uint32_t id, std::u16string& out) const { return GetTyped(id, out); }

// Builds the batch in a local object and touches target only at the end. A command that fails does
// not stop the loop: its item is still put and the last failure is returned. If 5 out of 3, 5 and
// 9 has no value, 3 and 9 are still written, 5 leaves an item without content, and target is set.
int32_t CConfigBatchCommands::Serialize(VEXA_DataHandleWrapper& target) const {
  if (!m_pImp) return vexa::kResultInvalidParameter;
  int32_t result = vexa::kResultDoneCommon;
  LocalHandle batch(wire::kBatch);
  VEXA_Msg_PutUInt32(batch.get(), wire::kBatchMode, m_pImp->m_nMode);
  PutScope(batch.get(), m_pImp->m_stScope);
  for (const auto& [id, command] : m_pImp->m_mapCommands) {
    VEXA_DataHandleWrapper item;
    VEXA_Msg_CreateDataHandle(wire::kBatchCommand, &item.Handle());
    const int32_t serialized = command->Serialize(item);
    if (vexa::Failed(serialized)) result = serialized;
    VEXA_Msg_PutData(batch.get(), item.Handle());
  }
  VEXA_DataHandle shared{0, 0};
  // The local handle is destroyed on return, so target needs a handle of its own to the same
  // object.
  if (VEXA_Msg_ShareDataHandle(batch.get(), &shared) != VEXA_MSG_OK) return vexa::kResultInvalidParameter;
  // The old handle goes only after sharing has worked; until then a failure leaves target as it
  // was.
  if (target.Handle().lo != 0 || target.Handle().hi != 0) VEXA_Msg_DestroyDataHandle(&target.Handle());
  target.Handle() = shared;
  return result;
}

configclient::VEXA_ConfigScope CConfigBatchCommands::GetScope() const {
  return m_pImp ? m_pImp->m_stScope : VEXA_ConfigScope{};
}

uint32_t CConfigBatchCommands::GetMode() const { return m_pImp ? m_pImp->m_nMode : 0; }
