// Reads one large file through CRCMIoObject's plain strategy in pieces of 4096 bytes, from the
// constructor to the destructor, as the feedback code does. The file is $VEXA_BENCH_FILE, or a
// file of 256 MiB made in the temporary folder when that is not set.
#include "fileio/CRCMIoObject.h"
#include "platform/text.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string BenchFile() {
  if (const char* given = std::getenv("VEXA_BENCH_FILE"); given != nullptr && *given != '\0') return given;
  static const std::string made = [] {
    const auto path = std::filesystem::temp_directory_path() / "vexa_fileio_bench.bin";
    constexpr size_t kSize = size_t{256} << 20;
    if (!std::filesystem::exists(path) || std::filesystem::file_size(path) != kSize) {
      std::ofstream out(path, std::ios::binary);
      std::vector<char> block(1 << 20);
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
      for (size_t done = 0; done < kSize; done += block.size()) out.write(block.data(), block.size());
    }
    return path.string();
  }();
  return made;
}

void BM_PlainReaderIn4096BytePieces(benchmark::State& state) {
  const std::u16string path = platform::Utf8ToUtf16(BenchFile());
  std::vector<uint8_t> piece(4096);
  int64_t total = 0;
  for (auto _ : state) {
    CRCMIoObject reader(nullptr, path, 0, nullptr, nullptr);
    const int32_t size = reader.size();
    if (size <= 0) {
      state.SkipWithError("the file cannot be read (missing, empty or 2 GiB and more)");
      return;
    }
    uint32_t left = static_cast<uint32_t>(size);
    while (left > 0) {
      const uint32_t got = reader.read(left < 4096 ? left : 4096, piece.data());
      if (got == 0 || got == fileio::kIoFailure) {
        state.SkipWithError("read failed");
        return;
      }
      left -= got;
    }
    benchmark::DoNotOptimize(piece.data());
    total += size;
  }
  state.SetBytesProcessed(total);
}
BENCHMARK(BM_PlainReaderIn4096BytePieces)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
