// The built plug-in module, loaded by path as the host loads it: the identity exports, every
// entry point without an instance, and Plugin_Interface_Initialize when the engine object
// cannot load the engine. The start-up and shutdown with the engine: module_lifecycle_test.cpp.
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/VEXA_LogTest.h"
#include "plugin_fixture.h"
#include "plugin_test_support.h"
#include "util/ResultCodes.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;
using plugin_test::PrintTo;

class EntryPointsTest : public PluginHostTest {
 protected:
  std::vector<std::string> Logged() const { return PluginEntries(LogEntries()); }
};

TEST_F(EntryPointsTest, IdentityExportsAnswerBeforeAnyInitialization) {
  const PluginExports& plugin = LoadPlugin();
  EXPECT_EQ(plugin.getModuleId(), 10007u);
  // Zeroed first, so that the numbers checked below can only come from the export.
  VersionInfo version{0, 0, 0};
  plugin.getModuleVersion(&version);
  EXPECT_EQ(version.major, 6u);
  EXPECT_EQ(version.minor, 5u);
  EXPECT_EQ(version.build, 1143u);
  // A null target has to be tolerated; the check is that the call returns at all.
  plugin.getModuleVersion(nullptr);
  // With a null instance the command goes nowhere. The version record merely serves as some
  // non-null input and output.
  EXPECT_EQ(plugin.callFunc(nullptr, 39106, &version, &version), vexa::kResultNotDoneYet);
  EXPECT_EQ(Logged(), std::vector<std::string>{}) << "the identity exports and CallFunc write no entry";
}

// One entry point called while the module has no instance, with its answer and the exact entries
// it writes.
struct NoInstanceCase {
  const char* name;
  // Widened to int64_t so that exports of different kinds fit one table: a result code is passed
  // on, a pointer becomes 0 for null and 1 otherwise, and a call without an answer gives 0.
  std::function<int64_t(const PluginExports&)> call;  // the entry point's answer
  int64_t expected;
  std::vector<ExpectedEntry> entries;
};

ExpectedEntry Trace(const std::u16string& text) { return {kTrace, kEntryPointsSource, text}; }

int dummyObject = 0;
// A non-null pointer that is not the plug-in's instance. It points to a plain int without a
// virtual table, so it may be compared but never called through.
ICommonPluginInterface* const kForeign = reinterpret_cast<ICommonPluginInterface*>(&dummyObject);

// The lifecycle calls and the release write an entry and an exit trace; QueryInterface writes its
// error alone. The shutdown answers "nothing to uninitialize" where the other two lifecycle calls
// answer "not ready".
const NoInstanceCase kNoInstanceCases[] = {
    {"PostInitialize",
     [](const PluginExports& p) { return p.postInitialize(); },
     vexa::kResultNotReady,
     {Trace(u"==> Plugin_Interface_PostInitialize,"), Trace(u"<== Plugin_Interface_PostInitialize,")}},
    {"PreUninitialize",
     [](const PluginExports& p) { return p.preUninitialize(); },
     vexa::kResultNotReady,
     {Trace(u"==> Plugin_Interface_PreUninitialize,"), Trace(u"<== Plugin_Interface_PreUninitialize,")}},
    {"Uninitialize",
     [](const PluginExports& p) { return p.uninitialize(); },
     vexa::kResultNothingToUninitialize,
     {Trace(u"==> Plugin_Interface_Uninitialize,"), Trace(u"<== Plugin_Interface_Uninitialize,")}},
    {"QueryInterface",
     [](const PluginExports& p) { return p.queryInterface(100071) == nullptr ? 0 : 1; },
     0,
     {{kError, kEntryPointsSource, u"Get interface error"}}},
    {"ReleaseOfAForeignPointer",
     [](const PluginExports& p) {
       // The release returns nothing, so the refusal can be seen only in the error entry between
       // the two traces.
       p.release(kForeign);
       return 0;
     },
     0,
     {Trace(u"==> Plugin_Interface_Release,"),
      {kError, kEntryPointsSource, u"Interface release error, Not QOREL interface"},
      Trace(u"<== Plugin_Interface_Release,")}},
    // Null is what the instance pointer holds: no error.
    {"ReleaseOfNull",
     [](const PluginExports& p) {
       p.release(nullptr);
       return 0;
     },
     0,
     {Trace(u"==> Plugin_Interface_Release,"), Trace(u"<== Plugin_Interface_Release,")}},
};

class NoInstanceTest : public EntryPointsTest, public ::testing::WithParamInterface<NoInstanceCase> {};

TEST_P(NoInstanceTest, AnswersItsCodeAndTouchesNoHostService) {
  const PluginExports& plugin = LoadPlugin();
  EXPECT_EQ(GetParam().call(plugin), GetParam().expected);
  EXPECT_EQ(Logged(), Lines(GetParam().entries));
  // Without an instance there is no organizer to go through, so no service lookup may be counted.
  EXPECT_EQ(host().Counts().getInterfaceCalls, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoInstanceTest, ::testing::ValuesIn(kNoInstanceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without an engine in the module folder the engine object cannot load it, so the start-up ends
// with the instance destroyed again and a later call can try again.
class EntryPointsWithoutEngineTest : public EntryPointsTest {
 protected:
  EngineInModuleFolder EngineChoice() const override { return EngineInModuleFolder::kNone; }
};

TEST_F(EntryPointsWithoutEngineTest, InitializeDestroysTheInstanceWhenTheEngineIsNotLoaded) {
  const PluginExports& plugin = LoadPlugin();
  // The second attempt has to give the same code and the same entries as the first, which shows
  // that the failed start left no instance behind.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    // Cleared per attempt, because the comparison below covers the whole log. It also drops the
    // error entry that the QueryInterface call at the end of the first attempt writes.
    ClearLog();
    EXPECT_EQ(plugin.initialize(organizer()), vexa::kResultEngineNotLoaded);
    // The order shows the nesting: the constructor finishes, the engine object's Initialize runs
    // inside the interface object's, and the destructor runs before the entry point leaves. The
    // closing text "Interface Initialized" is written for a failed start as well.
    EXPECT_EQ(Logged(),
              Lines({Trace(u"==> Plugin_Interface_Initialize,"),
                     {kTrace, kInterfaceSource, u"==> IQORELInterface::IQORELInterface,"},
                     {kTrace, kInterfaceSource, u"<== IQORELInterface::IQORELInterface,"},
                     {kTrace, kInterfaceSource, u"==> IQORELInterface::Initialize,"},
                     {kTrace, kImplementationSource, u"==> CEngineQOREL::Initialize,"},
                     {kTrace, kImplementationSource, u"<== CEngineQOREL::Initialize,iRet = 0xe0250003"},
                     {kError, kInterfaceSource, u"Initialize fail:0xe0250003"},
                     {kTrace, kInterfaceSource, u"<== IQORELInterface::Initialize,"},
                     {kTrace, kInterfaceSource, u"==> IQORELInterface::~IQORELInterface,"},
                     {kTrace, kInterfaceSource, u"<== IQORELInterface::~IQORELInterface,"},
                     Trace(u"<== Plugin_Interface_Initialize,Interface Initialized")}));
    EXPECT_EQ(plugin.queryInterface(100071), nullptr);
  }
  // The engine object made its log folder under the installation folder.
  EXPECT_TRUE(std::filesystem::is_directory(installFolder() / "Debug" / "10007"));
  // Counted over both attempts: the start-up fails before it asks the host for a service.
  EXPECT_EQ(host().Counts().getInterfaceCalls, 0u);
  // As after no start at all, since the failed attempts destroyed their instances.
  EXPECT_EQ(plugin.uninitialize(), vexa::kResultNothingToUninitialize);
}

// In a process that never initialised the plug-in, the organizer pointer is null: notification
// 4118 then looks for the engine as "qorelkit.dll" alone and answers all the same.
TEST_F(EntryPointsTest, AFreshModuleHasNoOrganizer) {
  // In this style the child process runs the test program anew up to the EXPECT_EXIT statement, so
  // its module is fresh even if earlier tests initialised the one in this process. A plain fork
  // would inherit that state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const PluginExports& plugin = LoadPlugin();
  platform_test::TempDir emptyFolder;
  // The child moves into the empty folder so that the bare name "qorelkit.dll" finds no file
  // there; the parent's working folder is untouched. The first call has no reply handle and is
  // refused without an entry, the second has one and answers done, so the single expected entry
  // comes from the second. Failed expectations in a child would not reach the parent, so the
  // outcome is gathered in `ok` and handed over as the exit code.
  EXPECT_EXIT(
      {
        std::filesystem::current_path(emptyFolder.path());
        VEXA_LogTest_ClearEntries();
        const int32_t result = plugin.onNotify(4118, nullptr, nullptr);
        VEXA_DataHandleWrapper reply;
        VEXA_Msg_CreateDataHandle(0, &reply.Handle());
        const int32_t answered = plugin.onNotify(4118, nullptr, &reply);
        const std::vector<std::string> expected = Lines(
            {{kError, kEntryPointsSource, u"Cannot get the version of the engine DLL file: qorelkit.dll"}});
        const std::vector<std::string> logged = PluginEntries(hostkit_test::CapturedEntries());
        bool ok =
            result == vexa::kResultInvalidParameter && answered == vexa::kResultDone && logged == expected;
        if (!ok) {
          // GoogleTest shows the child's error output when the exit code is not the expected one,
          // which makes this the only account of what went wrong.
          std::cerr << "results " << result << " " << answered << "; entries:";
          for (const auto& line : logged) std::cerr << " [" << line << "]";
        }
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
