// Internal to the platform layer: the file version note of an ELF module, found by reading the
// file's headers, never by loading it.
//
// The note is named "VEXA" (name size 5, with the NUL), has type 1 and an 8-byte descriptor:
// dwFileVersionMS and dwFileVersionLS as little-endian 32-bit words. It is looked for in the
// section ".note.vexa.version" and, failing that, in every PT_NOTE segment. 32- and 64-bit files
// of either byte order are read; header fields follow the file's byte order.
//
// Every read is checked against the image's size, so a truncated or hostile file can only be
// reported as malformed.
#pragma once

#include "platform/version_info.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::detail {

// Random access to an image's bytes. read() fails for any range not wholly inside the image.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  virtual bool read(uint64_t offset, void* destination, size_t count) = 0;
};

class MemoryByteSource final : public ByteSource {
 public:
  MemoryByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* destination, size_t count) override {
    if (offset > size_ || count > size_ - offset) return false;
    if (count != 0) std::memcpy(destination, data_ + offset, count);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

enum class VersionNoteResult {
  kFound,      // *version holds the note's words
  kAbsent,     // a well-formed ELF file without the note
  kMalformed,  // not an ELF file, or one whose headers or notes do not fit the file
};

VersionNoteResult FindVersionNote(ByteSource& image, FileVersion* version);

}  // namespace platform::detail
