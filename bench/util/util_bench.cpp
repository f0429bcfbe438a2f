// FormatV (both forms) and ExpandPathMacros, with the C runtime's own formatting for scale.
#include "util/Std_Utils_String.h"
#include "util/util_EnvironmentVar.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

// Times text formatting and path macro expansion on fixed inputs. Each benchmark sets up one
// output object before its loop and passes it to every iteration, so capacity that a string keeps
// can be reused and is not measured as a fresh allocation each time. DoNotOptimize after each call
// keeps the compiler from discarding the result.
void BM_FormatProductVersion(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    util::Format(out, "%d.%d.%d.%d", 6, 5, 0, 1143);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FormatProductVersion);

void BM_SnprintfProductVersion(benchmark::State& state) {
  char buffer[64];
  for (auto _ : state) {
    // The text is 6.5.0.1143, ten characters and a NUL, so it fits the 64 bytes uncut.
    std::snprintf(buffer, sizeof(buffer), "%d.%d.%d.%d", 6, 5, 0, 1143);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_SnprintfProductVersion);

void BM_FormatMixedNarrow(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    // In this narrow format %S is given the UTF-16 text; in the wide benchmark it is given the
    // narrow one, so both mix widths.
    util::Format(out, "%s: %S, %08x, %.3f, %lld", "product", u"wide text", 0xBEEFu, 3.14159,
                 -1234567890123LL);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FormatMixedNarrow);

void BM_FormatMixedWide(benchmark::State& state) {
  std::u16string out;
  for (auto _ : state) {
    util::Format(out, u"%s: %S, %08x, %.3f", u"product", "narrow text", 0xBEEFu, 3.14159);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FormatMixedWide);

void BM_FormatLongText(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), 'x');
  std::string out;
  for (auto _ : state) {
    util::Format(out, "[%s]", text.c_str());
    benchmark::DoNotOptimize(out);
  }
  // Only the x characters count, not the two brackets: 64 is reported where the format yields 66.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FormatLongText)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_ExpandTempPath(benchmark::State& state) {
  const std::u16string input = u"%vexa_temp_path%QOREL\\{6F9619FF-8B86-D011-B42D-00C04FC964FF}\\";
  std::u16string out;
  for (auto _ : state) {
    util::ExpandPathMacros(input, out, 1);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ExpandTempPath);

void BM_ExpandManyTokens(benchmark::State& state) {
  std::u16string input;
  // Each round adds 28 units, 1400 in all, before timing starts.
  for (int i = 0; i < 50; ++i) input += u"%vexa_data_path%x%unknown%%%";
  std::u16string out;
  for (auto _ : state) {
    util::ExpandPathMacros(input, out, 1);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ExpandManyTokens);

}  // namespace
