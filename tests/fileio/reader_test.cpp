// labels: concurrency
// (the oplock cases run a second process that holds the file)
//
// CRCMIoObject: the choice of strategy, the open fallbacks, the status codes, the backup read's
// switch to the file itself, and whole files read as the feedback code reads them.
#include "fileio/BackupReadIo.h"
#include "fileio/CRCMIoObject.h"
#include "fileio/RcmIo.h"
#include "fileio/RcmLockIo.h"
#include "fileio/fileio_test_seams.h"
#include "fileio_test_support.h"
#include "platform/errors.h"
#include "platform/test_seams.h"
#include "util/ResultCodes.h"
#include "util/allocation.h"
#include "vexa/VEXA_HostRecords.h"

#include <chrono>
#include <cstddef>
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

// Severities are matched exactly, together with the text: kError for the failures themselves,
// kNotice for a failed switch away from the backup read, kTrace for details such as the error code
// that was looked at.
constexpr int32_t kError = 5;
constexpr int32_t kNotice = 3;
constexpr int32_t kTrace = 2;
constexpr int32_t kDone = vexa::kResultDoneCommon;
// An open that fails for any tested reason but a missing file gives kNoHandle. Read, seek, size
// and change of size each have a status of their own, so a later failing call replaces the status
// an earlier one left.
constexpr int32_t kNoHandle = vexa::ResultCode(0xE00F0015);
constexpr int32_t kFileNotFound = vexa::ResultCode(0xE0FF000F);
constexpr int32_t kReadFailed = vexa::ResultCode(0xE0FF0009);
constexpr int32_t kSeekFailed = vexa::ResultCode(0xE00F000A);
constexpr int32_t kSizeFailed = vexa::ResultCode(0xE0FF000B);
constexpr int32_t kChangeFailed = vexa::ResultCode(0xE0FF000C);

bool IsLockStrategy(const CRCMIoObject& reader) {
  return dynamic_cast<const RcmLockIo*>(reader.strategy()) != nullptr;
}
bool IsBackupStrategy(const CRCMIoObject& reader) {
  return dynamic_cast<const BackupReadIo*>(reader.strategy()) != nullptr;
}
bool IsServiceStrategy(const CRCMIoObject& reader) {
  return dynamic_cast<const RcmIo*>(reader.strategy()) != nullptr;
}

// --- the open fallbacks --------------------------------------------------------------------------

struct FallbackCase {
  const char* name;
  uint32_t mode;
  uint32_t openError;                // the service's open fails with it
  uint8_t serviceAnswer;             // command 0x200007
  // std::nullopt means that the value is absent, which counts as switched on: only a stored 0
  // forbids the retry.
  std::optional<uint32_t> registry;  // RetryOpenLockFileIfErrorCannotBreakOplock
  uint32_t lockOpenError;            // 0: the lock open works
  // Checked by counting the kOpenLockFileW calls: exactly one when true, none when false. It is
  // separate from the status because a retry can be made and still fail.
  bool lockTried;
  int32_t status;
  std::vector<std::pair<int32_t, std::u16string>>
      logged;  // {severity, text}; {_, u"FILE"} ends with the path
};
// GoogleTest finds this overload by argument lookup and prints the row's name when a case fails,
// in place of the raw bytes of the struct.
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

// With mode 1 alone, 742 retries at once, 802 retries if the service or the registry allows it,
// and 5 or 2 simply fail. Bit 0x02 adds a retry for 32 and 2 but not for 5, and bit 0x10 adds one
// for 5 too. Mode 0x13 holds both bits and must log only the text of 0x10's path. Errors appear in
// hexadecimal in the log, so 742 is 0x2e6 and 32 is 0x20.
const FallbackCase kFallbacks[] = {
    {"oplock break in progress retries with the lock open", 1, 742, 0, std::nullopt, 0, true, kDone, {}},
    {"cannot break oplock with the services yes retries", 1, 802, 1, 0u, 0, true, kDone, {}},
    {"cannot break oplock with the registry switch on retries", 1, 802, 0, 1u, 0, true, kDone, {}},
    {"cannot break oplock without the registry value retries", 1, 802, 0, std::nullopt, 0, true, kDone, {}},
    {"cannot break oplock with the registry switch off fails",
     1,
     802,
     0,
     0u,
     0,
     false,
     kNoHandle,
     {{kTrace,
       u"registry RetryOpenLockFileIfErrorCannotBreakOplock = 0. Do not retry open on "
       u"ERROR_CANNOT_BREAK_OPLOCK"}}},
    {"oplock break with the lock open failing too",
     1,
     742,
     0,
     std::nullopt,
     5,
     true,
     kNoHandle,
     {{kError, u"RcmLockIo::open() OpenLockFile() failed. error=0x5"},
      {kError, u"CreateFileWOplock failed. err=0x2e6 Retry by OpenLockFileW failed. err=0x5 File=FILE"}}},
    {"sharing violation with mode 0x02 retries",
     3,
     32,
     0,
     std::nullopt,
     0,
     true,
     kDone,
     {{kError, u"m_pIo->open() failed. call openwithlock_OnCertainErrors()"},
      {kTrace, u"CRCMIoObject::openwithlock() dwErr=0x20"}}},
    {"file not found with mode 0x02 retries",
     3,
     2,
     0,
     std::nullopt,
     0,
     true,
     kDone,
     {{kError, u"m_pIo->open() failed. call openwithlock_OnCertainErrors()"},
      {kTrace, u"CRCMIoObject::openwithlock() dwErr=0x2"}}},
    {"access denied with mode 0x02 does not retry",
     3,
     5,
     0,
     std::nullopt,
     0,
     false,
     kNoHandle,
     {{kError, u"m_pIo->open() failed. call openwithlock_OnCertainErrors()"},
      {kTrace, u"CRCMIoObject::openwithlock() dwErr=0x5"}}},
    {"access denied with mode 0x10 retries",
     0x11,
     5,
     0,
     std::nullopt,
     0,
     true,
     kDone,
     {{kError, u"m_pIo->open() failed. call openwithlock()"}}},
    {"mode 0x10 wins over 0x02",
     0x13,
     5,
     0,
     std::nullopt,
     0,
     true,
     kDone,
     {{kError, u"m_pIo->open() failed. call openwithlock()"}}},
    {"access denied without fallback bits fails", 1, 5, 0, std::nullopt, 0, false, kNoHandle, {}},
    {"file not found without fallback bits is the missing file status",
     1,
     2,
     0,
     std::nullopt,
     0,
     false,
     kFileNotFound,
     {}},
};

class FallbackTest : public FileIoTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackTest, ServiceOpenFallsBackAsTheErrorAndModeSay) {
  const FallbackCase& c = GetParam();
  const auto content = Pattern(5000);
  const std::u16string path = WriteFile("f.bin", content);
  SetRetryRegistryValue(c.registry);
  // The registry value, the service's answer and the injected errors must all be in place before
  // the reader is made, because its constructor does the open and any retry.
  service_->SetOplockRetryAnswer(c.serviceAnswer);
  FileAccessService::FailFunction(FileAccessFunction::kCreateFileWOplock, c.openError);
  if (c.lockOpenError != 0)
    FileAccessService::FailFunction(FileAccessFunction::kOpenLockFileW, c.lockOpenError);
  auto holder = FileAccess();
  CRCMIoObject reader(holder.get(), path, c.mode, nullptr, organizer());
  ASSERT_TRUE(reader.hasFunctionTable());
  EXPECT_EQ(FileAccessService::CallsOf(FileAccessFunction::kOpenLockFileW), c.lockTried ? 1u : 0u);
  EXPECT_EQ(reader.status(), c.status);
  EXPECT_EQ(platform::IsValidFileHandle(reader.handle()), c.status == kDone);
  for (const auto& [severity, text] : c.logged) {
    std::u16string expected = text;
    // FILE stands for the path, which is known only at run time. The search is case sensitive, so
    // the "File" inside names such as CreateFileWOplock is left alone.
    if (auto at = expected.find(u"FILE"); at != std::u16string::npos) expected.replace(at, 4, path);
    // This asks only that the entry is there. Further entries in the log do not fail the case.
    EXPECT_TRUE(Logged(log_, severity, expected)) << util_test::U8(expected);
  }
  if (c.status == kDone) {
    // The service's own open is made to fail in every row, so a reader that succeeds must have
    // come through the lock open. The content is then read in pieces of 4096 and 904 bytes to show
    // that the new strategy really works.
    EXPECT_TRUE(IsLockStrategy(reader));
    bool failed = false;
    EXPECT_EQ(fileio_test::ReadLikeFeedback(reader, &failed), content);
    EXPECT_FALSE(failed);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FallbackTest, ::testing::ValuesIn(kFallbacks),
                         [](const auto& info) { return fileio_test::CaseName(info.param.name); });

TEST_F(FileIoTest, ServiceAnswerIsAskedWithThePathOnlyForCannotBreakOplock) {
  const std::u16string path = WriteFile("f.bin", Pattern(10));
  FileAccessService::FailFunction(FileAccessFunction::kCreateFileWOplock, 742);
  // The counters are cleared before the holder and the reader exist, so the count below covers
  // everything the two ask of the service. A question about the retry would make it 2.
  runtime_.ResetCounts();
  auto holder = FileAccess();
  CRCMIoObject reader(holder.get(), path, 1, nullptr, organizer());
  // The table request only; the oplock-break status needs no question.
  EXPECT_EQ(runtime_.CountsFor(VEXA_FILE_ACCESS_SERVICE).calls, 1u);
}

// --- ShouldRetryOnCannotBreakOplock and the registry switch -----------------------------------

struct RetryCase {
  const char* name;
  bool serviceThere;
  uint8_t serviceAnswer;
  // std::nullopt removes the value, which is not the same as storing 0.
  std::optional<uint32_t> registry;
  bool retry;
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

// The expected answer is yes if the service says 1, and otherwise yes unless the registry holds 0.
// For the last row there is no service to ask and 7 is not 0, so the retry is allowed.
const RetryCase kRetries[] = {
    {"the services yes wins over the registry", true, 1, 0u, true},
    {"the services no and the registry off", true, 0, 0u, false},
    {"the services no and the registry on", true, 0, 1u, true},
    {"the services no and no registry value", true, 0, std::nullopt, true},
    {"no service and the registry off", false, 0, 0u, false},
    {"no service and another registry value", false, 0, 7u, true},
};

class OplockRetryTest : public FileIoTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(OplockRetryTest, AsksTheServiceThenTheRegistry) {
  const RetryCase& c = GetParam();
  SetRetryRegistryValue(c.registry);
  service_->SetOplockRetryAnswer(c.serviceAnswer);
  runtime_.SetServiceAvailable(VEXA_FILE_ACCESS_SERVICE, c.serviceThere);
  // The file is never written in this test: the decision needs only its path, not an existing
  // file.
  EXPECT_EQ(fileio::ShouldRetryOnCannotBreakOplock(organizer(), PathOf("f.bin")), c.retry);
  // Asking the service takes references from the host. They must all be given back whichever way
  // the decision goes, also when the service is not there.
  EXPECT_TRUE(runtime_.Counts().AllReleased());
}

INSTANTIATE_TEST_SUITE_P(Cases, OplockRetryTest, ::testing::ValuesIn(kRetries),
                         [](const auto& info) { return fileio_test::CaseName(info.param.name); });

TEST_F(FileIoTest, RegistrySwitchIsReadOnceInTheLifeOfTheProcess) {
  SetRetryRegistryValue(0u);
  EXPECT_FALSE(fileio::IsOplockRetryEnabled());
  // The first call has already stored the answer for 0, so this change must stay unseen until the
  // switch is reset. A test that needs another value after the first question has to call
  // ResetOplockRetrySwitch.
  SetRetryRegistryValue(1u);
  EXPECT_FALSE(fileio::IsOplockRetryEnabled()) << "not read again";
  // With no organizer there is no service to ask, so the stored registry answer decides alone.
  EXPECT_FALSE(fileio::ShouldRetryOnCannotBreakOplock(nullptr, PathOf("f.bin")));
  fileio::testing::ResetOplockRetrySwitch();
  EXPECT_TRUE(fileio::IsOplockRetryEnabled());
}

// --- construction, modes and status codes ----------------------------------------------------

TEST_F(FileIoTest, ModeZeroOrNoServiceKeepsThePlainStrategy) {
  const std::u16string path = WriteFile("f.bin", Pattern(10));
  auto holder = FileAccess();
  CRCMIoObject plain(holder.get(), path, 0, nullptr, organizer());
  EXPECT_FALSE(plain.hasFunctionTable());
  // The service is taken away before the second holder is made, so mode 1 finds nothing to get a
  // table from. The first reader had the service within reach and left it alone because of mode 0.
  runtime_.SetServiceAvailable(VEXA_FILE_ACCESS_SERVICE, false);
  auto none = FileAccess();
  CRCMIoObject withoutService(none.get(), path, 1, nullptr, organizer());
  EXPECT_FALSE(withoutService.hasFunctionTable());
  CRCMIoObject withoutHolder(nullptr, path, 1, nullptr, nullptr);
  for (const CRCMIoObject* reader : {&plain, &withoutService, &withoutHolder}) {
    EXPECT_EQ(reader->status(), kDone);
    EXPECT_TRUE(platform::IsValidFileHandle(reader->handle()));
    EXPECT_FALSE(IsServiceStrategy(*reader));
  }
  // No open may have gone through the service for any of the three readers. The status and the
  // handle alone would not show which way the file was opened.
  EXPECT_EQ(FileAccessService::CallsOf(FileAccessFunction::kCreateFileWOplock), 0u);
}

TEST_F(FileIoTest, ModeOneWithTheServiceOpensThroughIt) {
  const std::u16string path = WriteFile("f.bin", Pattern(10));
  auto holder = FileAccess();
  CRCMIoObject reader(holder.get(), path, 1, nullptr, organizer());
  EXPECT_TRUE(reader.hasFunctionTable());
  EXPECT_TRUE(IsServiceStrategy(reader));
  // The attributes read through the service must agree with those the platform gives for the same
  // path.
  EXPECT_EQ(reader.getattr(), platform::GetPathAttributes(path.c_str()));
}

// A service that answers 0x200006 with success and a table that lacks one entry.
class PartialTableService : public FileAccessService {
 public:
  explicit PartialTableService(size_t entryOffset) : entryOffset_(entryOffset) {}
  int32_t Call(uint32_t funcId, void* in, void* out) override {
    // The base class fills the whole table first, then a single entry is cleared. The result stays
    // a success, so the reader can notice the gap only by looking at the entries.
    const int32_t result = FileAccessService::Call(funcId, in, out);
    if (funcId == VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS && out != nullptr) {
      // The offset comes from offsetof and counts bytes, hence the cast to unsigned char*. One
      // pointer's size is cleared, which is one entry of the table.
      std::memset(static_cast<unsigned char*>(out) + entryOffset_, 0, sizeof(void*));
    }
    return result;
  }

 private:
  size_t entryOffset_;
};

struct PartialTableCase {
  const char* name;
  size_t entryOffset;
  bool taken;  // the service's strategy opens the file
};
void PrintTo(const PartialTableCase& c, std::ostream* out) { *out << c.name; }

class PartialTableTest : public FileIoTest, public ::testing::WithParamInterface<PartialTableCase> {};

// A table without an entry the service's strategy needs for every file is not taken: the plain
// strategy reads the file, and the refusal is logged. A table without a lock entry is taken (the
// lock open is only a retry, which then fails on its own).
TEST_P(PartialTableTest, ATableWithoutAnEntryForEveryFileIsNotTaken) {
  const PartialTableCase& c = GetParam();
  // The service with the gap has to be registered before FileAccess() and the reader, as the table
  // is requested while these are made.
  runtime_.AddService(VEXA_FILE_ACCESS_SERVICE, std::make_shared<PartialTableService>(c.entryOffset));
  const auto content = Pattern(5000);
  const std::u16string path = WriteFile("f.bin", content);
  auto holder = FileAccess();
  CRCMIoObject reader(holder.get(), path, 1, nullptr, organizer());
  EXPECT_EQ(reader.hasFunctionTable(), c.taken);
  EXPECT_EQ(IsServiceStrategy(reader), c.taken);
  EXPECT_EQ(reader.status(), kDone);
  EXPECT_EQ(reader.size(), 5000);
  // The two reads of 4096 and 904 bytes make up the 5000 bytes. They must work in every row,
  // whether the table was taken or the plain strategy stepped in.
  std::vector<uint8_t> read(5000);
  EXPECT_EQ(reader.read(4096, read.data()), 4096u);
  EXPECT_EQ(reader.read(904, read.data() + 4096), 904u);
  EXPECT_EQ(read, content);
  // Comparing with !taken checks both directions: the message must be there when the table is
  // refused and must be missing when it is accepted.
  EXPECT_EQ(Logged(log_, kError,
                   u"The file-access service's function table lacks an entry: the file is opened without the "
                   u"service"),
            !c.taken);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PartialTableTest,
    ::testing::Values(PartialTableCase{"Open", offsetof(RcmFunctionTable, pfCreateFileWOplock), false},
                      PartialTableCase{"Close", offsetof(RcmFunctionTable, pfCloseFile), false},
                      PartialTableCase{"Query", offsetof(RcmFunctionTable, pfZwQueryInformationFileW), false},
                      PartialTableCase{"Set", offsetof(RcmFunctionTable, pfZwSetInformationFileW), false},
                      PartialTableCase{"LockOpen", offsetof(RcmFunctionTable, pfOpenLockFileW), true},
                      PartialTableCase{"LockRead", offsetof(RcmFunctionTable, pfReadLockFile), true}),
    [](const ::testing::TestParamInfo<PartialTableCase>& info) { return std::string(info.param.name); });

TEST_F(FileIoTest, Mode0x80OpensNothing) {
  const std::u16string path = WriteFile("f.bin", Pattern(10));
  auto holder = FileAccess();
  runtime_.ResetCounts();
  // Bit 1 would normally make the reader request the function table. Combined with
  // kRcmModeOpenNothing it must have no effect, which the call count of 0 shows.
  CRCMIoObject reader(holder.get(), path, fileio::kRcmModeOpenNothing | 1, nullptr, organizer());
  EXPECT_EQ(runtime_.CountsFor(VEXA_FILE_ACCESS_SERVICE).calls, 0u) << "no table request";
  EXPECT_EQ(reader.strategy(), nullptr);
  EXPECT_EQ(reader.status(), kDone) << "opening nothing is no failure";
  EXPECT_EQ(reader.getattr(), 0xFFFFFFFFu);
  // From here on each call fails for want of a strategy and leaves its own status. Every status is
  // therefore checked right after its call, before the next one overwrites it.
  EXPECT_EQ(reader.size(), -1);
  EXPECT_EQ(reader.status(), kSizeFailed);
  uint8_t buffer[4];
  EXPECT_EQ(reader.read(4, buffer), kIoFailure);
  EXPECT_EQ(reader.status(), kReadFailed);
  EXPECT_EQ(reader.lseek(0, 0), kIoFailure);
  EXPECT_EQ(reader.status(), kSeekFailed);
  EXPECT_EQ(reader.chsize(0), kIoFailure);
  EXPECT_EQ(reader.status(), kChangeFailed);
  EXPECT_FALSE(reader.getfiletime(nullptr, nullptr, nullptr));
  EXPECT_FALSE(reader.reopenIfBackupRead());
}

struct AccessCase {
  const char* name;
  uint32_t mode;
  // Taken from the arguments the service recorded for its open, so it shows what the reader asked
  // for and not what was granted.
  uint32_t access;  // what the service's open is asked for
};
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

// Each mode holds bit 1 so that the service is used. 0x141 is 0x100, 0x40 and 1 together, and 0x40
// decides. 0x05 asks for no access at all, yet the service's open is still called.
const AccessCase kAccesses[] = {
    {"generic read by default", 1, 0x80000000u},
    {"read attributes with 0x100", 0x101, 0x80},
    {"all bits with 0x40", 0x41, 0xFFFFFFFFu},
    {"0x40 wins over 0x100", 0x141, 0xFFFFFFFFu},
    {"none with 0x04", 0x05, 0},
};

class AccessTest : public FileIoTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessTest, ServiceOpenIsAskedForTheModesAccess) {
  const AccessCase& c = GetParam();
  auto holder = FileAccess();
  CRCMIoObject reader(holder.get(), WriteFile("f.bin", Pattern(10)), c.mode, nullptr, organizer());
  const auto opens = FileAccessService::Opens();
  // Stops the test before opens[0] is read from an empty list.
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens[0].desiredAccess, c.access);
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessTest, ::testing::ValuesIn(kAccesses),
                         [](const auto& info) { return fileio_test::CaseName(info.param.name); });

TEST_F(FileIoTest, PlainModeWithoutAccessOpensNothingAndSetsNoFailure) {
  // The file does not exist, so any attempt to open it would give the missing file status. Done
  // together with an invalid handle shows that no open was tried, though a strategy object was
  // made.
  CRCMIoObject reader(nullptr, PathOf("missing.bin"), fileio::kRcmModeNoAccess, nullptr, nullptr);
  EXPECT_EQ(reader.status(), kDone);
  EXPECT_FALSE(platform::IsValidFileHandle(reader.handle()));
  EXPECT_NE(reader.strategy(), nullptr);
}

TEST_F(FileIoTest, MissingFileIsItsOwnStatusAndOtherFailuresTheNoHandleStatus) {
  auto holder = FileAccess();
  const struct {
    const char* name;
    PluginInterfaceClass* holder;
    uint32_t mode;
    std::u16string path;
    int32_t status;
  } rows[] = {
      {"missing file, plain", nullptr, 0, PathOf("missing.bin"), kFileNotFound},
      {"missing file, service", holder.get(), 1, PathOf("missing.bin"), kFileNotFound},
      {"path over 65535 characters, plain", nullptr, 0, std::u16string(65536, u'x'), kNoHandle},
      {"path over 65535 characters, service", holder.get(), 1, std::u16string(65536, u'x'), kNoHandle},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CRCMIoObject reader(row.holder, row.path, row.mode, nullptr, organizer());
    EXPECT_EQ(reader.status(), row.status);
    EXPECT_FALSE(platform::IsValidFileHandle(reader.handle()));
    EXPECT_EQ(reader.size(), -1);
  }
  CRCMIoObject longPath(nullptr, std::u16string(65536, u'x'), 0, nullptr, nullptr);
  // The reader's status is the same for many causes, so the exact error has to be asked of the
  // strategy, which keeps it after the failed open.
  EXPECT_EQ(longPath.strategy()->GetLastOpenError(), platform::kErrorFilenameExcedRange);
}

struct AllocationCase {
  const char* name;
  uint32_t mode;
  bool backup;
  uint32_t openError;  // injected into the service's open, 0 for none
  // Used as the second argument of FailAllocations, which lets this many allocations pass before
  // one fails.
  uint32_t skip;       // allocations that work first (the path's copy is the first)
  const char16_t* logged;
  int32_t status;
};
void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.name; }

// The path's copy is allocation one and the first strategy is allocation two, so skip 0 and skip 1
// hit these. The lock strategy comes third, after the service strategy whose open fails with 742,
// hence skip 2. Losing the backup strategy is logged but still ends in the done status, since the
// file itself can be opened.
const AllocationCase kAllocations[] = {
    {"the path", 0, false, 0, 0, nullptr, vexa::kResultOutOfMemory},
    {"the plain strategy", 0, false, 0, 1, u"new VexaIo error", kNoHandle},
    {"the service strategy", 1, false, 0, 1, u"new rcmio error. RcmMode=0x1", kNoHandle},
    {"the lock strategy", 1, false, 742, 2, u"new rcmio error", kNoHandle},
    {"the backup strategy", 1, true, 0, 1, u"new BackupReadIo error", kDone},
};

class AllocationTest : public FileIoTest, public ::testing::WithParamInterface<AllocationCase> {};

TEST_P(AllocationTest, FailedAllocationIsLoggedAndNothingThrows) {
  const AllocationCase& c = GetParam();
  const std::u16string path = WriteFile("f.bin", Pattern(10));
  const VEXA_BackupBlock block = hostkit::HostBackupBlock::Make(10, path.c_str());
  if (c.openError != 0) FileAccessService::FailFunction(FileAccessFunction::kCreateFileWOplock, c.openError);
  auto holder = FileAccess();
  util::testing::FailAllocations(util::AllocationSite::kFileReader, 1, c.skip);
  CRCMIoObject reader(holder.get(), path, c.mode, c.backup ? &block : nullptr, organizer());
  util::testing::FailAllocations(util::AllocationSite::kFileReader, 0);
  EXPECT_EQ(reader.status(), c.status);
  if (c.logged != nullptr) {
    EXPECT_TRUE(Logged(log_, kError, c.logged));
  }
  uint8_t buffer[4];
  if (c.status != kDone) {
    EXPECT_EQ(reader.read(4, buffer), kIoFailure);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocationTest, ::testing::ValuesIn(kAllocations),
                         [](const auto& info) { return fileio_test::CaseName(info.param.name); });

TEST_F(FileIoTest, OpenAgainClosesWhatIsHeldFirst) {
  const auto content = Pattern(100);
  auto holder = FileAccess();
  CRCMIoObject reader(holder.get(), WriteFile("f.bin", content), 1, nullptr, organizer());
  uint8_t buffer[50];
  ASSERT_EQ(reader.read(50, buffer), 50u);
  // The second open must close the first handle through the service, which makes one kCloseFile
  // call. The read position starts again at 0, so the next 50 bytes equal the first 50 and not
  // bytes 50 to 99.
  EXPECT_EQ(reader.open(), 0);
  EXPECT_EQ(FileAccessService::CallsOf(FileAccessFunction::kCloseFile), 1u);
  ASSERT_EQ(reader.read(50, buffer), 50u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 50),
            std::vector<uint8_t>(content.begin(), content.begin() + 50))
      << "from the start again";
  // Closes the handle of the second open, which brings the count to 2. Each opened handle is
  // closed once.
  EXPECT_EQ(reader.close(), 0);
  EXPECT_FALSE(platform::IsValidFileHandle(reader.handle()));
  EXPECT_EQ(FileAccessService::CallsOf(FileAccessFunction::kCloseFile), 2u);
}

// --- the backup read ---------------------------------------------------------------------------

class BackupReaderTest : public FileIoTest {
 protected:
  void SetUp() override {
    content_ = Pattern(300);
    file_ = WriteFile("f.bin", content_);
    // The backing file holds the same bytes as the file itself, so the content does not tell which
    // one was read. The tests look at the strategy or at BackupReadCalls for that.
    backing_ = WriteFile("backing.bin", content_);
    block_ = hostkit::HostBackupBlock::Make(300, backing_.c_str());
  }
  std::vector<uint8_t> content_;
  std::u16string file_, backing_;
  VEXA_BackupBlock block_{};
};

TEST_F(BackupReaderTest, ReadsThroughTheServiceWithABlockAndAnOrganizer) {
  auto holder = FileAccess();
  CRCMIoObject reader(holder.get(), file_, 1, &block_, organizer());
  EXPECT_TRUE(IsBackupStrategy(reader));
  EXPECT_EQ(FileAccessService::CallsOf(FileAccessFunction::kCreateFileWOplock), 0u) << "nothing is opened";
  bool failed = false;
  EXPECT_EQ(fileio_test::ReadLikeFeedback(reader, &failed), content_);
  EXPECT_FALSE(failed);
  // Shows that the bytes came from the service's backup read and not from the file with the same
  // content.
  EXPECT_GT(service_->BackupReadCalls(), 0u);
}

TEST_F(BackupReaderTest, BlockOfSizeZeroOrNoOrganizerOpensTheFile) {
  // A block of size 0 counts as no block even with an organizer, and a good block is of no use
  // without an organizer to reach the service.
  const VEXA_BackupBlock empty = hostkit::HostBackupBlock::Make(0, backing_.c_str());
  CRCMIoObject emptyBlock(nullptr, file_, 0, &empty, organizer());
  CRCMIoObject noOrganizer(nullptr, file_, 0, &block_, nullptr);
  for (const CRCMIoObject* reader : {&emptyBlock, &noOrganizer}) {
    EXPECT_FALSE(IsBackupStrategy(*reader));
    EXPECT_TRUE(platform::IsValidFileHandle(reader->handle()));
  }
}

struct ReopenCase {
  const char* name;
  uint32_t mode;
  bool service;
};
void PrintTo(const ReopenCase& c, std::ostream* os) { *os << c.name; }

const ReopenCase kReopens[] = {
    {"to the service strategy", 1, true},
    {"to the plain strategy", 0, false},
};

class ReopenTest : public BackupReaderTest, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(ReopenTest, FailedBackupReadSwitchesOnceToTheFileAtTheSamePosition) {
  const ReopenCase& c = GetParam();
  auto holder = FileAccess();
  CRCMIoObject reader(c.service ? holder.get() : nullptr, file_, c.mode, &block_, organizer());
  ASSERT_TRUE(IsBackupStrategy(reader));
  uint8_t buffer[100];
  ASSERT_EQ(reader.read(100, buffer), 100u);
  // The failure is set only after 100 good bytes, so the switch happens in the middle of the file.
  // The new strategy must be moved to position 100 before it reads, and the caller then gets bytes
  // 100 to 149 with no failed call.
  service_->SetBackupReadResult(hostkit::kHostServiceFailed);
  ASSERT_EQ(reader.read(50, buffer), 50u) << "read again from the file itself";
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 50),
            std::vector<uint8_t>(content_.begin() + 100, content_.begin() + 150));
  EXPECT_FALSE(IsBackupStrategy(reader));
  EXPECT_EQ(IsServiceStrategy(reader), c.service);
  // The backup read did fail and was logged, but as the file itself supplied the bytes, no failure
  // status may remain.
  EXPECT_EQ(reader.status(), kDone);
  EXPECT_TRUE(Logged(log_, kError, u" BackupReadIo::read() failed, error = 0xe0140004"));
  EXPECT_FALSE(reader.reopenIfBackupRead()) << "at most once";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReopenTest, ::testing::ValuesIn(kReopens),
                         [](const auto& info) { return fileio_test::CaseName(info.param.name); });

TEST_F(BackupReaderTest, SecondFailureIsAReadFailure) {
  // The file itself is gone, so the switch fails and the backup strategy stays.
  const VEXA_BackupBlock block = hostkit::HostBackupBlock::Make(300, backing_.c_str());
  // Making the reader works although gone.bin does not exist, because the backup strategy opens
  // nothing. The missing file matters only when the reader tries to switch to it.
  CRCMIoObject reader(nullptr, PathOf("gone.bin"), 0, &block, organizer());
  service_->SetBackupReadResult(hostkit::kHostServiceFailed);
  uint8_t buffer[10];
  EXPECT_EQ(reader.read(10, buffer), kIoFailure);
  // The failed switch is logged with the missing file status 0xe0ff000f, but what the caller finds
  // afterwards is the status of the read.
  EXPECT_EQ(reader.status(), kReadFailed);
  EXPECT_TRUE(Logged(log_, kNotice, u"CRCMIoObject::reopenIfBackupRead failed m_Status = 0xe0ff000f"));
  EXPECT_TRUE(IsBackupStrategy(reader));
  // Once the service works again the same reader must go on reading, so a failed switch may not
  // leave it without a strategy.
  service_->SetBackupReadResult(hostkit::kHostOk);
  EXPECT_EQ(reader.read(10, buffer), 10u) << "the backup strategy is current again";
}

TEST_F(BackupReaderTest, ModeOf128OrMoreNeverSwitches) {
  CRCMIoObject reader(nullptr, file_, 0x80, &block_, organizer());
  // With a usable block the backup strategy is chosen even in mode 0x80. The mode then only
  // prevents the switch to the file, although the file is there and could be opened.
  ASSERT_TRUE(IsBackupStrategy(reader));
  service_->SetBackupReadResult(hostkit::kHostServiceFailed);
  uint8_t buffer[10];
  EXPECT_EQ(reader.read(10, buffer), kIoFailure);
  EXPECT_TRUE(IsBackupStrategy(reader));
  EXPECT_EQ(reader.status(), kReadFailed);
}

// --- whole files, as the feedback code reads them ----------------------------------------------

enum class Strategy { kPlain, kService, kLock, kBackup };

struct WholeFileCase {
  const char* name;
  Strategy strategy;
};
void PrintTo(const WholeFileCase& c, std::ostream* os) { *os << c.name; }

const WholeFileCase kStrategies[] = {
    {"plain", Strategy::kPlain},
    {"service", Strategy::kService},
    {"lock", Strategy::kLock},
    {"backup", Strategy::kBackup},
};

class WholeFileTest : public FileIoTest, public ::testing::WithParamInterface<WholeFileCase> {};

TEST_P(WholeFileTest, GivesExactlyTheFilesBytes) {
  const WholeFileCase& c = GetParam();
  // The sizes lie around the piece length of 4096: just below, exact, and one byte over, which
  // needs a second piece of 1 byte. The largest takes 768 full pieces and one of 123 bytes.
  for (size_t n :
       {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{3 * 1024 * 1024 + 123}}) {
    SCOPED_TRACE(n);
    // The state is reset for each size, so the failure that leads to the lock strategy is injected
    // anew in every round, before the reader is made.
    FileAccessService::ResetTestState();
    const auto content = Pattern(n);
    const std::u16string path = WriteFile("f" + std::to_string(n) + ".bin", content);
    const VEXA_BackupBlock block = hostkit::HostBackupBlock::Make(static_cast<uint32_t>(n), path.c_str());
    if (c.strategy == Strategy::kLock)
      FileAccessService::FailFunction(FileAccessFunction::kCreateFileWOplock, 742);
    auto holder = FileAccess();
    CRCMIoObject reader(c.strategy == Strategy::kPlain ? nullptr : holder.get(), path,
                        c.strategy == Strategy::kPlain ? 0 : 1,
                        c.strategy == Strategy::kBackup ? &block : nullptr, organizer());
    ASSERT_EQ(reader.status(), kDone);
    // An empty file makes a block of size 0, which does not select the backup strategy, so the
    // strategy is checked only for files with content.
    if (n > 0) {
      EXPECT_EQ(IsLockStrategy(reader), c.strategy == Strategy::kLock);
      EXPECT_EQ(IsBackupStrategy(reader), c.strategy == Strategy::kBackup);
    }
    bool failed = false;
    const auto bytes = fileio_test::ReadLikeFeedback(reader, &failed);
    EXPECT_FALSE(failed);
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing both buffers of up to 3
    // MiB. The message gives the length instead.
    EXPECT_TRUE(bytes == content) << "got " << bytes.size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Strategies, WholeFileTest, ::testing::ValuesIn(kStrategies),
                         [](const auto& info) { return fileio_test::CaseName(info.param.name); });

// --- hostile files -----------------------------------------------------------------------------

TEST_F(FileIoTest, FilesOf2GiBAndMoreReportANegativeSizeAndAreNotRead) {
  auto holder = FileAccess();
  const struct {
    const char* name;
    int64_t size;
  } rows[] = {{"2 GiB", int64_t{1} << 31}, {"4 GiB and 10 bytes", (int64_t{1} << 32) + 10}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::u16string path = PathOf("big.bin");
    fileio_test::SetFileEnd(path, row.size, true);
    for (uint32_t mode : {0u, 1u}) {
      CRCMIoObject reader(holder.get(), path, mode, nullptr, organizer());
      ASSERT_EQ(reader.status(), kDone);
      EXPECT_LT(reader.size(), 0) << "mode " << mode;
      bool failed = false;
      EXPECT_TRUE(fileio_test::ReadLikeFeedback(reader, &failed).empty());
    }
  }
  CRCMIoObject reader(nullptr, PathOf("big.bin"), 0, nullptr, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(reader.size()), 0x8000000Au) << "the low bits with bit 31 set";
}

TEST_F(FileIoTest, FolderInPlaceOfAFileReadsNothingAndDoesNotHang) {
  auto holder = FileAccess();
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    CRCMIoObject reader(holder.get(), dir_.wpath(), mode, nullptr, organizer());
    bool failed = false;
    const auto bytes = fileio_test::ReadLikeFeedback(reader, &failed);
    EXPECT_TRUE(bytes.empty());
    uint8_t buffer[16];
    const uint32_t got = reader.read(sizeof buffer, buffer);
    // Either value will do, since the feedback code's loop stops on both.
    EXPECT_TRUE(got == 0 || got == kIoFailure) << got;
  }
}

TEST_F(FileIoTest, FileTruncatedWhileBeingReadEndsTheReadWithoutForeignBytes) {
  const auto content = Pattern(20000);
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    const std::u16string path = WriteFile("shrinking.bin", content);
    auto holder = FileAccess();
    CRCMIoObject reader(holder.get(), path, mode, nullptr, organizer());
    const int32_t size = reader.size();
    ASSERT_EQ(size, 20000);
    std::vector<uint8_t> bytes(4096);
    ASSERT_EQ(reader.read(4096, bytes.data()), 4096u);
    // Another writer cuts the file to 5000 bytes.
    fileio_test::SetFileEnd(path, 5000);
    uint8_t piece[4096];
    uint32_t got = reader.read(4096, piece);
    ASSERT_EQ(got, 904u) << "what is left of the file";
    bytes.insert(bytes.begin() + 4096, piece, piece + got);
    bytes.resize(5000);
    EXPECT_EQ(bytes, std::vector<uint8_t>(content.begin(), content.begin() + 5000));
    EXPECT_EQ(reader.read(4096, piece), 0u) << "the reader's caller takes 0 as the end of a failed read";
  }
}

TEST_F(FileIoTest, PlainStrategyRefusesAFileUnderAnotherProcesssOplockAtOnce) {
  const std::u16string path = WriteFile("held.bin", Pattern(100));
  auto holder = FileAccess();
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    // Declared before the reader and therefore destroyed after it: the oplock lasts for the whole
    // life of the reader and is gone when the round ends.
    platform::testing::HeldOplock oplock(path.c_str());
    if (!oplock.held()) GTEST_SKIP() << "no oplock to test against: " << oplock.whyNot();
    // The clock starts before the constructor because the open happens inside it.
    const auto start = std::chrono::steady_clock::now();
    CRCMIoObject reader(holder.get(), path, mode, nullptr, organizer());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reader.status(), kNoHandle);
    const uint32_t error = reader.strategy()->GetLastOpenError();
    EXPECT_TRUE(error == platform::kErrorCannotBreakOplock || error == platform::kErrorOplockBreakInProgress)
        << error;
    // The break itself would take the system's lease-break time (45 s by default).
    EXPECT_LT(waited, std::chrono::seconds(1));
  }
  // The same path opens once nobody holds it, which shows that the oplock caused the refusals
  // above and not the file.
  CRCMIoObject reader(nullptr, path, 0, nullptr, nullptr);
  EXPECT_EQ(reader.status(), kDone) << "with the oplock gone";
}

}  // namespace
