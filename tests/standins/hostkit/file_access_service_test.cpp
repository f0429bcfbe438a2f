// The host kit's file-access service: its function table over real file calls, the oplock
// retry answer, the backup read, and the seams that make a table function fail.
#include "hostkit/FileAccessService.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "support.h"
#include "vexa/VEXA_FileAccess.h"
#include "vexa/VEXA_HostRecords.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using hostkit::FileAccessFunction;
using hostkit::FileAccessService;

class FileAccessServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileAccessService::ResetTestState();
    const std::string native = dir_.file("f.bin");
    std::ofstream(std::filesystem::path(std::u8string(native.begin(), native.end())), std::ios::binary)
        << "0123456789";
    path_ = dir_.wfile("f.bin");
    table_.nPreset0 = RCM_FUNCTION_TABLE_PRESET0;
    table_.nPreset1 = RCM_FUNCTION_TABLE_PRESET1;
    ASSERT_EQ(service_.Call(VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS, nullptr, &table_), hostkit::kHostOk);
  }
  void TearDown() override { FileAccessService::ResetTestState(); }

  void* Open(uint32_t access = platform::kGenericRead) {
    return table_.pfCreateFileWOplock(path_.c_str(), access, 7, nullptr, platform::kOpenExisting, 0x2000080,
                                      nullptr);
  }

  platform_test::TempDir dir_;
  std::u16string path_;
  FileAccessService service_;
  RcmFunctionTable table_{};
};

TEST_F(FileAccessServiceTest, FillsTheTableEntriesAndNothingElse) {
  RcmFunctionTable table;
  std::memset(&table, 0xAB, sizeof table);
  ASSERT_EQ(service_.Call(VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS, nullptr, &table), hostkit::kHostOk);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&table);
  const size_t entries[] = {32, 40, 48, 56, 72, 88, 120, 128};
  for (size_t offset = 0; offset < sizeof table; offset += 8) {
    void* entry = nullptr;
    std::memcpy(&entry, bytes + offset, sizeof entry);
    const bool isEntry = std::find(std::begin(entries), std::end(entries), offset) != std::end(entries);
    if (isEntry) {
      EXPECT_NE(entry, nullptr) << "offset " << offset;
      EXPECT_NE(reinterpret_cast<uintptr_t>(entry), static_cast<uintptr_t>(0xABABABABABABABABull)) << offset;
    } else {
      for (size_t i = 0; i < 8; ++i)
        ASSERT_EQ(bytes[offset + i], 0xAB) << "byte " << offset + i << " untouched";
    }
  }
  EXPECT_EQ(service_.Call(VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS, nullptr, nullptr),
            hostkit::kHostInvalidParameter);
  EXPECT_EQ(service_.Call(0x200008, nullptr, &table), hostkit::kHostUnknownFunction);
}

TEST_F(FileAccessServiceTest, OpensReadsSeeksAndClosesARealFile) {
  void* file = Open();
  EXPECT_EQ(platform::TakeHostLastError(), 0u);
  ASSERT_TRUE(platform::IsValidFileHandle(file));
  int64_t position = -1;
  ASSERT_NE(table_.pfSetLockFilePointerEx(file, 4, &position, platform::kFileBegin), 0);
  EXPECT_EQ(position, 4);
  char buffer[16] = {};
  uint32_t got = 0;
  ASSERT_NE(table_.pfReadLockFile(file, buffer, sizeof buffer, &got, nullptr), 0);
  EXPECT_EQ(std::string(buffer, got), "456789");
  EXPECT_EQ(table_.pfReadLockFile(file, buffer, 4, &got, buffer), 0) << "no overlapped reads";
  EXPECT_EQ(platform::TakeHostLastError(), platform::kErrorInvalidParameter);
  EXPECT_NE(table_.pfCloseFile(file), 0);

  void* locked = table_.pfOpenLockFileW(path_.c_str(), platform::kGenericRead, 7, nullptr,
                                        platform::kOpenExisting, 0x2000080, nullptr);
  ASSERT_TRUE(platform::IsValidFileHandle(locked));
  EXPECT_NE(table_.pfCloseLockFile(locked), 0);

  EXPECT_EQ(table_.pfCreateFileWOplock(dir_.wfile("missing.bin").c_str(), platform::kGenericRead, 7, nullptr,
                                       platform::kOpenExisting, 0x2000080, nullptr),
            platform::kInvalidFileHandle);
  EXPECT_EQ(platform::TakeHostLastError(), platform::kErrorFileNotFound);
}

TEST_F(FileAccessServiceTest, AnswersTheFileInformationClasses) {
  void* file = Open(platform::kGenericRead | platform::kGenericWrite);
  ASSERT_TRUE(platform::IsValidFileHandle(file));
  RcmFileStandardInformation standard{};
  ASSERT_NE(table_.pfZwQueryInformationFileW(file, &standard, sizeof standard, RCM_FILE_STANDARD_INFORMATION),
            0);
  EXPECT_EQ(standard.endOfFile, 10);
  RcmFilePositionInformation position{7};
  ASSERT_NE(table_.pfZwSetInformationFileW(file, &position, sizeof position, RCM_FILE_POSITION_INFORMATION),
            0);
  position.currentByteOffset = 0;
  ASSERT_NE(table_.pfZwQueryInformationFileW(file, &position, sizeof position, RCM_FILE_POSITION_INFORMATION),
            0);
  EXPECT_EQ(position.currentByteOffset, 7);
  RcmFileEndOfFileInformation end{3};
  ASSERT_NE(table_.pfZwSetInformationFileW(file, &end, sizeof end, RCM_FILE_END_OF_FILE_INFORMATION), 0);
  ASSERT_NE(table_.pfZwQueryInformationFileW(file, &standard, sizeof standard, RCM_FILE_STANDARD_INFORMATION),
            0);
  EXPECT_EQ(standard.endOfFile, 3);
  ASSERT_NE(table_.pfZwQueryInformationFileW(file, &position, sizeof position, RCM_FILE_POSITION_INFORMATION),
            0);
  EXPECT_EQ(position.currentByteOffset, 7) << "the end of file leaves the position";
  RcmFileBasicInformation basic{};
  ASSERT_NE(table_.pfZwQueryInformationFileW(file, &basic, sizeof basic, RCM_FILE_BASIC_INFORMATION), 0);
  EXPECT_EQ(basic.fileAttributes, platform::GetPathAttributes(path_.c_str()));
  EXPECT_NE(basic.lastWriteTime, 0);
  RcmFileBasicInformation change{};
  change.fileAttributes = platform::kFileAttributeReadonly;
  ASSERT_NE(table_.pfZwSetInformationFileW(file, &change, sizeof change, RCM_FILE_BASIC_INFORMATION), 0);
  EXPECT_NE(platform::GetPathAttributes(path_.c_str()) & platform::kFileAttributeReadonly, 0u);
  change.fileAttributes = platform::kFileAttributeNormal;
  ASSERT_NE(table_.pfZwSetInformationFileW(file, &change, sizeof change, RCM_FILE_BASIC_INFORMATION), 0);
  table_.pfCloseFile(file);
}

TEST_F(FileAccessServiceTest, RefusesShortBuffersUnknownClassesAndTimes) {
  void* file = Open();
  ASSERT_TRUE(platform::IsValidFileHandle(file));
  const struct {
    const char* name;
    bool set;
    uint32_t length;
    uint32_t informationClass;
    uint32_t error;
  } rows[] = {
      {"basic query too short", false, 39, RCM_FILE_BASIC_INFORMATION, platform::kErrorBadLength},
      {"standard query too short", false, 23, RCM_FILE_STANDARD_INFORMATION, platform::kErrorBadLength},
      {"position query too short", false, 7, RCM_FILE_POSITION_INFORMATION, platform::kErrorBadLength},
      {"end of file is not a query", false, 8, RCM_FILE_END_OF_FILE_INFORMATION,
       platform::kErrorInvalidParameter},
      {"unknown query class", false, 64, 9, platform::kErrorInvalidParameter},
      {"end of file set too short", true, 7, RCM_FILE_END_OF_FILE_INFORMATION, platform::kErrorBadLength},
      {"standard is not a set", true, 24, RCM_FILE_STANDARD_INFORMATION, platform::kErrorInvalidParameter},
  };
  unsigned char buffer[64] = {};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto* call = row.set ? table_.pfZwSetInformationFileW : table_.pfZwQueryInformationFileW;
    EXPECT_EQ(call(file, buffer, row.length, row.informationClass), 0);
    EXPECT_EQ(platform::TakeHostLastError(), row.error);
  }
  RcmFileBasicInformation times{};
  times.lastWriteTime = 1;
  EXPECT_EQ(table_.pfZwSetInformationFileW(file, &times, sizeof times, RCM_FILE_BASIC_INFORMATION), 0);
  EXPECT_EQ(platform::TakeHostLastError(), platform::kErrorNotSupported);
  table_.pfCloseFile(file);
}

TEST_F(FileAccessServiceTest, ChosenFunctionFailsWithTheChosenLastError) {
  const struct {
    FileAccessFunction function;
    uint32_t error;
  } rows[] = {{FileAccessFunction::kCreateFileWOplock, 742},
              {FileAccessFunction::kCreateFileWOplock, 802},
              {FileAccessFunction::kOpenLockFileW, 32},
              {FileAccessFunction::kOpenLockFileW, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    FileAccessService::FailFunction(row.function, row.error, 1);
    auto* open = row.function == FileAccessFunction::kCreateFileWOplock ? table_.pfCreateFileWOplock
                                                                        : table_.pfOpenLockFileW;
    EXPECT_EQ(open(path_.c_str(), platform::kGenericRead, 7, nullptr, 3, 0x2000080, nullptr),
              platform::kInvalidFileHandle);
    EXPECT_EQ(platform::TakeHostLastError(), row.error);
    void* second = open(path_.c_str(), platform::kGenericRead, 7, nullptr, 3, 0x2000080, nullptr);
    EXPECT_TRUE(platform::IsValidFileHandle(second)) << "one failure only";
    table_.pfCloseFile(second);
  }
  EXPECT_EQ(FileAccessService::CallsOf(FileAccessFunction::kOpenLockFileW), 4u);
  void* file = Open();
  FileAccessService::FailFunction(FileAccessFunction::kReadLockFile, platform::kErrorLockViolation, 1, 1);
  char buffer[4];
  uint32_t got = 0;
  EXPECT_NE(table_.pfReadLockFile(file, buffer, 4, &got, nullptr), 0) << "skipped";
  EXPECT_EQ(table_.pfReadLockFile(file, buffer, 4, &got, nullptr), 0);
  EXPECT_EQ(platform::TakeHostLastError(), platform::kErrorLockViolation);
  const auto reads = FileAccessService::LockReads();
  ASSERT_EQ(reads.size(), 1u) << "the failed read is not recorded";
  EXPECT_EQ(reads[0].position, 0);
  table_.pfCloseFile(file);
}

TEST_F(FileAccessServiceTest, AnswersTheOplockRetryQuestion) {
  uint8_t answer = 7;
  ASSERT_EQ(
      service_.Call(VEXA_FUNC_FILE_ACCESS_QUERY_LOCK_OPEN, const_cast<char16_t*>(path_.c_str()), &answer),
      hostkit::kHostOk);
  EXPECT_EQ(answer, 0);
  service_.SetOplockRetryAnswer(1);
  ASSERT_EQ(
      service_.Call(VEXA_FUNC_FILE_ACCESS_QUERY_LOCK_OPEN, const_cast<char16_t*>(path_.c_str()), &answer),
      hostkit::kHostOk);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(service_.Call(VEXA_FUNC_FILE_ACCESS_QUERY_LOCK_OPEN, nullptr, &answer),
            hostkit::kHostInvalidParameter);
}

TEST_F(FileAccessServiceTest, BackupReadReadsTheBackingFileUpToTheDataSize) {
  const struct {
    const char* name;
    uint32_t dataSize, position, count;
    std::string bytes;
  } rows[] = {
      {"from the start", 10, 0, 4, "0123"},
      {"from a position", 10, 6, 10, "6789"},
      {"no further than the data size", 8, 5, 10, "567"},
      {"at the end", 10, 10, 4, ""},
      {"past the end", 10, 50, 4, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    VEXA_BackupReadRequest request{hostkit::HostBackupBlock::Make(row.dataSize, path_.c_str()), row.position,
                                   row.count, row.count};
    char buffer[16] = {};
    VEXA_BackupReadReply reply{buffer, 0xFFFFFFFF};
    ASSERT_EQ(service_.Call(VEXA_FUNC_FILE_ACCESS_BACKUP_READ, &request, &reply), hostkit::kHostOk);
    EXPECT_EQ(std::string(buffer, reply.nBytesRead), row.bytes);
  }
  VEXA_BackupReadRequest noFile{hostkit::HostBackupBlock::Make(10, nullptr), 0, 4, 4};
  char buffer[4];
  VEXA_BackupReadReply reply{buffer, 0xFFFFFFFF};
  EXPECT_EQ(service_.Call(VEXA_FUNC_FILE_ACCESS_BACKUP_READ, &noFile, &reply),
            hostkit::kHostInvalidParameter);
  const std::u16string missing = dir_.wfile("missing.bin");
  VEXA_BackupReadRequest missingFile{hostkit::HostBackupBlock::Make(10, missing.c_str()), 0, 4, 4};
  EXPECT_EQ(service_.Call(VEXA_FUNC_FILE_ACCESS_BACKUP_READ, &missingFile, &reply),
            hostkit::kHostServiceFailed);
  EXPECT_EQ(reply.nBytesRead, 0xFFFFFFFFu) << "nothing claimed";
  service_.SetBackupReadResult(hostkit::kHostUnknownFunction);
  VEXA_BackupReadRequest request{hostkit::HostBackupBlock::Make(10, path_.c_str()), 0, 4, 4};
  EXPECT_EQ(service_.Call(VEXA_FUNC_FILE_ACCESS_BACKUP_READ, &request, &reply),
            hostkit::kHostUnknownFunction);
  EXPECT_EQ(service_.BackupReadCalls(), 8u);
}

}  // namespace
