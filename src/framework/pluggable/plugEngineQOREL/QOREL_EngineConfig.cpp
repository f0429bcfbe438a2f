// The engine object's repository exchange members, handed to its product settings part
// (ProductSettings.h).
#include "QOREL_Implementation.h"

int32_t CEngineQOREL::ReadEngineConfig() { return m_settings.ReadEngineConfig(); }
int32_t CEngineQOREL::OnSystemConfigChange(const VEXA_DataHandleWrapper& notification) {
  return m_settings.OnSystemConfigChange(notification);
}
int32_t CEngineQOREL::StoreClientGuidConfig(const std::string& guid) {
  return m_settings.StoreClientGuidConfig(guid);
}
int32_t CEngineQOREL::StoreProductConfigUInt32(const VEXA_Command& command, uint32_t configId,
                                               uint32_t value) {
  return m_settings.StoreProductConfigUInt32(command, configId, value);
}
int32_t CEngineQOREL::StoreProductConfigString(const VEXA_Command& command, uint32_t configId,
                                               const std::string& text) {
  return m_settings.StoreProductConfigString(command, configId, text);
}
int32_t CEngineQOREL::StoreProductConfigComplex(const VEXA_Command& command, uint32_t configId,
                                                const VEXA_DataHandleWrapper& value) {
  return m_settings.StoreProductConfigComplex(command, configId, value);
}
int32_t CEngineQOREL::ApplyStoredContextConfig(const VEXA_Command& command) {
  return m_settings.ApplyStoredContextConfig(command);
}
