#include "plugin_host.h"

#include "platform/errors.h"
#include "platform/system.h"

#include <cstring>
#include <system_error>

namespace vexahost {

namespace fs = std::filesystem;

const char* const kPluginFileName = VEXAHOST_PLUGIN_FILE_NAME;

namespace {

constexpr uint32_t kPluginInterfaceId = 100071;

// Collects the name and goes on, so one message can list every missing export, as in "A, B".
template <typename Fn>
void Resolve(platform::LibraryHandle module, const char* name, Fn* out, std::string* missing) {
  *out = reinterpret_cast<Fn>(platform::FindSymbol(module, name));
  if (*out == nullptr) *missing += std::string(missing->empty() ? "" : ", ") + name;
}

}  // namespace

fs::path ProgramFolder() {
  char16_t buffer[4096] = {};
  const uint32_t length = platform::GetExecutablePath(buffer, 4096);
  return fs::path(std::u16string(buffer, length)).parent_path();
}

fs::path DefaultPluginPath() {
  const fs::path folder = ProgramFolder();
  std::error_code ec;
  if (fs::exists(folder / kPluginFileName, ec)) return folder / kPluginFileName;
  // The installation's module folder, relative to the installed program (the build computes it).
  fs::path installed = (folder / VEXAHOST_INSTALLED_PLUGIN).lexically_normal();
  if (fs::exists(installed, ec)) return installed;
  return folder / kPluginFileName;
}

PluginHost::PluginHost(Report& report) : report_(&report), runtime_(hostkit::MakeStandardHostRuntime()) {}

PluginHost::~PluginHost() {
  Stop();
  if (module_ != nullptr) (void)platform::FreeDynamicLibrary(module_);  // nothing is left to do when it fails
}

bool PluginHost::Load(const fs::path& plugin, std::string* problem) {
  std::error_code ec;
  const fs::path path = fs::absolute(plugin, ec);
  if (fs::is_directory(path, ec)) {
    *problem = "--plugin names the folder " + path.string() + "; pass the plug-in file in it, e.g. " +
               (path / kPluginFileName).string();
    return false;
  }
  if (!fs::is_regular_file(path, ec)) {
    *problem = "the plug-in " + path.string() +
               " was not found; build it (scripts/build default) or pass --plugin PATH";
    return false;
  }
  if (!fs::is_regular_file(path.parent_path() / kEngineFileName, ec)) {
    *problem = std::string("the engine ") + kEngineFileName + " was not found next to the plug-in in " +
               path.parent_path().string() + "; the host loads it from the plug-in's module folder";
    return false;
  }
  module_ = platform::LoadDynamicLibrary(path.u16string().c_str());
  if (module_ == nullptr) {
    *problem = "the plug-in " + path.string() + " does not load (system error " +
               std::to_string(platform::GetLastErrorCode()) +
               "): it is not a library of this system, or a library it needs is missing; pass the plug-in "
               "module " +
               kPluginFileName + " with --plugin";
    return false;
  }
  std::string missing;
  Resolve(module_, "Plugin_Interface_Initialize", &initialize_, &missing);
  Resolve(module_, "Plugin_Interface_PostInitialize", &postInitialize_, &missing);
  Resolve(module_, "Plugin_Interface_PreUninitialize", &preUninitialize_, &missing);
  Resolve(module_, "Plugin_Interface_Uninitialize", &uninitialize_, &missing);
  Resolve(module_, "Plugin_Interface_QueryInterface", &queryInterface_, &missing);
  Resolve(module_, "Plugin_Interface_Release", &release_, &missing);
  Resolve(module_, "Plugin_Interface_CallFunc", &callFunc_, &missing);
  Resolve(module_, "Plugin_Interface_OnNotify", &onNotify_, &missing);
  if (!missing.empty()) {
    *problem = "the module " + path.string() + " is not a plug-in: it lacks " + missing +
               "; pass the plug-in module " + kPluginFileName + " with --plugin";
    return false;
  }
  // The host reports the plug-in's own path; the plug-in loads the engine from its folder.
  runtime_->SetModulePath(path.u16string());
  return true;
}

bool PluginHost::Start(std::string* problem) {
  const int32_t initialized = initialize_(runtime_->Organizer());
  if (!report_->Step("Plugin_Interface_Initialize", initialized, StepKind::kLifecycle)) {
    *problem = initialized == static_cast<int32_t>(0xE0250003)
                   ? std::string(
                         "the plug-in did not load the engine: it is missing, does not load, or failed the "
                         "pre-load check (the file must not be writable by others)")
                   : "the plug-in did not initialise; see the host log (vexahost log)";
    return false;
  }
  initialized_ = true;
  interface_ = queryInterface_(kPluginInterfaceId);
  const int32_t posted = postInitialize_();
  if (!report_->Step("Plugin_Interface_PostInitialize", posted, StepKind::kLifecycle)) {
    *problem = "the plug-in's start-up failed; see the host log (vexahost log)";
    return false;
  }
  return true;
}

bool PluginHost::Stop() {
  if (!initialized_) return true;
  initialized_ = false;
  if (interface_ != nullptr) release_(interface_);
  interface_ = nullptr;
  const bool pre =
      report_->Step("Plugin_Interface_PreUninitialize", preUninitialize_(), StepKind::kLifecycle);
  const bool uninit = report_->Step("Plugin_Interface_Uninitialize", uninitialize_(), StepKind::kLifecycle);
  return pre && uninit;
}

// A product ID that is too long is cut to leave one zero unit from the memset as terminator. The
// reply is zeroed without a look at its contents, so a data handle from an earlier command must be
// destroyed by then.
int32_t PluginHost::ClientCommand(uint32_t commandId, const std::u16string& productId,
                                  const VEXA_DataHandle& request, VEXA_CommandReply* reply) {
  VEXA_Command command;
  std::memset(&command, 0, sizeof command);
  const size_t units = productId.size() < VEXA_COMMAND_PRODUCT_ID_CHARS - 1
                           ? productId.size()
                           : VEXA_COMMAND_PRODUCT_ID_CHARS - 1;
  std::memcpy(command.wszProductId, productId.data(), units * sizeof(char16_t));
  command.nProductVersion[0] = 1;
  command.hRequestData = request;
  std::memset(reply, 0, sizeof *reply);
  return CallFunc(commandId, &command, reply);
}

int32_t PluginHost::CallFunc(uint32_t funcId, void* in, void* out) {
  return callFunc_(interface_, funcId, in, out);
}

int32_t PluginHost::OnNotify(uint32_t notifyId, void* replyWrapper) {
  return onNotify_(notifyId, nullptr, replyWrapper);
}

}  // namespace vexahost
