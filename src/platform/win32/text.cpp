/*
 * Hands text conversion straight to Win32, whose rules apply: a source length of -1 means
 * NUL-terminated input, and a destination length of 0 asks for the size needed.
 */
#include "platform/text.h"

#include "win32/windows_wrapper.h"

namespace platform {

int32_t MultiByteToWide(uint32_t codePage, uint32_t flags, const char* src, int32_t srcLen, char16_t* dst,
                        int32_t dstLen) {
  return ::MultiByteToWideChar(codePage, flags, src, srcLen, win32::W(dst), dstLen);
}

int32_t WideToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int32_t srcLen, char* dst,
                        int32_t dstLen) {
  return ::WideCharToMultiByte(codePage, flags, win32::W(src), srcLen, dst, dstLen, nullptr, nullptr);
}

}  // namespace platform
