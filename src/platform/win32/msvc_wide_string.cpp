#include "platform/msvc_wide_string.h"

#include "platform/host_heap.h"

#include <cstddef>
#include <cstring>
#include <limits>

namespace platform {

namespace {

// MSVC's allocator: blocks from this size on are over-aligned, with room for the alignment
// and the stored block address.
constexpr size_t kBigBlockBytes = 4096;
constexpr size_t kBigBlockAlignment = 32;
constexpr size_t kBigBlockExtra = sizeof(void*) + kBigBlockAlignment - 1;  // 39
constexpr size_t kMaxUnits = (std::numeric_limits<size_t>::max() - kBigBlockExtra) / sizeof(char16_t);

}  // namespace

char16_t* MsvcAllocateUnits(size_t units) noexcept {
  if (units == 0 || units > kMaxUnits) return nullptr;
  const size_t bytes = units * sizeof(char16_t);
  if (bytes < kBigBlockBytes) return static_cast<char16_t*>(HostHeapAllocate(bytes));
  void* block = HostHeapAllocate(bytes + kBigBlockExtra);
  if (block == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) + kBigBlockExtra;
  auto* buffer = reinterpret_cast<char16_t*>(start & ~(uintptr_t{kBigBlockAlignment} - 1));
  std::memcpy(reinterpret_cast<unsigned char*>(buffer) - sizeof(void*), &block, sizeof block);
  return buffer;
}

void MsvcDeallocateUnits(char16_t* buffer, size_t units) noexcept {
  if (buffer == nullptr) return;
  if (units * sizeof(char16_t) < kBigBlockBytes) {
    HostHeapFree(buffer);
    return;
  }
  void* block = nullptr;
  std::memcpy(&block, reinterpret_cast<unsigned char*>(buffer) - sizeof(void*), sizeof block);
  HostHeapFree(block);
}

size_t MsvcGrownCapacity(size_t needed, size_t old) noexcept {
  const size_t masked = needed | MsvcWideString::kInlineCapacity;
  const size_t grown = old + old / 2;
  return masked > grown ? masked : grown;
}

MsvcWideString::MsvcWideString() noexcept : m_size(0), m_capacity(kInlineCapacity) {
  CheckLayout();
  m_text.inlineUnits[0] = u'\0';
}

MsvcWideString::~MsvcWideString() {
  if (OnHeap()) MsvcDeallocateUnits(m_text.heap, static_cast<size_t>(m_capacity) + 1);
}

bool MsvcWideString::Assign(std::u16string_view text) noexcept {
  if (text.size() <= m_capacity) {
    char16_t* units = OnHeap() ? m_text.heap : m_text.inlineUnits;
    std::memmove(units, text.data(), text.size() * sizeof(char16_t));
    units[text.size()] = u'\0';
    m_size = text.size();
    return true;
  }
  const size_t capacity = MsvcGrownCapacity(text.size(), static_cast<size_t>(m_capacity));
  if (capacity >= kMaxUnits) return false;
  char16_t* grown = MsvcAllocateUnits(capacity + 1);
  if (grown == nullptr) return false;
  std::memcpy(grown, text.data(), text.size() * sizeof(char16_t));
  grown[text.size()] = u'\0';
  if (OnHeap()) MsvcDeallocateUnits(m_text.heap, static_cast<size_t>(m_capacity) + 1);
  m_text.heap = grown;
  m_size = text.size();
  m_capacity = capacity;
  return true;
}

void MsvcWideString::CheckLayout() {
  static_assert(sizeof(MsvcWideString) == 32, "MSVC's std::wstring is 32 bytes");
  static_assert(offsetof(MsvcWideString, m_text) == 0, "text at 0");
  static_assert(offsetof(MsvcWideString, m_size) == 16, "length at 16");
  static_assert(offsetof(MsvcWideString, m_capacity) == 24, "capacity at 24");
}

}  // namespace platform
