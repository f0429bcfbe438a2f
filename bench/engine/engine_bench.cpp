// createHandle / setHandleProp / addFbData / sendFbData / destroyHandle through the loaded
// engine module, in null-sink mode (no journal, no package written).
#include "platform/text.h"
#include "testkit/engine_api.h"
#include "testkit/plugin_module.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The engine (the test kit's, every function resolved) and the context the benchmarks use.
struct Engine : testkit::EngineApi {
  void* ctx = nullptr;
};

// The engine next to this program, started with one running context in null-sink mode.
Engine& LoadedEngine() {
  static Engine engine = [] {
    Engine e;
    std::string problem;
    static_cast<testkit::EngineApi&>(e) =
        testkit::LoadEngineApi(testkit::ProgramFolder() + u"qorelkit.dll", &problem);
    if (e.library == nullptr || !problem.empty()) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      std::exit(1);
    }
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
