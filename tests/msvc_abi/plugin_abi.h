// The plug-in's contract as a host built with Microsoft's compiler declares it, written here
// from the contract's documentation (not included: the leg must not share the project's
// headers): the organizer record, the common interface with its virtual destructor, the host
// records the leg uses, the message-buffer functions, and the exported class.
#pragma once

#include "freestanding.h"

struct VEXA_InterfaceID {
  uint32_t moduleId, interfaceId;
};
struct SPluginInterfaceOrganizer {
  void* (*GetInterface)(SPluginInterfaceOrganizer*, VEXA_InterfaceID);
  int32_t (*ReleaseInterface)(SPluginInterfaceOrganizer*, void* iface);
  int32_t (*CallInterfaceFunc)(SPluginInterfaceOrganizer*, void* iface, uint32_t funcId, void* in, void* out);
  void* reserved[6];
  const wchar_t* (*GetModulePath)(SPluginInterfaceOrganizer*);
};
static_assert(sizeof(SPluginInterfaceOrganizer) == 80, "ten slots");

struct VersionInfo {
  uint32_t major, minor, build;
};

// MSVC's table: slot 0 the deleting destructor, then the four members.
class ICommonPluginInterface {
 public:
  virtual ~ICommonPluginInterface() {}
  virtual uint32_t GetModuleID() = 0;
  virtual uint32_t GetInterfaceID() = 0;
  virtual void GetModuleVersion(VersionInfo*) = 0;
  virtual int32_t CallFunc(uint32_t funcId, void* in, void* out) = 0;
};

struct VEXA_DataHandle {
  uint64_t lo, hi;
};

// The client command record (984 bytes) and its reply (72 bytes).
struct VEXA_Command {
  uint8_t reserved0[116];
  wchar_t wszProductId[130];
  uint32_t nProductVersion[4];
  uint8_t reserved1[576];
  VEXA_DataHandle hRequestData;
};
static_assert(sizeof(VEXA_Command) == 984, "VEXA_Command");
struct VEXA_CommandReply {
  uint8_t reserved0[48];
  int32_t nResult;
  uint32_t reserved1;
  VEXA_DataHandle hReplyData;
};
static_assert(sizeof(VEXA_CommandReply) == 72, "VEXA_CommandReply");

// A data handle wrapper as the host reads one: table pointer, handle at 8, container at 24.
struct WrapperLayout {
  void** table;
  VEXA_DataHandle handle;
  void* head;
  uint64_t count;
};
static_assert(sizeof(WrapperLayout) == 40, "wrapper layout");

extern "C" {
__declspec(dllimport) int32_t VEXA_Msg_CreateDataHandle(uint32_t nameId, VEXA_DataHandle* out);
__declspec(dllimport) int32_t VEXA_Msg_DestroyDataHandle(VEXA_DataHandle* handle);
__declspec(dllimport) int32_t
    VEXA_Msg_GetInt32At(VEXA_DataHandle handle, uint32_t nameId, uint32_t index, int32_t* value);
__declspec(dllimport) int32_t VEXA_Msg_GetNameID(VEXA_DataHandle handle, uint32_t* nameId);
}

// The plug-in's ten exports, resolved by name.
using PFN_Initialize = int32_t (*)(SPluginInterfaceOrganizer*);
using PFN_Lifecycle = int32_t (*)();
using PFN_QueryInterface = ICommonPluginInterface* (*)(uint32_t);
using PFN_Release = void (*)(ICommonPluginInterface*);
using PFN_GetModuleID = uint32_t (*)();
using PFN_GetModuleVersion = void (*)(VersionInfo*);
using PFN_CallFunc = int32_t (*)(ICommonPluginInterface*, uint32_t, void*, void*);

inline constexpr uint32_t kModuleId = 10007;
inline constexpr uint32_t kInterfaceId = 100071;
inline constexpr uint32_t kCtxStartService = 0x22500003;
inline constexpr uint32_t kCtxStopService = 0x22500004;
inline constexpr uint32_t kUnknownFunction = 12345;
inline constexpr int32_t kUnknownFunctionResult = static_cast<int32_t>(0xE0FF0002);
inline constexpr int32_t kServiceUnavailable = static_cast<int32_t>(0xE0FF000D);
inline constexpr int32_t kNotStarted = static_cast<int32_t>(0xE0250015);
// Refused while shutting down, and a step of an engine object that is not ready.
inline constexpr int32_t kResultFailed = static_cast<int32_t>(0xE0250001);
