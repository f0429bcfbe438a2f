// A file mapped read-only into memory, so that `send --dump` and `--fileless` hand the engine
// the file's bytes without reading a copy of them into the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vexahost {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // False with `problem` set when the file cannot be opened or mapped. An empty file maps to
  // no bytes (data() is null).
  bool Open(const std::filesystem::path& path, std::string* problem);
  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }
  // The bytes of the mapping in this process's memory: what the engine has read of it so far.
  uint64_t ResidentBytes() const;

 private:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
#ifdef _WIN32
  void* file_ = nullptr;
  void* mapping_ = nullptr;
#endif
};

}  // namespace vexahost
