/*
 * Ties one host interface to an object's lifetime: the constructor fetches it through the
 * organizer's function pointers, Call forwards with it and the destructor hands it back, so the
 * organizer must outlive the object.
 */
#include "hostbridge/PluginInterfaceClass.h"

#include "util/ResultCodes.h"

PluginInterfaceClass::PluginInterfaceClass(SPluginInterfaceOrganizer* organizer, uint32_t moduleId,
                                           uint32_t interfaceId)
    : m_pOrganizer(organizer), m_pInterface(nullptr) {
  if (m_pOrganizer != nullptr && m_pOrganizer->GetInterface != nullptr) {
    m_pInterface = m_pOrganizer->GetInterface(m_pOrganizer, VEXA_InterfaceID{moduleId, interfaceId});
  }
}

PluginInterfaceClass::~PluginInterfaceClass() {
  if (m_pOrganizer != nullptr && m_pOrganizer->ReleaseInterface != nullptr) {
    m_pOrganizer->ReleaseInterface(m_pOrganizer, m_pInterface);
  }
}

int32_t PluginInterfaceClass::Call(uint32_t commandId, void* request, void* reply) {
  // CallInterfaceFunc needs its own test here, because the constructor checked only GetInterface.
  if (m_pOrganizer == nullptr || m_pInterface == nullptr || m_pOrganizer->CallInterfaceFunc == nullptr) {
    return vexa::kResultServiceUnavailable;
  }
  return m_pOrganizer->CallInterfaceFunc(m_pOrganizer, m_pInterface, commandId, request, reply);
}
