// The system-information service on Linux's own kinds of files: FIFOs, devices and links are
// answered at once, never waited on.
#include "hostkit/SystemInfoService.h"
#include "platform/text.h"
#include "support.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SystemInfoSpecialFilesTest : public ::testing::Test {
 protected:
  int32_t Query(const std::u16string& path, uint32_t* isPe) {
    VEXA_SiQueryFileStatIn request{};
    request.pwszPath = path.c_str();
    request.nQueryFlags = VEXA_SI_QUERY_FILE_STAT_FLAGS;
    VEXA_SiQueryFileStatOut reply;
    std::memset(&reply, 0xAB, sizeof reply);
    const int32_t result = service_.Call(CMD_SI_QUERY_FILE_STAT, &request, &reply);
    *isPe = reply.bIsPE;
    return result;
  }
  // A small PE file: "MZ", offset 0x40, "PE\0\0".
  void WritePe(const std::string& name) {
    std::string image(64, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    image[0x3C] = 0x40;
    image += std::string("PE\0\0", 4);
    std::ofstream(dir_.file(name), std::ios::binary) << image;
  }

  platform_test::TempDir dir_;
  hostkit::SystemInfoService service_;
};

TEST_F(SystemInfoSpecialFilesTest, FifoWithoutAWriterIsNotPeAndIsNotWaitedOn) {
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  uint32_t isPe = 9;
  EXPECT_EQ(Query(dir_.wfile("fifo"), &isPe), hostkit::kHostOk);
  EXPECT_EQ(isPe, 0u);
}

TEST_F(SystemInfoSpecialFilesTest, FifoWhoseWriterSentAPeHeaderIsStillNotPe) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // keeps the FIFO open
  ASSERT_GE(writer, 0);
  std::string image(64, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  image[0x3C] = 0x40;
  image += std::string("PE\0\0", 4);
  ASSERT_EQ(::write(writer, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  uint32_t isPe = 9;
  EXPECT_EQ(Query(dir_.wfile("fifo"), &isPe), hostkit::kHostOk);
  EXPECT_EQ(isPe, 0u) << "a FIFO is never opened";
  ::close(writer);
}

TEST_F(SystemInfoSpecialFilesTest, LinkToAFifoIsReadWithoutWaiting) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), dir_.file("link").c_str()), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // a writer that sends nothing
  ASSERT_GE(writer, 0);
  uint32_t isPe = 9;
  EXPECT_EQ(Query(dir_.wfile("link"), &isPe), hostkit::kHostOk);
  EXPECT_EQ(isPe, 0u);
  ::close(writer);
}

TEST_F(SystemInfoSpecialFilesTest, LinkToAPeFileIsPe) {
  WritePe("pe.bin");
  ASSERT_EQ(::symlink(dir_.file("pe.bin").c_str(), dir_.file("link").c_str()), 0);
  uint32_t isPe = 0;
  EXPECT_EQ(Query(dir_.wfile("link"), &isPe), hostkit::kHostOk);
  EXPECT_EQ(isPe, 1u);
}

TEST_F(SystemInfoSpecialFilesTest, DevicesAreNotPe) {
  for (const char* device : {"/dev/zero", "/dev/null", "/dev/urandom"}) {
    SCOPED_TRACE(device);
    uint32_t isPe = 9;
    EXPECT_EQ(Query(platform::Utf8ToUtf16(device), &isPe), hostkit::kHostOk);
    EXPECT_EQ(isPe, 0u);
  }
}

TEST_F(SystemInfoSpecialFilesTest, UnreadableFileFailsTheQuery) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  WritePe("locked.bin");
  ASSERT_EQ(::chmod(dir_.file("locked.bin").c_str(), 0), 0);
  uint32_t isPe = 9;
  EXPECT_EQ(Query(dir_.wfile("locked.bin"), &isPe), hostkit::kHostServiceFailed);
  EXPECT_EQ(isPe, 0u);
}

}  // namespace
