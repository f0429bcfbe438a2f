#include "hostbridge/VEXA_DataHandleWrapper.h"

#include "util/ResultCodes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// Reads one text through the library's two-call protocol: the length first, then the text
// into a zeroed buffer of length + 1 units. `read(buffer, units, &length)` is the library call.
template <typename Unit, typename Read>
int32_t ReadText(const Read& read, std::basic_string<Unit>& out) {
  out.clear();
  uint32_t length = 0;
  int32_t result = read(nullptr, 0, &length);
  if (length == 0) return result;
  if (length == std::numeric_limits<uint32_t>::max())
    return vexa::kResultOutOfMemory;  // length + 1 overflows

  const uint32_t units = length + 1;
  Unit fixed[VEXA_DataHandleWrapper::kFixedTextUnits];
  std::unique_ptr<Unit[]> heap;
  Unit* buffer = fixed;
  size_t bufferUnits = VEXA_DataHandleWrapper::kFixedTextUnits;
  if (length > VEXA_DataHandleWrapper::kMaxFixedLength) {
    heap.reset(new (std::nothrow) Unit[units]);
    if (!heap) return vexa::kResultOutOfMemory;
    buffer = heap.get();
    bufferUnits = units;
  }
  std::memset(buffer, 0, bufferUnits * sizeof(Unit));
  result = read(buffer, units, &length);

  try {
    out.assign(buffer, std::find(buffer, buffer + units, Unit{0}));
  } catch (...) {
    out.clear();
    return vexa::kResultOutOfMemory;
  }
  return result;
}

}  // namespace

VEXA_DataHandleWrapper::VEXA_DataHandleWrapper() : m_hData{0, 0} {}

VEXA_DataHandleWrapper::VEXA_DataHandleWrapper(const VEXA_DataHandle& shared) : m_hData{0, 0} {
  VEXA_Msg_ShareDataHandle(shared, &m_hData);
}

VEXA_DataHandleWrapper::~VEXA_DataHandleWrapper() {
  if (m_hData.lo != 0 || m_hData.hi != 0) VEXA_Msg_DestroyDataHandle(&m_hData);
  // m_items is never filled, so there are no nodes to free.
}

#ifdef VEXA_MSVC_TABLES_BY_HAND
void* VEXA_DataHandleWrapper::DeletingDestructor(unsigned int flags) {
  return platform::DeletingDestroy(this, flags);
}
#endif

int32_t VEXA_DataHandleWrapper::GetString(uint32_t nameId, std::string& out) const {
  return ReadText<char>(
      [&](char* buf, uint32_t size, uint32_t* len) {
        return VEXA_Msg_GetStringAt(m_hData, nameId, 0, buf, size, len);
      },
      out);
}

int32_t VEXA_DataHandleWrapper::GetWString(uint32_t nameId, uint32_t index, std::u16string& out) const {
  return ReadText<char16_t>(
      [&](char16_t* buf, uint32_t size, uint32_t* len) {
        return VEXA_Msg_GetWStringAt(m_hData, nameId, index, buf, size, len);
      },
      out);
}

int32_t VEXA_DataHandleWrapper::GetBinary(uint32_t nameId, std::vector<uint8_t>& out) const {
  out.clear();
  uint32_t size = 0;
  int32_t result = VEXA_Msg_GetBinaryAt(m_hData, nameId, 0, nullptr, 0, &size);
  if (size == 0) return result;

  uint8_t fixed[kFixedBinaryBytes];
  std::unique_ptr<uint8_t[]> heap;
  uint8_t* buffer = fixed;
  size_t bufferBytes = kFixedBinaryBytes;
  if (size > kFixedBinaryBytes) {
    heap.reset(new (std::nothrow) uint8_t[size]);
    if (!heap) return vexa::kResultOutOfMemory;
    buffer = heap.get();
    bufferBytes = size;
  }
  std::memset(buffer, 0, bufferBytes);
  uint32_t copied = size;
  result = VEXA_Msg_GetBinaryAt(m_hData, nameId, 0, buffer, size, &copied);

  try {
    out.resize(size);
  } catch (...) {
    out.clear();
    return vexa::kResultOutOfMemory;
  }
  std::memcpy(out.data(), buffer, size);
  return result;
}

void VEXA_DataHandleWrapper::CheckLayout() {
  // The class is polymorphic, so offsetof is only conditionally supported; g++ and clang lay the
  // vtable pointer first and the members after it, which is exactly what is checked here.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
  static_assert(offsetof(VEXA_DataHandleWrapper, m_hData) == 8, "the data handle lies at offset 8");
  static_assert(offsetof(VEXA_DataHandleWrapper, m_items) == 24, "the container lies at offset 24");
  static_assert(sizeof(VEXA_WrapperItemList) == 16, "the container is a head pointer and a count");
  static_assert(sizeof(VEXA_DataHandleWrapper) == 40, "vtable pointer, handle, container");
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}
