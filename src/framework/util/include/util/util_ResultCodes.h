// Result codes of the common utilities (signed 32-bit; 0 or more is success).
#pragma once

#include <cstdint>

namespace util {

inline constexpr int32_t kUtilSuccess = 0x20FF0000;
inline constexpr int32_t kUtilInvalidParameter = static_cast<int32_t>(0xE0FF0007);
inline constexpr int32_t kUtilMultiByteToWideNoLength = static_cast<int32_t>(0xE019000A);
inline constexpr int32_t kUtilWideToMultiByteNoLength = static_cast<int32_t>(0xE0190009);
inline constexpr int32_t kUtilOutOfMemory = static_cast<int32_t>(0xE0190016);
// The conversion call itself failed: this base combined with the low 16 bits of the thread's
// last error.
inline constexpr int32_t kUtilConversionFailedBase = static_cast<int32_t>(0xE0F00000);

inline constexpr int32_t ConversionFailure(uint32_t lastError) {
  return static_cast<int32_t>(static_cast<uint32_t>(kUtilConversionFailedBase) | (lastError & 0xFFFF));
}

}  // namespace util
