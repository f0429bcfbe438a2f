// labels: concurrency
// The emulated thread priority functions do Linux's nearest equivalents. Each case runs on a
// thread of its own, so that the I/O priority it sets dies with that thread.
#include "platform/dynamic_library.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "table_rows.h"

#include <gtest/gtest.h>
#include <linux/ioprio.h>
#include <ostream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::GetLastErrorCode;

using platform_test::PrintTo;
using platform_test::RowName;

// Finds the two emulated thread setters by module and symbol name, calls them with accepted and
// refused arguments, and compares the result, the last error and the thread's I/O priority with
// what is expected. The priority is read back through the raw ioprio_get system call, so the check
// doesn't lean on the code under test. Tables of rows drive the parameterised tests. Cases that
// look at the priority do their setting inside OnFreshThread, while the SetThreadInformation
// cases, where each row must fail, call from the test's own thread.
int CurrentIoPriority() { return static_cast<int>(syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, gettid())); }

// The symbol comes back untyped and may be null, so callers assert on it before the call. The
// capitals here and the lower case in OfferNothingElse name the same module.
platform::NtSetInformationThreadFn NativeSetter() {
  return reinterpret_cast<platform::NtSetInformationThreadFn>(
      platform::FindSymbol(platform::FindSystemModule(u"NTDLL.DLL"), "NtSetInformationThread"));
}

platform::SetThreadInformationFn DocumentedSetter() {
  return reinterpret_cast<platform::SetThreadInformationFn>(
      platform::FindSymbol(platform::FindSystemModule(u"Kernel32.dll"), "SetThreadInformation"));
}

// Joins before it returns, so a body may capture the caller's locals by reference. A failing
// ASSERT inside a body leaves only that body, and the test goes on after the join.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread(body).join();
}

// --- I/O priority ----------------------------------------------------------------------------

struct IoPriorityRow {
  const char* name;
  uint32_t hint;
  int ioClass;
  int level;
};

class IoPriority : public ::testing::TestWithParam<IoPriorityRow> {};

TEST_P(IoPriority, SetsTheCallingThreadsIoPriority) {
  const IoPriorityRow& row = GetParam();
  auto setter = NativeSetter();
  ASSERT_NE(setter, nullptr);
  OnFreshThread([&] {
    uint32_t hint = row.hint;
    EXPECT_EQ(setter(platform::CurrentThread(), platform::kThreadIoPriority, &hint, sizeof hint), 0);
    // IOPRIO_PRIO_VALUE puts the class above bit 13 and the level below it: best effort (2) at
    // level 7 is 2 * 8192 + 7 = 16391.
    EXPECT_EQ(CurrentIoPriority(), IOPRIO_PRIO_VALUE(row.ioClass, row.level));
  });
}

// Within best effort a larger level means less urgent, from 0 to 7, so hint 1 must give 7 and hint
// 2 the middle value 4.
const IoPriorityRow kIoPriorityRows[] = {
    {"VeryLowIsIdle", 0, IOPRIO_CLASS_IDLE, 0},
    {"LowIsLowestBestEffort", 1, IOPRIO_CLASS_BE, 7},
    {"NormalIsMiddleBestEffort", 2, IOPRIO_CLASS_BE, 4},
};
INSTANTIATE_TEST_SUITE_P(Rows, IoPriority, ::testing::ValuesIn(kIoPriorityRows), RowName<IoPriorityRow>);

TEST(IoPriority, OnlyTheCallingThreadChanges) {
  auto setter = NativeSetter();
  ASSERT_NE(setter, nullptr);
  // Read on the test's thread, which stays alive while the other thread turns itself idle. A
  // setter that acted on the whole process would show up in the second reading.
  const int before = CurrentIoPriority();
  OnFreshThread([&] {
    uint32_t hint = 0;
    ASSERT_EQ(setter(platform::CurrentThread(), platform::kThreadIoPriority, &hint, sizeof hint), 0);
  });
  EXPECT_EQ(CurrentIoPriority(), before);
}

// --- what the native call refuses ------------------------------------------------------------

constexpr int32_t kStatusInvalidInfoClass = static_cast<int32_t>(0xC0000003);
// The setter returns a signed status, so the cast makes these constants negative: 0xC0000004
// becomes -1073741820.
constexpr int32_t kStatusInfoLengthMismatch = static_cast<int32_t>(0xC0000004);
constexpr int32_t kStatusInvalidHandle = static_cast<int32_t>(0xC0000008);
constexpr int32_t kStatusInvalidParameter = static_cast<int32_t>(0xC000000D);

struct RefusalRow {
  const char* name;
  // True passes the made-up handle 0x1234 in place of the calling thread's own.
  bool otherThread;
  int32_t infoClass;
  bool nullInfo;
  uint32_t value;
  // The length told to the setter. The variable behind the pointer has four bytes whatever this
  // says, so a wrong length has to be refused before the value is read.
  uint32_t size;
  int32_t status;
  uint32_t lastError;
};

class NativeRefusal : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(NativeRefusal, FailsWithoutChangingTheThread) {
  const RefusalRow& row = GetParam();
  auto setter = NativeSetter();
  ASSERT_NE(setter, nullptr);
  OnFreshThread([&] {
    const int before = CurrentIoPriority();
    uint32_t value = row.value;
    platform::ThreadHandle thread =
        row.otherThread ? reinterpret_cast<platform::ThreadHandle>(0x1234) : platform::CurrentThread();
    // Cleared first, so that an error left by an earlier call can't pass for the expected one.
    platform::SetLastErrorCode(0);
    EXPECT_EQ(setter(thread, row.infoClass, row.nullInfo ? nullptr : &value, row.size), row.status);
    EXPECT_EQ(GetLastErrorCode(), row.lastError);
    EXPECT_EQ(CurrentIoPriority(), before);
  });
}

// Hints 3 and 4 are known but can't be granted, so they are "not supported", while 5 is no hint at
// all and is an invalid parameter. PagePriorityWrongSize shows that the length is judged before
// the missing equivalent is reported: the same class with length 4 gives "not supported".
const RefusalRow kRefusalRows[] = {
    {"HighIoPriority", false, platform::kThreadIoPriority, false, 3, 4, platform::kStatusNotSupported,
     platform::kErrorNotSupported},
    {"CriticalIoPriority", false, platform::kThreadIoPriority, false, 4, 4, platform::kStatusNotSupported,
     platform::kErrorNotSupported},
    {"IoPriorityOutOfRange", false, platform::kThreadIoPriority, false, 5, 4, kStatusInvalidParameter,
     platform::kErrorInvalidParameter},
    {"IoPriorityWrongSize", false, platform::kThreadIoPriority, false, 0, 2, kStatusInfoLengthMismatch,
     platform::kErrorBadLength},
    {"IoPriorityNullRecord", false, platform::kThreadIoPriority, true, 0, 4, kStatusInvalidParameter,
     platform::kErrorInvalidParameter},
    {"AnotherThreadsHandle", true, platform::kThreadIoPriority, false, 0, 4, kStatusInvalidHandle,
     platform::kErrorInvalidHandle},
    {"PagePriorityHasNoEquivalent", false, platform::kThreadPagePriority, false, 1, 4,
     platform::kStatusNotSupported, platform::kErrorNotSupported},
    {"PagePriorityWrongSize", false, platform::kThreadPagePriority, false, 1, 8, kStatusInfoLengthMismatch,
     platform::kErrorBadLength},
    {"UnknownClass", false, 99, false, 0, 4, kStatusInvalidInfoClass, platform::kErrorInvalidParameter},
};
INSTANTIATE_TEST_SUITE_P(Rows, NativeRefusal, ::testing::ValuesIn(kRefusalRows), RowName<RefusalRow>);

// --- memory priority -------------------------------------------------------------------------

struct DocumentedRow {
  const char* name;
  bool otherThread;
  int32_t infoClass;
  bool nullInfo;
  uint32_t size;
  // The only reason the caller gets, since the call itself returns just 0 on failure.
  uint32_t lastError;
};

class DocumentedCall : public ::testing::TestWithParam<DocumentedRow> {};

TEST_P(DocumentedCall, FailsAndSaysWhy) {
  const DocumentedRow& row = GetParam();
  auto setter = DocumentedSetter();
  ASSERT_NE(setter, nullptr);
  uint32_t priority = 1;
  platform::ThreadHandle thread =
      row.otherThread ? reinterpret_cast<platform::ThreadHandle>(0x1234) : platform::CurrentThread();
  platform::SetLastErrorCode(0);
  // Here 0 means failure, the reverse of the native call, where 0 is success.
  EXPECT_EQ(setter(thread, row.infoClass, row.nullInfo ? nullptr : &priority, row.size), 0);
  EXPECT_EQ(GetLastErrorCode(), row.lastError);
}

// The two setters differ on the same mistake: a wrong size is an invalid parameter here but a bad
// length in the native call. The I/O priority class, which the native call takes, is refused here
// as unknown.
const DocumentedRow kDocumentedRows[] = {
    {"MemoryPriorityHasNoEquivalent", false, platform::kThreadMemoryPriority, false, 4,
     platform::kErrorNotSupported},
    {"WrongSize", false, platform::kThreadMemoryPriority, false, 8, platform::kErrorInvalidParameter},
    {"NullRecord", false, platform::kThreadMemoryPriority, true, 4, platform::kErrorInvalidParameter},
    {"IoPriorityIsNotADocumentedClass", false, platform::kThreadIoPriority, false, 4,
     platform::kErrorInvalidParameter},
    {"AnotherThreadsHandle", true, platform::kThreadMemoryPriority, false, 4, platform::kErrorInvalidHandle},
};
INSTANTIATE_TEST_SUITE_P(Rows, DocumentedCall, ::testing::ValuesIn(kDocumentedRows), RowName<DocumentedRow>);

TEST(EmulatedModules, OfferNothingElse) {
  // Each name is asked of both modules, so a lookup that answered with some symbol for a name it
  // doesn't offer would fail here.
  for (const char* name : {"GetCurrentThread", "NtCreateFile", "GetTickCount"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::FindSymbol(platform::FindSystemModule(u"kernel32.dll"), name), nullptr);
    EXPECT_EQ(platform::FindSymbol(platform::FindSystemModule(u"ntdll.dll"), name), nullptr);
  }
}

TEST(EmulatedModules, CannotBeFreed) {
  platform::SetLastErrorCode(0);
  EXPECT_FALSE(platform::FreeDynamicLibrary(platform::FindSystemModule(u"kernel32.dll")));
  // Looked up again after the attempt, because a refused free must also leave the module's symbols
  // reachable.
  EXPECT_NE(platform::FindSymbol(platform::FindSystemModule(u"kernel32.dll"), "SetThreadInformation"),
            nullptr);
}

}  // namespace
