// A file mapped read-only into memory, so that its bytes can be handed on without reading a copy
// of them into the process, and how much of the mapping is in memory so far.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the file at `path` (opened for reading, others may read and write it). False when it
  // cannot be opened or mapped, with `problem` saying which and why: "cannot open <path>: <the
  // system's text>" / "cannot map ..." on POSIX, "cannot open <path> (system error <code>)" /
  // "cannot map ..." on Windows, the path in UTF-8. An empty file maps to no bytes (data() is
  // null, size() 0). Once only per object.
  [[nodiscard]] bool Open(const std::u16string& path, std::string* problem);
  [[nodiscard]] const uint8_t* data() const { return data_; }
  [[nodiscard]] uint64_t size() const { return size_; }

  // The bytes of the mapping in this process's memory, at most size(): what has been read of it
  // so far. POSIX: the mapping's "Rss" in /proc/self/smaps. Windows: a sample of up to 256 of its
  // pages asked whether they are in the working set (QueryWorkingSetEx), scaled to the size.
  // 0 for an empty mapping and when the system does not say. For progress displays.
  [[nodiscard]] uint64_t ResidentBytes() const;

 private:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  // Windows only (the POSIX mapping needs no handle once made).
  [[maybe_unused]] void* file_ = nullptr;     // the file's handle while mapped
  [[maybe_unused]] void* mapping_ = nullptr;  // the file-mapping object
};

}  // namespace platform
