// The four strategies on their own: the plain one over the native open, the service's open and
// lock open over the host kit's function table, and the backup read over its command.
#include "fileio/BackupReadIo.h"
#include "fileio/NtDllFileFunctions.h"
#include "fileio/RcmIo.h"
#include "fileio/RcmLockIo.h"
#include "fileio/VexaIo.h"
#include "fileio/fileio_test_seams.h"
#include "fileio_test_support.h"
#include "platform/errors.h"
#include "util/allocation.h"
#include "vexa/VEXA_HostRecords.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using fileio::kIoFailure;
using fileio_test::FileIoTest;
using fileio_test::Logged;
using fileio_test::Pattern;
using hostkit::FileAccessFunction;
using hostkit::FileAccessService;

constexpr int32_t kError = 5;

// Takes the half-open range from..from+count, which must lie inside the vector. Building strings
// from iterators keeps zero bytes, so one EXPECT_EQ compares both length and content.
std::string Bytes(const std::vector<uint8_t>& all, size_t from, size_t count) {
  return std::string(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(from + count));
}

std::string Bytes(const uint8_t* data, size_t count) { return std::string(data, data + count); }

// --- VexaIo ------------------------------------------------------------------------------------

using VexaIoTest = FileIoTest;

// Each read moves the position on, and a seek overrides it: after 4 bytes are read, going back to
// 2 leaves 10 - 2 = 8 bytes, so the request for 16 is cut to 8 and the next one gives 0 instead of
// a failure.
TEST_F(VexaIoTest, ReadsSeeksAndSizesAnOpenFile) {
  const auto content = Pattern(10);
  VexaIo io(WriteFile("f.bin", content));
  ASSERT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead)));
  EXPECT_EQ(io.GetLastOpenError(), 0u);
  uint8_t buffer[16] = {};
  ASSERT_EQ(io.read(4, buffer), 4u);
  EXPECT_EQ(Bytes(buffer, 4), Bytes(content, 0, 4));
  EXPECT_EQ(io.lseek(2, platform::kFileBegin), 2u);
  ASSERT_EQ(io.read(16, buffer), 8u) << "the rest of the file";
  EXPECT_EQ(Bytes(buffer, 8), Bytes(content, 2, 8));
  EXPECT_EQ(io.read(16, buffer), 0u) << "at the end";
  EXPECT_EQ(io.lseek(0, platform::kFileEnd), 10u);
  EXPECT_EQ(io.size(), 10u);
  EXPECT_NE(io.getattr(), platform::kInvalidFileAttributes);
  platform::FileTime written{};
  EXPECT_TRUE(io.getfiletime(nullptr, nullptr, &written));
  // The struct starts out zeroed, so a non-zero high half shows that the call really filled it in.
  EXPECT_NE(written.high, 0u);
  EXPECT_FALSE(io.isLockMode());
  io.close();
}

// The reader is constructed but never opened. Most calls answer kIoFailure here, while size()
// answers nullopt and getfiletime() false, so callers have to test each in its own way.
TEST_F(VexaIoTest, OperationsThatNeedTheHandleFailWithoutOne) {
  VexaIo io(WriteFile("f.bin", Pattern(10)));
  uint8_t buffer[4];
  EXPECT_EQ(io.read(4, buffer), kIoFailure);
  EXPECT_EQ(io.lseek(0, platform::kFileBegin), kIoFailure);
  EXPECT_EQ(io.size(), std::nullopt);
  EXPECT_EQ(io.write(4, buffer), kIoFailure);
  EXPECT_EQ(io.chsize(0), kIoFailure);
  EXPECT_FALSE(io.getfiletime(nullptr, nullptr, nullptr));
  EXPECT_NE(io.getattr(), platform::kInvalidFileAttributes) << "attributes come from the path";
}

// The write lands at the start of the 10-byte file and leaves its length alone; chsize(4) then
// cuts it to 4. The second size check shows that the refused negative size has not touched the
// file.
TEST_F(VexaIoTest, WritesAndChangesTheSize) {
  VexaIo io(WriteFile("f.bin", Pattern(10)));
  ASSERT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead | platform::kGenericWrite)));
  const uint8_t bytes[3] = {1, 2, 3};
  EXPECT_EQ(io.write(3, bytes), 3u);
  EXPECT_EQ(io.chsize(4), 0u);
  EXPECT_EQ(io.size(), 4u);
  EXPECT_EQ(io.chsize(-1), kIoFailure) << "a negative size is refused, as by the service's table";
  EXPECT_EQ(io.size(), 4u);
  io.close();
}

// No open() comes first: both the setting and the reading of attributes work from the path alone.
TEST_F(VexaIoTest, SetsTheReadOnlyAttributeOnThePath) {
  VexaIo io(WriteFile("f.bin", Pattern(10)));
  ASSERT_TRUE(io.setattr(platform::kFileAttributeReadonly));
  EXPECT_NE(io.getattr() & platform::kFileAttributeReadonly, 0u);
  ASSERT_TRUE(io.setattr(platform::kFileAttributeNormal));
  EXPECT_EQ(io.getattr() & platform::kFileAttributeReadonly, 0u);
}

struct OpenFailureCase {
  const char* name;
  size_t pathChars;  // 0: a missing file of the folder
  uint32_t lastOpenError;
};
// googletest finds this through the argument's namespace and prints the case name in failure
// messages instead of the raw bytes of the struct, so it has to stay in the same namespace as the
// struct.
void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

// Cut down to 16 bits, a length of 65536 would become 0 and 100000 would become 34464. Both rows
// expect the range error, so an overlong path must be refused and not shortened to one that fits.
const OpenFailureCase kOpenFailures[] = {
    {"missing file", 0, platform::kErrorFileNotFound},
    {"path of 65536 characters", 65536, platform::kErrorFilenameExcedRange},
    {"path of 100000 characters", 100000, platform::kErrorFilenameExcedRange},
};

// The fixture already derives from testing::Test through FileIoTest, so parameters come in through
// WithParamInterface; TestWithParam would add a second Test base.
class VexaIoOpenFailureTest : public FileIoTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(VexaIoOpenFailureTest, LeavesNoHandleAndKeepsTheError) {
  const OpenFailureCase& c = GetParam();
  std::u16string path = c.pathChars == 0 ? PathOf("missing.bin") : std::u16string(c.pathChars, u'a');
  VexaIo io(path);
  EXPECT_EQ(io.open(platform::kGenericRead), platform::kInvalidFileHandle);
  EXPECT_EQ(io.GetLastOpenError(), c.lastOpenError);
}

// googletest demands unique test names without spaces, so the readable row name goes through
// CaseName. A new row needs a name that is still distinct after that.
INSTANTIATE_TEST_SUITE_P(Cases, VexaIoOpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return fileio_test::CaseName(info.param.name); });

TEST_F(VexaIoTest, OpenFailsWhileTheNativeFunctionsAreReleased) {
  const std::u16string path = WriteFile("f.bin", Pattern(10));
  // The readers' first use loads them; a release after it stays in force.
  ASSERT_TRUE(fileio::NtDllFileFunctionsComplete());
  // While the functions are released, open() has to fail with its own error code,
  // kErrorAppInitFailure, instead of calling through them or loading them again unasked.
  platform::UnloadNativeFileFunctions();
  EXPECT_FALSE(fileio::NtDllFileFunctionsComplete());
  VexaIo io(path);
  EXPECT_EQ(io.open(platform::kGenericRead), platform::kInvalidFileHandle);
  EXPECT_EQ(io.GetLastOpenError(), platform::kErrorAppInitFailure);
  ASSERT_TRUE(platform::LoadNativeFileFunctions());
  EXPECT_TRUE(fileio::NtDllFileFunctionsComplete());
  // The same object that failed above opens now, so a failed open must not leave a reader in a
  // state that blocks a later attempt.
  EXPECT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead)));
  io.close();
}

// --- CreateFileViaNt ---------------------------------------------------------------------------

TEST_F(VexaIoTest, CreateFileViaNtMapsTheDispositionsAndTakesNoTemplate) {
  const std::u16string path = PathOf("made.bin");
  // The address of a plain int is no usable template handle. The first create still has to succeed
  // with it, which shows that the argument is ignored and not examined.
  int dummyTemplate = 0;
  // 1 = create new: makes the file; a second create-new finds it there.
  platform::FileHandle made =
      fileio::CreateFileViaNt(path.c_str(), platform::kGenericWrite, 7, nullptr, 1, 0x80, &dummyTemplate);
  ASSERT_TRUE(platform::IsValidFileHandle(made));
  // Closed before the second attempt, so the refusal below comes from the file being there and not
  // from a handle still held on it.
  fileio::CloseFileViaNt(made);
  EXPECT_EQ(fileio::CreateFileViaNt(path.c_str(), platform::kGenericWrite, 7, nullptr, 1, 0x80, nullptr),
            platform::kInvalidFileHandle);
  EXPECT_EQ(platform::GetLastErrorCode(), platform::kErrorAlreadyExists);
  // An unknown disposition opens the existing file.
  platform::FileHandle opened =
      fileio::CreateFileViaNt(path.c_str(), platform::kGenericRead, 7, nullptr, 77, 0x80, nullptr);
  EXPECT_TRUE(platform::IsValidFileHandle(opened));
  fileio::CloseFileViaNt(opened);
  // A null path is answered with an invalid handle and kErrorInvalidParameter; callers need not
  // check for it beforehand.
  EXPECT_EQ(fileio::CreateFileViaNt(nullptr, platform::kGenericRead, 7, nullptr, 3, 0x80, nullptr),
            platform::kInvalidFileHandle);
  EXPECT_EQ(platform::GetLastErrorCode(), platform::kErrorInvalidParameter);
}

// --- RcmIo -------------------------------------------------------------------------------------

class RcmIoTest : public FileIoTest {
 protected:
  void SetUp() override {
    content_ = Pattern(10);
    path_ = WriteFile("f.bin", content_);
    table_ = Table();
  }
  std::vector<uint8_t> content_;
  std::u16string path_;
  // The tests pass this table by address to RcmIo. As a member of the fixture it stays alive for
  // the whole test body.
  RcmFunctionTable table_{};
};

// Shared by the seek tests of RcmIo and BackupReadIo. Only the RcmIo test looks at the logged
// field; the BackupReadIo test ignores it.
struct SeekCase {
  const char* name;
  int32_t startAt;  // set first (origin 0)
  int32_t offset;
  uint32_t origin;
  uint32_t result;
  const char16_t* logged;  // the error line, or null
};
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

// Worked on the fixture's 10-byte file with origins 0 (start), 1 (current) and 2 (end): 4 - 3
// gives 1, 10 - 2 gives 8, and 10 + 5 gives 15, since going past the end is allowed. A negative
// target such as 10 - 20 = -10 fails and is logged, whereas an unknown origin fails without a log
// line.
const SeekCase kRcmSeeks[] = {
    {"from the start", 0, 3, 0, 3, nullptr},
    {"from the current position", 4, 2, 1, 6, nullptr},
    {"back from the current position", 4, -3, 1, 1, nullptr},
    {"back from the end", 0, -2, 2, 8, nullptr},
    {"past the end", 0, 5, 2, 15, nullptr},
    {"before the start from the end", 0, -20, 2, kIoFailure,
     u"RcmIo::lseek() return of offset is negative value"},
    {"before the start", 0, -1, 0, kIoFailure, u"RcmIo::lseek() return of offset is negative value"},
    {"before the start from the current position", 4, -5, 1, kIoFailure,
     u"RcmIo::lseek() return of offset is negative value"},
    {"unknown origin", 0, 0, 3, kIoFailure, nullptr},
};

class RcmIoSeekTest : public RcmIoTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(RcmIoSeekTest, MovesThroughThePositionInformation) {
  const SeekCase& c = GetParam();
  RcmIo io(&table_, path_, 1);
  ASSERT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead)));
  ASSERT_EQ(io.lseek(c.startAt, 0), static_cast<uint32_t>(c.startAt));
  // Drops whatever the open and the first seek logged, so the checks below see only the seek under
  // test.
  log_.Clear();
  EXPECT_EQ(io.lseek(c.offset, c.origin), c.result);
  if (c.logged != nullptr) {
    EXPECT_TRUE(Logged(log_, kError, c.logged));
  } else {
    EXPECT_TRUE(fileio_test::ReaderLogTexts(log_).empty());
  }
  // Only a target inside the file has a byte to compare. The row that ends at 15 in a 10-byte file
  // skips the read, as do the failing rows.
  if (c.result != kIoFailure && c.result < content_.size()) {
    uint8_t byte = 0;
    ASSERT_EQ(io.read(1, &byte), 1u);
    EXPECT_EQ(byte, content_[c.result]) << "the read starts where the seek went";
  }
  io.close();
}

INSTANTIATE_TEST_SUITE_P(Cases, RcmIoSeekTest, ::testing::ValuesIn(kRcmSeeks),
                         [](const auto& info) { return fileio_test::CaseName(info.param.name); });

// The call counters show that open and close each reach the service's table exactly once. After
// the refused size of -1 the file still shrinks normally to 4, and after close() size() has no
// handle to ask and answers nullopt.
TEST_F(RcmIoTest, ReadsSizesAndChangesTheFileThroughTheTable) {
  RcmIo io(&table_, path_, 1);
  ASSERT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead | platform::kGenericWrite)));
  EXPECT_EQ(FileAccessService::CallsOf(FileAccessFunction::kCreateFileWOplock), 1u);
  uint8_t buffer[10];
  ASSERT_EQ(io.read(10, buffer), 10u);
  EXPECT_EQ(Bytes(buffer, 10), Bytes(content_, 0, 10));
  EXPECT_EQ(io.size(), 10u);
  EXPECT_EQ(io.chsize(-1), kIoFailure);
  EXPECT_EQ(io.chsize(4), 0u);
  EXPECT_EQ(io.size(), 4u);
  EXPECT_EQ(io.getattr(), platform::GetPathAttributes(path_.c_str()));
  platform::FileTime created{}, written{};
  ASSERT_TRUE(io.getfiletime(&created, nullptr, &written));
  EXPECT_NE(written.high, 0u);
  io.close();
  EXPECT_EQ(FileAccessService::CallsOf(FileAccessFunction::kCloseFile), 1u);
  EXPECT_EQ(io.size(), std::nullopt) << "closed";
}

TEST_F(RcmIoTest, SetsAttributesThroughTheTable) {
  RcmIo io(&table_, path_, 1);
  ASSERT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead)));
  ASSERT_TRUE(io.setattr(platform::kFileAttributeReadonly));
  // Read back through the platform and not through io, so the check does not depend on the
  // reader's own getattr().
  EXPECT_NE(platform::GetPathAttributes(path_.c_str()) & platform::kFileAttributeReadonly, 0u);
  ASSERT_TRUE(io.setattr(platform::kFileAttributeNormal));
  EXPECT_EQ(platform::GetPathAttributes(path_.c_str()) & platform::kFileAttributeReadonly, 0u);

  // Set only after the two successful changes, because from here on the table's set call fails.
  // The log line carries the error code in hex: a sharing violation is 32, hence 0x20.
  FileAccessService::FailFunction(FileAccessFunction::kSetInformationFile, platform::kErrorSharingViolation);
  EXPECT_FALSE(io.setattr(platform::kFileAttributeReadonly));
  EXPECT_TRUE(Logged(log_, kError, u"RCM set file attribute error, last error code is 0x20"));
  io.close();
}

// The service's error is kept for GetLastOpenError() in all three rows, but
// kErrorCannotBreakOplock must leave the log empty. That exception concerns logging only; the open
// fails just the same.
TEST_F(RcmIoTest, FailedOpenKeepsTheServicesErrorAndLogsAllButCannotBreakOplock) {
  const struct {
    uint32_t error;
    bool logged;
  } rows[] = {{platform::kErrorAccessDenied, true},
              {platform::kErrorOplockBreakInProgress, true},
              {platform::kErrorCannotBreakOplock, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    log_.Clear();
    // The count of 1 uses up the failure within this round, so one row's error cannot reach the
    // next row's open.
    FileAccessService::FailFunction(FileAccessFunction::kCreateFileWOplock, row.error, 1);
    RcmIo io(&table_, path_, 1);
    EXPECT_EQ(io.open(platform::kGenericRead), platform::kInvalidFileHandle);
    EXPECT_EQ(io.GetLastOpenError(), row.error);
    // The line holds the access value in hex and then the error. The last row also gets the 0x2e6
    // text, which has no effect there, because the check below requires that nothing at all was
    // logged.
    const std::u16string line = u"RcmIo::open(m_wstrFileName = " + path_ +
                                u", dwAccess = 0x80000000) set invalid handle. m_dwLastOpenError = " +
                                util_test::U16(row.error == 5 ? "0x5" : "0x2e6");
    EXPECT_EQ(Logged(log_, kError, line), row.logged);
    EXPECT_EQ(fileio_test::ReaderLogTexts(log_).empty(), !row.logged);
  }
}

// Once it has a handle, open() also sets the position through lseek(). When that step fails, the
// handle just obtained has to be closed again, or it would leak, since the caller only gets the
// invalid value.
TEST_F(RcmIoTest, HandleThatCannotBePositionedIsClosed) {
  FileAccessService::FailFunction(FileAccessFunction::kSetInformationFile, platform::kErrorAccessDenied, 1);
  RcmIo io(&table_, path_, 1);
  EXPECT_EQ(io.open(platform::kGenericRead), platform::kInvalidFileHandle);
  EXPECT_EQ(FileAccessService::CallsOf(FileAccessFunction::kCloseFile), 1u);
  EXPECT_TRUE(Logged(log_, kError, u"RcmIo::lseek() pfZwSetInformationFileW failed"));
}

// The injected failure would make open() fail if it still did its position step. With this mode
// flag the open succeeds, the set call is never made, and the service sees access 0 although the
// caller asked for generic read.
TEST_F(RcmIoTest, ModeWithoutAccessOpensWithAccessZeroAndSkipsThePositionCheck) {
  RcmIo io(&table_, path_, fileio::kRcmModeNoAccess | 1);
  FileAccessService::FailFunction(FileAccessFunction::kSetInformationFile, platform::kErrorAccessDenied);
  EXPECT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead)));
  const auto opens = FileAccessService::Opens();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].desiredAccess, 0u);
  EXPECT_EQ(FileAccessService::CallsOf(FileAccessFunction::kSetInformationFile), 0u);
  io.close();
}

TEST_F(RcmIoTest, FailedQueriesAreLogged) {
  RcmIo io(&table_, path_, 1);
  ASSERT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead)));
  // No count is given, so the failure holds for every query below until ResetTestState(). It is
  // set after the open, which has to succeed first. Seeking from the current position or from the
  // end both need a query, so both fail.
  FileAccessService::FailFunction(FileAccessFunction::kQueryInformationFile, platform::kErrorAccessDenied);
  EXPECT_EQ(io.lseek(0, platform::kFileCurrent), kIoFailure);
  EXPECT_TRUE(Logged(log_, kError, u"RcmIo::lseek() pfZwQueryInformationFileW failed"));
  EXPECT_EQ(io.size(), std::nullopt);
  EXPECT_TRUE(Logged(log_, kError, u"RcmIo::size() pfZwQueryInformationFileW failed"));
  EXPECT_EQ(io.lseek(0, platform::kFileEnd), kIoFailure);
  EXPECT_EQ(io.getattr(), kIoFailure);
  EXPECT_FALSE(io.getfiletime(nullptr, nullptr, nullptr));
  FileAccessService::ResetTestState();
  io.close();
}

// For a reader that was never opened, the expected line shows the handle as 1 and names the path,
// which is how such a call can be told apart in the log from a failed service call.
TEST_F(RcmIoTest, SeekWithoutAHandleIsLogged) {
  RcmIo io(&table_, path_, 1);
  EXPECT_EQ(io.lseek(0, platform::kFileBegin), kIoFailure);
  EXPECT_TRUE(
      Logged(log_, kError, u"RcmIo::lseek() handle (m_hfd = 1) is invalid. m_wstrFileName = " + path_));
}

TEST_F(RcmIoTest, TableEntryLeftNullFailsTheCallInsteadOfBeingCalled) {
  // A copy, so that clearing one entry leaves the fixture's table whole.
  RcmFunctionTable partial = table_;
  partial.pfCreateFileWOplock = nullptr;
  RcmIo io(&partial, path_, 1);
  EXPECT_EQ(io.open(platform::kGenericRead), platform::kInvalidFileHandle);
  EXPECT_EQ(io.GetLastOpenError(), platform::kErrorCallNotImplemented);
}

// The mode is compared as a whole value and not bit by bit: 3 contains the bit of 2, and 17 that
// of 16, yet neither counts as lock mode.
TEST_F(RcmIoTest, IsLockModeOnlyForModes2And16) {
  for (uint32_t mode : {0u, 1u, 2u, 3u, 16u, 17u, 0x100u}) {
    RcmIo io(&table_, path_, mode);
    EXPECT_EQ(io.isLockMode(), mode == 2 || mode == 16) << mode;
  }
}

// --- RcmLockIo ---------------------------------------------------------------------------------

struct LockReadCase {
  const char* name;
  size_t fileSize;
  uint32_t position;
  uint32_t count;
  std::vector<hostkit::LockReadRecord> reads;  // (position, count) of every pfReadLockFile
  uint32_t result;
};
void PrintTo(const LockReadCase& c, std::ostream* os) { *os << c.name; }

// With 512-byte sectors, 1000 bytes at 100 split into 412 from the first sector (100 to 511), 512
// read straight, and 76 from the sector at 1024. Whole aligned sectors skip the detour, as with
// 1024 bytes at 512. In a 600-byte file the straight read at 512 delivers only 88 bytes, so the
// result is 412 + 88 = 500 and no tail read follows.
const LockReadCase kLockReads[] = {
    {"100 bytes at 0 are one sector read", 2048, 0, 100, {{0, 512}}, 100},
    {"1000 bytes at 100 are a head, a straight and a tail read",
     2048,
     100,
     1000,
     {{0, 512}, {512, 512}, {1024, 512}},
     1000},
    {"512 bytes at 0 are one straight read", 2048, 0, 512, {{0, 512}}, 512},
    {"1024 bytes at 512 are one straight read", 2048, 512, 1024, {{512, 1024}}, 1024},
    {"412 bytes at 100 end at the sector's end", 2048, 100, 412, {{0, 512}}, 412},
    {"a count of 0 fails", 2048, 0, 0, {{0, 512}}, kIoFailure},
    {"a count above 0x7FFFFFFF fails", 2048, 0, 0x80000000u, {{0, 512}}, kIoFailure},
    // Past the end of the file only the delivered bytes are handed out and counted.
    {"inside the last sector past the end", 600, 590, 20, {{512, 512}}, 10},
    {"a head that reaches past the end", 600, 100, 1000, {{0, 512}, {512, 512}}, 500},
    {"a straight read that reaches past the end", 1000, 0, 1024, {{0, 1024}}, 1000},
    {"a tail that reaches past the end", 1050, 100, 1000, {{0, 512}, {512, 512}, {1024, 512}}, 950},
    {"at the end", 600, 600, 100, {{512, 512}}, 0},
};

class RcmLockIoReadTest : public FileIoTest, public ::testing::WithParamInterface<LockReadCase> {
 protected:
  // Fixes the sector size so that the expected positions and counts hold on any disk.
  void SetUp() override { fileio::testing::OverrideSectorSize(512); }
};

TEST_P(RcmLockIoReadTest, ReadsWholeAlignedSectors) {
  const LockReadCase& c = GetParam();
  const auto content = Pattern(c.fileSize);
  RcmFunctionTable table = Table();
  RcmLockIo io(&table, WriteFile("f.bin", content));
  ASSERT_EQ(io.SectorSize(), 512u);
  ASSERT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead)));
  ASSERT_EQ(io.lseek(static_cast<int32_t>(c.position), platform::kFileBegin), c.position);
  // The row with 0x80000000 must not allocate 2 GB, so the buffer is capped at 4096 bytes. The 16
  // extra bytes give the row with a count of 0 a real buffer too. The 0xEE fill marks bytes that
  // the read did not write.
  std::vector<uint8_t> buffer(c.count > 4096 ? 4096 : c.count + 16, 0xEE);
  const uint32_t got = io.read(c.count, buffer.data());
  EXPECT_EQ(got, c.result);
  const auto reads = FileAccessService::LockReads();
  ASSERT_EQ(reads.size(), c.reads.size());
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].position, c.reads[i].position) << "read " << i;
    EXPECT_EQ(reads[i].count, c.reads[i].count) << "read " << i;
  }
  if (got != kIoFailure) {
    EXPECT_EQ(Bytes(buffer.data(), got), Bytes(content, c.position, got));
    // Looks at the part that was asked for but not delivered: with 500 of 1000 bytes read, bytes
    // 500 to 999 must still hold the fill and not leftovers of a sector.
    for (size_t i = got; i < buffer.size() && i < c.count; ++i) {
      ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " was not delivered by the file";
    }
    // The position advances by the bytes handed out and not to the sector boundary: 1000 bytes at
    // 100 leave it at 1100, although the last sector read ran on to 1536.
    EXPECT_EQ(io.lseek(0, platform::kFileCurrent), c.position + got) << "the position follows the bytes";
  }
  io.close();
}

INSTANTIATE_TEST_SUITE_P(Cases, RcmLockIoReadTest, ::testing::ValuesIn(kLockReads),
                         [](const auto& info) { return fileio_test::CaseName(info.param.name); });

// Pieces of 700 bytes do not fit the sectors, so the second read starts at 700, which is 188 bytes
// into the sector at 512. The 5000 bytes come as seven full pieces and one of 100, and then a read
// of 0 ends the loop.
TEST_F(FileIoTest, LockReadsFollowEachOtherAcrossSectors) {
  fileio::testing::OverrideSectorSize(512);
  const auto content = Pattern(5000);
  RcmFunctionTable table = Table();
  RcmLockIo io(&table, WriteFile("f.bin", content));
  ASSERT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead)));
  std::vector<uint8_t> all;
  uint8_t piece[700];
  for (uint32_t got; (got = io.read(sizeof piece, piece)) != 0;) {
    // Has to come before the insert: kIoFailure used as a length would run far beyond the piece.
    ASSERT_NE(got, kIoFailure);
    all.insert(all.end(), piece, piece + got);
  }
  EXPECT_EQ(all, content);
  io.close();
}

struct SectorSizeCase {
  const char* name;
  std::optional<uint32_t> reported;  // nullopt: the query fails
  uint32_t used;
  bool logged;
};
void PrintTo(const SectorSizeCase& c, std::ostream* os) { *os << c.name; }

// A reported zero and a failed query are treated alike: both fall back to 512 and log the same
// line, so a sector size of 0 never gets as far as the alignment arithmetic.
const SectorSizeCase kSectorSizes[] = {
    {"4096 is taken", 4096, 4096, false},
    {"zero gives 512", 0, 512, true},
    {"a failed query gives 512", std::nullopt, 512, true},
};

class RcmLockIoSectorSizeTest : public FileIoTest, public ::testing::WithParamInterface<SectorSizeCase> {};

// The reader is not opened and the file is not created; the sector size can be asked for right
// after construction.
TEST_P(RcmLockIoSectorSizeTest, ComesFromTheDiskOr512) {
  const SectorSizeCase& c = GetParam();
  fileio::testing::OverrideSectorSize(c.reported);
  RcmFunctionTable table = Table();
  RcmLockIo io(&table, PathOf("f.bin"));
  EXPECT_EQ(io.SectorSize(), c.used);
  EXPECT_EQ(Logged(log_, kError, u"sector size is zero"), c.logged);
}

INSTANTIATE_TEST_SUITE_P(Cases, RcmLockIoSectorSizeTest, ::testing::ValuesIn(kSectorSizes),
                         [](const auto& info) { return fileio_test::CaseName(info.param.name); });

TEST_F(FileIoTest, LockOpenFailureIsLogged) {
  RcmFunctionTable table = Table();
  FileAccessService::FailFunction(FileAccessFunction::kOpenLockFileW, platform::kErrorAccessDenied);
  RcmLockIo io(&table, WriteFile("f.bin", Pattern(10)));
  EXPECT_EQ(io.open(platform::kGenericRead), platform::kInvalidFileHandle);
  EXPECT_EQ(io.GetLastOpenError(), platform::kErrorAccessDenied);
  EXPECT_TRUE(Logged(log_, kError, u"RcmLockIo::open() OpenLockFile() failed. error=0x5"));
}

TEST_F(FileIoTest, LockOpenWithoutItsSectorBlockClosesTheHandle) {
  RcmFunctionTable table = Table();
  RcmLockIo io(&table, WriteFile("f.bin", Pattern(10)));
  // Set after the file is written and the reader constructed, so that the one failing allocation
  // is the sector block inside open(). By then the lock handle exists and must be closed again,
  // and a later read() has to fail.
  util::testing::FailAllocations(util::AllocationSite::kFileReader, 1);
  EXPECT_EQ(io.open(platform::kGenericRead), platform::kInvalidFileHandle);
  EXPECT_EQ(FileAccessService::CallsOf(FileAccessFunction::kCloseLockFile), 1u);
  uint8_t buffer[4];
  EXPECT_EQ(io.read(4, buffer), kIoFailure);
}

// A lock read whose pfReadLockFile reports more bytes than it was asked for (the host kit's
// garbage table reports twice the count, plus one) fails, whether it reads a sector into the
// block or whole sectors straight into the caller's buffer: nothing it claims is handed out.
TEST_F(FileIoTest, LockReadThatReportsMoreThanItWasAskedForFails) {
  fileio::testing::OverrideSectorSize(512);
  RcmFunctionTable table{};
  FileAccessService::FillGarbageTable(table);
  // 100 bytes go through the sector block, where 512 are asked for and 1025 reported; 1024 bytes
  // go straight into the caller's buffer, with 2049 reported. Trusting either count would run past
  // the memory behind it, so both paths need the check.
  for (const uint32_t count : {100u, 1024u}) {
    SCOPED_TRACE(count);
    RcmLockIo io(&table, WriteFile("f.bin", Pattern(2000)));
    ASSERT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead)));
    std::vector<uint8_t> buffer(count, 0xAA);
    EXPECT_EQ(io.read(count, buffer.data()), kIoFailure);
    EXPECT_EQ(platform::GetLastErrorCode(), platform::kErrorInvalidData);
    io.close();
  }
  fileio::testing::ClearSectorSizeOverride();
}

TEST_F(FileIoTest, LockReadWhoseSeekFailsIsLogged) {
  RcmFunctionTable table = Table();
  RcmLockIo io(&table, WriteFile("f.bin", Pattern(10)));
  ASSERT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead)));
  // A lock read first sets the file pointer through the table. When that fails, no sector may be
  // read, because the data would come from the wrong place; the empty list of lock reads below
  // confirms this.
  FileAccessService::FailFunction(FileAccessFunction::kSetLockFilePointerEx, platform::kErrorInvalidHandle);
  uint8_t buffer[4];
  EXPECT_EQ(io.read(4, buffer), kIoFailure);
  EXPECT_TRUE(Logged(log_, kError, u"lseek error: 0x6"));
  EXPECT_EQ(FileAccessService::LockReads().size(), 0u);
  FileAccessService::ResetTestState();
  io.close();
}

TEST_F(FileIoTest, LockReadThatFailsAnswersFailure) {
  fileio::testing::OverrideSectorSize(512);
  RcmFunctionTable table = Table();
  RcmLockIo io(&table, WriteFile("f.bin", Pattern(2048)));
  ASSERT_TRUE(platform::IsValidFileHandle(io.open(platform::kGenericRead)));
  // The skip lets that many sector reads through before one fails. With a skip of 2, 412 + 512 =
  // 924 bytes have already been read when the tail fails, and the answer is still kIoFailure and
  // not a partial count.
  for (uint32_t skip : {0u, 1u, 2u}) {
    SCOPED_TRACE(skip);
    FileAccessService::FailFunction(FileAccessFunction::kReadLockFile, platform::kErrorLockViolation, 1,
                                    skip);
    // Each round starts from 100 again, so the split into head, middle and tail is the same
    // whichever of them fails.
    ASSERT_EQ(io.lseek(100, platform::kFileBegin), 100u);
    std::vector<uint8_t> buffer(1000);
    EXPECT_EQ(io.read(1000, buffer.data()), kIoFailure) << "head, middle and tail read in turn";
  }
  io.close();
}

// --- BackupReadIo ------------------------------------------------------------------------------

class BackupReadIoTest : public FileIoTest {
 protected:
  void SetUp() override {
    content_ = Pattern(100);
    backing_ = WriteFile("backing.bin", content_);
    // The block takes its size from the content, so the backing file and the 100 bytes that the
    // tests count on stay in step.
    block_ = hostkit::HostBackupBlock::Make(static_cast<uint32_t>(content_.size()), backing_.c_str());
  }
  std::vector<uint8_t> content_;
  std::u16string backing_;
  VEXA_BackupBlock block_{};
};

// The data is 100 bytes long. Unlike RcmIo, this reader refuses to go past the end: 100 + 5 fails.
// The lower limit is exact: 30 - 30 = 0 is accepted and 30 - 31 = -1 is not.
const SeekCase kBackupSeeks[] = {
    {"back from the end", 0, -10, 2, 90, nullptr},
    {"the end", 0, 0, 2, 100, nullptr},
    {"forward from the end fails", 0, 5, 2, kIoFailure, nullptr},
    {"before the start fails", 0, -1, 0, kIoFailure, nullptr},
    {"from the start", 0, 40, 0, 40, nullptr},
    {"from the current position", 30, 5, 1, 35, nullptr},
    {"back from the current position", 30, -30, 1, 0, nullptr},
    {"before the start from the current position fails", 30, -31, 1, kIoFailure, nullptr},
    {"before the start from the end fails", 0, -101, 2, kIoFailure, nullptr},
    {"unknown origin fails", 0, 0, 3, kIoFailure, nullptr},
};

class BackupReadIoSeekTest : public BackupReadIoTest, public ::testing::WithParamInterface<SeekCase> {};

// No open() is needed, and original.bin is never created: the limits for seeking come from the
// block. A failed seek must leave the position where it was, so after 30 - 31 the query still
// answers 30.
TEST_P(BackupReadIoSeekTest, MovesItsOwnPosition) {
  const SeekCase& c = GetParam();
  BackupReadIo io(PathOf("original.bin"), &block_, organizer());
  ASSERT_EQ(io.lseek(c.startAt, 0), static_cast<uint32_t>(c.startAt));
  EXPECT_EQ(io.lseek(c.offset, c.origin), c.result);
  const uint32_t expectedPosition = c.result == kIoFailure ? static_cast<uint32_t>(c.startAt) : c.result;
  EXPECT_EQ(io.lseek(0, platform::kFileCurrent), expectedPosition) << "a failed seek leaves the position";
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupReadIoSeekTest, ::testing::ValuesIn(kBackupSeeks),
                         [](const auto& info) { return fileio_test::CaseName(info.param.name); });

TEST_F(BackupReadIoTest, ReadsThroughTheServiceFromItsPosition) {
  BackupReadIo io(PathOf("original.bin"), &block_, organizer());
  EXPECT_EQ(io.size(), 100u);
  uint8_t buffer[64];
  ASSERT_EQ(io.read(30, buffer), 30u);
  EXPECT_EQ(Bytes(buffer, 30), Bytes(content_, 0, 30));
  ASSERT_EQ(io.lseek(80, platform::kFileBegin), 80u);
  ASSERT_EQ(io.read(64, buffer), 20u) << "no more than the data's size";
  EXPECT_EQ(Bytes(buffer, 20), Bytes(content_, 80, 20));
  EXPECT_EQ(io.read(64, buffer), 0u);
  // The read at the end counts as well: the calls that returned 30, 20 and 0 bytes each went to
  // the service.
  EXPECT_EQ(service_->BackupReadCalls(), 3u);
  EXPECT_TRUE(runtime_.CountsFor(VEXA_FILE_ACCESS_SERVICE).AllReleased()) << "one holder per read, released";
}

// Two ways to have no service: the organizer cannot supply it, or there is no organizer at all.
// Both fail quietly, without a backup read call and without a log line.
TEST_F(BackupReadIoTest, ReadFailsAtOnceWithoutTheService) {
  runtime_.SetServiceAvailable(VEXA_FILE_ACCESS_SERVICE, false);
  BackupReadIo io(PathOf("original.bin"), &block_, organizer());
  uint8_t buffer[8];
  EXPECT_EQ(io.read(8, buffer), kIoFailure);
  EXPECT_EQ(service_->BackupReadCalls(), 0u);
  EXPECT_TRUE(fileio_test::ReaderLogTexts(log_).empty());
  BackupReadIo orphan(PathOf("original.bin"), &block_, nullptr);
  EXPECT_EQ(orphan.read(8, buffer), kIoFailure);
}

TEST_F(BackupReadIoTest, FailedCommandIsLoggedAndLeavesThePosition) {
  service_->SetBackupReadResult(hostkit::kHostServiceFailed);
  BackupReadIo io(PathOf("original.bin"), &block_, organizer());
  uint8_t buffer[8];
  EXPECT_EQ(io.read(8, buffer), kIoFailure);
  EXPECT_TRUE(Logged(log_, kError, u" BackupReadIo::read() failed, error = 0xe0140004"));
  // The position moves only after a successful read, so a retry would start at the same byte.
  EXPECT_EQ(io.lseek(0, platform::kFileCurrent), 0u);
}

TEST_F(BackupReadIoTest, WritesChangesAndTimesAlwaysFail) {
  // This reader gets the path of the existing backing file, so that getattr() has real attributes
  // to compare.
  BackupReadIo io(backing_, &block_, organizer());
  const uint8_t bytes[2] = {1, 2};
  EXPECT_EQ(io.write(2, bytes), kIoFailure);
  EXPECT_EQ(io.chsize(0), kIoFailure);
  EXPECT_FALSE(io.getfiletime(nullptr, nullptr, nullptr));
  EXPECT_EQ(io.getattr(), platform::GetPathAttributes(backing_.c_str())) << "attributes of the path";
  io.close();
  uint8_t buffer[4];
  EXPECT_EQ(io.read(4, buffer), 4u) << "close does nothing";
}

}  // namespace
