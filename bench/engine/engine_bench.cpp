// createHandle / setHandleProp / addFbData / sendFbData / destroyHandle through the loaded
// engine module, in null-sink mode (no journal, no package written).
#include "platform/dynamic_library.h"
#include "platform/system.h"
#include "platform/text.h"
#include "qorelkit/QOREL_Instrumentation.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Measures the cost of engine calls made through function pointers resolved by name. The first
// benchmark to call LoadedEngine loads the module, fills this table, resets the engine, turns on
// the null sink and starts a context; later callers get the same table and context. One benchmark
// times a bare create and destroy pair, the other a whole feedback of a given file size. Set-up
// runs before the timed loops, and a missing module or export ends the process.
struct Engine {
  PFN_KV_FB_initEng initEng;
  PFN_KV_FB_allocCtx allocCtx;
  PFN_KV_FB_startService startService;
  PFN_KV_FB_createHandle createHandle;
  PFN_KV_FB_setHandleProp setHandleProp;
  PFN_KV_FB_addFbData addFbData;
  PFN_KV_FB_sendFbData sendFbData;
  PFN_KV_FB_destroyHandle destroyHandle;
  PFN_QOREL_Instr_SetNullSink setNullSink;
  PFN_QOREL_Instr_WaitIdle waitIdle;
  PFN_QOREL_Instr_Reset reset;
  void* ctx = nullptr;
};

// Fn is deduced from the field that out points to, so the cast follows the type declared there; a
// name paired with the wrong field would still compile.
template <class Fn>
void Resolve(platform::LibraryHandle library, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(platform::FindSymbol(library, name));
  if (*out == nullptr) {
    std::fprintf(stderr, "the engine lacks %s\n", name);
    std::exit(1);
  }
}

// The engine next to this program, started with one running context in null-sink mode.
Engine& LoadedEngine() {
  // The library handle is dropped without an unload, so the resolved pointers stay valid until the
  // process ends.
  static Engine engine = [] {
    char16_t path[4096] = {};
    std::u16string self(path, platform::GetExecutablePath(path, 4096));
    // With /opt/b/engine_bench the last separator is at index 6, so the seven characters /opt/b/
    // are kept. With no separator, npos + 1 wraps to 0 and the bare module name remains.
    const std::u16string module = self.substr(0, self.find_last_of(u"/\\") + 1) + u"qorelkit.dll";
    platform::LibraryHandle library = platform::LoadDynamicLibrary(module.c_str());
    if (library == nullptr) {
      std::fprintf(stderr, "cannot load the engine\n");
      std::exit(1);
    }
    Engine e{};
    Resolve(library, "KV_FB_initEng", &e.initEng);
    Resolve(library, "KV_FB_allocCtx", &e.allocCtx);
    Resolve(library, "KV_FB_startService", &e.startService);
    Resolve(library, "KV_FB_createHandle", &e.createHandle);
    Resolve(library, "KV_FB_setHandleProp", &e.setHandleProp);
    Resolve(library, "KV_FB_addFbData", &e.addFbData);
    Resolve(library, "KV_FB_sendFbData", &e.sendFbData);
    Resolve(library, "KV_FB_destroyHandle", &e.destroyHandle);
    Resolve(library, "QOREL_Instr_SetNullSink", &e.setNullSink);
    Resolve(library, "QOREL_Instr_WaitIdle", &e.waitIdle);
    Resolve(library, "QOREL_Instr_Reset", &e.reset);
    e.reset();
    e.setNullSink(1);
    e.initEng(1, nullptr);
    const std::string folder = (std::filesystem::temp_directory_path() / "qorelkit-bench").string();
    const std::u16string wide = platform::Utf8ToUtf16(folder);
    e.allocCtx(wide.c_str(), &e.ctx);
    e.startService(e.ctx);
    return e;
  }();
  return engine;
}

void BM_CreateAndDestroyHandle(benchmark::State& state) {
  Engine& e = LoadedEngine();
  for (auto _ : state) {
    void* handle = nullptr;
    e.createHandle(e.ctx, &handle);
    e.destroyHandle(&handle);
  }
}
BENCHMARK(BM_CreateAndDestroyHandle);

// One feedback as the plug-in makes it: a handle with eight properties, a data block and a file
// in 4096-byte chunks, sent and destroyed.
void BM_FeedbackOfOneFile(benchmark::State& state) {
  Engine& e = LoadedEngine();
  const size_t fileBytes = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> chunk(4096, 0x5A);
  const char* properties[] = {"schema", "product", "1.2.3.4", "5889", "Linux", "6.1", "10007", "1.0"};
  for (auto _ : state) {
    void* handle = nullptr;
    e.createHandle(e.ctx, &handle);
    int32_t id = 0;
    // Identifiers run from 0 to 7 in array order, so reordering the texts changes which property
    // each one sets. The length counts the closing NUL: 7 for schema.
    for (const char* text : properties)
      e.setHandleProp(handle, id++, text, static_cast<uint32_t>(std::strlen(text) + 1));
    e.addFbData(handle, KV_FB_DATA_BUFFER, chunk.data(), 256);
    for (size_t left = fileBytes; left > 0;) {
      const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(left, chunk.size()));
      // The piece that uses up what is left is marked LAST: 65536 bytes give 15 PART calls and one
      // LAST, 4096 bytes a single LAST.
      e.addFbData(handle, left <= chunk.size() ? KV_FB_DATA_FILE_LAST : KV_FB_DATA_FILE_PART, chunk.data(),
                  piece);
      left -= piece;
    }
    e.sendFbData(handle, 0);
    e.destroyHandle(&handle);
  }
  e.waitIdle(60000);
  // Counts the data block too, so 4096 file bytes are reported as 4352 per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fileBytes + 256));
}
BENCHMARK(BM_FeedbackOfOneFile)->Arg(4096)->Arg(64 * 1024)->Arg(1024 * 1024);

}  // namespace
