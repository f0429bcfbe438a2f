// The contract between the host and a plug-in module: the organizer record that the host hands
// to Plugin_Interface_Initialize, the common interface of plug-in objects, and the ten exports.
//
// Ownership, in short:
//  - The organizer record and everything its functions return (interfaces, the module path)
//    belong to the host. The record stays valid from Plugin_Interface_Initialize until after
//    Plugin_Interface_Uninitialize; the plug-in keeps the pointer and never writes to it.
//  - The plug-in's interface object belongs to the plug-in: the host obtains it with
//    Plugin_Interface_QueryInterface, hands it back with Plugin_Interface_Release (which does
//    not destroy it) and never deletes it; it lives until Plugin_Interface_Uninitialize.
//  - Inputs and outputs of CallInterfaceFunc and of Plugin_Interface_CallFunc belong to the
//    caller and are used only during the call (records of VEXA_HostRecords.h, data handle
//    wrappers).
//
// Threads: the host calls the lifecycle exports one at a time and not while commands run;
// Plugin_Interface_CallFunc and Plugin_Interface_OnNotify may come from several host threads at
// once. The organizer's functions may be called from any thread.
//
// Calls still running at Plugin_Interface_Uninitialize: the plug-in counts the calls of
// Plugin_Interface_CallFunc, Plugin_Interface_OnNotify and Plugin_Interface_QueryInterface while
// they run. Plugin_Interface_Uninitialize first stops new ones from reaching the interface object
// (Plugin_Interface_CallFunc then answers 0xE0250001, Plugin_Interface_QueryInterface null) and
// waits for those in flight, at most 500 rounds of 10 milliseconds, before it stops the engine and
// destroys the object. When the wait runs out it stops and destroys nothing, keeps refusing new
// calls and answers 0xE02500FE; the host calls Plugin_Interface_Uninitialize again once its calls
// have returned. The host must not use the interface object after a Plugin_Interface_Uninitialize
// that succeeded.
//
// C: everything here but ICommonPluginInterface's class compiles as C11 too; a C host sees the
// interface object as an opaque pointer.
//
// Failures: no exception leaves an export or a member of the interface object. An export that
// answers a result code answers 0xE0190016 when memory ran out and 0xE02500FF when anything else
// went wrong unexpectedly (the plug-in logs that case); the exports without a result code give
// their usual "nothing" answer (null, no change of the record).
#ifndef VEXA_PLUGINCONTRACT_H
#define VEXA_PLUGINCONTRACT_H

#include "vexa/VEXA_Api.h"

#include <stddef.h>
#include <stdint.h>

// A host service is named by (module number, interface number); passed by value (8 bytes).
typedef struct VEXA_InterfaceID {
  uint32_t moduleId, interfaceId;
} VEXA_InterfaceID;
static_assert(sizeof(VEXA_InterfaceID) == 8, "VEXA_InterfaceID is 8 bytes");

// The host's organizer record. Host-owned; the plug-in keeps the pointer, never frees it. Each
// function takes the record itself as its first argument.
//  - GetInterface: the interface of the host service named by the pair, an opaque pointer that
//    the caller hands back with ReleaseInterface after use; null when the host does not offer
//    the service.
//  - ReleaseInterface: hands an interface back. Called once after every GetInterface, also
//    with null when GetInterface gave null. Its result is not used.
//  - CallInterfaceFunc: calls a function of a service; input and output are untyped, their form
//    fixed by the service and the function ID (VEXA_HostRecords.h). Negative result on failure.
//    Input and output stay the caller's; the service keeps no pointer to them after the call.
//  - GetModulePath (slot 9): a NUL-terminated wide path owned by the host, written with
//    backslashes; callers copy it at once and use only its folder part (up to and including the
//    last backslash), the folder in which the engine library lies.
// Slots 3 to 8 are opaque to plug-ins.
typedef struct SPluginInterfaceOrganizer SPluginInterfaceOrganizer;
struct SPluginInterfaceOrganizer {
  void* (*GetInterface)(SPluginInterfaceOrganizer*, VEXA_InterfaceID);
  int32_t (*ReleaseInterface)(SPluginInterfaceOrganizer*, void* iface);
  int32_t (*CallInterfaceFunc)(SPluginInterfaceOrganizer*, void* iface, uint32_t funcId, void* in, void* out);
  void* reserved[6];
  const VEXA_Char16* (*GetModulePath)(SPluginInterfaceOrganizer*);  // offset 72
};
static_assert(offsetof(SPluginInterfaceOrganizer, GetInterface) == 0, "slot 0");
static_assert(offsetof(SPluginInterfaceOrganizer, ReleaseInterface) == 8, "slot 1");
static_assert(offsetof(SPluginInterfaceOrganizer, CallInterfaceFunc) == 16, "slot 2");
static_assert(offsetof(SPluginInterfaceOrganizer, GetModulePath) == 72, "slot 9");
static_assert(sizeof(SPluginInterfaceOrganizer) == 80, "ten slots");

// Three unsigned 32-bit fields: major, minor, build. The caller owns the record; the plug-in
// only fills it.
typedef struct VersionInfo {
  uint32_t major, minor, build;
} VersionInfo;
static_assert(sizeof(VersionInfo) == 12, "VersionInfo is 12 bytes");
#ifdef __cplusplus

// The common interface of plug-in objects. vtable: the destructor, then these four in this
// order. The object belongs to the plug-in; a host never deletes the plug-in's instance through
// this destructor.
//  - GetModuleID / GetInterfaceID: the numbers that name the object (module, interface).
//  - GetModuleVersion: fills the caller's record (nothing when it is null).
//  - CallFunc: runs the function funcId with the caller's input and output (their form fixed
//    by funcId); negative result on failure.
//
// The destructor entry. On POSIX the Itanium C++ ABI's two entries (complete and deleting
// destructor) come first, so GetModuleID is slot 2. On Windows the table is MSVC's: slot 0 is
// the one entry, MSVC's deleting destructor void* (this, unsigned int flags), which destroys the
// object, frees it when bit 0 of flags is set (with the C runtime's free, ucrtbase.dll's) and
// returns this; GetModuleID is slot 1, CallFunc slot 4. Compiled by MSVC (or clang in MSVC mode)
// the virtual destructor gives exactly that table; g++ declares the entry by hand in its place,
// and every class below it implements DeletingDestructor.
class ICommonPluginInterface {
 public:
#ifdef VEXA_MSVC_TABLES_BY_HAND
  virtual void* DeletingDestructor(unsigned int flags) = 0;
#else
  virtual ~ICommonPluginInterface() {}
#endif
  virtual uint32_t GetModuleID() = 0;
  virtual uint32_t GetInterfaceID() = 0;
  virtual void GetModuleVersion(VersionInfo*) = 0;
  virtual int32_t CallFunc(uint32_t funcId, void* in, void* out) = 0;
#ifdef VEXA_MSVC_TABLES_BY_HAND

 protected:
  // Destroyed only through DeletingDestructor (or as the derived class itself).
  ~ICommonPluginInterface() = default;
#endif
};
#else
typedef struct ICommonPluginInterface ICommonPluginInterface; /* opaque in C */
#endif

// The ten exports of a plug-in module.
#ifdef __cplusplus
extern "C" {
#endif
VEXA_PLUGIN_API int32_t Plugin_Interface_Initialize(SPluginInterfaceOrganizer*);
VEXA_PLUGIN_API int32_t Plugin_Interface_PostInitialize(void);
VEXA_PLUGIN_API int32_t Plugin_Interface_PreUninitialize(void);
VEXA_PLUGIN_API int32_t Plugin_Interface_Uninitialize(void);
VEXA_PLUGIN_API ICommonPluginInterface* Plugin_Interface_QueryInterface(uint32_t interfaceId);
VEXA_PLUGIN_API void Plugin_Interface_Release(ICommonPluginInterface*);
VEXA_PLUGIN_API uint32_t Plugin_Interface_GetModuleID(void);
VEXA_PLUGIN_API void Plugin_Interface_GetModuleVersion(VersionInfo*);
VEXA_PLUGIN_API int32_t Plugin_Interface_CallFunc(ICommonPluginInterface*, uint32_t funcId, void* in,
                                                  void* out);
VEXA_PLUGIN_API int32_t Plugin_Interface_OnNotify(uint32_t notifyId, void* ignored, void* replyWrapper);
#ifdef __cplusplus
}
#endif

// Function-pointer types, for a host that resolves the exports by name.
typedef int32_t (*PFN_Plugin_Interface_Initialize)(SPluginInterfaceOrganizer*);
typedef int32_t (*PFN_Plugin_Interface_Lifecycle)(void);
typedef ICommonPluginInterface* (*PFN_Plugin_Interface_QueryInterface)(uint32_t);
typedef void (*PFN_Plugin_Interface_Release)(ICommonPluginInterface*);
typedef uint32_t (*PFN_Plugin_Interface_GetModuleID)(void);
typedef void (*PFN_Plugin_Interface_GetModuleVersion)(VersionInfo*);
typedef int32_t (*PFN_Plugin_Interface_CallFunc)(ICommonPluginInterface*, uint32_t, void*, void*);
typedef int32_t (*PFN_Plugin_Interface_OnNotify)(uint32_t, void*, void*);

#endif  // VEXA_PLUGINCONTRACT_H
