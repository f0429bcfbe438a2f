// qorelkit-demo WORK_FOLDER
//
// Drives the engine stand-in next to this program the way the plug-in does: loads it through the
// platform layer, starts the engine and a context on WORK_FOLDER, sends one feedback package with
// a data block, shuts everything down and prints the package the engine left in the outbox.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "platform/text.h"
#include "qorel/QOREL_EngineInterface.h"

namespace {

// Given to initLog next to PrintEngineLine; it answers 1 whatever argument it receives.
int32_t WantEverything(int32_t) { return 1; }

// The message is printed by its explicit length, so it does not have to end in a zero. Null
// strings are replaced first, because passing null to %s is undefined.
int32_t PrintEngineLine(int32_t level, const char* sourceFile, const char*, uint32_t line, const char* tag, int32_t number,
                        const char* message, int32_t messageLen) {
  std::printf("  engine log [%d] %s:%u %s (%d): %.*s\n", level, sourceFile ? sourceFile : "?", line, tag ? tag : "", number,
              messageLen, message ? message : "");
  return 0;
}

// A missing symbol is reported and still returned as null, so main can look up every function and
// have each absent name printed before it gives up.
template <class Fn>
Fn Resolve(platform::LibraryHandle engine, const char* name) {
  auto fn = reinterpret_cast<Fn>(platform::FindSymbol(engine, name));
  if (fn == nullptr) std::fprintf(stderr, "the engine lacks %s\n", name);
  return fn;
}

// The bool result lets main chain steps with &&: the first result other than KV_FB_OK keeps the
// later calls from being made.
bool Check(const char* step, int32_t result) {
  std::printf("%-24s -> %d\n", step, result);
  return result == KV_FB_OK;
}

// Cuts the program's path after its last separator: for /opt/bin/demo that is index 8, so the
// first 9 characters, /opt/bin/, stay. Without a separator, npos + 1 wraps to 0 and the bare file
// name is left.
std::u16string EngineNextToProgram() {
  char16_t buffer[4096] = {};
  std::u16string path(buffer, platform::GetExecutablePath(buffer, 4096));
  return path.substr(0, path.find_last_of(u"/\\") + 1) + QOREL_ENGINE_FILE_NAME;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qorelkit-demo WORK_FOLDER\n");
    return 2;
  }
  const std::u16string workFolder = platform::Utf8ToUtf16(argv[1]);
  platform::LibraryHandle engine = platform::LoadDynamicLibrary(EngineNextToProgram().c_str());
  if (engine == nullptr) {
    std::fprintf(stderr, "cannot load the engine, error %u\n", static_cast<unsigned>(platform::GetLastErrorCode()));
    return 1;
  }
  auto initLog = Resolve<PFN_KV_FB_initLog>(engine, "KV_FB_initLog");
  auto initEng = Resolve<PFN_KV_FB_initEng>(engine, "KV_FB_initEng");
  auto uninitEng = Resolve<PFN_KV_FB_uninitEng>(engine, "KV_FB_uninitEng");
  auto allocCtx = Resolve<PFN_KV_FB_allocCtx>(engine, "KV_FB_allocCtx");
  auto freeCtx = Resolve<PFN_KV_FB_freeCtx>(engine, "KV_FB_freeCtx");
  auto startService = Resolve<PFN_KV_FB_startService>(engine, "KV_FB_startService");
  auto stopService = Resolve<PFN_KV_FB_stopService>(engine, "KV_FB_stopService");
  auto createHandle = Resolve<PFN_KV_FB_createHandle>(engine, "KV_FB_createHandle");
  auto setHandleProp = Resolve<PFN_KV_FB_setHandleProp>(engine, "KV_FB_setHandleProp");
  auto addFbData = Resolve<PFN_KV_FB_addFbData>(engine, "KV_FB_addFbData");
  auto sendFbData = Resolve<PFN_KV_FB_sendFbData>(engine, "KV_FB_sendFbData");
  auto destroyHandle = Resolve<PFN_KV_FB_destroyHandle>(engine, "KV_FB_destroyHandle");
  if (!initLog || !initEng || !uninitEng || !allocCtx || !freeCtx || !startService || !stopService || !createHandle ||
      !setHandleProp || !addFbData || !sendFbData || !destroyHandle) {
    return 1;
  }

  void* ctx = nullptr;
  void* handle = nullptr;
  const char schema[] = "demo.schema.1";
  const char payload[] = "hello from the demo";
  // Each step needs the ones before it. When the chain breaks early, ctx and handle keep their
  // null, which the cleanup below tests. The schema goes out with its closing zero (14 bytes), the
  // payload without it (19 bytes).
  bool ok = Check("KV_FB_initLog", initLog(1, PrintEngineLine, WantEverything)) && Check("KV_FB_initEng", initEng(1, nullptr)) &&
            Check("KV_FB_allocCtx", allocCtx(workFolder.c_str(), &ctx)) && Check("KV_FB_startService", startService(ctx)) &&
            Check("KV_FB_createHandle", createHandle(ctx, &handle)) &&
            Check("KV_FB_setHandleProp", setHandleProp(handle, KV_FB_HANDLE_PROP_SCHEMA_ID, schema, sizeof(schema))) &&
            Check("KV_FB_addFbData", addFbData(handle, KV_FB_DATA_BUFFER, payload, sizeof(payload) - 1)) &&
            Check("KV_FB_sendFbData", sendFbData(handle, 0));
  // The &= operator evaluates its right side even when ok is already false, so cleanup also runs
  // after a failure. It goes in reverse order of creation: handle, service, context, engine.
  if (handle != nullptr) ok &= Check("KV_FB_destroyHandle", destroyHandle(&handle));
  if (ctx != nullptr) {
    ok &= Check("KV_FB_stopService", stopService(ctx));
    ok &= Check("KV_FB_freeCtx", freeCtx(&ctx));
  }
  ok &= Check("KV_FB_uninitEng", uninitEng());  // writes what was sent, then joins the worker
  // This has to follow uninitEng: unloading the library while its worker still ran would remove
  // the code under that thread.
  platform::FreeDynamicLibrary(engine);

  const std::filesystem::path outbox = std::filesystem::path(workFolder) / "outbox";
  // With an error code, a missing outbox gives an empty loop instead of an exception.
  std::error_code error;
  for (const auto& package : std::filesystem::directory_iterator(outbox, error)) {
    std::printf("package %s:\n", package.path().filename().string().c_str());
    std::ifstream manifest(package.path() / "manifest.json", std::ios::binary);
    std::cout << std::string(std::istreambuf_iterator<char>(manifest), {}) << "\n";
  }
  return ok ? 0 : 1;
}
