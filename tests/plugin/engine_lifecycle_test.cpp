// The engine object with the engine stand-in in the module folder: loading the library (its
// path, the pre-load check, missing entry points), starting the engine, and the shutdown over
// the context table (stop and free of every context, the bounded wait for open handles, the
// result codes), and the destruction of an object that was never shut down.
#include "QOREL_EngineConfig.h"
#include "QOREL_EngineLog.h"
#include "QOREL_Implementation.h"
#include "engine_object_access.h"
#include "engine_support.h"
#include "platform/file.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "util/ResultCodes.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace plugin_test;
using plugin_test::PrintTo;
using Access = CEngineQORELTestAccess;

// Value the fault rules make an engine call return. As unsigned 32 bits, -15 is 4294967296 - 15 =
// 4294967281, which is 0xfffffff1, the code in the expected shutdown errors.
constexpr int32_t kEngineFailure = KV_FB_E_INTERNAL;  // -15, logged as 0xfffffff1

// The engine makers build on one another: NewEngine gives a bare object, ReadyEngine loads its
// library, RunningEngine also starts the engine. The last two empty the journal and the log before
// they return, so a test compares just what its own calls add.
class EngineLifecycleTest : public PluginHostTest {
 protected:
  // The replaced sleep and the log switch are set through free functions, not on an engine object,
  // so they would carry over into the next test if they were not put back here.
  void TearDown() override {
    qorel::testing::ReplaceShutdownSleep(nullptr);
    qorel::SetEngineLogEnabled(false);
    PluginHostTest::TearDown();
  }

  std::unique_ptr<CEngineQOREL> NewEngine() { return std::make_unique<CEngineQOREL>(organizer()); }
  // An engine object whose library is loaded; the journal and the log start empty.
  std::unique_ptr<CEngineQOREL> ReadyEngine() {
    // EXPECT is used in these makers because the ASSERT macros of googletest return without a
    // value and do not compile in a function that returns one.
    auto engine = NewEngine();
    EXPECT_EQ(engine->Initialize(), vexa::kResultDone);
    ModuleFolderEngine();
    EngineJournal(true);
    ClearLog();
    return engine;
  }
  // A ready engine object whose engine is started.
  std::unique_ptr<CEngineQOREL> RunningEngine() {
    auto engine = ReadyEngine();
    EXPECT_EQ(engine->InitFeedbackEngine(), vexa::kResultDone);
    // Drops the two start calls, KV_FB_initLog and KV_FB_initEng, so that the shutdown tables can
    // list the shutdown's calls alone.
    EngineJournal(true);
    ClearLog();
    return engine;
  }

  std::vector<std::string> Logged() const { return PluginEntries(LogEntries()); }
  std::vector<std::string> JournalEntryPoints() { return engine_test::EntryPoints(EngineJournal()); }

  // Copies an engine module into the module folder as qorelkit.dll.
  void PlaceEngine(const std::filesystem::path& module) {
    // With an error_code the copy does not report a file system failure by throwing; the assertion
    // below turns it into a test failure that names the module.
    std::error_code error;
    std::filesystem::copy_file(module, ModuleFolderPath() / "qorelkit.dll",
                               std::filesystem::copy_options::overwrite_existing, error);
    // A failed ASSERT returns from this helper, not from the test that called it, so the test's
    // next lines still run.
    ASSERT_FALSE(error) << "cannot place " << module << ": " << error.message();
  }
  // The module folder is a sibling of the installation folder, not a child of it.
  std::filesystem::path ModuleFolderPath() const { return installFolder().parent_path() / "modules"; }
  static std::filesystem::path ProgramPath() { return std::filesystem::path(engine_test::ProgramFolder()); }
};

// ---- The library path ---------------------------------------------------------------------------

struct LibraryPathCase {
  // Becomes the last part of the test's name.
  const char* name;
  // The module path the host reports, from the module folder (with a trailing backslash).
  std::u16string (*modulePath)(const std::u16string& moduleFolder);
  // Also decides in the test whether the object must be ready, must hold a library and which
  // result text its log shows.
  int32_t expected;
};

// Works on its own copy of the path, so the caller's folder string keeps its backslashes.
std::u16string WithSlashes(std::u16string path) {
  for (char16_t& c : path) {
    if (c == u'\\') c = u'/';
  }
  return path;
}

// The engine is looked for beside the module, in whatever precedes the last separator, and both
// kinds of slash count as one. What follows the separator does not matter: a path that is just the
// folder loads the engine too.
const LibraryPathCase kLibraryPathCases[] = {
    {"Backslashes", [](const std::u16string& folder) { return folder + u"plugEngineQOREL.dll"; },
     vexa::kResultDone},
    {"ForwardSlashes",
     [](const std::u16string& folder) { return WithSlashes(folder) + u"plugEngineQOREL.dll"; },
     vexa::kResultDone},
    {"LastSeparatorIsASlash",
     [](const std::u16string& folder) {
       // Swaps just the final backslash for a slash, which gives a mixed path such as
       // "C:\a\modules/plugEngineQOREL.dll". A search for the last backslash alone would stop one
       // folder too high, at "C:\a".
       return folder.substr(0, folder.size() - 1) + u"/plugEngineQOREL.dll";
     },
     vexa::kResultDone},
    {"PathEndsInASeparator", [](const std::u16string& folder) { return folder; }, vexa::kResultDone},
    // Without a separator the library is looked for as "\qorelkit.dll", where there is none.
    {"NoSeparator", [](const std::u16string&) { return std::u16string(u"plugEngineQOREL.dll"); },
     vexa::kResultEngineNotLoaded},
    {"FolderWithoutTheEngine",
     [](const std::u16string& folder) { return folder + u"empty\\plugEngineQOREL.dll"; },
     vexa::kResultEngineNotLoaded},
};

class LibraryPathTest : public EngineLifecycleTest, public ::testing::WithParamInterface<LibraryPathCase> {};

TEST_P(LibraryPathTest, LoadsTheEngineFromTheFolderOfTheModulePath) {
  const LibraryPathCase& c = GetParam();
  // Made for every case, so that in FolderWithoutTheEngine the folder exists and the load fails
  // because of the absent library, not the absent folder.
  std::filesystem::create_directories(ModuleFolderPath() / "empty");
  // Set before the object is made, so the path is in place for the constructor as well as for
  // Initialize.
  host().SetModulePath(c.modulePath(moduleFolder()));
  auto engine = NewEngine();
  EXPECT_EQ(engine->Initialize(), c.expected);
  const bool loaded = c.expected == vexa::kResultDone;
  EXPECT_EQ(engine->IsDllReady(), loaded);
  EXPECT_EQ(Access::HoldsLibrary(*engine), loaded);
  // A failed load still writes the leaving entry, with 0xe0250003 as its result in place of
  // 0x20250001.
  EXPECT_EQ(Logged(),
            Lines({EngineEnter(u"Initialize"),
                   EngineLeave(u"Initialize", loaded ? u"iRet = 0x20250001" : u"iRet = 0xe0250003")}));
  EXPECT_EQ(JournalEntryPoints(), std::vector<std::string>{}) << "loading calls no entry point";
  if (loaded) {
    // Every one of the 23 fields holds the engine's own function of that name.
    const QORELEngineEntryPoints& resolved = Access::EntryPoints(*engine);
    // The test looks the names up in the library it holds itself. A module loaded once has one
    // address for each function, so the pointers can be compared directly.
    const platform::LibraryHandle library = ModuleFolderEngine().library;
// Two checks for each name: if the lookup failed on both sides, the two null pointers would
// compare equal, and the second check catches that.
#define EXPECT_RESOLVED_(name)                                                                      \
  EXPECT_EQ(reinterpret_cast<void*>(resolved.name), platform::FindSymbol(library, #name)) << #name; \
  EXPECT_NE(reinterpret_cast<void*>(resolved.name), nullptr) << #name;
    QOREL_ENGINE_ENTRY_POINTS(EXPECT_RESOLVED_)
#undef EXPECT_RESOLVED_
  }
}

// The case name is appended to the test name, so a single row can be run with a filter that ends
// in, say, "/NoSeparator".
INSTANTIATE_TEST_SUITE_P(Cases, LibraryPathTest, ::testing::ValuesIn(kLibraryPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Libraries that lack an entry point ----------------------------------------------------------

class MissingEntryPointTest : public EngineLifecycleTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Leaves the module folder without an engine, since each case places its own library there.
  EngineInModuleFolder EngineChoice() const override { return EngineInModuleFolder::kNone; }
};

TEST_P(MissingEntryPointTest, IsRefusedAndReleased) {
  // The parameter is the name of the absent entry point and also the name of the folder that holds
  // the library built without it.
  PlaceEngine(ProgramPath() / "variants" / "missing" / GetParam() / "qorelkit.dll");
  auto engine = NewEngine();
  EXPECT_EQ(engine->Initialize(), vexa::kResultEntryPointMissing);
  EXPECT_FALSE(engine->IsDllReady());
  EXPECT_FALSE(Access::HoldsLibrary(*engine));
  // The library was loaded before the gap was found, so CleanLib runs inside Initialize and its
  // two entries lie between those of Initialize.
  EXPECT_EQ(Logged(), Lines({EngineEnter(u"Initialize"), EngineEnter(u"CleanLib"), EngineLeave(u"CleanLib"),
                             EngineLeave(u"Initialize", u"iRet = 0xe0180007")}));
  // The refused object reports success for the start of the engine and touches nothing.
  ClearLog();
  EXPECT_EQ(engine->InitFeedbackEngine(), vexa::kResultDone);
  // Since the object never became ready, there is nothing for a shutdown to do, and it says so
  // with its own result code.
  EXPECT_EQ(engine->Uninitialize(), vexa::kResultNothingToUninitialize);
}

INSTANTIATE_TEST_SUITE_P(EachOf23, MissingEntryPointTest, ::testing::ValuesIn(engine_test::kEntryPointNames),
                         [](const auto& info) { return std::string(info.param); });

class WithoutStopServiceTest : public EngineLifecycleTest {
 protected:
  // This variant keeps a journal, so the test can show that no entry point was called, which
  // MissingEntryPointTest does not check.
  EngineInModuleFolder EngineChoice() const override { return EngineInModuleFolder::kWithoutStopService; }
};

TEST_F(WithoutStopServiceTest, TheInstrumentedVariantIsRefusedWithoutAnyEngineCall) {
  auto engine = NewEngine();
  EXPECT_EQ(engine->Initialize(), vexa::kResultEntryPointMissing);
  // An object that is not ready answers differently by method: starting the engine reports
  // success, while CreateGUID on the next line reports kResultNotReady. A caller cannot tell from
  // this result that an engine is running.
  EXPECT_EQ(engine->InitFeedbackEngine(), vexa::kResultDone);
  EXPECT_EQ(engine->CreateGUID(), vexa::kResultNotReady);
  EXPECT_EQ(engine->Uninitialize(), vexa::kResultNothingToUninitialize);
  EXPECT_EQ(JournalEntryPoints(), std::vector<std::string>{});
}

// ---- The pre-load check guards the entry points --------------------------------------------------

TEST_F(EngineLifecycleTest, AnEngineFileOthersCanWriteIsNeverLoaded) {
  const std::filesystem::path file = ModuleFolderPath() / "qorelkit.dll";
  // The add option sets the one bit and keeps the file's other permissions.
  std::filesystem::permissions(file, std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  platform::FileProtection protection;
  // Asks the platform layer whether the bit took effect. Where file permissions have no such bit,
  // or the query fails, the condition under test cannot be set up, so the test is skipped rather
  // than failed.
  if (!platform::GetFileProtection(engineInModuleFolder().c_str(), &protection) ||
      !protection.writableByOthers) {
    GTEST_SKIP() << "this system's file permissions have no write bit for others";
  }
  auto engine = NewEngine();
  EXPECT_EQ(engine->Initialize(), vexa::kResultEngineNotLoaded);
  EXPECT_FALSE(engine->IsDllReady());
  EXPECT_FALSE(Access::HoldsLibrary(*engine));
  // A null field shows that the check comes before the entry points are resolved.
  EXPECT_EQ(Access::EntryPoints(*engine).KV_FB_initLog, nullptr) << "no entry point is resolved";
  // The folder string already ends in a backslash and the library name is joined with another, so
  // the expected path has two in a row. No CleanLib entries appear, unlike for a library refused
  // after loading.
  EXPECT_EQ(Logged(), Lines({EngineEnter(u"Initialize"),
                             EngineError(u"The engine library failed the pre-load check: " + moduleFolder() +
                                         u"\\qorelkit.dll"),
                             EngineLeave(u"Initialize", u"iRet = 0xe0250003")}));
  EXPECT_EQ(JournalEntryPoints(), std::vector<std::string>{});
}

// ---- InitFeedbackEngine on a ready object --------------------------------------------------------

struct StartCase {
  const char* name;
  bool logSwitch;
  // The rule is set for the first call of this entry point.
  const char* failingEntryPoint;  // null: none fails
  int32_t expected;
  // Entry points in the order of their calls; the failing call is part of the list, because it is
  // journaled too.
  std::vector<std::string> journal;
  // Text of the one error entry; empty when the start succeeds and no such entry is expected.
  std::u16string error;
};

// The log is started before the engine, and a failure there ends the start, so InitLogFails has no
// KV_FB_initEng in its journal. The error texts carry the object's own result code, such as
// 0xe0250004, and not the engine's -15.
const StartCase kStartCases[] = {
    {"StartsTheLogThenTheEngine", false, nullptr, vexa::kResultDone, {"KV_FB_initLog", "KV_FB_initEng"}, u""},
    {"HandsTheLogSwitchOn", true, nullptr, vexa::kResultDone, {"KV_FB_initLog", "KV_FB_initEng"}, u""},
    {"InitLogFails",
     false,
     "KV_FB_initLog",
     vexa::kResultEngineLogInitFailed,
     {"KV_FB_initLog"},
     u"Failed to init logging: 0xe0250004"},
    {"InitEngFails",
     false,
     "KV_FB_initEng",
     vexa::kResultEngineStartFailed,
     {"KV_FB_initLog", "KV_FB_initEng"},
     u"Failed to init QOREL: 0xe0250005"},
};

class StartTest : public EngineLifecycleTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, StartsTheEngineWithTheLogCallbacks) {
  const StartCase& c = GetParam();
  auto engine = ReadyEngine();
  // Must come before the start, because the switch is handed to the engine as an argument of
  // KV_FB_initLog.
  qorel::SetEngineLogEnabled(c.logSwitch);
  if (c.failingEntryPoint != nullptr) {
    ASSERT_EQ(ModuleFolderEngine().failCall(c.failingEntryPoint, 1, QOREL_FAULT_ONCE, kEngineFailure), 0);
  }
  EXPECT_EQ(engine->InitFeedbackEngine(), c.expected);

  const auto journal = EngineJournal();
  // An ASSERT, because the lines below index into the journal and would read past its end if a
  // call were absent.
  ASSERT_EQ(engine_test::EntryPoints(journal), c.journal);
  EXPECT_EQ(static_cast<int64_t>(journal[0].Arg("enable").number), c.logSwitch ? 1 : 0);
  // The journal keeps pointers as numbers, so the two callbacks are compared by address.
  EXPECT_EQ(journal[0].Arg("sink").number, reinterpret_cast<uint64_t>(&qorel::EngineLogSink));
  EXPECT_EQ(journal[0].Arg("filter").number, reinterpret_cast<uint64_t>(&qorel::EngineLogFilter));
  // False for InitLogFails, whose journal ends after the first call.
  if (journal.size() > 1) {
    EXPECT_EQ(journal[1].Arg("mode").number, 1u);
    EXPECT_EQ(journal[1].Arg("reserved").number, 0u);
  }
  std::vector<ExpectedEntry> expected{EngineEnter(u"InitFeedbackEngine")};
  if (!c.error.empty()) expected.push_back(EngineError(c.error));
  // The leaving entry has no result text here, unlike that of Initialize, so in the log a failed
  // start shows only in the error entry.
  expected.push_back(EngineLeave(u"InitFeedbackEngine"));
  EXPECT_EQ(Logged(), Lines(expected));
  // Shuts the object down in the failing cases too; the result is not checked because this test is
  // about the start.
  engine->Uninitialize();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartTest, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Uninitialize ----------------------------------------------------------------------------------

// One product's record in the context table before the shutdown.
struct ContextSetup {
  std::u16string productId;
  // False stands for a context that was allocated but whose service was not started; the shutdown
  // must free it without a stop.
  bool serviceRunning;
};

// Failures are numbered for each entry point separately: {"KV_FB_stopService", 2} makes the second
// stop fail, however many frees lie between.
struct ShutdownCase {
  const char* name;
  std::vector<ContextSetup> contexts;
  // Fault rules: entry point and call number that fails.
  std::vector<std::pair<const char*, uint32_t>> failures;
  int32_t expected;
  std::vector<std::string> journal;  // entry points called by the shutdown
  std::vector<std::u16string> errors;
};

// No failure ends the shutdown early, and the last one gives the result. In
// FreeFailureThenALaterStopFailureGivesTheStop, ProductA is stopped, its free fails, the stop of
// ProductB fails and its free succeeds, so the result is kResultStopServiceFailed. A failing
// KV_FB_uninitEng comes after all contexts and therefore replaces any earlier code.
const ShutdownCase kShutdownCases[] = {
    {"EmptyTable", {}, {}, vexa::kResultDone, {"KV_FB_uninitEng"}, {}},
    {"StopsAndFreesInProductOrder",
     {{u"ProductB", true}, {u"ProductA", true}},
     {},
     vexa::kResultDone,
     {"KV_FB_stopService", "KV_FB_freeCtx", "KV_FB_stopService", "KV_FB_freeCtx", "KV_FB_uninitEng"},
     {}},
    {"AServiceNeverStartedIsOnlyFreed",
     {{u"ProductA", false}, {u"ProductB", true}},
     {},
     vexa::kResultDone,
     {"KV_FB_freeCtx", "KV_FB_stopService", "KV_FB_freeCtx", "KV_FB_uninitEng"},
     {}},
    {"StopFailureGoesOn",
     {{u"ProductA", true}},
     {{"KV_FB_stopService", 1}},
     vexa::kResultStopServiceFailed,
     {"KV_FB_stopService", "KV_FB_freeCtx", "KV_FB_uninitEng"},
     {u"Stop QOREL service error, QOREL error code:0xfffffff1"}},
    {"StopThenFreeFailureGivesTheLast",
     {{u"ProductA", true}},
     {{"KV_FB_stopService", 1}, {"KV_FB_freeCtx", 1}},
     vexa::kResultFreeContextFailed,
     {"KV_FB_stopService", "KV_FB_freeCtx", "KV_FB_uninitEng"},
     {u"Stop QOREL service error, QOREL error code:0xfffffff1",
      u"Free QOREL context error, QOREL error code:0xfffffff1"}},
    {"FreeFailureThenALaterStopFailureGivesTheStop",
     {{u"ProductA", true}, {u"ProductB", true}},
     {{"KV_FB_freeCtx", 1}, {"KV_FB_stopService", 2}},
     vexa::kResultStopServiceFailed,
     {"KV_FB_stopService", "KV_FB_freeCtx", "KV_FB_stopService", "KV_FB_freeCtx", "KV_FB_uninitEng"},
     {u"Free QOREL context error, QOREL error code:0xfffffff1",
      u"Stop QOREL service error, QOREL error code:0xfffffff1"}},
    {"UninitFailureStillReleasesTheLibrary",
     {{u"ProductA", true}},
     {{"KV_FB_stopService", 1}, {"KV_FB_uninitEng", 1}},
     vexa::kResultEngineUninitFailed,
     {"KV_FB_stopService", "KV_FB_freeCtx", "KV_FB_uninitEng"},
     {u"Stop QOREL service error, QOREL error code:0xfffffff1",
      u"Uninitialize enginge error, QOREL error code:0xfffffff1"}},
};

class ContextTableTest : public EngineLifecycleTest {
 protected:
  // Allocates an engine context for each product (started when its service runs) and records
  // it in the table as the context operations do.
  void SetUpContexts(CEngineQOREL& engine, const std::vector<ContextSetup>& contexts) {
    // The contexts are made by direct calls to the engine, past the object under test, so the
    // engine must have been started already. Both users of this helper pass a RunningEngine.
    const engine_test::EngineApi& api = ModuleFolderEngine();
    for (const ContextSetup& setup : contexts) {
      void* context = nullptr;
      const std::u16string folder = moduleFolder() + u"work-" + setup.productId;
      ASSERT_EQ(api.allocCtx(folder.c_str(), &context), 0);
      if (setup.serviceRunning) {
        ASSERT_EQ(api.startService(context), 0);
      }
      stCtxManage record;
      // The flag has the opposite sense of serviceRunning: 1 makes the shutdown skip the stop for
      // this record.
      record.bServiceStopped = setup.serviceRunning ? 0 : 1;
      record.hContext = context;
      record.strProductId = Utf8(setup.productId);
      Access::PutContextRecord(engine, setup.productId, record);
      contexts_[setup.productId] = context;
    }
    // Removes the allocations and service starts made here from the journal, leaving it empty for
    // the shutdown.
    EngineJournal(true);
  }
  // Sorted by product ID, so walking it gives the order in which the shutdown is expected to visit
  // the contexts, whatever order they were set up in.
  std::map<std::u16string, void*> contexts_;
};

class ShutdownTest : public ContextTableTest, public ::testing::WithParamInterface<ShutdownCase> {};

TEST_P(ShutdownTest, StopsAndFreesEveryContextAndReportsTheLastFailure) {
  const ShutdownCase& c = GetParam();
  auto engine = RunningEngine();
  SetUpContexts(*engine, c.contexts);
  for (const auto& [entryPoint, call] : c.failures) {
    // ASSERT, since without the rule the shutdown would succeed and the comparisons below would
    // mislead.
    ASSERT_EQ(ModuleFolderEngine().failCall(entryPoint, call, QOREL_FAULT_ONCE, kEngineFailure), 0);
  }
  ClearLog();

  EXPECT_EQ(engine->Uninitialize(), c.expected);
  EXPECT_TRUE(engine->IsUninitializing());
  // After a shutdown the object still calls itself ready although its library is gone, so
  // IsDllReady alone does not tell that the engine can be called.
  EXPECT_TRUE(engine->IsDllReady()) << "the ready flag is never reset";
  EXPECT_FALSE(Access::HoldsLibrary(*engine));
  EXPECT_EQ(Access::ContextRecordCount(*engine), c.contexts.size()) << "records stay in the table";

  const auto journal = EngineJournal();
  EXPECT_EQ(engine_test::EntryPoints(journal), c.journal);
  // Each stop and free names the context of the product in key order.
  std::vector<void*> expectedOrder;
  // For the row that sets up ProductB before ProductA, this puts ProductA first.
  for (const auto& [productId, context] : contexts_) expectedOrder.push_back(context);
  size_t product = 0;
  // The index moves on at a free, because every context is freed but not every one is stopped.
  // With ProductA never started: free A at index 0, stop B at 1, free B at 1, and the index ends
  // at 2.
  for (const auto& call : journal) {
    if (call.entryPoint == "KV_FB_freeCtx") {
      ASSERT_LT(product, expectedOrder.size());
      EXPECT_EQ(call.Arg("*ctx").number, reinterpret_cast<uint64_t>(expectedOrder[product++]));
    } else if (call.entryPoint == "KV_FB_stopService") {
      ASSERT_LT(product, expectedOrder.size());
      EXPECT_EQ(call.Arg("ctx").number, reinterpret_cast<uint64_t>(expectedOrder[product]));
    }
  }
  // Errors of the engine calls precede the CleanLib entries, because the library is released last,
  // after KV_FB_uninitEng.
  std::vector<ExpectedEntry> expected{EngineEnter(u"Uninitialize")};
  for (const auto& error : c.errors) expected.push_back(EngineError(error));
  expected.push_back(EngineEnter(u"CleanLib"));
  expected.push_back(EngineLeave(u"CleanLib"));
  expected.push_back(EngineLeave(u"Uninitialize"));
  EXPECT_EQ(Logged(), Lines(expected));
  // Compared as std::string, because == on two const char pointers would compare addresses.
  const bool uninitRefused = std::any_of(c.failures.begin(), c.failures.end(), [](const auto& failure) {
    return std::string(failure.first) == "KV_FB_uninitEng";
  });
  // With KV_FB_uninitEng made to fail, the state of the engine's thread is left unchecked.
  if (!uninitRefused) {
    EXPECT_EQ(ModuleFolderEngine().engineThreadCount(), 0u) << "the engine is stopped";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShutdownTest, ::testing::ValuesIn(kShutdownCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The wait for open feedback handles, with the sleep replaced so that it can be counted.
struct HandleWaitCase {
  const char* name;
  int32_t openHandles;
  // Number of the sleep during which the open count drops to zero.
  uint32_t givenBackAtSleep;  // 0: never
  uint32_t expectedSleeps;
};

// The bound is 1000 rounds of 10 ms, about ten seconds in real time, and it covers the whole wait:
// two open handles do not double it. A handle given back during the third sleep ends the wait with
// three sleeps counted.
const HandleWaitCase kHandleWaitCases[] = {
    {"NoHandleOpenNoWait", 0, 0, 0},
    {"HandleGivenBackDuringTheWait", 1, 3, 3},
    {"HandleNeverGivenBackWaitsAThousandRounds", 1, 0, 1000},
    {"TwoHandlesNeverGivenBack", 2, 0, 1000},
};

// The replacement is a plain function pointer without a context argument, so the recorder keeps
// its state in static members, and each test must reset them.
struct SleepRecorder {
  static inline CEngineQOREL* engine = nullptr;
  static inline uint32_t sleeps = 0;
  static inline uint32_t givenBackAt = 0;
  static inline std::vector<uint32_t> durations;
  static void Sleep(uint32_t milliseconds) {
    ++sleeps;
    // Four samples are enough to check the length of a round; the count goes on for all of them.
    if (durations.size() < 4) durations.push_back(milliseconds);
    // The count is raised before this test and is at least 1, so a givenBackAt of 0 does not match
    // and the handle stays open.
    if (sleeps == givenBackAt) Access::SetHandleCount(*engine, u"ProductA", 0);
  }
};

class HandleWaitTest : public ContextTableTest, public ::testing::WithParamInterface<HandleWaitCase> {};

TEST_P(HandleWaitTest, WaitsBoundedThenFreesEveryContext) {
  const HandleWaitCase& c = GetParam();
  auto engine = RunningEngine();
  SetUpContexts(*engine, {{u"ProductA", true}, {u"ProductB", false}});
  Access::SetHandleCount(*engine, u"ProductA", c.openHandles);
  // A raw pointer that the replaced sleep uses during Uninitialize; the test's unique_ptr keeps
  // the object alive until then.
  SleepRecorder::engine = engine.get();
  SleepRecorder::sleeps = 0;
  SleepRecorder::givenBackAt = c.givenBackAtSleep;
  SleepRecorder::durations.clear();
  qorel::testing::ReplaceShutdownSleep(&SleepRecorder::Sleep);

  // Running out of rounds is not an error: the result is kResultDone even if a handle is still
  // open, and the contexts are freed all the same.
  EXPECT_EQ(engine->Uninitialize(), vexa::kResultDone);
  EXPECT_EQ(SleepRecorder::sleeps, c.expectedSleeps);
  for (uint32_t duration : SleepRecorder::durations) EXPECT_EQ(duration, 10u);
  // ProductA is stopped and freed, then ProductB, whose service was not running, is only freed.
  EXPECT_EQ(JournalEntryPoints(), (std::vector<std::string>{"KV_FB_stopService", "KV_FB_freeCtx",
                                                            "KV_FB_freeCtx", "KV_FB_uninitEng"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, HandleWaitTest, ::testing::ValuesIn(kHandleWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineLifecycleTest, AShutdownOfAnObjectThatWasNeverReadyCallsNothing) {
  // A path without a separator makes Initialize fail, as in the NoSeparator case, so the object
  // does not become ready.
  host().SetModulePath(u"plugEngineQOREL.dll");
  auto engine = NewEngine();
  engine->Initialize();
  ClearLog();
  EXPECT_EQ(engine->Uninitialize(), vexa::kResultNothingToUninitialize);
  // The flag is raised by a shutdown that has work to do, not by the mere call.
  EXPECT_FALSE(engine->IsUninitializing());
  EXPECT_EQ(Logged(), Lines({EngineEnter(u"Uninitialize"), EngineLeave(u"Uninitialize")}));
}

TEST_F(EngineLifecycleTest, ASecondShutdownCallsNothing) {
  auto engine = RunningEngine();
  ASSERT_EQ(engine->Uninitialize(), vexa::kResultDone);
  // Drops what the first shutdown wrote, so that the checks below see the second one alone.
  EngineJournal(true);
  ClearLog();
  // The ready flag is still set after the first shutdown, yet the second one must not call through
  // entry points whose library has been released.
  EXPECT_EQ(engine->Uninitialize(), vexa::kResultNothingToUninitialize);
  EXPECT_EQ(JournalEntryPoints(), std::vector<std::string>{});
  EXPECT_EQ(Logged(), Lines({EngineEnter(u"Uninitialize"), EngineLeave(u"Uninitialize")}));
}

// ---- Destruction without a shutdown -------------------------------------------------------------

TEST_F(EngineLifecycleTest, DestroyingAStartedObjectWithoutShutdownStopsTheEngineFirst) {
  auto engine = RunningEngine();
  // Shows that the engine's thread runs beforehand; otherwise a count of 0 after the destruction
  // would prove nothing.
  ASSERT_EQ(ModuleFolderEngine().engineThreadCount(), 1u);
  engine.reset();
  // The context table is empty here, so stopping the engine is the one call expected.
  EXPECT_EQ(JournalEntryPoints(), std::vector<std::string>{"KV_FB_uninitEng"});
  EXPECT_EQ(ModuleFolderEngine().engineThreadCount(), 0u);
  EXPECT_EQ(Logged(), std::vector<std::string>{}) << "the destructor writes no entry";
}

// Loading alone starts nothing, so the destructor must leave out KV_FB_uninitEng, the call it
// makes for a started engine.
TEST_F(EngineLifecycleTest, DestroyingALoadedObjectCallsNoEngineFunction) {
  auto engine = ReadyEngine();
  engine.reset();
  EXPECT_EQ(JournalEntryPoints(), std::vector<std::string>{});
}

TEST_F(EngineLifecycleTest, DestroyingAnObjectAfterItsShutdownCallsNothingMore) {
  auto engine = RunningEngine();
  ASSERT_EQ(engine->Uninitialize(), vexa::kResultDone);
  // Empties the journal of the shutdown's own KV_FB_uninitEng; a second one from the destructor
  // would then stand out.
  EngineJournal(true);
  engine.reset();
  EXPECT_EQ(JournalEntryPoints(), std::vector<std::string>{});
}

}  // namespace
