#include "platform/mapped_file.h"

#include "platform/text.h"
#include "win32/windows_wrapper.h"

#include <algorithm>
#include <psapi.h>  // after <windows.h>
#include <vector>

namespace platform {

namespace {

std::string SystemErrorText() { return " (system error " + std::to_string(::GetLastError()) + ")"; }

}  // namespace

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
  if (mapping_ != nullptr) ::CloseHandle(mapping_);
  if (file_ != nullptr && file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
}

bool MappedFile::Open(const std::u16string& path, std::string* problem) {
  file_ = ::CreateFileW(win32::W(path.c_str()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size{};
  if (file_ == INVALID_HANDLE_VALUE || !::GetFileSizeEx(file_, &size)) {
    *problem = "cannot open " + Utf16ToUtf8(path) + SystemErrorText();
    return false;
  }
  size_ = static_cast<uint64_t>(size.QuadPart);
  if (size_ == 0) return true;
  mapping_ = ::CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping_ != nullptr)
    data_ = static_cast<const uint8_t*>(::MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
  if (data_ == nullptr) {
    *problem = "cannot map " + Utf16ToUtf8(path) + SystemErrorText();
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
  if (!::QueryWorkingSetEx(::GetCurrentProcess(), info.data(),
                           static_cast<DWORD>(info.size() * sizeof(PSAPI_WORKING_SET_EX_INFORMATION))))
    return 0;
  uint64_t resident = 0;
  for (const auto& one : info) resident += one.VirtualAttributes.Valid ? 1 : 0;
  return std::min<uint64_t>(size_, resident * size_ / info.size());
}

}  // namespace platform
