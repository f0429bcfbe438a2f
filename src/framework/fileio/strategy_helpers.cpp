#include "strategy_helpers.h"

#include "fileio/IFileStrategy.h"
#include "platform/errors.h"
#include "rcmio_internal.h"

namespace fileio::detail {

uint32_t ReadFromHandle(platform::FileHandle file, uint32_t count, void* buffer) {
  if (!platform::IsValidFileHandle(file)) return kIoFailure;
  uint32_t got = 0;
  return platform::ReadFromFile(file, buffer, count, &got) ? got : kIoFailure;
}

uint32_t WriteToHandle(platform::FileHandle file, uint32_t count, const void* buffer) {
  if (!platform::IsValidFileHandle(file)) return kIoFailure;
  uint32_t done = 0;
  return platform::WriteToFile(file, buffer, count, &done) ? done : kIoFailure;
}

bool QueryInformation(const RcmFunctionTable& table, platform::FileHandle file, void* buffer, uint32_t length,
                      uint32_t informationClass) {
  if (!platform::IsValidFileHandle(file)) return false;
  if (table.pfZwQueryInformationFileW == nullptr) {
    platform::SetLastErrorCode(platform::kErrorCallNotImplemented);
    return false;
  }
  const int32_t ok =
      table.pfZwQueryInformationFileW(platform::ToHostFileHandle(file), buffer, length, informationClass);
  platform::TakeHostLastError();
  return ok != 0;
}

bool SetInformation(const RcmFunctionTable& table, platform::FileHandle file, void* buffer, uint32_t length,
                    uint32_t informationClass) {
  if (!platform::IsValidFileHandle(file)) return false;
  if (table.pfZwSetInformationFileW == nullptr) {
    platform::SetLastErrorCode(platform::kErrorCallNotImplemented);
    return false;
  }
  const int32_t ok =
      table.pfZwSetInformationFileW(platform::ToHostFileHandle(file), buffer, length, informationClass);
  platform::TakeHostLastError();
  return ok != 0;
}

std::optional<uint64_t> ServiceFileSize(const RcmFunctionTable& table, platform::FileHandle file) {
  RcmFileStandardInformation standard{};
  if (!QueryInformation(table, file, &standard, sizeof standard, RCM_FILE_STANDARD_INFORMATION)) {
    RCMIO_LOG(util::kLogSeverityError) << "RcmIo::size() pfZwQueryInformationFileW failed";
    return std::nullopt;
  }
  return static_cast<uint64_t>(standard.endOfFile);
}

uint32_t ServiceChangeSize(const RcmFunctionTable& table, platform::FileHandle file, int32_t n) {
  if (n < 0) return kIoFailure;
  RcmFileEndOfFileInformation end{n};
  return SetInformation(table, file, &end, sizeof end, RCM_FILE_END_OF_FILE_INFORMATION) ? 0 : kIoFailure;
}

uint32_t ServiceAttributes(const RcmFunctionTable& table, platform::FileHandle file) {
  RcmFileBasicInformation basic{};
  if (!QueryInformation(table, file, &basic, sizeof basic, RCM_FILE_BASIC_INFORMATION)) return kIoFailure;
  return basic.fileAttributes;
}

bool ServiceSetAttributes(const RcmFunctionTable& table, platform::FileHandle file, uint32_t attributes) {
  RcmFileBasicInformation basic{};
  basic.fileAttributes = attributes;
  if (SetInformation(table, file, &basic, sizeof basic, RCM_FILE_BASIC_INFORMATION)) return true;
  RCMIO_LOG(util::kLogSeverityError) << "RCM set file attribute error, last error code is "
                                     << platform::GetLastErrorCode();
  return false;
}

bool ServiceFileTimes(const RcmFunctionTable& table, platform::FileHandle file, platform::FileTime* creation,
                      platform::FileTime* lastAccess, platform::FileTime* lastWrite) {
  RcmFileBasicInformation basic{};
  if (!QueryInformation(table, file, &basic, sizeof basic, RCM_FILE_BASIC_INFORMATION)) return false;
  auto store = [](platform::FileTime* out, int64_t time) {
    if (out == nullptr) return;
    out->low = static_cast<uint32_t>(static_cast<uint64_t>(time));
    out->high = static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32);
  };
  store(creation, basic.creationTime);
  store(lastAccess, basic.lastAccessTime);
  store(lastWrite, basic.lastWriteTime);
  return true;
}

}  // namespace fileio::detail
