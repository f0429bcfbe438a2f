// MSVC's std::wstring, as a host built with Microsoft's compiler passes it to its libraries:
// the string object of the installation library on Windows (platform/host_installation.h).
// Built on Windows only.
//
// Layout (release mode, 32 bytes):
//   offset  0  the text: an inline buffer of 8 units while the capacity is 7, else a pointer to
//              a heap buffer of capacity + 1 units
//   offset 16  the length in units, without the NUL
//   offset 24  the capacity in units, without the NUL
// The text is always NUL-terminated.
//
// Heap buffers follow MSVC's allocator: from the host's heap (platform/host_heap.h); a block
// under 4096 bytes as it is; a block of 4096 bytes or more 39 bytes larger, the buffer's
// address rounded up to 32 inside it and the block's own address stored in the 8 bytes just
// before the buffer. Freeing mirrors that from the capacity, so a buffer that the host's
// library allocated (or reallocated) is freed here correctly, and the other way round.
//
// Threads: a string belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// A buffer of `units` UTF-16 units by MSVC's allocator rule; null when the heap refuses it.
[[nodiscard]] char16_t* MsvcAllocateUnits(size_t units) noexcept;
// Gives back a buffer of MsvcAllocateUnits (or of the host's own std::allocator<wchar_t>) of
// `units` units; null does nothing.
void MsvcDeallocateUnits(char16_t* buffer, size_t units) noexcept;
// MSVC's growth rule: the capacity for `needed` units when the string has `old` now.
size_t MsvcGrownCapacity(size_t needed, size_t old) noexcept;

class MsvcWideString {
 public:
  static constexpr size_t kInlineCapacity = 7;

  MsvcWideString() noexcept;
  ~MsvcWideString();
  MsvcWideString(const MsvcWideString&) = delete;
  MsvcWideString& operator=(const MsvcWideString&) = delete;

  std::u16string_view View() const noexcept { return {Text(), static_cast<size_t>(m_size)}; }
  size_t Capacity() const noexcept { return static_cast<size_t>(m_capacity); }

  // Replaces the text as MSVC's assign does: in place when the capacity suffices, otherwise
  // into a new buffer of MsvcGrownCapacity, the old one freed. False, with the text unchanged,
  // when the heap refuses the buffer.
  [[nodiscard]] bool Assign(std::u16string_view text) noexcept;

 private:
  static void CheckLayout();
  bool OnHeap() const noexcept { return m_capacity > kInlineCapacity; }
  const char16_t* Text() const noexcept { return OnHeap() ? m_text.heap : m_text.inlineUnits; }

  union TextStorage {
    char16_t inlineUnits[kInlineCapacity + 1];
    char16_t* heap;
  } m_text;
  uint64_t m_size;
  uint64_t m_capacity;
};

}  // namespace platform

// The host's installation library (vexa/VEXA_Install.h) as a host built with Microsoft's
// compiler exports it: its four functions take MSVC's std::wstring and carry MSVC's decorated
// names, which C++ compiled by g++ cannot spell. A g++ build reaches them under these names,
// bound to the decorated ones by the module-definition file
// src/contract/windows/vexa_install.def (the import library of the plug-in is made from it,
// and the host kit's library exports through it). Each may free the string's buffer and give
// it a larger one from the host's heap.
extern "C" {
int32_t VexaInstall_GetInstalledFolder(platform::MsvcWideString& folder);
int32_t VexaInstall_CoordinateBackSlash(platform::MsvcWideString& folder);
int32_t VexaInstall_CreateDirectoryTree(platform::MsvcWideString& folder, int32_t, int32_t);
int32_t VexaInstall_CreateDirectoryTreeWithEveryoneReadWrite(platform::MsvcWideString& folder);
}
