/*
 * Checks that a mapping shows exactly the bytes on disk, that a failed open leaves the object
 * empty and gives a reason, and that pages count as resident only after a read. The tests work in
 * temporary folders of their own, call Open on a path there and then look at data, size and
 * ResidentBytes. Apart from the missing-file test, they write the file first and compare against
 * what was written.
 */
#include "platform/mapped_file.h"

#include "platform/text.h"
#include "support.h"
#include "table_rows.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using platform::MappedFile;
using platform_test::TempDir;

void WriteFile(const std::u16string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out << bytes;
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_TRUE(out.good());
}

// Bytes that differ from page to page, so that a mapping at a wrong offset shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // 7 * 4096 is a multiple of 256, so i * 7 alone would repeat on every page. The i / 4096 term
  // shifts each page by one: byte 0 is 0 and byte 4096 is 1.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  return bytes;
}

struct MapCase {
  const char* name;
  const char* fileName;
  std::string bytes;
};
using platform_test::PrintTo;

class MapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapTest, GivesTheFilesBytes) {
  const MapCase& c = GetParam();
  TempDir dir;
  const std::u16string path = dir.wfile(c.fileName);
  WriteFile(path, c.bytes);
  MappedFile mapped;
  std::string problem;
  ASSERT_TRUE(mapped.Open(path, &problem)) << problem;
  EXPECT_EQ(problem, "");
  ASSERT_EQ(mapped.size(), c.bytes.size());
  if (c.bytes.empty()) {
    EXPECT_EQ(mapped.data(), nullptr);
    EXPECT_EQ(mapped.ResidentBytes(), 0u);
  } else {
    ASSERT_NE(mapped.data(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data()), c.bytes.size()), c.bytes);
  }
}

const MapCase kMapCases[] = {
    {"Empty", "empty.bin", ""},
    {"OneByte", "one.bin", "x"},
    {"SeveralPagesAndAPart", "pages.bin", Pattern(3 * 4096 + 17)},
    {"NonAsciiName",
     "gr\xC3\xBC\xC3\x9F"
     "e.bin",
     Pattern(100)},
};
INSTANTIATE_TEST_SUITE_P(Files, MapTest, ::testing::ValuesIn(kMapCases), platform_test::RowName<MapCase>);

TEST(MappedFile, SaysWhyAMissingFileCannotBeMapped) {
  TempDir dir;
  const std::u16string path = dir.wfile("missing.bin");
  MappedFile mapped;
  std::string problem;
  EXPECT_FALSE(mapped.Open(path, &problem));
  const std::string opening = "cannot open " + platform::Utf16ToUtf8(path);
  EXPECT_EQ(problem.substr(0, opening.size()), opening);
  // A path followed by just two characters, such as a colon and a space, still fails here.
  EXPECT_GT(problem.size(), opening.size() + 2) << "no reason after the path: " << problem;
  EXPECT_EQ(mapped.data(), nullptr);
  EXPECT_EQ(mapped.size(), 0u);
  EXPECT_EQ(mapped.ResidentBytes(), 0u);
}

// The mapping's pages come into memory as they are read, not when the file is mapped.
TEST(MappedFile, CountsResidentBytesOnlyOnceRead) {
  TempDir dir;
  const std::u16string path = dir.wfile("resident.bin");
  const std::string bytes = Pattern(64 * 4096);
  WriteFile(path, bytes);
  MappedFile mapped;
  std::string problem;
  ASSERT_TRUE(mapped.Open(path, &problem)) << problem;
  // Must stay ahead of the first access through data(), which brings pages in.
  EXPECT_EQ(mapped.ResidentBytes(), 0u);
  uint64_t sum = 0;
  for (uint64_t i = 0; i < mapped.size(); ++i) sum += mapped.data()[i];
  EXPECT_NE(sum, 0u);
  const uint64_t resident = mapped.ResidentBytes();
  EXPECT_GT(resident, 0u);
  EXPECT_LE(resident, mapped.size());
}

}  // namespace
