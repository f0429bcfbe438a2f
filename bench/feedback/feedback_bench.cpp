// Feedback through the loaded plug-in, driven the way the host drives it: Plugin_Interface_*
// exports, the host kit's runtime and a state folder of its own, the engine stand-in in the
// module folder in null-sink mode (packages are counted and dropped, nothing is written).
//
// One configuration per process, chosen before the benchmarks run:
//   --log-level=N       host log threshold (VEXA_LOG_LEVEL; 0 = nothing is written), default 0
//   --products=N        products holding contexts (each started once), default 1
//   --stored-values=N   values put into the configuration repository before the start, default 0
//   --stall-ms=N        the engine sleeps N ms in every KV_FB_sendFbData (a slow network)
//   --cold              BM_SendFile drops the file from the page cache before each send
// Benchmarks: BM_SendData (1 KiB data-only send, function 39106, 1 to 16 threads) and
// BM_SendFile ($VEXA_BENCH_FILE through CMD_QOREL_DO_FEEDBACK_MULTI_FILE).
//
// Modes that replace the benchmarks (one line of figures on standard output):
//   --rss-send=FILE     one multi-file send of FILE; "maxrss_kib N" (getrusage)
//   --lifecycle         "startup_ms X first_send_ms Y shutdown_ms Z": Initialize+PostInitialize,
//                       service start and the first successful send, PreUninitialize+Uninitialize
//   --sends=N           N data-only sends and nothing else (for callgrind)
#include "context_options.h"
#include "host_state.h"
#include "hostkit/ConfigRepository.h"
#include "plugin_host.h"
#include "report.h"
#include "testkit/data_handle.h"
#include "testkit/engine_api.h"
#include "testkit/temp_folder.h"
#include "vexa/VEXA_HostRecords.h"
#include "vexa/VEXA_MessageBuffer.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kCmdStartService = 0x22500003;
constexpr uint32_t kCmdSetConfig = 0x22500002;
constexpr uint32_t kCmdMultiFileFeedback = 0x22500005;
constexpr int32_t kDone = 0x20250001;

struct Options {
  int logLevel = 0;
  int products = 1;
  int storedValues = 0;
  int stallMs = 0;
  bool cold = false;
  std::string rssFile;
  bool lifecycle = false;
  long sends = -1;
};
Options g_options;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class Bench {
 public:
  Bench() : report_(true) {}
  ~Bench() { host_.reset(); }  // before the state folder goes

  // The state folder, the repository's filler values and the plug-in loaded (not started).
  bool Prepare() {
    std::string problem;
    if (!vexahost::OpenStateFolder(root_.path(), g_options.logLevel, &state_, &problem)) return Fail(problem);
    if (g_options.storedValues > 0) {
      auto store = hostkit::OpenConfigValueStore(state_.configDb.u16string());
      if (store == nullptr) return Fail("cannot open the configuration repository");
      for (int i = 0; i < g_options.storedValues; ++i) {
        hostkit::ConfigValueKey key;
        key.scopeId = "bench.filler";
        const std::string number = std::to_string(i);
        key.productId = u"filler-" + std::u16string(number.begin(), number.end());
        key.configId = 0x12570004;
        hostkit::StoredConfigValue value;
        value.type = 1;
        value.content.assign(16, static_cast<uint8_t>(i));
        if (store->Insert(key, value) != hostkit::StoreOutcome::kDone) return Fail("filler value refused");
      }
    }
    host_ = std::make_unique<vexahost::PluginHost>(report_);
    const fs::path plugin = vexahost::DefaultPluginPath();
    if (!host_->Load(plugin, &problem)) return Fail(problem);
    const std::u16string engine = (plugin.parent_path() / vexahost::kEngineFileName).u16string();
    // The instance the plug-in loads (the same path), with its instrumentation.
    engine_ = testkit::LoadEngineApi(engine, &problem);
    if (engine_.library == nullptr) return Fail("cannot load the engine stand-in");
    if (!problem.empty()) return Fail(problem);
    engine_.setNullSink(1);
    return true;
  }

  bool Start() {
    std::string problem;
    if (!host_->Start(&problem)) return Fail(problem);
    started_ = true;
    return true;
  }
  bool Stop() {
    started_ = false;
    return host_->Stop();
  }

  // Starts the products' services; the first product (the smallest ID, which the data-only
  // sends label their handles with) gets no package size limit.
  bool StartProducts() {
    for (int i = 0; i < g_options.products; ++i) {
      char id[32];
      std::snprintf(id, sizeof id, "bench.product.%05d", i);
      const std::u16string product(id, id + std::strlen(id));
      if (i == 0) product_ = product;
      if (Command(kCmdStartService, product, testkit::OwnedDataHandle(0).get()) < 0)
        return Fail("a service does not start");
    }
    testkit::OwnedDataHandle request(0);
    std::string problem;
    if (!vexahost::PutOptionValue(*vexahost::FindContextOption("max-package-kb"), "0", request.get(),
                                  &problem))
      return Fail(problem);
    if (Command(kCmdSetConfig, product_, request.get()) < 0) return Fail("max-package-kb 0 refused");
    if (g_options.stallMs > 0 && engine_.stallCall("KV_FB_sendFbData", 1, QOREL_FAULT_FROM_ON,
                                                   static_cast<uint32_t>(g_options.stallMs)) != 0)
      return Fail("the stall is refused");
    return true;
  }

  int32_t Command(uint32_t id, const std::u16string& product, const VEXA_DataHandle& request) {
    VEXA_CommandReply reply;
    const int32_t result = host_->ClientCommand(id, product, request, &reply);
    if (reply.hReplyData.lo != 0 || reply.hReplyData.hi != 0) VEXA_Msg_DestroyDataHandle(&reply.hReplyData);
    return result;
  }

  // One data-only send of a version-2 request.
  int32_t SendData(const std::vector<uint8_t>& block) {
    _VEXA_FeedbackDataEx record;
    std::memset(&record, 0, sizeof record);
    record.nVersion = VEXA_FEEDBACK_DATA_EX_V2;
    record.nSchemaType = 21;
    record.pbData = block.data();
    record.cbData = block.size();
    record.pszSchemaId = "PASKO";
    record.nModuleId = 42;
    record.pszModuleVersion = "1.2.3";
    return host_->CallFunc(VEXA_QOREL_SEND_DATA, &record, nullptr);
  }

  // One multi-file send of one file with a small data block.
  int32_t SendFile(const std::string& path) {
    testkit::OwnedDataHandle request(0);
    static const char kSchema[] = "PASKO";
    VEXA_Msg_PutString(request.get(), VEXA_ITEM_FEEDBACK_SCHEMA_ID, kSchema, 5);
    static const uint8_t kData[16] = {};
    VEXA_Msg_PutBinary(request.get(), VEXA_ITEM_FEEDBACK_DATA, kData, sizeof kData);
    const uint64_t size = sizeof kData;
    VEXA_Msg_PutBinary(request.get(), VEXA_ITEM_FEEDBACK_DATA_SIZE, &size, 8);
    const std::u16string wide = fs::absolute(path).u16string();
    VEXA_Msg_PutWString(request.get(), VEXA_ITEM_FEEDBACK_FILE_PATHS, wide.data(),
                        static_cast<uint32_t>(wide.size()));
    return Command(kCmdMultiFileFeedback, product_, request.get());
  }

  testkit::EngineApi& engine() { return engine_; }
  bool started() const { return started_; }

 private:
  bool Fail(const std::string& why) {
    std::fprintf(stderr, "feedback_bench: %s\n", why.c_str());
    return false;
  }

  vexahost::Report report_;
  testkit::TempDir root_;
  vexahost::StateFolder state_;
  std::unique_ptr<vexahost::PluginHost> host_;
  testkit::EngineApi engine_;
  std::u16string product_;
  bool started_ = false;
};

Bench* g_bench = nullptr;

const std::vector<uint8_t>& Block() {
  static const std::vector<uint8_t> block(1024, 0x5A);
  return block;
}

void BM_SendData(benchmark::State& state) {
  const std::vector<uint8_t>& block = Block();
  for (auto _ : state) {
    if (g_bench->SendData(block) != kDone) {
      state.SkipWithError("send failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) g_bench->engine().waitIdle(60000);
}
BENCHMARK(BM_SendData)->ThreadRange(1, 16)->UseRealTime();

void BM_SendFile(benchmark::State& state) {
  const char* file = std::getenv("VEXA_BENCH_FILE");
  if (file == nullptr || *file == '\0') {
    state.SkipWithError("set VEXA_BENCH_FILE to a file");
    return;
  }
  const int64_t bytes = static_cast<int64_t>(fs::file_size(file));
  for (auto _ : state) {
    if (g_options.cold) {
      state.PauseTiming();
      const int fd = open(file, O_RDONLY);
      if (fd >= 0) {
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
      }
      state.ResumeTiming();
    }
    if (g_bench->SendFile(file) != kDone) {
      state.SkipWithError("send failed");
      break;
    }
  }
  g_bench->engine().waitIdle(60000);
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SendFile)->Unit(benchmark::kMillisecond)->UseRealTime();

bool TakeFlag(std::string_view arg) {
  auto value = [&](std::string_view name) -> const char* {
    return arg.substr(0, name.size()) == name ? arg.data() + name.size() : nullptr;
  };
  if (const char* v = value("--log-level="))
    g_options.logLevel = std::atoi(v);
  else if (const char* v = value("--products="))
    g_options.products = std::atoi(v);
  else if (const char* v = value("--stored-values="))
    g_options.storedValues = std::atoi(v);
  else if (const char* v = value("--stall-ms="))
    g_options.stallMs = std::atoi(v);
  else if (const char* v = value("--rss-send="))
    g_options.rssFile = v;
  else if (const char* v = value("--sends="))
    g_options.sends = std::atol(v);
  else if (arg == "--cold")
    g_options.cold = true;
  else if (arg == "--lifecycle")
    g_options.lifecycle = true;
  else
    return false;
  return true;
}

int Lifecycle(Bench& bench) {
  const auto t0 = Clock::now();
  if (!bench.Start()) return 1;
  const auto t1 = Clock::now();
  if (!bench.StartProducts()) return 1;
  if (bench.SendData(Block()) != kDone) return 1;
  const auto t2 = Clock::now();
  bench.engine().waitIdle(60000);  // the packages are out: no handle is open
  const auto t3 = Clock::now();
  if (!bench.Stop()) return 1;
  const auto t4 = Clock::now();
  std::printf("startup_ms %.3f first_send_ms %.3f shutdown_ms %.3f\n", Ms(t1 - t0), Ms(t2 - t0), Ms(t4 - t3));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (!TakeFlag(argv[i])) rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  Bench bench;
  g_bench = &bench;
  if (!bench.Prepare()) return 1;
  if (g_options.lifecycle) return Lifecycle(bench);
  if (!bench.Start() || !bench.StartProducts()) return 1;
  int code = 0;
  if (!g_options.rssFile.empty()) {
    code = bench.SendFile(g_options.rssFile) == kDone ? 0 : 1;
    bench.engine().waitIdle(60000);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (code == 0) {
      std::printf("maxrss_kib %ld\n", usage.ru_maxrss);
    } else {
      std::fprintf(stderr, "feedback_bench: the send failed\n");
    }
  } else if (g_options.sends >= 0) {
    for (long i = 0; i < g_options.sends; ++i) {
      if (bench.SendData(Block()) != kDone) code = 1;
    }
    bench.engine().waitIdle(60000);
  } else {
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  if (!bench.Stop()) code = 1;
  return code;
}
