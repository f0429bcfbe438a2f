#include "plugin_fixture.h"

#include "hostkit/VEXA_LogTest.h"
#include "platform/dynamic_library.h"

namespace plugin_test {

void PluginHostTest::SetUp() {
  std::string problem;
  ASSERT_TRUE(setup_.Open({EngineChoice(), /*captureLog=*/true}, &problem)) << problem;
}

void PluginHostTest::TearDown() {
  plugin_.Free();
  if (engine_ && engine_->library != nullptr) {
    engine_->reset();
    EXPECT_TRUE(platform::FreeDynamicLibrary(engine_->library));
  }
  engine_.reset();
  setup_.Close();
}

const PluginExports& PluginHostTest::LoadPlugin(const std::u16string& path) {
  const std::u16string modulePath = path.empty() ? testkit::ProgramFolder() + PluginFileName() : path;
  EXPECT_TRUE(plugin_.Load(modulePath)) << plugin_.Error();
  return plugin_.exports();
}

// The result is kept even when the library did not load, so a later call does not try again;
// callers check library for null.
const engine_test::EngineApi& PluginHostTest::ModuleFolderEngine() {
  if (!engine_) engine_ = engine_test::LoadEngineApi(engineInModuleFolder());
  return *engine_;
}

std::vector<engine_test::RecordedCall> PluginHostTest::EngineJournal(bool clear) {
  const engine_test::EngineApi& engine = ModuleFolderEngine();
  if (engine.library == nullptr) return {};
  return engine_test::ReadJournal(engine, clear);
}

void PluginHostTest::ClearLog() const { VEXA_LogTest_ClearEntries(); }

}  // namespace plugin_test
