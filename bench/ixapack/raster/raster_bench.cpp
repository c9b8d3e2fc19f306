// Throughput of raster_normalization on a 4096 x 4096 float image.
#include <benchmark/benchmark.h>

#include <vector>

#include "raster.h"

namespace {

constexpr long kSide = 4096;

// Argument: the orientation number (1 normal, 2 axis 1 reversed, 5 transposed, 8 transposed
// and both reversed).
void BM_NormalizeFloatImage(benchmark::State& state) {
  const long number = state.range(0);
  std::vector<float> src(kSide * kSide), dst(kSide * kSide);
  for (long i = 0; i < kSide * kSide; ++i) src[static_cast<std::size_t>(i)] = static_cast<float>(i);
  const long dim[] = {2, kSide, kSide};
  int errval = 0;
  for (auto _ : state) {
    raster_normalization(dst.data(), src.data(), dim, number, sizeof(float), &errval);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  if (errval != 0) state.SkipWithError("raster_normalization failed");
  state.SetBytesProcessed(state.iterations() * kSide * kSide * static_cast<long>(sizeof(float)));
}
BENCHMARK(BM_NormalizeFloatImage)->Arg(1)->Arg(2)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond);

// The same in place (the module makes a temporary copy first).
void BM_NormalizeFloatImageInPlace(benchmark::State& state) {
  std::vector<float> data(kSide * kSide, 1.0f);
  const long dim[] = {2, kSide, kSide};
  int errval = 0;
  for (auto _ : state) {
    raster_normalization(data.data(), data.data(), dim, 5, sizeof(float), &errval);
    benchmark::ClobberMemory();
  }
  if (errval != 0) state.SkipWithError("raster_normalization failed");
  state.SetBytesProcessed(state.iterations() * kSide * kSide * static_cast<long>(sizeof(float)));
}
BENCHMARK(BM_NormalizeFloatImageInPlace)->Unit(benchmark::kMillisecond);

}  // namespace
