/*
 * Builds the process-wide plug-in instance that fuzz sessions drive, and switches what its
 * configuration repository answers. The first call of Get runs the constructor, which sets the
 * environment, writes the sample files, registers the repository and then starts the engine and
 * one product. The repository object is shared between the host and the harness's hostile-reply
 * methods, so a switch there reaches the running plug-in at its next call. A set-up step that
 * fails its Check aborts the process, so no session runs on a half-built harness.
 */
#include "plugin_harness.h"

#include "QOREL_EngineConfig.h"
#include "hostbridge/VEXA_DataHandleWrapper.h"
#include "hostkit/ConfigRepository.h"
#include "util/ResultCodes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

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
      // The lock covers only the hostile branch and is released before the real repository is
      // called, so a slow call there does not block Set or Clear. A switch made meanwhile applies
      // from the next call on.
      std::lock_guard<std::mutex> lock(mutex_);
      if (hostile_) {
        if (out == nullptr) return hostkit::kHostInvalidParameter;
        auto* reply = static_cast<VEXA_DataHandleWrapper*>(out);
        // The reply may already hold a handle, which is released first because sharing the answer
        // overwrites the field.
        VEXA_Msg_DestroyDataHandle(&reply->Handle());
        VEXA_Msg_ShareDataHandle(answer_, &reply->Handle());
        return hostkit::kHostOk;
      }
    }
    return real_->Call(funcId, in, out);
  }
  // The handle is stored as it is, without a reference of its own, so the caller must keep the
  // object alive until Clear. The flag, not the handle's value, selects the mode, so even {0, 0}
  // can be set as an answer.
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

// An empty vector still creates the file. If the path cannot be opened, the stream is already
// failed and the check aborts.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  Check(out.good(), "cannot write a file of the harness");
}

}  // namespace

// Unlike assert, this also works in builds with NDEBUG.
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
  // Only the upper 16 bits are compared, so a conversion failure is accepted with whatever detail
  // its lower 16 bits carry.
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
  // An ID that is too long is cut without an error. One unit is kept back, so the zeroed record
  // always leaves a NUL after the text.
  const size_t units = std::min<size_t>(productId.size(), VEXA_COMMAND_PRODUCT_ID_CHARS - 1);
  std::memcpy(command.wszProductId, productId.data(), units * sizeof(char16_t));
  const uint32_t version[4] = {6, 5, 0, 1143};
  std::memcpy(command.nProductVersion, version, sizeof version);
  command.hRequestData = request;
  return command;
}

Harness::Harness() {
  // A harness that cannot point the plug-in at its own state must not run.
  logLevel_ = std::make_unique<testkit::ScopedEnvironmentVariable>(u"VEXA_LOG_LEVEL",
                                                                   u"0");  // the log writes nothing
  Check(logLevel_->set(), "cannot set the log level");
  std::string problem;
  const bool opened = setup_.Open({}, &problem);
  Check(opened, problem.c_str());
  const fs::path root = setup_.root();
  for (const char* folder : {"files", "files/folder"}) fs::create_directories(root / folder);

  // The engine stand-in in the module folder: the instance the plug-in loads.
  engine_ = testkit::LoadEngineApi(setup_.engineInModuleFolder(), &problem);
  Check(engine_.library != nullptr, "cannot load the engine stand-in");
  Check(problem.empty(), "the engine stand-in lacks an entry point or its instrumentation");
  // Set before IniEngine starts the engine below.
  engine_.setNullSink(1);

  WriteFile(root / "files" / "small", {'s', 'm', 'a', 'l', 'l', 0, 1, 2});
  WriteFile(root / "files" / "empty", {});
  std::vector<uint8_t> pe(128, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  // The 32-bit little-endian field at 0x3C gives the offset of the PE signature: 0x40, byte 64,
  // where 'P' and 'E' follow. Everything else in the 128 bytes stays zero.
  pe[0x3C] = 0x40;
  pe[0x40] = 'P';
  pe[0x41] = 'E';
  WriteFile(root / "files" / "image.dll", pe);
  std::vector<uint8_t> large(70000);
  // The cast keeps the low byte, so index 37 gives 259 - 256 = 3.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7);
  WriteFile(root / "files" / "large", large);
  // The order is the one Files() promises. "folder" was created above, and "missing" must never be
  // written.
  for (const char* name : {"small", "empty", "image.dll", "large", "folder", "missing"})
    files_.push_back((root / "files" / name).u16string());

  setup_.host().AddService(VEXA_CONFIG_REPOSITORY_SERVICE, Repository());
  qorel::SetPeOnlyEnabled(false);
  object_ = std::make_unique<IQORELInterface>(setup_.host().Organizer());
  // Checked early because engine() dereferences this pointer without a test.
  Check(object_->Engine() != nullptr, "no engine object");
  Check(object_->Initialize() == vexa::kResultDone, "the interface object does not initialise");
  Check(object_->IniEngine() == vexa::kResultDone, "the engine does not start");
  VEXA_Command command = CommandFor(Products()[0], {0, 0});
  VEXA_CommandReply reply{};
  // Any result that is not negative counts as started, whereas the two steps before must return
  // exactly kResultDone.
  Check(object_->CallFunc(CMD_QOREL_CTX_STARTSERV, &command, &reply) >= 0,
        "the first product does not start");
}

std::u16string Harness::MadeUpPath(const std::u16string& units) const {
  // Units after the 64th are dropped, so long inputs with the same start share a path. For
  // example, "../a" becomes "___a", and the file name is "made-up-___a".
  std::u16string name = units.substr(0, 64);
  for (char16_t& c : name) {
    if (c == u'/' || c == u'\\' || c == u'.' || c == 0) c = u'_';
  }
  return (setup_.root() / "files").u16string() + u"/made-up-" + name;
}

void Harness::SetHostileReply(VEXA_DataHandle answer) { Repository()->Set(answer); }
void Harness::ClearHostileReply() { Repository()->Clear(); }

// RunOneInput calls this before it compares the live counts, so that work still queued is not
// taken for a leak.
void Harness::WaitEngineIdle() {
  Check(engine_.waitIdle(30000) == 0, "the engine's worker does not get idle");
}

}  // namespace fuzz_plugin
