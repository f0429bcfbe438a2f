// SetThreadMemoryAndIoPriority with the system functions and the OS version under control.
#include "os_version_fixture.h"
#include "platform/dynamic_library.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "platform/test_seams.h"
#include "util/utilCommon.h"
#include "util/util_test_seams.h"
#include "util_test_support.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using util_test::VersionPair;
using Logged = std::vector<std::pair<int32_t, std::u16string>>;

// One call as a fake received it. The defaulted comparison covers all four fields, so comparing
// two vectors of these also checks the number and the order of the calls.
struct RecordedCall {
  std::string function;
  int32_t infoClass;
  uint32_t value;
  uint32_t size;
  bool operator==(const RecordedCall&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so a mismatch prints like
// NtSetInformationThread(class 22, value 0, size 4) instead of as raw bytes.
void PrintTo(const RecordedCall& call, std::ostream* os) {
  *os << call.function << "(class " << call.infoClass << ", value " << call.value << ", size " << call.size
      << ")";
}

// The defaults make both fakes succeed, but the two conventions are opposite: a BOOL of 0 means
// failure, while an NTSTATUS of 0 means success. A case that wants a failure must therefore clear
// the first result or set one of the statuses.
struct FakeBehaviour {
  int32_t setThreadInformationResult = 1;  // BOOL
  uint32_t setThreadInformationError = 0;
  int32_t pageStatus = 0;  // NTSTATUS
  int32_t ioStatus = 0;
  // Shared by the page and the I/O call: the native fake sets it as the last error for either
  // class, on success as well.
  uint32_t nativeError = 0;
};

// The fakes are plain functions without a context argument, so what they record and how they
// answer has to live in globals. The fixture resets both before each test.
std::vector<RecordedCall> g_calls;
FakeBehaviour g_behaviour;

// Copies four bytes whatever size the caller passed, so info must point to at least that many. The
// size is recorded separately and checked against 4 in the expected calls.
uint32_t ValueOf(const void* info) {
  uint32_t value;
  std::memcpy(&value, info, sizeof(value));
  return value;
}

int32_t FakeSetThreadInformation(platform::ThreadHandle, int32_t infoClass, void* info, uint32_t size) {
  g_calls.push_back({"SetThreadInformation", infoClass, ValueOf(info), size});
  // Set after the recording, so that nothing the vector does while growing can replace the error
  // code before the caller reads it.
  platform::SetLastErrorCode(g_behaviour.setThreadInformationError);
  return g_behaviour.setThreadInformationResult;
}

int32_t FakeNtSetInformationThread(platform::ThreadHandle, int32_t infoClass, void* info, uint32_t size) {
  g_calls.push_back({"NtSetInformationThread", infoClass, ValueOf(info), size});
  platform::SetLastErrorCode(g_behaviour.nativeError);
  // Only the page priority class gets pageStatus; every other class gets ioStatus. That lets one
  // run fail the page priority and still succeed with the I/O priority.
  return infoClass == platform::kThreadPagePriority ? g_behaviour.pageStatus : g_behaviour.ioStatus;
}

// Both fakes have the same signature, so this one parameter type accepts either. The cast is
// needed because a function pointer does not convert to void* by itself.
void* AsSymbol(platform::SetThreadInformationFn fn) { return reinterpret_cast<void*>(fn); }

// The fakes stand in for the system functions; the helper's first-call cache starts empty.
class ThreadPriority : public util_test::ControlledOsVersion {
 protected:
  // Must not call the helper: its first call with a real thread fixes the OS version, and the test
  // body has not reported one yet.
  ThreadPriority() {
    util::testing::ResetThreadPriorityCache();
    g_calls.clear();
    g_behaviour = FakeBehaviour{};
    Provide(true, true);
  }
  // Without the reset, a later test in this process would go on with the look-up results this test
  // left behind.
  ~ThreadPriority() override {
    util::testing::ResetThreadPriorityCache();
    platform::testing::ClearSystemModuleOverrides();
  }
  // False registers a null symbol in a module that is still present. That differs from
  // SetSystemModuleMissing: a missing Kernel32.dll is expected to log an error, a missing
  // SetThreadInformation is not.
  static void Provide(bool setThreadInformation, bool ntSetInformationThread) {
    platform::testing::OverrideSystemSymbol(
        u"Kernel32.dll", "SetThreadInformation",
        setThreadInformation ? AsSymbol(FakeSetThreadInformation) : nullptr);
    platform::testing::OverrideSystemSymbol(
        u"NTDLL.DLL", "NtSetInformationThread",
        ntSetInformationThread ? AsSymbol(FakeNtSetInformationThread) : nullptr);
  }
  // The defaults, memory 1 and I/O 0, are the values that kMemoryCall, kPageCall and kIoCall
  // expect.
  static void Lower(uint32_t memory = 1, uint32_t io = 0) {
    util::SetThreadMemoryAndIoPriority(platform::CurrentThread(), memory, io);
  }

  // The default capture level of 2 is needed here, because the helper's success lines have
  // severity 2.
  util_test::LogCapture capture_;
};

// The defaults describe a system where both functions are found and succeed, so a case names only
// what differs. Designated initialisers must follow the order of declaration, so a new field has
// to be placed to suit the existing cases.
struct PriorityCase {
  const char* name;
  std::optional<VersionPair> reported;
  bool kernel32Missing = false;
  bool setThreadInformationFound = true;
  bool ntdllMissing = false;
  bool ntSetInformationThreadFound = true;
  FakeBehaviour behaviour{};
  uint32_t memory = 1;
  uint32_t io = 0;
  std::vector<RecordedCall> calls;
  Logged log;
};

void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.name; }

// Adds only the parameter interface, since ThreadPriority already brings in the ::testing::Test
// base; TestWithParam would add a second one.
class ThreadPriorityPaths : public ThreadPriority, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(ThreadPriorityPaths, CallsAndLogsAsTheVersionSelects) {
  const PriorityCase& c = GetParam();
  Report(c.reported);
  // Replaces the overrides from the constructor, which offered both functions. All of this set-up
  // has to come before Lower, whose look-ups are kept.
  Provide(c.setThreadInformationFound, c.ntSetInformationThreadFound);
  platform::testing::SetSystemModuleMissing(u"Kernel32.dll", c.kernel32Missing);
  platform::testing::SetSystemModuleMissing(u"NTDLL.DLL", c.ntdllMissing);
  g_behaviour = c.behaviour;
  Lower(c.memory, c.io);
  EXPECT_EQ(c.calls, g_calls);
  // Compares the whole log in order, so an additional line fails the case just as a missing one
  // does.
  EXPECT_EQ(c.log, capture_.SeveritiesAndTexts());
  for (const auto& entry : capture_.Entries()) {
    EXPECT_EQ(u"Util COMMON", entry.module);
    EXPECT_EQ(u"utilCommon", entry.sourceFile);
    // The exact line is left open, so that edits to the helper's source do not break the test.
    EXPECT_GT(entry.line, 0);
  }
}

// The info classes here and below are written as numbers, so the expectations do not move along
// with the platform constants.
const RecordedCall kMemoryCall{"SetThreadInformation", 0, 1, 4};
const RecordedCall kPageCall{"NtSetInformationThread", 24, 1, 4};
const RecordedCall kIoCall{"NtSetInformationThread", 22, 0, 4};
const std::pair<int32_t, std::u16string> kMemoryDone{
    2, u"MySetThreadInformation (ThreadMemoryPriority) success. Priority Level: 0x1"};
const std::pair<int32_t, std::u16string> kPageDone{
    2, u"MySetInformationThread (ThreadPagePriority) success. MemoryPriority: 0x1"};
// Zero has no 0x prefix, which is how printf's %#x writes it; with an I/O priority of 2 the text
// ends in 0x2.
const std::pair<int32_t, std::u16string> kIoDone{
    2, u"MySetInformationThread (ThreadIoPriority) success. IoPriority: 0"};

// Versions 6.2 and 10.0 expect SetThreadInformation for the memory priority; 6.1, 5.1 and an
// unknown version expect the native page priority. The I/O priority is native in each case and
// comes second, even after a failed first call. Error codes are logged in hexadecimal: a
// nativeError of 50 appears as gle=0x32.
INSTANTIATE_TEST_SUITE_P(
    Paths, ThreadPriorityPaths,
    ::testing::Values(
        PriorityCase{.name = "windows_10_memory_documented_io_native",
                     .reported = VersionPair{10, 0},
                     .calls = {kMemoryCall, kIoCall},
                     .log = {kMemoryDone, kIoDone}},
        PriorityCase{.name = "windows_8_memory_documented_io_native",
                     .reported = VersionPair{6, 2},
                     .calls = {kMemoryCall, kIoCall},
                     .log = {kMemoryDone, kIoDone}},
        PriorityCase{.name = "windows_7_both_native",
                     .reported = VersionPair{6, 1},
                     .calls = {kPageCall, kIoCall},
                     .log = {kPageDone, kIoDone}},
        PriorityCase{.name = "windows_7_never_looks_up_kernel32",
                     .reported = VersionPair{6, 1},
                     .kernel32Missing = true,
                     .calls = {kPageCall, kIoCall},
                     .log = {kPageDone, kIoDone}},
        PriorityCase{.name = "unknown_version_both_native",
                     .reported = std::nullopt,
                     .calls = {kPageCall, kIoCall},
                     .log = {kPageDone, kIoDone}},
        PriorityCase{.name = "windows_xp_both_native",
                     .reported = VersionPair{5, 1},
                     .calls = {kPageCall, kIoCall},
                     .log = {kPageDone, kIoDone}},
        PriorityCase{.name = "windows_8_without_kernel32_logs_the_error",
                     .reported = VersionPair{6, 2},
                     .kernel32Missing = true,
                     .calls = {kIoCall},
                     .log = {{5, u"GetModuleHandleW Kernel32.dll failed. gle=0x7e"}, kIoDone}},
        PriorityCase{.name = "set_thread_information_not_found_is_not_logged",
                     .reported = VersionPair{10, 0},
                     .setThreadInformationFound = false,
                     .calls = {kIoCall},
                     .log = {kIoDone}},
        PriorityCase{
            .name = "failed_memory_priority_then_io",
            .reported = VersionPair{10, 0},
            .behaviour = {.setThreadInformationResult = 0, .setThreadInformationError = 5},
            .calls = {kMemoryCall, kIoCall},
            .log = {{3, u"MySetThreadInformation (ThreadMemoryPriority) failed. nPriority=0x1 gle=0x5"},
                    kIoDone}},
        PriorityCase{
            .name = "failed_page_priority_does_not_stop_io",
            .reported = VersionPair{6, 1},
            .behaviour = {.pageStatus = static_cast<int32_t>(0xC00000BB), .nativeError = 50},
            .calls = {kPageCall, kIoCall},
            .log = {{3, u"MySetInformationThread (ThreadPagePriority) failed. MemoryPriority=0x1 gle=0x32"},
                    kIoDone}},
        PriorityCase{
            .name = "failed_io_priority",
            .reported = VersionPair{10, 0},
            .behaviour = {.ioStatus = static_cast<int32_t>(0xC0000022), .nativeError = 0x1f},
            .calls = {kMemoryCall, kIoCall},
            .log = {kMemoryDone,
                    {3, u"MySetInformationThread (ThreadIoPriority) failed. IoPriority=0 gle=0x1f"}}},
        PriorityCase{.name = "without_the_native_function_only_memory",
                     .reported = VersionPair{10, 0},
                     .ntSetInformationThreadFound = false,
                     .calls = {kMemoryCall},
                     .log = {kMemoryDone}},
        PriorityCase{.name = "windows_7_without_ntdll_does_nothing",
                     .reported = VersionPair{6, 1},
                     .ntdllMissing = true,
                     .calls = {},
                     .log = {}},
        PriorityCase{.name = "each_priority_goes_to_its_setting",
                     .reported = VersionPair{6, 1},
                     .memory = 5,
                     .io = 2,
                     .calls = {{"NtSetInformationThread", 24, 5, 4}, {"NtSetInformationThread", 22, 2, 4}},
                     .log = {{2, u"MySetInformationThread (ThreadPagePriority) success. MemoryPriority: 0x5"},
                             {2, u"MySetInformationThread (ThreadIoPriority) success. IoPriority: 0x2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The null call happens under 6.1 and the real one under 10.0. Had the null call fixed the
// version, the first recorded call would be kPageCall instead of kMemoryCall.
TEST_F(ThreadPriority, NullThreadDoesNothingAndCachesNothing) {
  Report(VersionPair{6, 1});
  util::SetThreadMemoryAndIoPriority(nullptr, 1, 0);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(capture_.Entries().empty());
  Report(VersionPair{10, 0});
  Lower();
  EXPECT_EQ((std::vector<RecordedCall>{kMemoryCall, kIoCall}), g_calls)
      << "the version is read on the first real call";
}

TEST_F(ThreadPriority, TheFirstCallFixesTheVersion) {
  Report(VersionPair{6, 2});
  Lower();
  // Drops the calls made under 6.2, so the comparison below sees only those made after the report
  // changed to 6.1.
  g_calls.clear();
  Report(VersionPair{6, 1});
  Lower();
  EXPECT_EQ((std::vector<RecordedCall>{kMemoryCall, kIoCall}), g_calls);
}

TEST_F(ThreadPriority, AFailedLookUpIsNotRetried) {
  Report(VersionPair{10, 0});
  Provide(false, false);
  Lower();
  EXPECT_TRUE(g_calls.empty());
  // Both functions are on offer again, yet the second Lower must still call neither, because the
  // failed look-ups are remembered.
  Provide(true, true);
  Lower();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(capture_.Entries().empty());
}

// The real system functions of the platform (Linux: the nearest equivalents): whatever they
// answer, the settings that the running version selects are tried and each outcome is logged.
TEST(ThreadPriorityWithSystemFunctions, TriesTheSelectedSettingsAndLogsEach) {
  // There is no fixture here, so the test clears the cache itself: now, to drop earlier results,
  // and again after the call, so that the real functions do not reach later tests.
  util::testing::ResetThreadPriorityCache();
  util_test::LogCapture capture;
  const int32_t code = util::GetOSVersionCode();
  util::SetThreadMemoryAndIoPriority(platform::CurrentThread(), 1, 0);
  util::testing::ResetThreadPriorityCache();
  int memoryLines = 0, pageLines = 0, ioLines = 0;
  for (const auto& [severity, text] : capture.SeveritiesAndTexts()) {
    // Success (2) and failure (3) both pass, because the real system may refuse a setting. The
    // severity 5 of a missing Kernel32.dll does not.
    EXPECT_TRUE(severity == 2 || severity == 3) << util_test::U8(text);
    if (text.starts_with(u"MySetThreadInformation (ThreadMemoryPriority) ")) ++memoryLines;
    if (text.starts_with(u"MySetInformationThread (ThreadPagePriority) ")) ++pageLines;
    if (text.starts_with(u"MySetInformationThread (ThreadIoPriority) ")) ++ioLines;
  }
  // A code of 80 or more expects one memory line and no page line, 70 or less the reverse. The I/O
  // line is expected for any version.
  EXPECT_EQ(code >= 80 ? 1 : 0, memoryLines);
  EXPECT_EQ(code <= 70 ? 1 : 0, pageLines);
  EXPECT_EQ(1, ioLines);
}

}  // namespace
