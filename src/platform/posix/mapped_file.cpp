#include "platform/mapped_file.h"

#include "platform/text.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
}

bool MappedFile::Open(const std::u16string& path, std::string* problem) {
  const std::string native = Utf16ToUtf8(path);
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    *problem = "cannot open " + native + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  if (size_ != 0) {
    void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      *problem = "cannot map " + native + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    data_ = static_cast<const uint8_t*>(mapped);
    ::madvise(mapped, size_, MADV_SEQUENTIAL);
  }
  ::close(fd);
  return true;
}

uint64_t MappedFile::ResidentBytes() const {
  if (data_ == nullptr) return 0;
  // The mapping's "Rss" in /proc/self/smaps: its pages in this process's page tables.
  FILE* smaps = std::fopen("/proc/self/smaps", "r");
  if (smaps == nullptr) return 0;
  const auto start = reinterpret_cast<uintptr_t>(data_);
  char line[512];
  bool inMapping = false;
  uint64_t resident = 0;
  while (std::fgets(line, sizeof line, smaps) != nullptr) {
    uintptr_t from = 0, to = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " ", &from, &to) == 2) {
      if (inMapping) break;
      inMapping = from == start;
      continue;
    }
    unsigned long long kb = 0;
    if (inMapping && std::sscanf(line, "Rss: %llu kB", &kb) == 1) {
      resident = kb * 1024;
      break;
    }
  }
  std::fclose(smaps);
  return resident < size_ ? resident : size_;
}

}  // namespace platform
