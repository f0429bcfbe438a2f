// VEXA_DataHandleWrapper: the owner of one message-buffer data handle, and the form in which
// data handles cross the host boundary.
//
// Layout (shared with the host, which reads wrappers that the plug-in passes and builds them
// for the plug-in; checked in the .cpp):
//   offset  0  pointer to the table of virtual functions (one entry: the destructor; on Windows
//              MSVC's deleting destructor, see ICommonPluginInterface)
//   offset  8  the data handle (16 bytes)
//   offset 24  an ordered container: pointer to its head node, count (16 bytes); created empty
//              with the wrapper and never filled
//   size   40
//
// Ownership:
//  - The wrapper owns its handle and destroys it in its destructor (VEXA_Msg_DestroyDataHandle);
//    a wrapper that holds no handle (all zero) destroys nothing.
//  - Made empty, it holds no handle; the creator then makes one in place:
//    VEXA_Msg_CreateDataHandle(nameId, &wrapper.Handle()).
//  - Made from a handle, it holds a second handle to the same object (VEXA_Msg_ShareDataHandle):
//    the given handle stays its owner's and stays usable after the wrapper is gone.
//  - Wrappers are not copied or moved; a wrapper lives for one operation on one thread.
//
// Getters: each empties its output first; a missing item answers with the output empty (the
// library's length 0). Their result is the library's result of the read, or
// vexa::kResultOutOfMemory (0xE0190016) when no buffer could be had, the output then empty.
// Texts up to 1024 units are read through a fixed buffer on the stack, longer ones through a
// heap buffer allocated without throwing; byte strings up to 1024 bytes likewise.
#pragma once

#include "platform/host_heap.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

// The ordered container at offset 24, in the host's layout. Always empty here.
struct VEXA_WrapperItemList {
  void* pHead = nullptr;
  uint64_t nCount = 0;
};

// Its memory, when one is allocated, comes from the host's heap: a host may free a wrapper
// through its table.
class VEXA_DataHandleWrapper final : public platform::HostHeapObject {
 public:
  // Units of the fixed buffers: texts up to kMaxFixedLength units use kFixedTextUnits (the
  // length and a NUL); byte strings up to kFixedBinaryBytes use that many bytes.
  static constexpr uint32_t kMaxFixedLength = 1024;
  static constexpr uint32_t kFixedTextUnits = kMaxFixedLength + 1;
  static constexpr uint32_t kFixedBinaryBytes = 1024;

  // Holds no handle.
  VEXA_DataHandleWrapper();
  // Holds a second handle to the object that `shared` names; `shared` stays its owner's. When
  // `shared` is not a live handle the wrapper holds none.
  explicit VEXA_DataHandleWrapper(const VEXA_DataHandle& shared);
#ifdef VEXA_MSVC_TABLES_BY_HAND
  ~VEXA_DataHandleWrapper();
  // MSVC's one table entry: destroys, frees when bit 0 of flags is set, returns this.
  virtual void* DeletingDestructor(unsigned int flags);
#else
  virtual ~VEXA_DataHandleWrapper();
#endif

  VEXA_DataHandleWrapper(const VEXA_DataHandleWrapper&) = delete;
  VEXA_DataHandleWrapper& operator=(const VEXA_DataHandleWrapper&) = delete;

  // The wrapper's handle, for the library's put and get functions and for creating it in place.
  VEXA_DataHandle& Handle() { return m_hData; }
  const VEXA_DataHandle& Handle() const { return m_hData; }

  // The 8-bit text at index 0 under nameId, up to its first NUL.
  int32_t GetString(uint32_t nameId, std::string& out) const;
  // The wide text at `index` under nameId, up to its first NUL.
  int32_t GetWString(uint32_t nameId, uint32_t index, std::u16string& out) const;
  // The byte string at index 0 under nameId.
  int32_t GetBinary(uint32_t nameId, std::vector<uint8_t>& out) const;

 private:
  static void CheckLayout();

  VEXA_DataHandle m_hData;
  VEXA_WrapperItemList m_items;
};
