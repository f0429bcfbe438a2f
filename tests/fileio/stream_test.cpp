// StreamFile: the pieces a file is handed out in, which of them is the last, and how a failed
// read or a callback that says stop ends the stream.
#include "fileio/CRCMIoObject.h"
#include "fileio/FileStream.h"
#include "fileio_test_support.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using fileio::StreamResult;
using fileio_test::FileIoTest;
using fileio_test::Pattern;
using hostkit::FileAccessFunction;
using hostkit::FileAccessService;

struct Piece {
  uint32_t bytes;
  bool last;
};

// What a stream handed out: the pieces in order and their bytes end to end.
struct Recording {
  std::vector<Piece> pieces;
  std::vector<uint8_t> bytes;
};

// Streams the reader into a recording; `stopAfter` pieces (0: never) the callback says stop,
// and `onPiece` runs after each piece is recorded.
StreamResult Record(CRCMIoObject& reader, Recording* out, size_t stopAfter = 0,
                    const std::function<void()>& onPiece = {}) {
  return fileio::StreamFile(reader, [&](const uint8_t* piece, uint32_t bytes, bool last) {
    out->pieces.push_back({bytes, last});
    out->bytes.insert(out->bytes.end(), piece, piece + bytes);
    if (onPiece) onPiece();
    return stopAfter == 0 || out->pieces.size() < stopAfter;
  });
}

struct SizeCase {
  const char* name;
  size_t size;
  size_t pieces;
  uint32_t lastPieceBytes;  // every piece before it has 4096
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

const SizeCase kSizes[] = {
    {"empty", 0, 0, 0},
    {"one byte", 1, 1, 1},
    {"one short of a piece", 4095, 1, 4095},
    {"exactly a piece", 4096, 1, 4096},
    {"one over a piece", 4097, 2, 1},
    {"3 MiB and 123 bytes", 3 * 1024 * 1024 + 123, 769, 123},
};

class StreamSizeTest : public FileIoTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(StreamSizeTest, PiecesOfAt4096WithOnlyTheFinalOneLast) {
  const SizeCase& c = GetParam();
  const auto content = Pattern(c.size);
  CRCMIoObject reader(nullptr, WriteFile("f.bin", content), 0, nullptr, nullptr);
  Recording got;
  EXPECT_EQ(Record(reader, &got), StreamResult::kComplete);
  ASSERT_EQ(got.pieces.size(), c.pieces);
  for (size_t i = 0; i < got.pieces.size(); ++i) {
    const bool final = i + 1 == got.pieces.size();
    SCOPED_TRACE(i);
    EXPECT_EQ(got.pieces[i].bytes, final ? c.lastPieceBytes : 4096u);
    EXPECT_EQ(got.pieces[i].last, final);
  }
  EXPECT_TRUE(got.bytes == content);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StreamSizeTest, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return fileio_test::CaseName(info.param.name); });

TEST_F(FileIoTest, FailedReadEndsTheStreamAfterThePiecesBeforeIt) {
  // The lock strategy reads a piece of 4096 bytes with one lock read: the second one fails.
  const auto content = Pattern(9000);
  const std::u16string path = WriteFile("f.bin", content);
  FileAccessService::FailFunction(FileAccessFunction::kCreateFileWOplock, 742);
  FileAccessService::FailFunction(FileAccessFunction::kReadLockFile, 5, 1, 1);
  auto holder = FileAccess();
  CRCMIoObject reader(holder.get(), path, 1, nullptr, nullptr);
  Recording got;
  EXPECT_EQ(Record(reader, &got), StreamResult::kReadFailed);
  ASSERT_EQ(got.pieces.size(), 1u);
  EXPECT_EQ(got.pieces[0].bytes, 4096u);
  EXPECT_FALSE(got.pieces[0].last);
  EXPECT_TRUE(got.bytes == std::vector<uint8_t>(content.begin(), content.begin() + 4096));
}

TEST_F(FileIoTest, ReadOfNothingBeforeTheSizeIsUsedUpIsAFailure) {
  // Another writer cuts the file to 5000 bytes after the first piece: the second read answers
  // the 904 bytes left, the third 0.
  const auto content = Pattern(20000);
  const std::u16string path = WriteFile("shrinking.bin", content);
  CRCMIoObject reader(nullptr, path, 0, nullptr, nullptr);
  Recording got;
  const auto cut = [&] {
    if (got.pieces.size() == 1) fileio_test::SetFileEnd(path, 5000);
  };
  EXPECT_EQ(Record(reader, &got, 0, cut), StreamResult::kReadFailed);
  ASSERT_EQ(got.pieces.size(), 2u);
  EXPECT_EQ(got.pieces[1].bytes, 904u);
  EXPECT_FALSE(got.pieces[1].last) << "more than 4096 bytes of the size remained";
  EXPECT_TRUE(got.bytes == std::vector<uint8_t>(content.begin(), content.begin() + 5000));
}

TEST_F(FileIoTest, CallbackThatSaysStopEndsTheStreamWithoutAnotherRead) {
  CRCMIoObject reader(nullptr, WriteFile("f.bin", Pattern(3 * 4096)), 0, nullptr, nullptr);
  Recording got;
  EXPECT_EQ(Record(reader, &got, 1), StreamResult::kStopped);
  EXPECT_EQ(got.pieces.size(), 1u);
  uint8_t next[4096];
  EXPECT_EQ(reader.read(sizeof next, next), 4096u) << "the second piece is still unread";
}

}  // namespace
