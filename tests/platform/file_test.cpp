// labels: concurrency
// (the oplock cases run a second process that holds the file)
#include "platform/file.h"

#include "platform/errors.h"
#include "platform/test_seams.h"
#include "platform/text.h"
#include "support.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace platform;
using platform_test::TempDir;

constexpr uint32_t kUntouched = 0xDEADBEEF;  // preset, so that a call must set its own error
// Combined access for the tests that write and then read back through one handle.
constexpr uint32_t kReadWrite = kGenericRead | kGenericWrite;
// Lets the tests open a file again, or read it by path, while another handle to it is still open.
constexpr uint32_t kShareAll = kFileShareRead | kFileShareWrite | kFileShareDelete;
// How the plain file reader opens: backup semantics with normal attributes.
constexpr uint32_t kReaderFlags = kFileFlagBackupSemantics | kFileAttributeNormal;
// Ten digits, so the byte at position n is the digit n and the file size is 10. Many expected
// positions, sizes and texts below rest on that.
constexpr char kContent[] = "0123456789";

// Turns a case's description into a legal test name by replacing everything but letters and digits
// with underscores. The cast matters because std::isalnum is undefined for negative char values.
std::string TestName(const char* text) {
  std::string name;
  for (const char* p = text; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// Builds the path from UTF-8 on every platform; a plain std::string would be read in the system's
// narrow encoding on Windows.
std::filesystem::path FromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Creates or replaces the file. The temporary stream closes at the end of the statement, so the
// bytes are there for the call under test.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(FromUtf8(path), std::ios::binary) << text;
}

// Reads by path through the standard library, independent of the functions under test. A file that
// cannot be opened reads as an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(FromUtf8(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Closes what it holds with the matching call.
class ScopedFile {
 public:
  explicit ScopedFile(FileHandle file, bool native = false) : file_(file), native_(native) {}
  ~ScopedFile() {
    if (IsValidFileHandle(file_)) {
      EXPECT_TRUE(native_ ? CloseNativeFile(file_) : CloseFileHandle(file_));
    }
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  FileHandle get() const { return file_; }
  bool valid() const { return IsValidFileHandle(file_); }

 private:
  FileHandle file_;
  bool native_;
};

// Reads from the current position in pieces of 64 bytes until a read gives nothing. A failed read
// ends the loop as well, so the result may be short; callers compare it with the full text they
// expect.
std::string ReadAll(FileHandle file) {
  std::string text;
  char buffer[64];
  uint32_t got = 0;
  while (ReadFromFile(file, buffer, sizeof buffer, &got) && got > 0) text.append(buffer, got);
  return text;
}

// A fresh folder and the native functions loaded, as at module load.
class FileCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadNativeFileFunctions()); }
  void TearDown() override { EXPECT_TRUE(LoadNativeFileFunctions()); }
  TempDir dir_;
};

// --- dispositions ------------------------------------------------------------------------------

struct DispositionCase {
  // One disposition, tried through both ways of opening. The two errors are separate because
  // CreateFileHandle reports kErrorAlreadyExists even on success when it opened or emptied an
  // existing file, where the native open reports 0.
  const char* name;
  bool fileExists;  // holding kContent
  uint32_t disposition;
  bool opens;
  uint32_t createFileError;  // CreateFileW's last error, also on success
  uint32_t nativeError;      // the native open's, from the status
  size_t sizeAfter;
};
void PrintTo(const DispositionCase& c, std::ostream* os) { *os << c.name; }

// Each of the five dispositions appears twice, with and without a file in place. The size is
// compared just for rows that open: 10 means the data was kept, 0 that the file is new or was
// emptied.
const DispositionCase kDispositionCases[] = {
    {"create new where nothing is", false, kCreateNew, true, 0, 0, 0},
    {"create new over a file", true, kCreateNew, false, kErrorFileExists, kErrorAlreadyExists, 10},
    {"create always over a file empties it", true, kCreateAlways, true, kErrorAlreadyExists, 0, 0},
    {"create always where nothing is", false, kCreateAlways, true, 0, 0, 0},
    {"open existing keeps the data", true, kOpenExisting, true, 0, 0, 10},
    {"open existing where nothing is", false, kOpenExisting, false, kErrorFileNotFound, kErrorFileNotFound,
     0},
    {"open always keeps the data", true, kOpenAlways, true, kErrorAlreadyExists, 0, 10},
    {"open always where nothing is", false, kOpenAlways, true, 0, 0, 0},
    {"truncate existing empties it", true, kTruncateExisting, true, 0, 0, 0},
    {"truncate existing where nothing is", false, kTruncateExisting, false, kErrorFileNotFound,
     kErrorFileNotFound, 0},
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one from FileCallsTest.
class DispositionTest : public FileCallsTest, public ::testing::WithParamInterface<DispositionCase> {
 protected:
  // Runs one row through either opening call. The file is prepared first and the last error is
  // preset after that, so the code read afterwards comes from the open itself.
  void Check(bool native) {
    const DispositionCase& c = GetParam();
    const std::string path = dir_.file("f.bin");
    if (c.fileExists) WriteText(path, kContent);
    SetLastErrorCode(kUntouched);
    FileHandle raw = native ? OpenFileNoOplockWait(dir_.wfile("f.bin").c_str(), kReadWrite, kShareAll,
                                                   c.disposition, kFileAttributeNormal)
                            : CreateFileHandle(dir_.wfile("f.bin").c_str(), kReadWrite, kShareAll,
                                               c.disposition, kFileAttributeNormal);
    // Owns the handle before the first assertion, so a failed one that leaves the function still
    // closes it.
    ScopedFile file(raw, native);
    EXPECT_EQ(GetLastErrorCode(), native ? c.nativeError : c.createFileError);
    ASSERT_EQ(file.valid(), c.opens);
    if (!c.opens) {
      // The failure value must be exactly kInvalidFileHandle; a null handle would not do.
      EXPECT_EQ(raw, kInvalidFileHandle);
      return;
    }
    // Starts at a size no file can have, so a call that succeeds without writing the size is
    // noticed.
    int64_t size = -1;
    ASSERT_TRUE(GetFileSizeOf(file.get(), &size));
    EXPECT_EQ(size, static_cast<int64_t>(c.sizeAfter));
  }
};

TEST_P(DispositionTest, CreateFileHandle) { Check(false); }
TEST_P(DispositionTest, OpenFileNoOplockWait) { Check(true); }

INSTANTIATE_TEST_SUITE_P(Dispositions, DispositionTest, ::testing::ValuesIn(kDispositionCases),
                         [](const auto& info) { return TestName(info.param.name); });

TEST_F(FileCallsTest, UnknownDispositionsAreRefusedByCreateFileAndOpenExistingNatively) {
  WriteText(dir_.file("f.bin"), kContent);
  const std::u16string path = dir_.wfile("f.bin");
  // 0 and 6 lie just outside the five Windows dispositions, 1 to 5, and the last value has every
  // bit set.
  for (uint32_t disposition : {0u, 6u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(disposition);
    SetLastErrorCode(kUntouched);
    EXPECT_EQ(CreateFileHandle(path.c_str(), kGenericRead, kShareAll, disposition, kFileAttributeNormal),
              kInvalidFileHandle);
    EXPECT_EQ(GetLastErrorCode(), kErrorInvalidParameter);
    // The native open takes the same unknown values as "open existing": it must succeed and leave
    // the content alone, neither emptying nor replacing the file.
    ScopedFile file(OpenFileNoOplockWait(path.c_str(), kGenericRead, kShareAll, disposition, kReaderFlags),
                    true);
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(ReadAll(file.get()), kContent);
  }
}

// --- the native open -----------------------------------------------------------------------------

struct NativeOpenCase {
  // One native open. `error` is checked on success too, where 0 is expected, and `readsContent` is
  // set just for rows whose handle can read the file's data.
  const char* name;
  std::optional<std::u16string> (*path)(const TempDir& dir);  // nullopt: no path at all
  uint32_t access;
  uint32_t disposition;
  uint32_t flags;
  bool opens;
  uint32_t error;
  bool readsContent;
};
void PrintTo(const NativeOpenCase& c, std::ostream* os) { *os << c.name; }

// Has the shape of a row's path function, but also writes the file it names, so calling it is part
// of the setup.
std::optional<std::u16string> ExistingFile(const TempDir& dir) {
  WriteText(dir.file("data.bin"), kContent);
  return dir.wfile("data.bin");
}

// The rows show which part of an argument decides: a folder opens just with backup semantics, a
// missing file and a missing parent folder have different errors, and an unknown disposition opens
// an existing file but never creates one.
const NativeOpenCase kNativeOpenCases[] = {
    {"as the plain reader opens", ExistingFile, kGenericRead, kOpenExisting, kReaderFlags, true, 0, true},
    {"without backup semantics", ExistingFile, kGenericRead, kOpenExisting, kFileAttributeNormal, true, 0,
     true},
    {"attributes only", ExistingFile, kFileReadAttributes, kOpenExisting, kReaderFlags, true, 0, false},
    {"unknown disposition opens what is there", ExistingFile, kGenericRead, 0, kReaderFlags, true, 0, true},
    {"unknown disposition creates nothing",
     [](const TempDir& dir) -> std::optional<std::u16string> { return dir.wfile("absent.bin"); },
     kGenericRead, 99, kReaderFlags, false, kErrorFileNotFound, false},
    {"missing file",
     [](const TempDir& dir) -> std::optional<std::u16string> { return dir.wfile("absent.bin"); },
     kGenericRead, kOpenExisting, kReaderFlags, false, kErrorFileNotFound, false},
    {"file in a missing folder",
     [](const TempDir& dir) -> std::optional<std::u16string> { return dir.wfile("absent") + u"\\data.bin"; },
     kGenericRead, kOpenExisting, kReaderFlags, false, kErrorPathNotFound, false},
    {"new file in a missing folder",
     [](const TempDir& dir) -> std::optional<std::u16string> { return dir.wfile("absent") + u"\\data.bin"; },
     kReadWrite, kCreateNew, kFileAttributeNormal, false, kErrorPathNotFound, false},
    {"folder with backup semantics",
     [](const TempDir& dir) -> std::optional<std::u16string> { return dir.wpath(); }, kGenericRead,
     kOpenExisting, kReaderFlags, true, 0, false},
    {"folder without backup semantics",
     [](const TempDir& dir) -> std::optional<std::u16string> { return dir.wpath(); }, kGenericRead,
     kOpenExisting, kFileAttributeNormal, false, kErrorAccessDenied, false},
    {"path over the native limit",
     [](const TempDir&) -> std::optional<std::u16string> {
       // One character over the limit, the shortest path that must be refused for its length.
       return std::u16string(kMaxNativePathChars + 1, u'a');
     },
     kGenericRead, kOpenExisting, kReaderFlags, false, kErrorFilenameExcedRange, false},
    {"no path", [](const TempDir&) -> std::optional<std::u16string> { return std::nullopt; }, kGenericRead,
     kOpenExisting, kReaderFlags, false, kErrorInvalidParameter, false},
};

class NativeOpenTest : public FileCallsTest, public ::testing::WithParamInterface<NativeOpenCase> {};

TEST_P(NativeOpenTest, OpensOrReportsWhy) {
  const NativeOpenCase& c = GetParam();
  std::optional<std::u16string> path = c.path(dir_);
  // Follows the path function, which may write a file and so disturb the last error.
  SetLastErrorCode(kUntouched);
  ScopedFile file(
      OpenFileNoOplockWait(path ? path->c_str() : nullptr, c.access, kShareAll, c.disposition, c.flags),
      true);
  // Compared for successful rows as well, so the open has to replace the preset value with 0 when
  // it works.
  EXPECT_EQ(GetLastErrorCode(), c.error);
  ASSERT_EQ(file.valid(), c.opens);
  // Skipped for folders and for handles that were opened for attributes only, since neither gives
  // file data.
  if (c.readsContent) {
    EXPECT_EQ(ReadAll(file.get()), kContent);
  }
}

INSTANTIATE_TEST_SUITE_P(Opens, NativeOpenTest, ::testing::ValuesIn(kNativeOpenCases),
                         [](const auto& info) { return TestName(info.param.name); });

TEST_F(FileCallsTest, NativeOpenFailsWhileTheNativeFunctionsAreReleased) {
  WriteText(dir_.file("data.bin"), kContent);
  const std::u16string path = dir_.wfile("data.bin");
  // The file exists and the arguments are valid, so the released functions are the one reason left
  // for the open to fail.
  UnloadNativeFileFunctions();
  EXPECT_FALSE(NativeFileFunctionsLoaded());
  SetLastErrorCode(kUntouched);
  EXPECT_EQ(OpenFileNoOplockWait(path.c_str(), kGenericRead, kShareAll, kOpenExisting, kReaderFlags),
            kInvalidFileHandle);
  EXPECT_EQ(GetLastErrorCode(), kErrorAppInitFailure);

  ASSERT_TRUE(LoadNativeFileFunctions());
  EXPECT_TRUE(NativeFileFunctionsLoaded());
  ASSERT_TRUE(LoadNativeFileFunctions()) << "loading twice is harmless";
  // The same call as the refused one above. Its success shows that the functions can be released
  // and loaded again within one process.
  ScopedFile file(OpenFileNoOplockWait(path.c_str(), kGenericRead, kShareAll, kOpenExisting, kReaderFlags),
                  true);
  ASSERT_TRUE(file.valid());
  EXPECT_EQ(ReadAll(file.get()), kContent);
}

TEST_F(FileCallsTest, NativeHandleOpenedBeforeTheReleaseStillCloses) {
  WriteText(dir_.file("data.bin"), kContent);
  // Kept as a bare handle because closing it is what this test checks.
  FileHandle file = OpenFileNoOplockWait(dir_.wfile("data.bin").c_str(), kGenericRead, kShareAll,
                                         kOpenExisting, kReaderFlags);
  ASSERT_TRUE(IsValidFileHandle(file));
  UnloadNativeFileFunctions();
  // Closing must not need the functions just released; otherwise handles still open at unload
  // would leak.
  EXPECT_TRUE(CloseNativeFile(file));
}

// --- reading, writing, positions -------------------------------------------------------------

// A file holding kContent, open for reading and writing, positioned at 3.
class OpenFileTest : public FileCallsTest {
 protected:
  void SetUp() override {
    FileCallsTest::SetUp();
    WriteText(dir_.file("data.bin"), kContent);
    file_ = CreateFileHandle(dir_.wfile("data.bin").c_str(), kReadWrite, kShareAll, kOpenExisting,
                             kFileAttributeNormal);
    ASSERT_TRUE(IsValidFileHandle(file_));
    // Starting at 3 instead of 0 keeps moves from the start and moves from the current position
    // apart.
    ASSERT_TRUE(SetFilePosition(file_, 3, nullptr, kFileBegin));
  }
  void TearDown() override {
    // The handle is closed before the base class runs. It can still be invalid here if SetUp
    // stopped at an assertion.
    if (IsValidFileHandle(file_)) {
      EXPECT_TRUE(CloseFileHandle(file_));
    }
    FileCallsTest::TearDown();
  }
  // Asks for the position by moving 0 bytes from where the file stands, so it can be called
  // between steps without changing them. It gives -1 when the call fails.
  int64_t Position() {
    int64_t position = -1;
    EXPECT_TRUE(SetFilePosition(file_, 0, &position, kFileCurrent));
    return position;
  }
  FileHandle file_ = kInvalidFileHandle;
};

// One move from position 3 in a ten-byte file. When `moves` is false, `position` is 3 again,
// because a failed move must leave the file where it was.
struct SeekCase {
  const char* name;
  int64_t distance;
  uint32_t method;
  bool moves;
  int64_t position;  // where it lands, or stays when it fails
  uint32_t error;
};

// From 3, 4 forward lands on 7 and 2 back on 1; 3 back from the end is 10 - 3 = 7, and 5 past it
// is 15. 0x100000005 would come out as 5 if the distance were cut to 32 bits. Four back from 3
// would be -1 and is refused.
const SeekCase kSeekCases[] = {
    {"from the start", 5, kFileBegin, true, 5, 0},
    {"forward from the current position", 4, kFileCurrent, true, 7, 0},
    {"back from the current position", -2, kFileCurrent, true, 1, 0},
    {"back from the end", -3, kFileEnd, true, 7, 0},
    {"past the end", 5, kFileEnd, true, 15, 0},
    {"beyond 4 GiB", 0x100000005LL, kFileBegin, true, 0x100000005LL, 0},
    {"before the start", -4, kFileCurrent, false, 3, kErrorNegativeSeek},
    {"unknown method", 0, 3, false, 3, kErrorInvalidParameter},
};

TEST_F(OpenFileTest, SeeksLikeSetFilePointerEx) {
  for (const SeekCase& c : kSeekCases) {
    SCOPED_TRACE(c.name);
    // Each row starts from 3 again, since the row before moved the position and then read a byte.
    ASSERT_TRUE(SetFilePosition(file_, 3, nullptr, kFileBegin));
    int64_t landed = -1;
    SetLastErrorCode(kUntouched);
    EXPECT_EQ(SetFilePosition(file_, c.distance, &landed, c.method), c.moves);
    if (c.moves) {
      EXPECT_EQ(landed, c.position);
    } else {
      EXPECT_EQ(GetLastErrorCode(), c.error);
    }
    // Asks the file itself, so a call that reports the right landing place without moving there
    // fails.
    EXPECT_EQ(Position(), c.position);
    char byte = 0;
    // Preset to 99, so the 0 expected past the end must have been written by the read.
    uint32_t got = 99;
    ASSERT_TRUE(ReadFromFile(file_, &byte, 1, &got));
    // 10 is the length of kContent. Below it the byte read must be the digit of that position,
    // which proves that the data pointer moved too.
    if (c.position < 10) {
      EXPECT_EQ(got, 1u);
      EXPECT_EQ(byte, kContent[c.position]);
    } else {
      EXPECT_EQ(got, 0u) << "reading past the end gives nothing, without an error";
    }
  }
}

TEST_F(OpenFileTest, ReadsWhatIsLeftAndWritesAtThePosition) {
  char buffer[32] = {};
  uint32_t got = 0;
  // Asks for 32 bytes but just 7 are left after position 3. A short read is a success, and the
  // next one at the end of the file succeeds with 0 bytes.
  ASSERT_TRUE(ReadFromFile(file_, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "3456789");
  ASSERT_TRUE(ReadFromFile(file_, buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 0u);

  ASSERT_TRUE(SetFilePosition(file_, 2, nullptr, kFileBegin));
  uint32_t written = 0;
  // Overwrites bytes 2 and 3 and does not insert, so the size stays 10 and the position moves on
  // to 4.
  ASSERT_TRUE(WriteToFile(file_, "ab", 2, &written));
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(Position(), 4);
  ASSERT_TRUE(SetFilePosition(file_, 0, nullptr, kFileEnd));
  // Written at the end, so the file grows from 10 to 13 bytes.
  ASSERT_TRUE(WriteToFile(file_, "XYZ", 3, &written));
  int64_t size = 0;
  ASSERT_TRUE(GetFileSizeOf(file_, &size));
  EXPECT_EQ(size, 13);
  ASSERT_TRUE(SetFilePosition(file_, 0, nullptr, kFileBegin));
  EXPECT_EQ(ReadAll(file_), "01ab456789XYZ");
  ASSERT_TRUE(ReadFromFile(file_, buffer, 0, &got)) << "a count of 0 is no error";
  EXPECT_EQ(got, 0u);
}

TEST_F(OpenFileTest, EndOfFileFollowsThePosition) {
  struct Case {
    const char* name;
    int64_t position;
    std::string content;
  } const cases[] = {
      {"shrinks", 5, "01234"},
      {"grows with zeros", 8, std::string("01234\0\0\0", 8)},
      {"empties", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The position may lie past the current end, as 8 does in a file of 5 bytes; it is the next
    // call that changes the size.
    ASSERT_TRUE(SetFilePosition(file_, c.position, nullptr, kFileBegin));
    ASSERT_TRUE(SetEndOfFileAtPosition(file_));
    int64_t size = -1;
    ASSERT_TRUE(GetFileSizeOf(file_, &size));
    EXPECT_EQ(size, c.position);
    // The position is still at the new end, where a read would give nothing.
    ASSERT_TRUE(SetFilePosition(file_, 0, nullptr, kFileBegin));
    EXPECT_EQ(ReadAll(file_), c.content);
  }
}

TEST_F(FileCallsTest, HandleAllowsOnlyTheAccessAskedFor) {
  WriteText(dir_.file("data.bin"), kContent);
  // Both handles are open at the same time on one file, which works because each one shares
  // reading and writing.
  ScopedFile reader(CreateFileHandle(dir_.wfile("data.bin").c_str(), kGenericRead, kShareAll, kOpenExisting,
                                     kFileAttributeNormal));
  ScopedFile writer(CreateFileHandle(dir_.wfile("data.bin").c_str(), kGenericWrite, kShareAll, kOpenExisting,
                                     kFileAttributeNormal));
  ASSERT_TRUE(reader.valid());
  ASSERT_TRUE(writer.valid());
  // One operation that its handle was not opened for. Where one error is possible, otherError just
  // repeats kErrorAccessDenied.
  struct Case {
    const char* name;
    bool (*call)(FileHandle file);
    FileHandle file;
    uint32_t otherError;  // also seen: Wine reports a cut through a read handle as a bad parameter
  } const cases[] = {
      {"write through a read handle",
       [](FileHandle f) {
         uint32_t n;
         return WriteToFile(f, "x", 1, &n);
       },
       reader.get(), kErrorAccessDenied},
      {"cut through a read handle", [](FileHandle f) { return SetEndOfFileAtPosition(f); }, reader.get(),
       kErrorInvalidParameter},
      {"read through a write handle",
       [](FileHandle f) {
         char b;
         uint32_t n;
         return ReadFromFile(f, &b, 1, &n);
       },
       writer.get(), kErrorAccessDenied},
  };
  // The file is not checked inside the loop; the single comparison after it covers the refused
  // write and the refused cut together.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastErrorCode(kUntouched);
    EXPECT_FALSE(c.call(c.file));
    const uint32_t error = GetLastErrorCode();
    EXPECT_TRUE(error == kErrorAccessDenied || error == c.otherError) << "last error " << error;
  }
  // The read handle is still at position 0, so a cut that went through would have emptied the
  // file, and a write would have put "x" over the first digit.
  EXPECT_EQ(ReadText(dir_.file("data.bin")), kContent);
}

// --- arguments that name nothing -------------------------------------------------------------

struct BadCallCase {
  const char* name;
  bool (*call)(FileHandle openFile);  // true when the call succeeded
  uint32_t error;
};

// The invalid handle and the null handle must both give kErrorInvalidHandle. A missing buffer,
// output or path gives kErrorInvalidParameter instead.
const BadCallCase kBadCalls[] = {
    {"read from the invalid handle",
     [](FileHandle) {
       char b;
       uint32_t n;
       return ReadFromFile(kInvalidFileHandle, &b, 1, &n);
     },
     kErrorInvalidHandle},
    {"read from a null handle",
     [](FileHandle) {
       char b;
       uint32_t n;
       return ReadFromFile(nullptr, &b, 1, &n);
     },
     kErrorInvalidHandle},
    {"read into no buffer",
     [](FileHandle f) {
       // Asks for 4 bytes, so the missing buffer cannot be excused by a count of zero.
       uint32_t n;
       return ReadFromFile(f, nullptr, 4, &n);
     },
     kErrorInvalidParameter},
    {"write to the invalid handle",
     [](FileHandle) {
       uint32_t n;
       return WriteToFile(kInvalidFileHandle, "x", 1, &n);
     },
     kErrorInvalidHandle},
    {"write from no buffer",
     [](FileHandle f) {
       uint32_t n;
       return WriteToFile(f, nullptr, 4, &n);
     },
     kErrorInvalidParameter},
    {"seek in the invalid handle",
     [](FileHandle) { return SetFilePosition(kInvalidFileHandle, 0, nullptr, 0); }, kErrorInvalidHandle},
    {"size of the invalid handle",
     [](FileHandle) {
       int64_t s;
       return GetFileSizeOf(kInvalidFileHandle, &s);
     },
     kErrorInvalidHandle},
    {"size into no output", [](FileHandle f) { return GetFileSizeOf(f, nullptr); }, kErrorInvalidParameter},
    {"end of file of the invalid handle",
     [](FileHandle) { return SetEndOfFileAtPosition(kInvalidFileHandle); }, kErrorInvalidHandle},
    {"times of a null handle",
     [](FileHandle) {
       FileTime t;
       // One variable can stand for all three outputs because the call has to fail.
       return GetFileTimes(nullptr, &t, &t, &t);
     },
     kErrorInvalidHandle},
    {"close the invalid handle", [](FileHandle) { return CloseFileHandle(kInvalidFileHandle); },
     kErrorInvalidHandle},
    {"close a null native handle", [](FileHandle) { return CloseNativeFile(nullptr); }, kErrorInvalidHandle},
    {"open with no path",
     [](FileHandle) {
       return IsValidFileHandle(CreateFileHandle(nullptr, kGenericRead, kShareAll, kOpenExisting, 0));
     },
     kErrorInvalidParameter},
    {"attributes of no path", [](FileHandle) { return GetPathAttributes(nullptr) != kInvalidFileAttributes; },
     kErrorInvalidParameter},
    {"set attributes of no path", [](FileHandle) { return SetPathAttributes(nullptr, kFileAttributeNormal); },
     kErrorInvalidParameter},
    {"sector size into no output", [](FileHandle) { return GetDiskSectorSize(nullptr, nullptr); },
     kErrorInvalidParameter},
};

TEST_F(FileCallsTest, CallsOnNothingFailWithAReason) {
  WriteText(dir_.file("data.bin"), kContent);
  ScopedFile file(CreateFileHandle(dir_.wfile("data.bin").c_str(), kReadWrite, kShareAll, kOpenExisting,
                                   kFileAttributeNormal));
  // The rows that pass this file on need it to be valid; otherwise they would fail for the handle
  // and hide the argument they are about.
  ASSERT_TRUE(file.valid());
  for (const BadCallCase& c : kBadCalls) {
    SCOPED_TRACE(c.name);
    SetLastErrorCode(kUntouched);
    // A row that wrongly succeeds fails here, and its error is still compared, so both facts
    // appear in the log.
    EXPECT_FALSE(c.call(file.get()));
    EXPECT_EQ(GetLastErrorCode(), c.error);
  }
}

// --- attributes and times ----------------------------------------------------------------------

TEST_F(FileCallsTest, AttributesTellFoldersAndReadOnlyFiles) {
  WriteText(dir_.file("data.bin"), kContent);
  const std::u16string file = dir_.wfile("data.bin");
  // The last two rows use one file in this order: it is made read-only, then normal again. Ending
  // on normal also leaves it deletable, since Windows refuses to delete read-only files.
  struct Case {
    const char* name;
    std::u16string path;
    std::optional<uint32_t> set;  // applied first
    // Bit masks, not exact values. Other bits, such as the archive bit, may differ between systems
    // and are ignored.
    uint32_t mustHave, mustLack;
  } const cases[] = {
      {"folder", dir_.wpath(), std::nullopt, kFileAttributeDirectory, kFileAttributeReadonly},
      {"writable file", file, std::nullopt, 0, kFileAttributeDirectory | kFileAttributeReadonly},
      {"file made read-only", file, kFileAttributeReadonly, kFileAttributeReadonly, kFileAttributeDirectory},
      {"read-only file made normal again", file, kFileAttributeNormal, 0, kFileAttributeReadonly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.set) {
      ASSERT_TRUE(SetPathAttributes(c.path.c_str(), *c.set));
    }
    uint32_t attributes = GetPathAttributes(c.path.c_str());
    ASSERT_NE(attributes, kInvalidFileAttributes);
    // With a mustHave of 0 this holds for every value, so those rows rest on mustLack alone.
    EXPECT_EQ(attributes & c.mustHave, c.mustHave) << std::hex << attributes;
    EXPECT_EQ(attributes & c.mustLack, 0u) << std::hex << attributes;
  }
}

TEST_F(FileCallsTest, AttributesOfWhatIsNotThere) {
  struct Case {
    const char* name;
    std::u16string path;
    uint32_t error;
  } const cases[] = {
      {"missing file", dir_.wfile("absent.bin"), kErrorFileNotFound},
      {"file in a missing folder", dir_.wfile("absent") + u"\\data.bin", kErrorPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset again before the second call below, because both calls expect the same error and the
    // first would otherwise supply it.
    SetLastErrorCode(kUntouched);
    EXPECT_EQ(GetPathAttributes(c.path.c_str()), kInvalidFileAttributes);
    EXPECT_EQ(GetLastErrorCode(), c.error);
    SetLastErrorCode(kUntouched);
    EXPECT_FALSE(SetPathAttributes(c.path.c_str(), kFileAttributeReadonly));
    EXPECT_EQ(GetLastErrorCode(), c.error);
  }
}

// Joins the two halves of the 64-bit count: high 1 and low 5 give 0x100000005. Widening before the
// shift is needed, as shifting a 32-bit value by 32 is undefined.
uint64_t AsNumber(const FileTime& t) { return uint64_t{t.high} << 32 | t.low; }

// The current time in the form AsNumber gives: steps of 100 ns since 1601. The system clock counts
// from 1970, so the distance between the two epochs is added.
uint64_t FileTimeNow() {
  using namespace std::chrono;
  constexpr uint64_t kFrom1601To1970 = 116444736000000000ULL;  // in 100 ns
  // One second is 10,000,000 of these steps, which is the ratio in the duration type.
  auto since1970 =
      duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(system_clock::now().time_since_epoch());
  return kFrom1601To1970 + static_cast<uint64_t>(since1970.count());
}

TEST_F(FileCallsTest, FileTimesAreWindowsTimes) {
  // Taken before the file is created, and `after` once its times have been read, so the true times
  // lie between the two.
  const uint64_t before = FileTimeNow();
  ScopedFile file(CreateFileHandle(dir_.wfile("data.bin").c_str(), kReadWrite, kShareAll, kCreateNew,
                                   kFileAttributeNormal));
  ASSERT_TRUE(file.valid());
  uint32_t written = 0;
  // Writing right after the creation puts all three times within this test, the last write
  // included.
  ASSERT_TRUE(WriteToFile(file.get(), kContent, 10, &written));
  FileTime creation, access, write;
  ASSERT_TRUE(GetFileTimes(file.get(), &creation, &access, &write));
  // File systems keep coarse clocks: a generous margin, far below the 369 years of a wrong epoch.
  constexpr uint64_t kMargin = 10ULL * 60 * 10000000;  // ten minutes
  const uint64_t after = FileTimeNow();
  for (auto [name, time] :
       {std::pair{"creation", creation}, std::pair{"last access", access}, std::pair{"last write", write}}) {
    SCOPED_TRACE(name);
    // The margin is 10 * 60 * 10,000,000 = 6,000,000,000 steps, tiny beside the full count, so the
    // unsigned subtraction cannot wrap.
    EXPECT_GE(AsNumber(time), before - kMargin);
    EXPECT_LE(AsNumber(time), after + kMargin);
  }
  // A file is created before it is written, but the margin is allowed here too because coarse
  // clocks may round the two times differently.
  EXPECT_LE(AsNumber(creation), AsNumber(write) + kMargin);

  FileTime onlyWrite;
  ASSERT_TRUE(GetFileTimes(file.get(), nullptr, nullptr, &onlyWrite)) << "outputs may be left out";
  EXPECT_EQ(AsNumber(onlyWrite), AsNumber(write));
}

// --- volumes and folders -----------------------------------------------------------------------

TEST_F(FileCallsTest, SectorSizeOfTheVolume) {
  // One place to ask about; an empty root is passed on as a null pointer.
  struct Case {
    const char* name;
    std::optional<std::u16string> root;
  } const cases[] = {
      {"the current directory's volume", std::nullopt},
      {"the volume of a folder", dir_.wpath()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t sector = 0;
    ASSERT_TRUE(GetDiskSectorSize(c.root ? c.root->c_str() : nullptr, &sector)) << GetLastErrorCode();
    EXPECT_GE(sector, 512u);
    EXPECT_LE(sector, 65536u);
    // A power of two has a single bit set, so it shares none with the number below it: 4096 & 4095
    // is 0, while 1536 & 1535 is 1024.
    EXPECT_EQ(sector & (sector - 1), 0u) << sector << " is no power of two";
  }
  uint32_t sector = 0;
  SetLastErrorCode(kUntouched);
  // The folder does not exist, so the call has to fail even though the volume it would be on does.
  EXPECT_FALSE(GetDiskSectorSize(dir_.wfile("absent").c_str(), &sector));
  // POSIX names the missing folder a missing path; Wine calls it a missing file.
  const uint32_t error = GetLastErrorCode();
  EXPECT_TRUE(error == kErrorPathNotFound || error == kErrorFileNotFound) << "last error " << error;
}

// Looks at the write bit for others alone, the one that shows whether users outside the owner and
// group may write.
bool OthersMayWrite(const std::string& path) {
  using std::filesystem::perms;
  return (std::filesystem::status(FromUtf8(path)).permissions() & perms::others_write) != perms::none;
}

// One folder path to create. `result` is what the call returns, 0 for success; these tests do not
// read the last error. The folders are listed with forward slashes, relative to the temporary
// folder.
struct FolderCase {
  const char* name;
  std::optional<std::u16string> (*path)(const TempDir& dir);  // nullopt: no path at all
  bool everyoneReadWrite;
  uint32_t result;
  std::vector<std::string> foldersAfter;  // under the temporary folder
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

// An existing folder counts as success, while a file in its place does not. Where that file sits
// decides the error: at the end of the path it is kErrorAlreadyExists, higher up it is
// kErrorPathNotFound.
const FolderCase kFolderCases[] = {
    {"nested missing folders",
     [](const TempDir& d) -> std::optional<std::u16string> { return d.wfile("a") + u"\\b\\c"; },
     false,
     0,
     {"a", "a/b", "a/b/c"}},
    {"existing folder",
     [](const TempDir& d) -> std::optional<std::u16string> { return d.wpath(); },
     false,
     0,
     {}},
    {"trailing separator",
     [](const TempDir& d) -> std::optional<std::u16string> { return d.wfile("x") + u"\\y\\"; },
     false,
     0,
     {"x", "x/y"}},
    {"forward slashes",
     [](const TempDir& d) -> std::optional<std::u16string> { return d.wfile("p") + u"/q"; },
     false,
     0,
     {"p/q"}},
    {"everyone may write the new folders",
     [](const TempDir& d) -> std::optional<std::u16string> { return d.wfile("e1") + u"\\e2"; },
     true,
     0,
     {"e1", "e1/e2"}},
    {"a file where the folder should be",
     [](const TempDir& d) -> std::optional<std::u16string> {
       // Puts the obstacle in place while the path is being asked for, so it is there before the
       // call.
       WriteText(d.file("f"), "x");
       return d.wfile("f");
     },
     false,
     kErrorAlreadyExists,
     {}},
    {"a file in the way higher up",
     [](const TempDir& d) -> std::optional<std::u16string> {
       WriteText(d.file("f"), "x");
       return d.wfile("f") + u"\\sub";
     },
     false,
     kErrorPathNotFound,
     {}},
    {"no path",
     [](const TempDir&) -> std::optional<std::u16string> { return std::nullopt; },
     false,
     kErrorInvalidParameter,
     {}},
};

class CreateDirectoryPathTest : public FileCallsTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(CreateDirectoryPathTest, CreatesWhatIsMissing) {
  const FolderCase& c = GetParam();
  // Also does the setup of the row, so it has to run before the folders are created.
  std::optional<std::u16string> path = c.path(dir_);
  EXPECT_EQ(CreateDirectoryPath(path ? path->c_str() : nullptr, c.everyoneReadWrite), c.result);
  for (const std::string& folder : c.foldersAfter) {
    SCOPED_TRACE(folder);
    // Joined by std::filesystem from the native folder, so the check does not go through the
    // backslash conversion that the call under test has to do.
    const std::string native = (FromUtf8(dir_.path()) / FromUtf8(folder)).string();
    EXPECT_TRUE(std::filesystem::is_directory(FromUtf8(native)));
    // Checked for every listed folder, not just the last: on POSIX the process's umask could
    // otherwise take the write bit away from the folders in between.
    if (c.everyoneReadWrite) {
      EXPECT_TRUE(OthersMayWrite(native));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, CreateDirectoryPathTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return TestName(info.param.name); });

TEST_F(FileCallsTest, NativePathReachesTheFileThatPortableCodeNames) {
  // The two special letters take two and three bytes in UTF-8 but one unit each in UTF-16, so a
  // conversion that goes byte by byte would name another file.
  const std::string name = "na\xC3\xAFve \xE2\x82\xAC.txt";  // "naïve €.txt"
  std::filesystem::create_directory(FromUtf8(dir_.file("sub dir")));
  WriteText((FromUtf8(dir_.file("sub dir")) / FromUtf8(name)).string(), kContent);
  // Portable code writes backslashes.
  const std::u16string portable = dir_.wpath() + u"\\sub dir\\" + Utf8ToUtf16(name);

  // Looks for the converted path through the standard library first. If this holds and the open
  // below fails, the fault is in the open and not in the conversion.
  EXPECT_TRUE(std::filesystem::exists(FromUtf8(ToNativePath(portable))));
  ScopedFile file(
      CreateFileHandle(portable.c_str(), kGenericRead, kShareAll, kOpenExisting, kFileAttributeNormal));
  ASSERT_TRUE(file.valid()) << GetLastErrorCode();
  EXPECT_EQ(ReadAll(file.get()), kContent);
}

// --- another process's oplock ------------------------------------------------------------------

struct OplockCase {
  // One kind of access tried against a held oplock. `stopped` rows must fail at once; the other
  // must open as if no oplock were there.
  const char* name;
  uint32_t access;
  bool stopped;  // the oplock stops the open, at once
};

// Asking for attributes only does not touch the data, so it does not conflict with the oplock.
const OplockCase kOplockCases[] = {
    {"read access", kGenericRead, true},
    {"read and write access", kReadWrite, true},
    {"attributes only", kFileReadAttributes, false},
};

TEST_F(FileCallsTest, NativeOpenNeverWaitsForAnOplock) {
  WriteText(dir_.file("held.bin"), kContent);
  const std::u16string path = dir_.wfile("held.bin");
  for (const OplockCase& c : kOplockCases) {
    SCOPED_TRACE(c.name);
    // A new oplock for each row, released at the end of the loop body. The file is declared later
    // and so is closed before it.
    platform::testing::HeldOplock oplock(path.c_str());
    if (!oplock.held()) {
      // Leaves the whole test, not just this row, because a system that grants no oplock has
      // nothing to check here.
      GTEST_SKIP() << "no oplock to test against: " << oplock.whyNot();
    }
    SetLastErrorCode(kUntouched);
    // Started once the oplock is held, so the time its setup took is not counted as waiting.
    const auto start = std::chrono::steady_clock::now();
    ScopedFile file(OpenFileNoOplockWait(path.c_str(), c.access, kShareAll, kOpenExisting, kReaderFlags),
                    true);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(file.valid(), !c.stopped);
    if (c.stopped) {
      EXPECT_EQ(file.get(), kInvalidFileHandle);
      // Either code is accepted: the open may find that the oplock cannot be broken, or that a
      // break is already under way.
      const uint32_t error = GetLastErrorCode();
      EXPECT_TRUE(error == kErrorCannotBreakOplock || error == kErrorOplockBreakInProgress)
          << "last error " << error;
      // The break itself would take the system's lease-break time (45 s by default).
      EXPECT_LT(waited, std::chrono::seconds(1));
    }
  }
  // With the oplock gone, the same open succeeds.
  ScopedFile file(OpenFileNoOplockWait(path.c_str(), kGenericRead, kShareAll, kOpenExisting, kReaderFlags),
                  true);
  // Shows that the refusals came from the oplock and not from the path, the flags or the file,
  // since this repeats the first row's arguments.
  ASSERT_TRUE(file.valid()) << GetLastErrorCode();
  EXPECT_EQ(ReadAll(file.get()), kContent);
}

}  // namespace
