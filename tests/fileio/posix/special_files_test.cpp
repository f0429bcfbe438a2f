// Files that are not regular files, and a file replaced while it is read: the reader never
// blocks or hangs on them (Linux's own kinds of files).
#include "fileio/CRCMIoObject.h"
#include "fileio_test_support.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using fileio::kIoFailure;
using fileio_test::FileIoTest;
using fileio_test::Pattern;

using SpecialFilesTest = FileIoTest;

// A plain blocking open of a FIFO for reading waits until a writer appears, so getting past the
// constructor is already part of the test. The read may then give 0 or the failure value, since
// both stop a caller.
TEST_F(SpecialFilesTest, FifoWithoutAWriterOpensAtOnceAndReadsNothing) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto holder = FileAccess();
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    CRCMIoObject reader(holder.get(), PathOf("fifo"), mode, nullptr, organizer());
    EXPECT_LE(reader.size(), 0);
    uint8_t buffer[16];
    const uint32_t got = reader.read(sizeof buffer, buffer);
    EXPECT_TRUE(got == 0 || got == kIoFailure) << got;
  }
}

TEST_F(SpecialFilesTest, FifoWithASilentWriterFailsTheReadInsteadOfWaiting) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Linux lets O_RDWR open a FIFO with no peer. While this descriptor is open the FIFO has a
  // writer, so an empty FIFO is not at its end and a read of 0 would be wrong.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // holds the FIFO open, writes nothing
  ASSERT_GE(writer, 0);
  CRCMIoObject reader(nullptr, PathOf("fifo"), 0, nullptr, nullptr);
  uint8_t buffer[16];
  EXPECT_EQ(reader.read(sizeof buffer, buffer), kIoFailure);
  ASSERT_EQ(::write(writer, "abc", 3), 3);
  EXPECT_EQ(reader.read(sizeof buffer, buffer), 3u) << "what is there, without waiting for the rest";
  ::close(writer);
}

TEST_F(SpecialFilesTest, DevicesReportNoSizeAndAreNotRead) {
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    SCOPED_TRACE(device);
    CRCMIoObject reader(nullptr, util_test::U16(device), 0, nullptr, nullptr);
    // /dev/zero never runs out of bytes, so the reported size of 0 is what keeps ReadLikeFeedback
    // from reading at all.
    EXPECT_EQ(reader.size(), 0);
    bool failed = false;
    EXPECT_TRUE(fileio_test::ReadLikeFeedback(reader, &failed).empty());
  }
}

TEST_F(SpecialFilesTest, FileReplacedWhileBeingReadGivesTheOpenFilesBytesOnly) {
  const auto original = Pattern(10000);
  const std::u16string path = WriteFile("f.bin", original);
  WriteFile("new.bin", std::vector<uint8_t>(300, 0x5A));
  CRCMIoObject reader(nullptr, path, 0, nullptr, nullptr);
  ASSERT_EQ(reader.size(), 10000);
  std::vector<uint8_t> bytes(4096);
  ASSERT_EQ(reader.read(4096, bytes.data()), 4096u);
  // The rename only moves the name: the open handle stays on the old file, so the 0x5A bytes must
  // not show up.
  std::filesystem::rename(dir_.file("new.bin"), dir_.file("f.bin"));
  uint8_t piece[4096];
  // After the first 4096 bytes the loop gets 4096 and then 1808, which makes 10000. A piece of 0
  // also ends it, so a short read shows in the final comparison.
  for (uint32_t got; bytes.size() < 10000 && (got = reader.read(4096, piece)) != 0;) {
    ASSERT_NE(got, kIoFailure);
    bytes.insert(bytes.end(), piece, piece + got);
  }
  EXPECT_EQ(bytes, original);
}

}  // namespace
