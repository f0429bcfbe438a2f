#include "plugin_fixture.h"

#include "hostkit/VEXA_LogTest.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "platform/text.h"

#include <system_error>

namespace plugin_test {

namespace {

std::filesystem::path NativePath(const std::u16string& path) {
  std::u16string native = path;
  for (char16_t& c : native) {
    if (c == u'\\' || c == u'/') c = static_cast<char16_t>(std::filesystem::path::preferred_separator);
  }
  return std::filesystem::path(native);
}

std::u16string WidePath(const std::filesystem::path& path) { return path.u16string(); }

}  // namespace

std::u16string PluginFileName() { return platform::Utf8ToUtf16(VEXA_PLUGIN_FILE_NAME); }

PluginModule::~PluginModule() { Free(); }

bool PluginModule::Load(const std::u16string& path) {
  Free();
  library_ = platform::LoadDynamicLibrary(path.c_str());
  if (library_ == nullptr) {
    error_ = "cannot load " + platform::Utf16ToUtf8(path) + ", error " +
             std::to_string(platform::GetLastErrorCode());
    return false;
  }
  bool all = true;
  auto resolve = [&](const char* name, auto* out) {
    void* symbol = platform::FindSymbol(library_, name);
    *out = reinterpret_cast<std::remove_pointer_t<decltype(out)>>(symbol);
    if (symbol == nullptr) {
      error_ += std::string(error_.empty() ? "" : ", ") + "no export " + name;
      all = false;
    }
  };
  resolve("Plugin_Interface_Initialize", &exports_.initialize);
  resolve("Plugin_Interface_PostInitialize", &exports_.postInitialize);
  resolve("Plugin_Interface_PreUninitialize", &exports_.preUninitialize);
  resolve("Plugin_Interface_Uninitialize", &exports_.uninitialize);
  resolve("Plugin_Interface_QueryInterface", &exports_.queryInterface);
  resolve("Plugin_Interface_Release", &exports_.release);
  resolve("Plugin_Interface_GetModuleID", &exports_.getModuleId);
  resolve("Plugin_Interface_GetModuleVersion", &exports_.getModuleVersion);
  resolve("Plugin_Interface_CallFunc", &exports_.callFunc);
  resolve("Plugin_Interface_OnNotify", &exports_.onNotify);
  if (!all) Free();
  return all;
}

void PluginModule::Free() {
  if (library_ != nullptr) {
    EXPECT_TRUE(platform::FreeDynamicLibrary(library_));
  }
  library_ = nullptr;
  exports_ = {};
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::u16string name, const std::u16string& value)
    : name_(std::move(name)), previous_(platform::GetEnvironmentVariableText(name_.c_str())) {
  EXPECT_TRUE(platform::SetEnvironmentVariableText(name_.c_str(), value.c_str()));
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  // Clean-up or set-up of the surroundings: its outcome does not decide the test.
  (void)platform::SetEnvironmentVariableText(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

void PluginHostTest::SetUp() {
  root_ = NativePath(temp_.wpath());
  for (const char* folder : {"registry", "appdata", "install", "modules"}) {
    std::filesystem::create_directories(root_ / folder);
  }
  environment_.push_back(
      std::make_unique<ScopedEnvironmentVariable>(u"VEXA_REGISTRY_ROOT", WidePath(registryRoot())));
  environment_.push_back(
      std::make_unique<ScopedEnvironmentVariable>(u"VEXA_COMMON_APPDATA", WidePath(commonAppData())));
  environment_.push_back(
      std::make_unique<ScopedEnvironmentVariable>(u"VEXA_INSTALL_DIR", WidePath(installFolder())));

  // The host reports paths with backslashes; the engine lies next to the plug-in.
  moduleFolder_ = WidePath(root_ / "modules");
  for (char16_t& c : moduleFolder_) {
    if (c == u'/') c = u'\\';
  }
  moduleFolder_ += u'\\';
  const std::filesystem::path bin = NativePath(engine_test::ProgramFolder());
  const std::filesystem::path modules = root_ / "modules";
  std::error_code error;
  switch (EngineChoice()) {
    case EngineInModuleFolder::kFull:
      std::filesystem::copy_file(bin / "qorelkit.dll", modules / "qorelkit.dll", error);
      break;
    case EngineInModuleFolder::kWithoutStopService:
      std::filesystem::copy_file(bin / "variants" / "no_stop" / "qorelkit.dll", modules / "qorelkit.dll",
                                 error);
      break;
    case EngineInModuleFolder::kNone:
      break;
  }
  ASSERT_FALSE(error) << "cannot place the engine in the module folder: " << error.message();

  host_ = hostkit::MakeStandardHostRuntime();
  host_->SetModulePath(moduleFolder_ + PluginFileName());

  VEXA_LogTest_Reload();
  VEXA_LogTest_SetModuleLevel(nullptr, 1);
  VEXA_LogTest_EnableCapture(1);
  VEXA_LogTest_ClearEntries();
}

void PluginHostTest::TearDown() {
  plugin_.Free();
  if (engine_ && engine_->library != nullptr) {
    engine_->reset();
    EXPECT_TRUE(platform::FreeDynamicLibrary(engine_->library));
  }
  engine_.reset();
  host_.reset();
  VEXA_LogTest_EnableCapture(0);
  VEXA_LogTest_Reload();
  environment_.clear();
}

const PluginExports& PluginHostTest::LoadPlugin(const std::u16string& path) {
  const std::u16string modulePath = path.empty() ? engine_test::ProgramFolder() + PluginFileName() : path;
  EXPECT_TRUE(plugin_.Load(modulePath)) << plugin_.Error();
  return plugin_.exports();
}

std::u16string PluginHostTest::engineInModuleFolder() const { return moduleFolder_ + u"qorelkit.dll"; }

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
