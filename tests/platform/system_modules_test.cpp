// labels: concurrency
// FindSystemModule / FindSymbol for the system modules, and the seams that let a test take
// their answers over. The same cases on Linux (emulated modules) and under Wine (the real ones).
#include "platform/dynamic_library.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "platform/test_seams.h"
#include "table_rows.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::FindSymbol;
using platform::FindSystemModule;
using platform::GetLastErrorCode;

using platform_test::PrintTo;
using platform_test::RowName;

// --- names -----------------------------------------------------------------------------------

enum class Expected { kKernel32, kNtdll, kNone };

struct NameRow {
  // Becomes the test's name suffix through RowName, so it must be unique within the table and use
  // only characters that gtest accepts in names.
  const char* name;
  const char16_t* moduleName;
  Expected expected;
};

class SystemModuleNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(SystemModuleNames, AreComparedWithoutRegardToCase) {
  const NameRow& row = GetParam();
  // Zeroed first, so that the code checked in the kNone case must come from this lookup and not
  // from an earlier failure. The other tests here that check an error code do the same.
  platform::SetLastErrorCode(0);
  platform::LibraryHandle handle = FindSystemModule(row.moduleName);
  switch (row.expected) {
    case Expected::kKernel32:
      // Handles have no fixed value to compare with, so a spelling is right when it gives the same
      // handle as the plain lower-case name. The null check is needed too: two failed lookups
      // would also be equal.
      EXPECT_EQ(handle, FindSystemModule(u"kernel32.dll"));
      EXPECT_NE(handle, nullptr);
      break;
    case Expected::kNtdll:
      EXPECT_EQ(handle, FindSystemModule(u"ntdll.dll"));
      EXPECT_NE(handle, nullptr);
      break;
    case Expected::kNone:
      EXPECT_EQ(handle, nullptr);
      EXPECT_EQ(GetLastErrorCode(), platform::kErrorModNotFound);
      break;
  }
}

// The extension may be left out, but otherwise the whole name has to match: "kernel32" finds the
// module, while "kernel3", which is only its beginning, and "kernel32.dll.bak", which merely
// starts with it, do not. An empty name counts as not found, unlike a null one, which is an
// invalid parameter.
const NameRow kNameRows[] = {
    {"Kernel32MixedCase", u"Kernel32.dll", Expected::kKernel32},
    {"Kernel32UpperCase", u"KERNEL32.DLL", Expected::kKernel32},
    {"Kernel32WithoutExtension", u"kernel32", Expected::kKernel32},
    {"NtdllUpperCase", u"NTDLL.DLL", Expected::kNtdll},
    {"NtdllWithoutExtension", u"ntdll", Expected::kNtdll},
    {"Empty", u"", Expected::kNone},
    {"OtherModule", u"qorelkit.dll", Expected::kNone},
    {"LongerName", u"kernel32.dll.bak", Expected::kNone},
    {"Prefix", u"kernel3", Expected::kNone},
};
INSTANTIATE_TEST_SUITE_P(Rows, SystemModuleNames, ::testing::ValuesIn(kNameRows), RowName<NameRow>);

TEST(SystemModules, TheTwoModulesHaveDifferentHandles) {
  EXPECT_NE(FindSystemModule(u"kernel32.dll"), FindSystemModule(u"ntdll.dll"));
}

TEST(SystemModules, ANullNameIsRefused) {
  platform::SetLastErrorCode(0);
  EXPECT_EQ(FindSystemModule(nullptr), nullptr);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInvalidParameter);
}

// --- symbols ---------------------------------------------------------------------------------

struct SymbolRow {
  const char* name;
  const char16_t* moduleName;
  const char* symbol;
  // When false, the lookup must also leave kErrorProcNotFound.
  bool found;
};

class SystemSymbols : public ::testing::TestWithParam<SymbolRow> {};

TEST_P(SystemSymbols, AreFoundInTheirOwnModuleOnly) {
  const SymbolRow& row = GetParam();
  platform::LibraryHandle module = FindSystemModule(row.moduleName);
  // Stops here if the module is missing, since the rows with found == false would otherwise be
  // testing a lookup in a null module.
  ASSERT_NE(module, nullptr);
  platform::SetLastErrorCode(0);
  void* symbol = FindSymbol(module, row.symbol);
  if (row.found) {
    EXPECT_NE(symbol, nullptr);
  } else {
    EXPECT_EQ(symbol, nullptr);
    EXPECT_EQ(GetLastErrorCode(), platform::kErrorProcNotFound);
  }
}

// The first four rows cross two symbols with two modules, so a lookup that ignored its module
// argument would fail the third and fourth. Symbol names, unlike module names, are compared with
// regard to case.
const SymbolRow kSymbolRows[] = {
    {"SetThreadInformationInKernel32", u"Kernel32.dll", "SetThreadInformation", true},
    {"NtSetInformationThreadInNtdll", u"NTDLL.DLL", "NtSetInformationThread", true},
    {"SetThreadInformationNotInNtdll", u"NTDLL.DLL", "SetThreadInformation", false},
    {"NtSetInformationThreadNotInKernel32", u"Kernel32.dll", "NtSetInformationThread", false},
    {"NamesAreCaseSensitive", u"Kernel32.dll", "setthreadinformation", false},
    {"UnknownName", u"Kernel32.dll", "VexaNoSuchFunction", false},
};
INSTANTIATE_TEST_SUITE_P(Rows, SystemSymbols, ::testing::ValuesIn(kSymbolRows), RowName<SymbolRow>);

TEST(SystemSymbols, ANullNameIsRefused) {
  platform::SetLastErrorCode(0);
  EXPECT_EQ(FindSymbol(FindSystemModule(u"kernel32.dll"), nullptr), nullptr);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorInvalidParameter);
}

// Eight threads make 2000 lookups each, 16000 in all, against an answer taken before they start.
// The module is spelled differently there, so both spellings must lead to the same symbol.
TEST(SystemSymbols, ThreadsLookingUpAtOnceGetTheSameAnswers) {
  void* expected = FindSymbol(FindSystemModule(u"NTDLL.DLL"), "NtSetInformationThread");
  ASSERT_NE(expected, nullptr);
  // One counter per thread, so no atomics are needed; the vector must not be resized while the
  // threads hold references into it. The counts are read only after the joins.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int& mismatchCount : mismatches) {
    threads.emplace_back([&mismatchCount, expected] {
      for (int i = 0; i < 2000; ++i) {
        if (FindSymbol(FindSystemModule(u"ntdll.dll"), "NtSetInformationThread") != expected) ++mismatchCount;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int mismatchCount : mismatches) EXPECT_EQ(mismatchCount, 0);
}

// --- seams -----------------------------------------------------------------------------------

// Every test starts and ends with the real answers.
class SystemModuleSeams : public ::testing::Test {
 protected:
  // Overrides are process-wide, so they are cleared on both sides: before, against anything an
  // earlier test left, and after, which gtest runs even when the body stopped at a failed ASSERT.
  void SetUp() override { platform::testing::ClearSystemModuleOverrides(); }
  void TearDown() override { platform::testing::ClearSystemModuleOverrides(); }
};

// What the fake was last called with. The defaults for calls, infoClass, value and size differ
// from what the test expects, so an argument that never arrived shows up.
struct FakeCall {
  int calls = 0;
  platform::ThreadHandle thread = nullptr;
  int32_t infoClass = -1;
  uint32_t value = 0;
  uint32_t size = 0;
};
// Global because the fake is reached through a plain function pointer, which can't carry a
// context. The test using it must reset it first.
FakeCall g_fakeCall;

int32_t FakeSetThreadInformation(platform::ThreadHandle thread, int32_t infoClass, void* info,
                                 uint32_t size) {
  ++g_fakeCall.calls;
  g_fakeCall.thread = thread;
  g_fakeCall.infoClass = infoClass;
  // The caller must pass a readable 32-bit value; info is dereferenced without a null check or a
  // look at size.
  g_fakeCall.value = *static_cast<uint32_t*>(info);
  g_fakeCall.size = size;
  // The test expects this same value back, which shows that the result passes through the pointer
  // unchanged.
  return 1;
}

TEST_F(SystemModuleSeams, AMissingModuleIsNotFoundUntilRestored) {
  // Marked, looked up and restored under different spellings, so the seam has to match names as
  // loosely as FindSystemModule does.
  platform::testing::SetSystemModuleMissing(u"Kernel32.dll", true);
  platform::SetLastErrorCode(0);
  EXPECT_EQ(FindSystemModule(u"KERNEL32.DLL"), nullptr);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorModNotFound);
  EXPECT_NE(FindSystemModule(u"ntdll.dll"), nullptr) << "only the module marked is missing";

  platform::testing::SetSystemModuleMissing(u"kernel32.dll", false);
  EXPECT_NE(FindSystemModule(u"Kernel32.dll"), nullptr);
}

TEST_F(SystemModuleSeams, ClearingRestoresMissingModules) {
  platform::testing::SetSystemModuleMissing(u"NTDLL.DLL", true);
  // Named without its extension here, yet looked up with it below.
  platform::testing::SetSystemModuleMissing(u"kernel32", true);
  platform::testing::ClearSystemModuleOverrides();
  EXPECT_NE(FindSystemModule(u"NTDLL.DLL"), nullptr);
  EXPECT_NE(FindSystemModule(u"Kernel32.dll"), nullptr);
}

TEST_F(SystemModuleSeams, AnOverriddenSymbolIsWhatTheCallerCalls) {
  platform::testing::OverrideSystemSymbol(u"Kernel32.dll", "SetThreadInformation",
                                          reinterpret_cast<void*>(&FakeSetThreadInformation));
  auto setThreadInformation = reinterpret_cast<platform::SetThreadInformationFn>(
      FindSymbol(FindSystemModule(u"kernel32.dll"), "SetThreadInformation"));
  // An ASSERT, because going on with any other pointer would call the real function and change
  // this thread's memory priority.
  ASSERT_EQ(setThreadInformation, &FakeSetThreadInformation);

  g_fakeCall = {};
  uint32_t priority = 1;
  EXPECT_EQ(setThreadInformation(platform::CurrentThread(), platform::kThreadMemoryPriority, &priority,
                                 sizeof priority),
            1);
  EXPECT_EQ(g_fakeCall.calls, 1);
  EXPECT_EQ(g_fakeCall.thread, platform::CurrentThread());
  EXPECT_EQ(g_fakeCall.infoClass, platform::kThreadMemoryPriority);
  EXPECT_EQ(g_fakeCall.value, 1u);
  EXPECT_EQ(g_fakeCall.size, 4u);
}

// An override belongs to a module and name together. The fake is registered for kernel32 under a
// name that really lives in ntdll, so matching by name alone would break the first check, and
// matching by module alone the second.
TEST_F(SystemModuleSeams, AnOverrideTouchesOnlyItsOwnModuleAndName) {
  void* realNative = FindSymbol(FindSystemModule(u"ntdll.dll"), "NtSetInformationThread");
  platform::testing::OverrideSystemSymbol(u"kernel32.dll", "NtSetInformationThread",
                                          reinterpret_cast<void*>(&FakeSetThreadInformation));
  EXPECT_EQ(FindSymbol(FindSystemModule(u"ntdll.dll"), "NtSetInformationThread"), realNative);
  EXPECT_NE(FindSymbol(FindSystemModule(u"kernel32.dll"), "SetThreadInformation"),
            reinterpret_cast<void*>(&FakeSetThreadInformation));
}

// A null override hides a symbol that exists and gives the same error as a name the module never
// had, so callers can be tested as on a system without the function.
TEST_F(SystemModuleSeams, ANullOverrideMeansNotFound) {
  platform::testing::OverrideSystemSymbol(u"NTDLL.DLL", "NtSetInformationThread", nullptr);
  platform::SetLastErrorCode(0);
  EXPECT_EQ(FindSymbol(FindSystemModule(u"ntdll.dll"), "NtSetInformationThread"), nullptr);
  EXPECT_EQ(GetLastErrorCode(), platform::kErrorProcNotFound);
}

// Overrides are consulted for names outside the module's real symbols too, so a test can add a
// function and not just replace one.
TEST_F(SystemModuleSeams, ANameTheModuleLacksCanBeSupplied) {
  platform::testing::OverrideSystemSymbol(u"kernel32.dll", "VexaInventedFunction",
                                          reinterpret_cast<void*>(&FakeSetThreadInformation));
  EXPECT_EQ(FindSymbol(FindSystemModule(u"Kernel32.dll"), "VexaInventedFunction"),
            reinterpret_cast<void*>(&FakeSetThreadInformation));
}

TEST_F(SystemModuleSeams, ClearingRestoresTheRealSymbols) {
  void* real = FindSymbol(FindSystemModule(u"kernel32.dll"), "SetThreadInformation");
  ASSERT_NE(real, nullptr);
  platform::testing::OverrideSystemSymbol(u"kernel32.dll", "SetThreadInformation", nullptr);
  // Proves that the override took effect; otherwise the last check would pass even if clearing did
  // nothing.
  ASSERT_EQ(FindSymbol(FindSystemModule(u"kernel32.dll"), "SetThreadInformation"), nullptr);
  platform::testing::ClearSystemModuleOverrides();
  EXPECT_EQ(FindSymbol(FindSystemModule(u"kernel32.dll"), "SetThreadInformation"), real);
}

// Neither an unknown module nor a null name may spill over to a known one. The null override uses
// a symbol name that kernel32 does have, so a seam that dropped the module name would make the
// last lookup fail.
TEST_F(SystemModuleSeams, UnknownModulesAreIgnored) {
  platform::testing::SetSystemModuleMissing(u"user32.dll", true);
  platform::testing::OverrideSystemSymbol(u"user32.dll", "SetThreadInformation", nullptr);
  platform::testing::SetSystemModuleMissing(nullptr, true);
  EXPECT_NE(FindSystemModule(u"kernel32.dll"), nullptr);
  EXPECT_NE(FindSymbol(FindSystemModule(u"kernel32.dll"), "SetThreadInformation"), nullptr);
}

}  // namespace
