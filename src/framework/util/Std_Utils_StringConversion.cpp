// Text conversion between 8-bit code pages and UTF-16, through the platform layer; nothing here
// logs (the formatting half, Std_Utils_String.cpp, does).
#include "platform/errors.h"
#include "platform/text.h"
#include "util/Std_Utils_String.h"
#include "util/allocation.h"

namespace util {

int32_t MultiByteToWideString(const char* text, std::u16string& out, uint32_t codePage) {
  out.clear();
  if (text == nullptr) return vexa::kResultInvalidParameter;
  const int32_t needed = platform::MultiByteToWide(codePage, 0, text, -1, nullptr, 0);
  if (needed < 1) return vexa::kResultMultiByteToWideNoLength;
  char16_t* buffer =
      AllocateArray<char16_t>(AllocationSite::kUtilBuffer, static_cast<size_t>(needed) + 1, true);
  if (buffer == nullptr) return vexa::kResultOutOfMemory;
  int32_t result = vexa::kResultDoneCommon;
  if (platform::MultiByteToWide(codePage, 0, text, -1, buffer, needed) < 1) {
    result = vexa::ConversionFailure(platform::GetLastErrorCode());
  } else {
    try {
      out.assign(buffer);
    } catch (...) {
      result = vexa::kResultOutOfMemory;
    }
  }
  FreeBuffer(buffer);
  return result;
}

int32_t MultiByteToWideString(const std::string& text, std::u16string& out, uint32_t codePage) {
  return MultiByteToWideString(text.c_str(), out, codePage);
}

int32_t WideToMultiByteBuffer(const char16_t* text, int32_t length, char** buffer, uint32_t* written,
                              uint32_t codePage) {
  if (text == nullptr || buffer == nullptr || written == nullptr) return vexa::kResultInvalidParameter;
  const int32_t needed = platform::WideToMultiByte(codePage, 0, text, length, nullptr, 0);
  if (needed < 1) return vexa::kResultWideToMultiByteNoLength;
  char* fresh = AllocateArray<char>(AllocationSite::kUtilBuffer, static_cast<size_t>(needed) + 1, true);
  FreeMultiByteBuffer(*buffer);
  *buffer = fresh;
  if (fresh == nullptr) return vexa::kResultOutOfMemory;
  const int32_t converted = platform::WideToMultiByte(codePage, 0, text, length, fresh, needed);
  if (converted < 1) return vexa::ConversionFailure(platform::GetLastErrorCode());
  *written = static_cast<uint32_t>(converted);
  return vexa::kResultDoneCommon;
}

void FreeMultiByteBuffer(char* buffer) { FreeBuffer(buffer); }

int32_t WideToMultiByteString(const char16_t* text, std::string& out, uint32_t codePage) {
  out.clear();
  char* buffer = nullptr;
  uint32_t written = 0;
  int32_t result = WideToMultiByteBuffer(text, -1, &buffer, &written, codePage);
  if (result >= 0) {
    try {
      out.assign(buffer);
    } catch (...) {
      result = vexa::kResultOutOfMemory;
    }
  }
  FreeMultiByteBuffer(buffer);
  return result;
}

int32_t WideToMultiByteString(const std::u16string& text, std::string& out, uint32_t codePage) {
  return WideToMultiByteString(text.c_str(), out, codePage);
}

}  // namespace util
