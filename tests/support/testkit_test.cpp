// The plug-in test kit on its own: what the fuzz targets and the benchmarks rely on without a
// test framework to notice, the surroundings put back as they were and nothing left behind.
#include "hostkit/VEXA_MsgBufferTest.h"
#include "platform/system.h"
#include "testkit/data_handle.h"
#include "testkit/environment.h"
#include "testkit/plugin_host_setup.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kHostVariables[] = {u"VEXA_REGISTRY_ROOT", u"VEXA_COMMON_APPDATA",
                                              u"VEXA_INSTALL_DIR"};

std::optional<std::u16string> Variable(const char16_t* name) {
  return platform::GetEnvironmentVariableText(name);
}

void SetVariable(const char16_t* name, const std::optional<std::u16string>& value) {
  ASSERT_TRUE(platform::SetEnvironmentVariableText(name, value ? value->c_str() : nullptr));
}

TEST(ScopedEnvironmentVariableTest, SetsOrRemovesForItsScopeAndPutsTheEarlierStateBack) {
  struct Case {
    const char* name;
    std::optional<std::u16string> before;
    std::optional<std::u16string> during;
  };
  const std::vector<Case> cases = {
      {"set over a value", u"before", u"during"},
      {"set where there was none", std::nullopt, u"during"},
      {"removed where there was a value", u"before", std::nullopt},
      {"removed where there was none", std::nullopt, std::nullopt},
  };
  const char16_t* name = u"VEXA_TESTKIT_VARIABLE";
  for (const Case& c : cases) {
    SetVariable(name, c.before);
    {
      testkit::ScopedEnvironmentVariable variable(name, c.during);
      EXPECT_TRUE(variable.set()) << c.name;
      EXPECT_EQ(Variable(name), c.during) << c.name;
    }
    EXPECT_EQ(Variable(name), c.before) << c.name;
  }
  SetVariable(name, std::nullopt);
}

TEST(PluginHostSetupTest, CloseGivesTheHostVariablesTheirEarlierValuesAndTheFolderGoesWithTheObject) {
  SetVariable(kHostVariables[0], u"earlier-registry");
  SetVariable(kHostVariables[1], std::nullopt);
  SetVariable(kHostVariables[2], u"earlier-install");
  const std::vector<std::optional<std::u16string>> earlier = {u"earlier-registry", std::nullopt,
                                                              u"earlier-install"};
  fs::path root;
  {
    testkit::PluginHostSetup setup;
    std::string problem;
    ASSERT_TRUE(setup.Open({}, &problem)) << problem;
    root = setup.root();
    EXPECT_EQ(Variable(kHostVariables[0]), setup.registryRoot().u16string());
    EXPECT_EQ(Variable(kHostVariables[1]), setup.commonAppData().u16string());
    EXPECT_EQ(Variable(kHostVariables[2]), setup.installFolder().u16string());
    EXPECT_TRUE(fs::is_directory(root));
    setup.Close();
    for (size_t i = 0; i < earlier.size(); ++i) EXPECT_EQ(Variable(kHostVariables[i]), earlier[i]) << i;
    EXPECT_TRUE(fs::is_directory(root)) << "the folders stay until the object goes";
  }
  EXPECT_FALSE(fs::exists(root));
  for (const char16_t* name : kHostVariables) SetVariable(name, std::nullopt);
}

TEST(PluginHostSetupTest, TheModuleFolderHoldsTheChosenEngineAndIsReportedAsTheHostReportsIt) {
  struct Case {
    const char* name;
    testkit::EngineInModuleFolder engine;
    bool engineThere;
  };
  const std::vector<Case> cases = {
      {"full engine", testkit::EngineInModuleFolder::kFull, true},
      {"variant without stopService", testkit::EngineInModuleFolder::kWithoutStopService, true},
      {"no engine", testkit::EngineInModuleFolder::kNone, false},
  };
  for (const Case& c : cases) {
    testkit::PluginHostSetup setup;
    std::string problem;
    ASSERT_TRUE(setup.Open({c.engine, false}, &problem)) << c.name << ": " << problem;
    const std::u16string& folder = setup.moduleFolder();
    ASSERT_FALSE(folder.empty()) << c.name;
    EXPECT_EQ(folder.back(), u'\\') << c.name;
    EXPECT_EQ(folder.find(u'/'), std::u16string::npos) << c.name;
    EXPECT_EQ(fs::exists(setup.root() / "modules" / "qorelkit.dll"), c.engineThere) << c.name;
    EXPECT_EQ(setup.engineInModuleFolder(), folder + u"qorelkit.dll") << c.name;
  }
}

TEST(OwnedDataHandleTest, DestroysItsHandleWhenReplacedAndWhenItGoes) {
  const uint64_t live = VEXA_MsgTest_LiveHandleCount();
  {
    testkit::OwnedDataHandle handle(0);
    EXPECT_TRUE(handle.created());
    EXPECT_FALSE(handle.null());
    EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), live + 1);
    // A function that writes a new handle gets a slot whose old handle is already gone.
    VEXA_DataHandle* slot = handle.out();
    EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), live);
    ASSERT_EQ(VEXA_Msg_CreateDataHandle(0, slot), VEXA_MSG_OK);
    EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), live + 1);
  }
  EXPECT_EQ(VEXA_MsgTest_LiveHandleCount(), live);
  const testkit::OwnedDataHandle none;
  EXPECT_TRUE(none.null());
}

}  // namespace
