// PluginInterfaceClass: holds one interface of a host service for the length of one operation.
//
// The holder obtains the interface from the organizer record by (module number, interface
// number) when it is made, passes calls to it, and hands it back when it is destroyed:
//  - Made with a null organizer: nothing is obtained, nothing is released, every Call answers
//    vexa::kResultServiceUnavailable (0xE0FF000D).
//  - A service that the host does not offer: GetInterface answers null, every Call answers
//    vexa::kResultServiceUnavailable without reaching the host, and the destructor still calls
//    ReleaseInterface, with null.
//  - An organizer whose record leaves a needed slot null is treated the same way: no
//    interface, no release through the missing slot.
//
// Ownership: the organizer is the host's and is not owned; the interface is the host's and is
// released exactly once, by the destructor. Request and reply of Call belong to the caller.
//
// Threads: a holder belongs to one thread. Holders on different threads may hold the same
// service at once; each obtains and releases its own interface value.
#pragma once

#include "vexa/VEXA_PluginContract.h"

#include <cstdint>

class PluginInterfaceClass {
 public:
  PluginInterfaceClass(SPluginInterfaceOrganizer* organizer, uint32_t moduleId, uint32_t interfaceId);
  virtual ~PluginInterfaceClass();

  PluginInterfaceClass(const PluginInterfaceClass&) = delete;
  PluginInterfaceClass& operator=(const PluginInterfaceClass&) = delete;

  // True when an interface is held; callers test it before their first call.
  bool IsReady() const { return m_pInterface != nullptr; }

  // Calls the service's function commandId with the caller's request and reply: the host's
  // result, or vexa::kResultServiceUnavailable when there is no organizer or no interface.
  int32_t Call(uint32_t commandId, void* request, void* reply);

 private:
  SPluginInterfaceOrganizer* m_pOrganizer;
  void* m_pInterface;
};
