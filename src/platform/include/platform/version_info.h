// A module file's version resource, read without loading the module.
//
// Windows: GetFileVersionInfoSizeW / GetFileVersionInfoW / VerQueryValueW(u"\\").
// Linux:   the ELF note "VEXA", type 1 (section .note.vexa.version) that vexa_stamp_version()
//          embeds: two little-endian 32-bit words, dwFileVersionMS and dwFileVersionLS.
#pragma once

#include <cstdint>

namespace platform {

struct FileVersion {
  uint32_t fileVersionMS = 0;  // major << 16 | minor
  uint32_t fileVersionLS = 0;  // patch << 16 | build
};

// False when the file cannot be read or carries no version information; the last error says
// why (kErrorFileNotFound for a missing file, kErrorResourceTypeNotFound for a module without
// it, kErrorBadFormat for a file that is no module or whose headers or notes are cut short or
// do not fit the file, kErrorInvalidParameter for a null argument). Windows reports a data file
// as one without a version resource (it looks for resources, not for a module). The ELF reader checks
// every offset and size against the file, so a corrupt file is a failure, never a stray read.
[[nodiscard]] bool ReadFileVersion(const char16_t* path, FileVersion* out);

}  // namespace platform
