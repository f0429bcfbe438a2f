// The fixture itself: a module loaded through it finds the engine where GetModulePath points,
// its engine calls show in the journal, its log entries are captured and what it writes goes to
// the fresh folders behind the environment.
#include "plugin_fixture.h"

#include "platform/registry.h"
#include "platform/text.h"

#include <gtest/gtest.h>
#include <vector>

namespace plugin_test {
namespace {

std::u16string FixturePluginPath() {
  return engine_test::ProgramFolder() + platform::Utf8ToUtf16(FIXTURE_PLUGIN_FILE_NAME);
}

std::u16string ReadInstalledFolderValue() {
  platform::RegKeyHandle key = nullptr;
  if (platform::OpenRegistryKey(platform::HkeyLocalMachine(), u"SOFTWARE\\VexaFixture", 0, platform::kKeyRead,
                                &key) != 0) {
    return u"<no key>";
  }
  char16_t buffer[1024] = {};
  uint32_t size = sizeof(buffer) - sizeof(char16_t);
  uint32_t type = 0;
  const int32_t result =
      platform::QueryRegistryValue(key, u"InstalledFolder", &type, reinterpret_cast<uint8_t*>(buffer), &size);
  EXPECT_EQ(platform::CloseRegistryKey(key), 0);
  return result == 0 && type == platform::kRegSz ? std::u16string(buffer) : u"<no value>";
}

class FixturePluginTest : public PluginHostTest {
 protected:
  void TearDown() override {
    if (plugin().uninitialize != nullptr) plugin().uninitialize();
    // Clean-up or set-up of the surroundings: its outcome does not decide the test.
    (void)platform::DeleteRegistryTree(platform::HkeyLocalMachine(), u"SOFTWARE\\VexaFixture", 0);
    PluginHostTest::TearDown();
  }
};

TEST_F(FixturePluginTest, ModuleFindsTheEngineInTheReportedFolderAndEverythingIsObservable) {
  const PluginExports& exports = LoadPlugin(FixturePluginPath());
  ASSERT_NE(exports.initialize, nullptr);
  ASSERT_EQ(exports.initialize(organizer()), 0);

  const auto journal = EngineJournal();
  // The plug-in asks only for the size of a GUID, so the journal holds a single call, recorded
  // with the size of 0 that was passed in.
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].entryPoint, "KV_FB_genGuid");
  EXPECT_EQ(journal[0].Arg("*size").number, 0u);

  const auto entries = LogEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].module, u"Fixture Plugin");
  // The number behind kLogSeverityNotice, written out so that a changed constant is noticed.
  EXPECT_EQ(entries[0].severity, 3);
  EXPECT_EQ(entries[0].sourceFile, u"fixture_plugin");
  // The plug-in cuts the folder out of the reported path and adds the engine's file name. Equal
  // text shows that it used the backslash form unchanged.
  EXPECT_EQ(entries[0].text, u"engine loaded from " + engineInModuleFolder());

  const std::u16string installed = ReadInstalledFolderValue();
  // Compares the folders and not their spelling, so different separators or a symbolic link in the
  // path do not matter.
  EXPECT_EQ(std::filesystem::equivalent(std::filesystem::path(installed), installFolder()), true)
      << platform::Utf16ToUtf8(installed);
  // Where the registry is emulated, the value went to the fresh store, not the machine's.
  const std::filesystem::path store = platform::EmulatedRegistryStoreFile(platform::kKeyAllAccess);
  // An empty path means that there is no emulated store file, and nothing to check here.
  if (!store.empty()) {
    EXPECT_EQ(store.parent_path(), registryRoot());
    EXPECT_TRUE(std::filesystem::exists(store));
  }
  EXPECT_TRUE(host().Counts().AllReleased());
}

// No plug-in is loaded in this test, so EngineJournal loads the engine itself; calls left over
// from an earlier test would show up here.
TEST_F(FixturePluginTest, JournalAndLogStartEmptyForEachTest) {
  EXPECT_TRUE(LogEntries().empty());
  EXPECT_TRUE(EngineJournal().empty());
}

// Keeps the teardown of FixturePluginTest and changes only the engine. The override takes effect
// because SetUp calls EngineChoice on the complete object, not from a constructor.
class NoEngineInModuleFolderTest : public FixturePluginTest {
 protected:
  EngineInModuleFolder EngineChoice() const override { return EngineInModuleFolder::kNone; }
};

TEST_F(NoEngineInModuleFolderTest, ModuleReportsTheMissingEngine) {
  const PluginExports& exports = LoadPlugin(FixturePluginPath());
  ASSERT_NE(exports.initialize, nullptr);
  // 2 is the plug-in's kNoEngine: it returns before it touches the registry, and leaves one log
  // entry of error severity, 5.
  EXPECT_EQ(exports.initialize(organizer()), 2);
  const auto entries = LogEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].severity, 5);
  EXPECT_EQ(entries[0].text, u"no engine in " + engineInModuleFolder());
}

// Derives from the plain fixture, as it loads no plug-in and writes no registry key that would
// need cleaning up.
class VariantInModuleFolderTest : public PluginHostTest {
 protected:
  EngineInModuleFolder EngineChoice() const override { return EngineInModuleFolder::kWithoutStopService; }
};

TEST_F(VariantInModuleFolderTest, ModuleFolderHoldsTheEngineWithoutStopService) {
  const engine_test::EngineApi& engine = ModuleFolderEngine();
  ASSERT_NE(engine.library, nullptr);
  // Both checks are needed: a missing stopService alone could also mean that no entry point was
  // resolved, which the startService check rules out.
  EXPECT_EQ(engine.stopService, nullptr);
  EXPECT_NE(engine.startService, nullptr);
}

// A plain TEST, since PluginModule needs neither the host nor the temporary folders.
TEST(PluginModuleTest, LoadFailuresAreReportedWithTheReason) {
  struct Case {
    const char* name;
    std::u16string path;
    const char* reason;
  };
  // The two cases fail at different stages. The first finds no file to load; the second loads a
  // real library, the engine, and fails when the exports are looked up. The message is matched on
  // Plugin_Interface_Initialize because Load looks for it first.
  const std::vector<Case> cases = {
      {"missing file", engine_test::ProgramFolder() + u"no_such_module.dll", "cannot load"},
      {"module without the exports", engine_test::EngineModulePath(),
       "no export Plugin_Interface_Initialize"},
  };
  for (const Case& c : cases) {
    PluginModule module;
    EXPECT_FALSE(module.Load(c.path)) << c.name;
    EXPECT_FALSE(module.loaded()) << c.name;
    EXPECT_NE(module.Error().find(c.reason), std::string::npos) << c.name << ": " << module.Error();
  }
}

}  // namespace
}  // namespace plugin_test
