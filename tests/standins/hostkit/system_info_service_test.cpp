// The host kit's system-information service: CMD_SI_QUERY_FILE_STAT's PE answer from the file's
// own headers, over a table of files, and the answers to malformed calls.
#include "hostkit/SystemInfoService.h"
#include "support.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using hostkit::SystemInfoService;
using Bytes = std::vector<unsigned char>;

void PutUint32(Bytes& bytes, size_t offset, uint32_t value) {
  if (bytes.size() < offset + 4) bytes.resize(offset + 4);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

void PutText(Bytes& bytes, size_t offset, const std::string& text) {
  if (bytes.size() < offset + text.size()) bytes.resize(offset + text.size());
  std::memcpy(bytes.data() + offset, text.data(), text.size());
}

// "MZ", the PE offset at 0x3C, `signature` at that offset, and `size` bytes in all (at least
// up to the end of the signature unless `size` cuts it).
Bytes Image(uint32_t peOffset, const std::string& signature, std::optional<size_t> size = std::nullopt,
            const std::string& mz = "MZ") {
  Bytes bytes(64, 0);
  PutText(bytes, 0, mz);
  PutUint32(bytes, 0x3C, peOffset);
  if (peOffset < 0x10000) PutText(bytes, peOffset, signature);
  if (size) bytes.resize(*size);
  return bytes;
}

const std::string kPe("PE\0\0", 4);

enum class PathKind { kFile, kFolder, kMissing };

struct FileCase {
  const char* name;
  PathKind kind;
  Bytes contents;
  uint32_t expectedIsPe;
  int32_t expectedResult;
};

const FileCase kFileCases[] = {
    {"RealPeHeader", PathKind::kFile, Image(0x80, kPe + std::string(20, 'x')), 1, hostkit::kHostOk},
    {"SignatureEndsTheFile", PathKind::kFile, Image(0x80, kPe), 1, hostkit::kHostOk},
    {"SignatureWithinTheDosHeader", PathKind::kFile, Image(4, kPe), 1, hostkit::kHostOk},
    {"MzWithoutPe", PathKind::kFile, Image(0x80, std::string(24, '\0')), 0, hostkit::kHostOk},
    {"PeWithoutMz", PathKind::kFile, Image(0x80, kPe, std::nullopt, "ZM"), 0, hostkit::kHostOk},
    {"OffsetPastTheEnd", PathKind::kFile, Image(0x1000, "", 0x100), 0, hostkit::kHostOk},
    {"SignatureCutByTheEnd", PathKind::kFile, Image(0x80, kPe, 0x83), 0, hostkit::kHostOk},
    {"OffsetPointsAtWrongBytes", PathKind::kFile, Image(0x80, "PX\0\0"), 0, hostkit::kHostOk},
    {"SignatureWithoutItsZeros", PathKind::kFile, Image(0x80, std::string("PE\0\1", 4)), 0, hostkit::kHostOk},
    {"OffsetPointsAtTheMz", PathKind::kFile, Image(0, kPe), 0, hostkit::kHostOk},
    {"NegativeOffset", PathKind::kFile, Image(0xFFFFFFF0u, "", 0x100), 0, hostkit::kHostOk},
    {"HugeOffset", PathKind::kFile, Image(0x7FFFFFFF, "", 0x100), 0, hostkit::kHostOk},
    {"EmptyFile", PathKind::kFile, Bytes{}, 0, hostkit::kHostOk},
    {"OnlyMz", PathKind::kFile, Image(0, "", 2), 0, hostkit::kHostOk},
    {"SixtyThreeBytes", PathKind::kFile, Image(4, kPe, 63), 0, hostkit::kHostOk},
    {"Folder", PathKind::kFolder, Bytes{}, 0, hostkit::kHostOk},
    {"MissingFile", PathKind::kMissing, Bytes{}, 0, hostkit::kHostServiceFailed},
};

class SystemInfoFileTest : public ::testing::TestWithParam<FileCase> {
 protected:
  // The request as the plug-in makes it: zero, then the path and the flags.
  static VEXA_SiQueryFileStatIn Request(const char16_t* path,
                                        uint32_t flags = VEXA_SI_QUERY_FILE_STAT_FLAGS) {
    VEXA_SiQueryFileStatIn request;
    std::memset(&request, 0, sizeof request);
    request.pwszPath = path;
    request.nQueryFlags = flags;
    return request;
  }
  std::u16string MakePath(const FileCase& c) {
    const std::string native = dir_.file("subject");
    const std::filesystem::path path(std::u8string(native.begin(), native.end()));
    if (c.kind == PathKind::kFolder) {
      std::filesystem::create_directory(path);
    } else if (c.kind == PathKind::kFile) {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.contents.data()),
                static_cast<std::streamsize>(c.contents.size()));
    }
    return dir_.wfile("subject");
  }

  platform_test::TempDir dir_;
  SystemInfoService service_;
};

TEST_P(SystemInfoFileTest, AnswersFromTheFilesOwnHeadersAndFillsNothingElse) {
  const FileCase& c = GetParam();
  const std::u16string path = MakePath(c);
  VEXA_SiQueryFileStatIn request = Request(path.c_str());
  VEXA_SiQueryFileStatOut reply;
  std::memset(&reply, 0xAB, sizeof reply);  // the service clears it whatever the caller left
  EXPECT_EQ(service_.Call(CMD_SI_QUERY_FILE_STAT, &request, &reply), c.expectedResult);
  EXPECT_EQ(reply.bIsPE, c.expectedIsPe);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&reply);
  for (size_t i = 0; i < sizeof reply; ++i) {
    if (i >= offsetof(VEXA_SiQueryFileStatOut, bIsPE) && i < offsetof(VEXA_SiQueryFileStatOut, bIsPE) + 4)
      continue;
    ASSERT_EQ(bytes[i], 0) << "reply byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SystemInfoFileTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

class SystemInfoServiceTest : public ::testing::Test {
 protected:
  std::u16string WritePe() {
    const std::string native = dir_.file("pe.bin");
    const Bytes image = Image(0x80, kPe);
    std::ofstream(std::filesystem::path(std::u8string(native.begin(), native.end())), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return dir_.wfile("pe.bin");
  }
  platform_test::TempDir dir_;
  SystemInfoService service_;
};

TEST_F(SystemInfoServiceTest, RefusesNullInputOutputAndPath) {
  const std::u16string path = WritePe();
  VEXA_SiQueryFileStatIn request{};
  request.pwszPath = path.c_str();
  request.nQueryFlags = VEXA_SI_QUERY_FILE_STAT_FLAGS;
  VEXA_SiQueryFileStatOut reply;
  std::memset(&reply, 0xAB, sizeof reply);
  EXPECT_EQ(service_.Call(CMD_SI_QUERY_FILE_STAT, nullptr, &reply), hostkit::kHostInvalidParameter);
  EXPECT_EQ(reply.bIsPE, 0u) << "the reply is cleared also when the call is refused";
  EXPECT_EQ(service_.Call(CMD_SI_QUERY_FILE_STAT, &request, nullptr), hostkit::kHostInvalidParameter);
  EXPECT_EQ(service_.Call(CMD_SI_QUERY_FILE_STAT, nullptr, nullptr), hostkit::kHostInvalidParameter);
  VEXA_SiQueryFileStatIn noPath{};
  noPath.nQueryFlags = VEXA_SI_QUERY_FILE_STAT_FLAGS;
  reply.bIsPE = 7;
  EXPECT_EQ(service_.Call(CMD_SI_QUERY_FILE_STAT, &noPath, &reply), hostkit::kHostInvalidParameter);
  EXPECT_EQ(reply.bIsPE, 0u);
  EXPECT_EQ(service_.Call(CMD_SI_QUERY_FILE_STAT, &request, &reply), hostkit::kHostOk);
  EXPECT_EQ(reply.bIsPE, 1u) << "the same request with its path is answered";
}

TEST_F(SystemInfoServiceTest, OtherFunctionIdsAreUnknownAndTouchNothing) {
  const std::u16string path = WritePe();
  VEXA_SiQueryFileStatIn request{};
  request.pwszPath = path.c_str();
  for (uint32_t id : {0u, CMD_SI_QUERY_FILE_STAT - 1, CMD_SI_QUERY_FILE_STAT + 1, 0x200006u}) {
    SCOPED_TRACE(id);
    VEXA_SiQueryFileStatOut reply;
    std::memset(&reply, 0xAB, sizeof reply);
    EXPECT_EQ(service_.Call(id, &request, &reply), hostkit::kHostUnknownFunction);
    EXPECT_EQ(reply.bIsPE, 0xABABABABu);
  }
}

TEST_F(SystemInfoServiceTest, TheAnswerDoesNotDependOnTheQueryFlags) {
  const std::u16string path = WritePe();
  for (uint32_t flags : {0u, VEXA_SI_QUERY_FILE_STAT_FLAGS, 0xFFFFFFFFu}) {
    SCOPED_TRACE(flags);
    VEXA_SiQueryFileStatIn request{};
    request.pwszPath = path.c_str();
    request.nQueryFlags = flags;
    VEXA_SiQueryFileStatOut reply{};
    EXPECT_EQ(service_.Call(CMD_SI_QUERY_FILE_STAT, &request, &reply), hostkit::kHostOk);
    EXPECT_EQ(reply.bIsPE, 1u);
  }
}

}  // namespace
