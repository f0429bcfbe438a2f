#include "plugin_harness.h"

#include "QOREL_EngineConfig.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/ConfigRepository.h"
#include "platform/dynamic_library.h"
#include "platform/system.h"
#include "qorelkit/QOREL_Instrumentation.h"
#include "util/ResultCodes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace fuzz_plugin {

namespace {

namespace fs = std::filesystem;

// The repository: the in-memory one, or, while a hostile answer is set, that answer to every call.
class SwitchingRepository : public hostkit::HostService {
 public:
  SwitchingRepository()
      : real_(std::make_shared<hostkit::ConfigRepositoryService>(hostkit::kConfigMemoryDatabase)) {}
  int32_t Call(uint32_t funcId, void* in, void* out) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (hostile_) {
        if (out == nullptr) return hostkit::kHostInvalidParameter;
        auto* reply = static_cast<VEXA_DataHandleWrapper*>(out);
        VEXA_Msg_DestroyDataHandle(&reply->Handle());
        VEXA_Msg_ShareDataHandle(answer_, &reply->Handle());
        return hostkit::kHostOk;
      }
    }
    return real_->Call(funcId, in, out);
  }
  void Set(VEXA_DataHandle answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
    hostile_ = true;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = {0, 0};
    hostile_ = false;
  }

 private:
  std::shared_ptr<hostkit::ConfigRepositoryService> real_;
  std::mutex mutex_;
  bool hostile_ = false;
  VEXA_DataHandle answer_{0, 0};
};

std::shared_ptr<SwitchingRepository>& Repository() {
  static auto* repository = new std::shared_ptr<SwitchingRepository>(std::make_shared<SwitchingRepository>());
  return *repository;
}

void SetVariable(const char16_t* name, const fs::path& value) {
  // A harness that cannot point the plug-in at its own state must not run.
  if (!platform::SetEnvironmentVariableText(name, value.u16string().c_str())) std::abort();
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  Check(out.good(), "cannot write a file of the harness");
}

// The harness's folder, removed when the process ends normally (libFuzzer's exit after its run).
fs::path& FolderToRemove() {
  static auto* folder = new fs::path;
  return *folder;
}

void RemoveFolder() {
  std::error_code ignored;
  fs::remove_all(FolderToRemove(), ignored);
}

}  // namespace

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

bool IsDocumentedResult(int32_t result) {
  static constexpr int32_t kCodes[] = {
      vexa::kResultDone,
      vexa::kResultDoneCommon,
      vexa::kResultAcceptedNoAction,
      vexa::kResultNotReady,
      vexa::kResultContextAllocFailed,
      vexa::kResultEngineNotLoaded,
      vexa::kResultEngineLogInitFailed,
      vexa::kResultEngineStartFailed,
      vexa::kResultStartServiceFailed,
      vexa::kResultStopServiceFailed,
      vexa::kResultFreeContextFailed,
      vexa::kResultEngineUninitFailed,
      vexa::kResultSetContextOptionFailed,
      vexa::kResultGetContextOptionFailed,
      vexa::kResultServiceAlreadyStarted,
      vexa::kResultServiceNotStarted,
      vexa::kResultCreateHandleFailed,
      vexa::kResultSetHandlePropFailed,
      vexa::kResultAddDataFailed,
      vexa::kResultAddFileFailed,
      vexa::kResultSendFailed,
      vexa::kResultDestroyHandleFailed,
      vexa::kResultNoContextForHandle,
      vexa::kResultAddMemoryDumpFailed,
      vexa::kResultSizeLimitFailed,
      vexa::kResultEntryPointMissing,
      vexa::kResultNoEngineOrHandle,
      vexa::kResultNothingToUninitialize,
      vexa::kResultOutOfMemory,
      vexa::kResultNotDoneYet,
      vexa::kResultUnknownFunction,
      vexa::kResultEngineObjectMissing,
      vexa::kResultInvalidParameter,
      vexa::kResultServiceUnavailable,
      vexa::kResultMultiByteToWideNoLength,
      vexa::kResultWideToMultiByteNoLength,
  };
  for (int32_t code : kCodes) {
    if (result == code) return true;
  }
  return (static_cast<uint32_t>(result) & 0xFFFF0000u) ==
         static_cast<uint32_t>(vexa::kResultConversionFailedBase);
}

Harness& Harness::Get() {
  static Harness* harness = new Harness;  // lives for the process: no destruction order to care about
  return *harness;
}

const std::vector<std::u16string>& Harness::Products() {
  static const std::vector<std::u16string> products = {u"fuzz.product.one", u"fuzz.product.two",
                                                       u"fuzz.product.three"};
  return products;
}

VEXA_Command Harness::CommandFor(const std::u16string& productId, VEXA_DataHandle request) {
  VEXA_Command command;
  std::memset(&command, 0, sizeof command);
  const size_t units = std::min<size_t>(productId.size(), VEXA_COMMAND_PRODUCT_ID_CHARS - 1);
  std::memcpy(command.wszProductId, productId.data(), units * sizeof(char16_t));
  const uint32_t version[4] = {6, 5, 0, 1143};
  std::memcpy(command.nProductVersion, version, sizeof version);
  command.hRequestData = request;
  return command;
}

Harness::Harness() {
  char pattern[] = "/tmp/vexa-fuzz-plugin.XXXXXX";
  Check(mkdtemp(pattern) != nullptr, "cannot make the harness's folder");
  root_ = pattern;
  FolderToRemove() = root_;
  std::atexit(RemoveFolder);
  for (const char* folder : {"registry", "appdata", "install", "modules", "files", "files/folder"})
    fs::create_directories(root_ / folder);
  SetVariable(u"VEXA_REGISTRY_ROOT", root_ / "registry");
  SetVariable(u"VEXA_COMMON_APPDATA", root_ / "appdata");
  SetVariable(u"VEXA_INSTALL_DIR", root_ / "install");
  if (!platform::SetEnvironmentVariableText(u"VEXA_LOG_LEVEL", u"0")) std::abort();  // the log writes nothing

  // The engine stand-in in the module folder, copied from the program's own folder.
  char16_t program[4096] = {};
  const uint32_t length = platform::GetExecutablePath(program, 4096);
  const fs::path bin = fs::path(std::u16string(program, length)).parent_path();
  std::error_code error;
  fs::copy_file(bin / "qorelkit.dll", root_ / "modules" / "qorelkit.dll",
                fs::copy_options::overwrite_existing, error);
  Check(!error, "cannot place the engine stand-in in the module folder");
  platform::LibraryHandle engine =
      platform::LoadDynamicLibrary((root_ / "modules" / "qorelkit.dll").u16string().c_str());
  Check(engine != nullptr, "cannot load the engine stand-in");
  auto setNullSink =
      reinterpret_cast<PFN_QOREL_Instr_SetNullSink>(platform::FindSymbol(engine, "QOREL_Instr_SetNullSink"));
  waitIdle_ = platform::FindSymbol(engine, "QOREL_Instr_WaitIdle");
  Check(setNullSink != nullptr && waitIdle_ != nullptr, "the engine stand-in lacks its instrumentation");
  setNullSink(1);

  WriteFile(root_ / "files" / "small", {'s', 'm', 'a', 'l', 'l', 0, 1, 2});
  WriteFile(root_ / "files" / "empty", {});
  std::vector<uint8_t> pe(128, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[0x3C] = 0x40;
  pe[0x40] = 'P';
  pe[0x41] = 'E';
  WriteFile(root_ / "files" / "image.dll", pe);
  std::vector<uint8_t> large(70000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7);
  WriteFile(root_ / "files" / "large", large);
  for (const char* name : {"small", "empty", "image.dll", "large", "folder", "missing"})
    files_.push_back((root_ / "files" / name).u16string());

  host_ = hostkit::MakeStandardHostRuntime();
  std::u16string modules = (root_ / "modules").u16string();
  for (char16_t& c : modules) {
    if (c == u'/') c = u'\\';
  }
  host_->SetModulePath(modules + u"\\plugEngineQOREL.dll");
  host_->AddService(VEXA_CONFIG_REPOSITORY_SERVICE, Repository());
  qorel::SetPeOnlyEnabled(false);
  object_ = std::make_unique<IQORELInterface>(host_->Organizer());
  Check(object_->Engine() != nullptr, "no engine object");
  Check(object_->Initialize() == vexa::kResultDone, "the interface object does not initialise");
  Check(object_->IniEngine() == vexa::kResultDone, "the engine does not start");
  VEXA_Command command = CommandFor(Products()[0], {0, 0});
  VEXA_CommandReply reply{};
  Check(object_->CallFunc(CMD_QOREL_CTX_STARTSERV, &command, &reply) >= 0,
        "the first product does not start");
}

std::u16string Harness::MadeUpPath(const std::u16string& units) const {
  std::u16string name = units.substr(0, 64);
  for (char16_t& c : name) {
    if (c == u'/' || c == u'\\' || c == u'.' || c == 0) c = u'_';
  }
  return (root_ / "files").u16string() + u"/made-up-" + name;
}

void Harness::SetHostileReply(VEXA_DataHandle answer) { Repository()->Set(answer); }
void Harness::ClearHostileReply() { Repository()->Clear(); }

void Harness::WaitEngineIdle() {
  Check(reinterpret_cast<PFN_QOREL_Instr_WaitIdle>(waitIdle_)(30000) == 0,
        "the engine's worker does not get idle");
}

}  // namespace fuzz_plugin
