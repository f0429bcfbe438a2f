#include "fileio_test_support.h"

#include "fileio/FileStream.h"
#include "fileio/fileio_test_seams.h"
#include "platform/file.h"
#include "platform/text.h"
#include "util/allocation.h"
#include "vexa/VEXA_HostRecords.h"

#include <cctype>
#include <filesystem>
#include <fstream>

namespace fileio_test {

// The cast is needed because std::isalnum is undefined for negative char values. Rows that differ
// only in punctuation get the same name: "a-b" and "a b" both become "a_b".
std::string CaseName(const char* rowName) {
  std::string name;
  for (const char* p = rowName; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  // The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 1.
  // Data read from a wrong offset is therefore noticed.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

std::vector<std::u16string> ReaderLogTexts(const util_test::LogCapture& log) {
  std::vector<std::u16string> texts;
  for (const auto& entry : log.Entries()) {
    if (entry.module == u"Util COMMON" && entry.sourceFile == u"util_rcmio") texts.push_back(entry.text);
  }
  return texts;
}

bool Logged(const util_test::LogCapture& log, int32_t severity, const std::u16string& text) {
  for (const auto& entry : log.Entries()) {
    if (entry.module == u"Util COMMON" && entry.sourceFile == u"util_rcmio" && entry.severity == severity &&
        entry.text == text) {
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> ReadLikeFeedback(CRCMIoObject& reader, bool* failed) {
  std::vector<uint8_t> bytes;
  const fileio::StreamResult result = fileio::StreamFile(reader, [&](const uint8_t* piece, uint32_t n, bool) {
    bytes.insert(bytes.end(), piece, piece + n);
    return true;
  });
  *failed = result != fileio::StreamResult::kComplete;
  return bytes;
}

void SetFileEnd(const std::u16string& path, int64_t size, bool create) {
  platform::FileHandle writer = platform::CreateFileHandle(
      path.c_str(), platform::kGenericWrite, 7, create ? platform::kCreateAlways : platform::kOpenExisting,
      platform::kFileAttributeNormal);
  ASSERT_TRUE(platform::IsValidFileHandle(writer));
  EXPECT_TRUE(platform::SetFilePosition(writer, size, nullptr, platform::kFileBegin));
  EXPECT_TRUE(platform::SetEndOfFileAtPosition(writer));
  EXPECT_TRUE(platform::CloseFileHandle(writer));
}

FileIoTest::FileIoTest() : service_(std::make_shared<hostkit::FileAccessService>()) {
  runtime_.AddService(VEXA_FILE_ACCESS_SERVICE, service_);
  hostkit::FileAccessService::ResetTestState();
  fileio::testing::ResetOplockRetrySwitch();
  fileio::testing::ClearSectorSizeOverride();
  util::testing::FailAllocations(util::AllocationSite::kFileReader, 0);
  retryValue_.Remove();
}

FileIoTest::~FileIoTest() {
  hostkit::FileAccessService::ResetTestState();
  fileio::testing::ResetOplockRetrySwitch();
  fileio::testing::ClearSectorSizeOverride();
  util::testing::FailAllocations(util::AllocationSite::kFileReader, 0);
}

std::u16string FileIoTest::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string native = dir_.file(name);
  std::ofstream out(std::filesystem::path(std::u8string(native.begin(), native.end())), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, so an error in the final flush is seen too.
  out.close();
  EXPECT_TRUE(out) << "writing " << dir_.file(name);
  return dir_.wfile(name);
}

std::unique_ptr<PluginInterfaceClass> FileIoTest::FileAccess() {
  return std::make_unique<PluginInterfaceClass>(organizer(), VEXA_FILE_ACCESS_SERVICE.moduleId,
                                                VEXA_FILE_ACCESS_SERVICE.interfaceId);
}

RcmFunctionTable FileIoTest::Table() {
  RcmFunctionTable table{};
  // Both presets are filled in before the call, since the service receives the table as input as
  // well as output.
  table.nPreset0 = RCM_FUNCTION_TABLE_PRESET0;
  table.nPreset1 = RCM_FUNCTION_TABLE_PRESET1;
  EXPECT_EQ(service_->Call(VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS, nullptr, &table), hostkit::kHostOk);
  return table;
}

// An empty optional removes the value, which is not the same as storing 0.
void FileIoTest::SetRetryRegistryValue(std::optional<uint32_t> value) {
  if (value) {
    retryValue_.SetDword(*value);
  } else {
    retryValue_.Remove();
  }
}

}  // namespace fileio_test
