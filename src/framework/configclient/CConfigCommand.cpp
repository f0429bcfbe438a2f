/*
 * Holds one command: an operation number, an ID, a result and a value that may be absent. The
 * constructor taking a handle reads the items Serialize writes, and Dispatch chooses a handler
 * method by operation and keeps its answer as the result.
 */
#include "configclient/CConfigCommand.h"

#include "util/ResultCodes.h"

namespace wire = configclient::wire;

CConfigCommand::CConfigCommand(uint32_t operation, uint32_t id)
    : m_nOperation(operation), m_nID(id), m_nResult(vexa::kResultDoneCommon) {}

CConfigCommand::CConfigCommand(const VEXA_DataHandleWrapper& source)
    : m_nOperation(0), m_nID(0), m_nResult(vexa::kResultNotDoneYet) {
  const VEXA_DataHandle& h = source.Handle();
  // Serialize writes the operation as a signed item, so the signed read below is what recovers it;
  // 0xFFFFFFFF travels as -1 and comes back unchanged.
  if (VEXA_Msg_GetUInt32At(h, wire::kCommandOperation, 0, &m_nOperation) != VEXA_MSG_OK) {
    int32_t written = 0;  // written as a signed item: take its bits
    if (VEXA_Msg_GetInt32At(h, wire::kCommandOperation, 0, &written) == VEXA_MSG_OK) {
      m_nOperation = static_cast<uint32_t>(written);
    }
  }
  VEXA_Msg_GetUInt32At(h, wire::kCommandId, 0, &m_nID);
  VEXA_Msg_GetInt32At(h, wire::kCommandResult, 0, &m_nResult);
  m_pValue = CConfigValue::ReadFromCommand(source);
}

CConfigCommand::~CConfigCommand() = default;

uint32_t CConfigCommand::GetValueType() const { return m_pValue ? m_pValue->GetValueType() : 0; }

int32_t CConfigCommand::SetResult(const int32_t& result) {
  m_nResult = result;
  return vexa::kResultDoneCommon;
}

int32_t CConfigCommand::Serialize(VEXA_DataHandleWrapper& target) {
  // Checked first, so a command without a value writes nothing at all.
  if (!m_pValue) return vexa::kResultInvalidParameter;
  const VEXA_DataHandle& h = target.Handle();
  VEXA_Msg_PutInt32(h, wire::kCommandOperation, static_cast<int32_t>(m_nOperation));
  VEXA_Msg_PutUInt32(h, wire::kCommandId, m_nID);
  VEXA_Msg_PutInt32(h, wire::kCommandResult, m_nResult);
  m_pValue->Serialize(target);
  return vexa::kResultDoneCommon;
}

// The handler's answer is stored, so a later Serialize carries it. An operation outside 1 to 6
// calls no handler and sets the result to not done yet; a null handler or an absent value leaves
// the stored result alone.
int32_t CConfigCommand::Dispatch(IConfigCommandHandler* handler) {
  if (handler == nullptr || !m_pValue) return vexa::kResultInvalidParameter;
  switch (m_nOperation) {
    case 1:
      m_nResult = handler->OnAdd(this);
      break;
    case 2:
      m_nResult = handler->OnModify(this);
      break;
    case 3:
      m_nResult = handler->OnOperation3(this);
      break;
    case 4:
      m_nResult = handler->OnQuery(this);
      break;
    case 5:
      m_nResult = handler->OnOperation5(this);
      break;
    case 6:
      m_nResult = handler->OnOperation6(this);
      break;
    default:
      m_nResult = vexa::kResultNotDoneYet;
      break;
  }
  return m_nResult;
}
