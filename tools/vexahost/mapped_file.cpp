#include "mapped_file.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
// psapi.h needs the types of windows.h.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <algorithm>
#include <vector>
#else
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vexahost {

#ifdef _WIN32

MappedFile::~MappedFile() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
  if (file_ != nullptr && file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool MappedFile::Open(const std::filesystem::path& path, std::string* problem) {
  file_ = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size{};
  if (file_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(file_, &size)) {
    *problem = "cannot open " + path.string() + " (system error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  size_ = static_cast<uint64_t>(size.QuadPart);
  if (size_ == 0) return true;
  mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping_ != nullptr)
    data_ = static_cast<const uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
  if (data_ == nullptr) {
    *problem = "cannot map " + path.string() + " (system error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  return true;
}

uint64_t MappedFile::ResidentBytes() const {
  if (data_ == nullptr) return 0;
  // A sample of the mapping's pages, asked whether they are in the working set.
  constexpr uint64_t kPage = 4096, kSamples = 256;
  const uint64_t pages = (size_ + kPage - 1) / kPage;
  const uint64_t step = pages > kSamples ? pages / kSamples : 1;
  std::vector<PSAPI_WORKING_SET_EX_INFORMATION> info;
  for (uint64_t page = 0; page < pages; page += step) {
    PSAPI_WORKING_SET_EX_INFORMATION one{};
    one.VirtualAddress = const_cast<uint8_t*>(data_) + page * kPage;
    info.push_back(one);
  }
  if (!QueryWorkingSetEx(GetCurrentProcess(), info.data(),
                         static_cast<DWORD>(info.size() * sizeof(PSAPI_WORKING_SET_EX_INFORMATION))))
    return 0;
  uint64_t resident = 0;
  for (const auto& one : info) resident += one.VirtualAttributes.Valid ? 1 : 0;
  return std::min<uint64_t>(size_, resident * size_ / info.size());
}

#else

MappedFile::~MappedFile() {
  if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), size_);
}

bool MappedFile::Open(const std::filesystem::path& path, std::string* problem) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    *problem = "cannot open " + path.string() + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  if (size_ != 0) {
    void* mapped = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      *problem = "cannot map " + path.string() + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    data_ = static_cast<const uint8_t*>(mapped);
    madvise(mapped, size_, MADV_SEQUENTIAL);
  }
  close(fd);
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

#endif

}  // namespace vexahost
