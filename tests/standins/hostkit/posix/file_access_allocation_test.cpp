// The file-access service's open under refused allocations (Linux, where the process's open
// descriptors can be counted): every allocation of the open refused once, k = 1, 2, ... until an
// open refuses none. A refused open answers the invalid handle with ERROR_NOT_ENOUGH_MEMORY as its
// last error, throws nothing and leaves no descriptor open. A close made to fail closes the file too.
#include "hostkit/FileAccessService.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "refusing_allocator.h"
#include "support.h"
#include "vexa/VEXA_FileAccess.h"
#include "vexa/VEXA_HostRecords.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The service's function table, as the plug-in asks for it.
RcmFunctionTable FunctionTable() {
  hostkit::FileAccessService service;
  RcmFunctionTable table{};
  table.nPreset0 = RCM_FUNCTION_TABLE_PRESET0;
  table.nPreset1 = RCM_FUNCTION_TABLE_PRESET1;
  EXPECT_EQ(service.Call(VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS, nullptr, &table), hostkit::kHostOk);
  return table;
}

TEST(FileAccessAllocationTest, ARefusedOpenAnswersNoMemoryAndLeavesNoDescriptor) {
  hostkit::FileAccessService::ResetTestState();
  platform_test::TempDir dir;
  std::ofstream(dir.file("f.bin"), std::ios::binary) << "0123456789";
  const std::u16string path = dir.wfile("f.bin");
  const RcmFunctionTable table = FunctionTable();

  uint64_t refused = 0;
  for (uint64_t k = 1; k < 1000; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    const size_t descriptors = OpenDescriptors();
    void* handle = nullptr;
    refusing_allocator::FailAt(k);
    {
      refusing_allocator::Window window;
      handle = table.pfCreateFileWOplock(path.c_str(), platform::kGenericRead, 7, nullptr,
                                         platform::kOpenExisting, 0x2000080, nullptr);
    }
    const uint32_t error = platform::TakeHostLastError();
    const uint64_t seen = refusing_allocator::Seen();
    refusing_allocator::FailAt(0);
    if (seen < k) {  // nothing refused: the file is open
      ASSERT_TRUE(platform::IsValidFileHandle(platform::FromHostFileHandle(handle)));
      EXPECT_EQ(table.pfCloseFile(handle), 1);
      break;
    }
    ++refused;
    EXPECT_FALSE(platform::IsValidFileHandle(platform::FromHostFileHandle(handle)));
    EXPECT_EQ(error, platform::kErrorNotEnoughMemory);
    EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor was left open";
  }
  EXPECT_GT(refused, 0u);
  hostkit::FileAccessService::ResetTestState();
}

// A close that a test makes fail answers the failure with the injected error and still closes the
// file: the caller cannot close the handle again, so a handle left open would keep the file open.
TEST(FileAccessAllocationTest, AFailedCloseAnswersItsErrorAndLeavesNoDescriptor) {
  hostkit::FileAccessService::ResetTestState();
  platform_test::TempDir dir;
  std::ofstream(dir.file("f.bin"), std::ios::binary) << "0123456789";
  const std::u16string path = dir.wfile("f.bin");
  const RcmFunctionTable table = FunctionTable();
  const size_t descriptors = OpenDescriptors();
  void* handle = table.pfCreateFileWOplock(path.c_str(), platform::kGenericRead, 7, nullptr,
                                           platform::kOpenExisting, 0x2000080, nullptr);
  ASSERT_TRUE(platform::IsValidFileHandle(platform::FromHostFileHandle(handle)));
  hostkit::FileAccessService::FailFunction(hostkit::FileAccessFunction::kCloseFile, 5, 1, 0);
  EXPECT_EQ(table.pfCloseFile(handle), 0);
  EXPECT_EQ(platform::TakeHostLastError(), 5u);
  EXPECT_EQ(OpenDescriptors(), descriptors) << "the failed close left the file open";
  hostkit::FileAccessService::ResetTestState();
}

}  // namespace
