// A wide path as std::filesystem takes it, through the platform layer's spelling of paths.
#pragma once

#include "platform/file.h"

#include <filesystem>
#include <string>

namespace qorelkit {

inline std::filesystem::path NativePath(const std::u16string& path) {
  const std::string native = platform::ToNativePath(path);  // UTF-8
  return std::filesystem::path(std::u8string(native.begin(), native.end()));
}

}  // namespace qorelkit
