// The plug-in inside a host, for the fuzz targets that drive its commands: the interface object
// and the real engine object linked into the program, started the way the host starts them
// (Initialize, IniEngine), over the plug-in test kit's host (testkit/plugin_host_setup.h: the
// folders behind $VEXA_REGISTRY_ROOT, $VEXA_COMMON_APPDATA and $VEXA_INSTALL_DIR, the module
// folder with the engine stand-in, a host runtime with the standard services) with a
// configuration repository in memory, the engine in null-sink mode (packages are counted and
// dropped, nothing is written). Made once per process, on first use; it is never torn down (the
// process ends with the fuzzer, and the kit's temporary folder goes with it).
//
// The files a target may name in a feedback request (Files()) lie in the same temporary folder,
// and nothing else is ever named: a path the fuzzer makes up becomes a name inside that folder.
#pragma once

#include "QOREL_Implementation.h"
#include "QOREL_Interface.h"
#include "hostkit/HostRuntime.h"
#include "hostkit/VEXA_MsgBufferTest.h"
#include "testkit/engine_api.h"
#include "testkit/environment.h"
#include "testkit/plugin_host_setup.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <string>
#include <vector>

namespace fuzz_plugin {

class Harness {
 public:
  static Harness& Get();

  IQORELInterface& object() { return *object_; }
  CEngineQOREL& engine() { return static_cast<CEngineQOREL&>(*object_->Engine()); }  // the real one
  hostkit::HostRuntime& host() { return setup_.host(); }

  // A client command's record for the product (version 6.5.0.1143) with the request handle.
  static VEXA_Command CommandFor(const std::u16string& productId, VEXA_DataHandle request);
  // The products a target works with; the first one's service is started when the harness is made.
  static const std::vector<std::u16string>& Products();

  // The files a request may name: a small file, an empty one, a PE image, a file of 70000 bytes
  // (more than one read), a folder and a missing file, in this order.
  const std::vector<std::u16string>& Files() const { return files_; }
  // A path inside the harness's folder made from arbitrary units: every separator, '.' and NUL
  // becomes '_', so the path names nothing outside the folder (usually a missing file).
  std::u16string MadeUpPath(const std::u16string& units) const;

  // The configuration repository's answer to the plug-in: the in-memory repository normally;
  // while SetHostileReply has set an object, that object (shared) answers every repository call.
  void SetHostileReply(VEXA_DataHandle answer);
  void ClearHostileReply();

  // Waits until the engine stand-in's worker has handled everything posted so far.
  void WaitEngineIdle();

 private:
  Harness();

  testkit::PluginHostSetup setup_;
  std::unique_ptr<testkit::ScopedEnvironmentVariable> logLevel_;
  testkit::EngineApi engine_;
  std::unique_ptr<IQORELInterface> object_;
  std::vector<std::u16string> files_;
};

// Whether the result is one of the plug-in's result codes (util/ResultCodes.h) that a command may
// answer: every code there except the exception guard's 0xE02500FF (an exception reached the
// module's edge) and the shutdown's 0xE02500FE.
bool IsDocumentedResult(int32_t result);

// Aborts with a message on standard error when the condition does not hold.
void Check(bool condition, const char* what);

// One input of a target: a session made of the input's bytes runs, the engine's worker goes
// idle, and no data handle or object may be left behind.
template <typename Session>
int RunOneInput(const uint8_t* data, size_t size) {
  Harness& harness = Harness::Get();
  const uint64_t handles = VEXA_MsgTest_LiveHandleCount();
  const uint64_t objects = VEXA_MsgTest_LiveObjectCount();
  FuzzedDataProvider in(data, size);
  Session(in).Run();
  harness.WaitEngineIdle();
  Check(VEXA_MsgTest_LiveHandleCount() == handles && VEXA_MsgTest_LiveObjectCount() == objects,
        "data handles or objects left behind");
  return 0;
}

}  // namespace fuzz_plugin
