// The engine's rules for reading sized texts and for filling a caller's buffer.
#pragma once

#include "qorel/QOREL_EngineInterface.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace qorelkit {

// A text given with its size including the NUL: the bytes before the NUL, or false when the
// pointer is null, the size is 0 or the last byte is not the NUL.
inline bool ReadSizedText(const char* text, uint32_t sizeWithNul, std::string* out) {
  if (text == nullptr || sizeWithNul == 0 || text[sizeWithNul - 1] != '\0') return false;
  out->assign(text, sizeWithNul - 1);
  return true;
}

// Fills buf with `needed` bytes under the size protocol: a null buf asks for the size, a
// capacity below `needed` is refused, *size always ends as `needed`.
inline int32_t AnswerBytes(const void* src, uint32_t needed, void* buf, uint32_t* size) {
  if (size == nullptr) return KV_FB_E_INVALID_PARAM;
  if (buf == nullptr) {
    *size = needed;
    return KV_FB_OK;
  }
  if (*size < needed) {
    *size = needed;
    return KV_FB_E_BUFFER_TOO_SMALL;
  }
  if (needed != 0) std::memcpy(buf, src, needed);
  *size = needed;
  return KV_FB_OK;
}

// A text with its NUL.
inline int32_t AnswerText(const std::string& text, void* buf, uint32_t* size) {
  return AnswerBytes(text.c_str(), static_cast<uint32_t>(text.size() + 1), buf, size);
}

}  // namespace qorelkit
