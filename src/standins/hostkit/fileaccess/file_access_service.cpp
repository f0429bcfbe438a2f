#include "common/guarded.h"
#include "hostkit/FileAccessService.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "vexa/VEXA_HostRecords.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>

namespace hostkit {

namespace {

constexpr size_t kFunctionCount = static_cast<size_t>(FileAccessFunction::kCount);

struct Fault {
  uint32_t skip = 0;
  uint32_t times = 0;
  uint32_t error = 0;
};

// Process-wide state of the table's functions: faults and counts for tests, and the path of
// every handle the open functions handed out (the attribute queries need it).
struct TableState {
  std::mutex mutex;
  std::array<Fault, kFunctionCount> faults{};
  std::array<uint32_t, kFunctionCount> calls{};
  std::vector<LockReadRecord> lockReads;
  std::vector<OpenRecord> opens;
  std::map<void*, std::u16string> paths;
};

TableState& State() {
  static TableState state;
  return state;
}

// Counts the call; true (with the chosen last error reported) when it is to fail.
bool Injected(FileAccessFunction function) {
  TableState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  const size_t index = static_cast<size_t>(function);
  ++state.calls[index];
  Fault& fault = state.faults[index];
  if (fault.times == 0) return false;
  if (fault.skip > 0) {
    --fault.skip;
    return false;
  }
  if (fault.times != 0xFFFFFFFF) --fault.times;
  platform::ReportHostLastError(fault.error);
  return true;
}

// Reports the outcome of a function as its last error (0 for a success) and returns `result`.
template <typename T>
T Report(bool ok, T result) {
  platform::ReportHostLastError(ok ? platform::kErrorSuccess : platform::GetLastErrorCode());
  return result;
}

int32_t Fail(uint32_t error) {
  platform::ReportHostLastError(error);
  return 0;
}

// The table's functions are plain C functions to their caller: no exception leaves them. One that
// runs out of memory answers `failure` with ERROR_NOT_ENOUGH_MEMORY as its last error.
template <class Result, class Body>
Result InTable(Result failure, Body&& body) noexcept {
  bool finished = false;
  const Result result = Guarded(failure, [&] {
    const Result answer = body();
    finished = true;
    return answer;
  });
  if (!finished) platform::ReportHostLastError(platform::kErrorNotEnoughMemory);
  return result;
}

// A refusal of the path's record closes the file again: no handle is left that nobody knows.
void* OpenWith(FileAccessFunction function, const char16_t* path, uint32_t access, uint32_t share,
               uint32_t disposition, uint32_t flags) {
  return InTable(platform::kInvalidFileHandle, [&] {
    {
      TableState& state = State();
      std::lock_guard<std::mutex> lock(state.mutex);
      state.opens.push_back({function, access});
    }
    if (Injected(function)) return platform::kInvalidFileHandle;
    std::u16string recorded(path);
    platform::FileHandle file = platform::OpenFileNoOplockWait(path, access, share, disposition, flags);
    const uint32_t error = platform::GetLastErrorCode();
    void* handle = platform::ToHostFileHandle(file);
    if (platform::IsValidFileHandle(file)) {
      try {
        TableState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.paths[handle] = std::move(recorded);
      } catch (...) {
        (void)platform::CloseNativeFile(file);  // the allocation failure is what is reported
        throw;
      }
    }
    platform::ReportHostLastError(error);
    return handle;
  });
}

void* CreateFileWOplock(const char16_t* path, uint32_t access, uint32_t share, void*, uint32_t disposition,
                        uint32_t flags, void*) {
  return OpenWith(FileAccessFunction::kCreateFileWOplock, path, access, share, disposition, flags);
}

void* OpenLockFileW(const char16_t* path, uint32_t access, uint32_t share, void*, uint32_t disposition,
                    uint32_t flags, void*) {
  return OpenWith(FileAccessFunction::kOpenLockFileW, path, access, share, disposition, flags);
}

// A close that is made to fail still closes the file (a close that fails after its work): the
// caller cannot close a handle twice, so a handle left open would outlive the test that made it
// (and keep its file open, which on Windows keeps the file from being deleted).
int32_t CloseWith(FileAccessFunction function, void* handle) {
  const bool injected = Injected(function);
  const uint32_t injectedError = platform::GetLastErrorCode();
  {
    TableState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.paths.erase(handle);
  }
  const bool ok = platform::CloseNativeFile(platform::FromHostFileHandle(handle));
  if (injected) return Fail(injectedError);
  return Report(ok, ok ? 1 : 0);
}

int32_t CloseFile(void* handle) { return CloseWith(FileAccessFunction::kCloseFile, handle); }
int32_t CloseLockFile(void* handle) { return CloseWith(FileAccessFunction::kCloseLockFile, handle); }

int32_t ReadLockFile(void* handle, void* buffer, uint32_t count, uint32_t* bytesRead, void* overlapped) {
  if (bytesRead != nullptr) *bytesRead = 0;
  if (Injected(FileAccessFunction::kReadLockFile)) return 0;
  if (overlapped != nullptr || bytesRead == nullptr) return Fail(platform::kErrorInvalidParameter);
  platform::FileHandle file = platform::FromHostFileHandle(handle);
  int64_t position = -1;
  // A position that cannot be read is recorded as -1.
  (void)platform::SetFilePosition(file, 0, &position, platform::kFileCurrent);
  const bool recorded = InTable(false, [&] {
    TableState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.lockReads.push_back({position, count});
    return true;
  });
  if (!recorded) return 0;
  const bool ok = platform::ReadFromFile(file, buffer, count, bytesRead);
  return Report(ok, ok ? 1 : 0);
}

int32_t SetLockFilePointerEx(void* handle, int64_t distance, int64_t* newPosition, uint32_t method) {
  if (Injected(FileAccessFunction::kSetLockFilePointerEx)) return 0;
  const bool ok =
      platform::SetFilePosition(platform::FromHostFileHandle(handle), distance, newPosition, method);
  return Report(ok, ok ? 1 : 0);
}

std::u16string PathOf(void* handle) {
  TableState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto it = state.paths.find(handle);
  return it != state.paths.end() ? it->second : std::u16string();
}

int64_t TimeValue(const platform::FileTime& time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.high) << 32) | time.low);
}

int32_t QueryInformationOf(void* handle, void* buffer, uint32_t length, uint32_t informationClass) {
  if (Injected(FileAccessFunction::kQueryInformationFile)) return 0;
  platform::FileHandle file = platform::FromHostFileHandle(handle);
  if (!platform::IsValidFileHandle(file)) return Fail(platform::kErrorInvalidHandle);
  if (buffer == nullptr) return Fail(platform::kErrorInvalidParameter);
  switch (informationClass) {
    case RCM_FILE_BASIC_INFORMATION: {
      if (length < sizeof(RcmFileBasicInformation)) return Fail(platform::kErrorBadLength);
      platform::FileTime created, accessed, written;
      if (!platform::GetFileTimes(file, &created, &accessed, &written))
        return Fail(platform::GetLastErrorCode());
      const std::u16string path = PathOf(handle);
      const uint32_t attributes =
          path.empty() ? platform::kInvalidFileAttributes : platform::GetPathAttributes(path.c_str());
      if (attributes == platform::kInvalidFileAttributes) return Fail(platform::GetLastErrorCode());
      RcmFileBasicInformation basic{TimeValue(created), TimeValue(accessed), TimeValue(written),
                                    TimeValue(written), attributes,          0};
      std::memcpy(buffer, &basic, sizeof basic);
      return Report(true, 1);
    }
    case RCM_FILE_STANDARD_INFORMATION: {
      if (length < sizeof(RcmFileStandardInformation)) return Fail(platform::kErrorBadLength);
      int64_t size = 0;
      if (!platform::GetFileSizeOf(file, &size)) return Fail(platform::GetLastErrorCode());
      RcmFileStandardInformation standard{size, size, 1, 0, 0, {0, 0}};
      std::memcpy(buffer, &standard, sizeof standard);
      return Report(true, 1);
    }
    case RCM_FILE_POSITION_INFORMATION: {
      if (length < sizeof(RcmFilePositionInformation)) return Fail(platform::kErrorBadLength);
      RcmFilePositionInformation position{};
      if (!platform::SetFilePosition(file, 0, &position.currentByteOffset, platform::kFileCurrent)) {
        return Fail(platform::GetLastErrorCode());
      }
      std::memcpy(buffer, &position, sizeof position);
      return Report(true, 1);
    }
    default:
      return Fail(platform::kErrorInvalidParameter);
  }
}

int32_t SetInformationOf(void* handle, void* buffer, uint32_t length, uint32_t informationClass) {
  if (Injected(FileAccessFunction::kSetInformationFile)) return 0;
  platform::FileHandle file = platform::FromHostFileHandle(handle);
  if (!platform::IsValidFileHandle(file)) return Fail(platform::kErrorInvalidHandle);
  if (buffer == nullptr) return Fail(platform::kErrorInvalidParameter);
  switch (informationClass) {
    case RCM_FILE_BASIC_INFORMATION: {
      if (length < sizeof(RcmFileBasicInformation)) return Fail(platform::kErrorBadLength);
      RcmFileBasicInformation basic;
      std::memcpy(&basic, buffer, sizeof basic);
      if (basic.creationTime != 0 || basic.lastAccessTime != 0 || basic.lastWriteTime != 0 ||
          basic.changeTime != 0) {
        return Fail(platform::kErrorNotSupported);
      }
      if (basic.fileAttributes == 0) return Report(true, 1);
      const std::u16string path = PathOf(handle);
      if (path.empty()) return Fail(platform::kErrorInvalidHandle);
      const bool ok = platform::SetPathAttributes(path.c_str(), basic.fileAttributes);
      return Report(ok, ok ? 1 : 0);
    }
    case RCM_FILE_POSITION_INFORMATION: {
      if (length < sizeof(RcmFilePositionInformation)) return Fail(platform::kErrorBadLength);
      RcmFilePositionInformation position;
      std::memcpy(&position, buffer, sizeof position);
      if (position.currentByteOffset < 0) return Fail(platform::kErrorInvalidParameter);
      const bool ok =
          platform::SetFilePosition(file, position.currentByteOffset, nullptr, platform::kFileBegin);
      return Report(ok, ok ? 1 : 0);
    }
    case RCM_FILE_END_OF_FILE_INFORMATION: {
      if (length < sizeof(RcmFileEndOfFileInformation)) return Fail(platform::kErrorBadLength);
      RcmFileEndOfFileInformation end;
      std::memcpy(&end, buffer, sizeof end);
      if (end.endOfFile < 0) return Fail(platform::kErrorInvalidParameter);
      int64_t position = 0;
      bool ok = platform::SetFilePosition(file, 0, &position, platform::kFileCurrent) &&
                platform::SetFilePosition(file, end.endOfFile, nullptr, platform::kFileBegin) &&
                platform::SetEndOfFileAtPosition(file);
      const uint32_t error = platform::GetLastErrorCode();
      // Putting the position back is best effort: the outcome reported is the truncation's.
      (void)platform::SetFilePosition(file, position, nullptr, platform::kFileBegin);
      platform::SetLastErrorCode(error);
      return Report(ok, ok ? 1 : 0);
    }
    default:
      return Fail(platform::kErrorInvalidParameter);
  }
}

// The two information functions copy the handle's path: guarded as the opens are.
int32_t QueryInformationFile(void* handle, void* buffer, uint32_t length, uint32_t informationClass) {
  return InTable(0, [&] { return QueryInformationOf(handle, buffer, length, informationClass); });
}

int32_t SetInformationFile(void* handle, void* buffer, uint32_t length, uint32_t informationClass) {
  return InTable(0, [&] { return SetInformationOf(handle, buffer, length, informationClass); });
}

// The garbage table's entries: the file's own answers, spoilt.
int32_t GarbageQueryInformationFile(void* handle, void* buffer, uint32_t length, uint32_t informationClass) {
  const int32_t ok = QueryInformationFile(handle, buffer, length, informationClass);
  if (ok == 0) return ok;
  if (informationClass == RCM_FILE_STANDARD_INFORMATION) {
    RcmFileStandardInformation standard;
    std::memcpy(&standard, buffer, sizeof standard);
    standard.endOfFile += int64_t{1} << 30;
    standard.allocationSize = standard.endOfFile;
    std::memcpy(buffer, &standard, sizeof standard);
  } else if (informationClass == RCM_FILE_POSITION_INFORMATION) {
    RcmFilePositionInformation position{0x7FFFFFFFFFFF};
    std::memcpy(buffer, &position, sizeof position);
  } else if (informationClass == RCM_FILE_BASIC_INFORMATION) {
    RcmFileBasicInformation basic;
    std::memcpy(&basic, buffer, sizeof basic);
    basic.fileAttributes = 0xFFFFFFFF;
    std::memcpy(buffer, &basic, sizeof basic);
  }
  return ok;
}

int32_t GarbageReadLockFile(void* handle, void* buffer, uint32_t count, uint32_t* bytesRead,
                            void* overlapped) {
  const int32_t ok = ReadLockFile(handle, buffer, count, bytesRead, overlapped);
  if (ok != 0 && bytesRead != nullptr) *bytesRead = count * 2 + 1;
  return ok;
}

}  // namespace

VEXA_BackupBlock HostBackupBlock::Make(uint32_t dataSize, const char16_t* backingFile) {
  VEXA_BackupBlock block{};
  block.nDataSize = dataSize;
  std::memcpy(block.reserved + 4, &backingFile, sizeof backingFile);
  return block;
}

const char16_t* HostBackupBlock::BackingFile(const VEXA_BackupBlock& block) {
  const char16_t* path = nullptr;
  std::memcpy(&path, block.reserved + 4, sizeof path);
  return path;
}

// A native function that is missing fails the calls that need it.
FileAccessService::FileAccessService() { (void)platform::LoadNativeFileFunctions(); }

int32_t FileAccessService::Call(uint32_t funcId, void* in, void* out) {
  switch (funcId) {
    case VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS: {
      if (out == nullptr) return kHostInvalidParameter;
      auto* table = static_cast<RcmFunctionTable*>(out);
      table->pfCreateFileWOplock = &CreateFileWOplock;
      table->pfCloseFile = &CloseFile;
      table->pfOpenLockFileW = &OpenLockFileW;
      table->pfReadLockFile = &ReadLockFile;
      table->pfCloseLockFile = &CloseLockFile;
      table->pfSetLockFilePointerEx = &SetLockFilePointerEx;
      table->pfZwQueryInformationFileW = &QueryInformationFile;
      table->pfZwSetInformationFileW = &SetInformationFile;
      return kHostOk;
    }
    case VEXA_FUNC_FILE_ACCESS_QUERY_LOCK_OPEN:
      if (in == nullptr || out == nullptr) return kHostInvalidParameter;
      *static_cast<uint8_t*>(out) = oplockRetryAnswer_.load();
      return kHostOk;
    case VEXA_FUNC_FILE_ACCESS_BACKUP_READ:
      if (in == nullptr || out == nullptr) return kHostInvalidParameter;
      return BackupRead(*static_cast<const VEXA_BackupReadRequest*>(in),
                        *static_cast<VEXA_BackupReadReply*>(out));
    default:
      return kHostUnknownFunction;
  }
}

int32_t FileAccessService::BackupRead(const VEXA_BackupReadRequest& request, VEXA_BackupReadReply& reply) {
  ++backupReadCalls_;
  if (const int32_t result = backupReadResult_.load(); result != kHostOk) return result;
  const char16_t* backingFile = HostBackupBlock::BackingFile(request.block);
  if (backingFile == nullptr || (reply.pBuffer == nullptr && request.nCount != 0))
    return kHostInvalidParameter;
  platform::FileHandle file = platform::CreateFileHandle(
      backingFile, platform::kGenericRead, 7, platform::kOpenExisting, platform::kFileAttributeNormal);
  if (!platform::IsValidFileHandle(file)) return kHostServiceFailed;
  const uint32_t dataSize = request.block.nDataSize;
  const uint32_t wanted =
      request.nPosition >= dataSize ? 0 : std::min(request.nCount, dataSize - request.nPosition);
  uint32_t total = 0;
  bool ok = platform::SetFilePosition(file, request.nPosition, nullptr, platform::kFileBegin);
  auto* out = static_cast<unsigned char*>(reply.pBuffer);
  while (ok && total < wanted) {
    uint32_t got = 0;
    ok = platform::ReadFromFile(file, out + total, wanted - total, &got);
    if (got == 0) break;
    total += got;
  }
  (void)platform::CloseFileHandle(file);  // the read is done; a failed close changes nothing
  if (!ok) return kHostServiceFailed;
  reply.nBytesRead = total;
  return kHostOk;
}

void FileAccessService::FillGarbageTable(RcmFunctionTable& table) {
  table.pfCreateFileWOplock = &CreateFileWOplock;
  table.pfCloseFile = &CloseFile;
  table.pfOpenLockFileW = &OpenLockFileW;
  table.pfReadLockFile = &GarbageReadLockFile;
  table.pfCloseLockFile = &CloseLockFile;
  table.pfSetLockFilePointerEx = &SetLockFilePointerEx;
  table.pfZwQueryInformationFileW = &GarbageQueryInformationFile;
  table.pfZwSetInformationFileW = &SetInformationFile;
}

void FileAccessService::SetOplockRetryAnswer(uint8_t answer) { oplockRetryAnswer_ = answer; }
void FileAccessService::SetBackupReadResult(int32_t result) { backupReadResult_ = result; }
uint32_t FileAccessService::BackupReadCalls() const { return backupReadCalls_.load(); }

void FileAccessService::FailFunction(FileAccessFunction function, uint32_t lastError, uint32_t times,
                                     uint32_t skip) {
  TableState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.faults[static_cast<size_t>(function)] = Fault{skip, times, lastError};
}

uint32_t FileAccessService::CallsOf(FileAccessFunction function) {
  TableState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.calls[static_cast<size_t>(function)];
}

std::vector<LockReadRecord> FileAccessService::LockReads() {
  TableState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.lockReads;
}

std::vector<OpenRecord> FileAccessService::Opens() {
  TableState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.opens;
}

void FileAccessService::ResetTestState() {
  TableState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.opens.clear();
  state.faults = {};
  state.calls = {};
  state.lockReads.clear();
}

}  // namespace hostkit
