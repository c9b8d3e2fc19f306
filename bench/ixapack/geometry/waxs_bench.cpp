// Per-pixel cost of the projection and the polarization factor, as the image computation
// uses them: one waxs_S2Sp per pixel, then one polarization_factor of the projected vector.
#include <benchmark/benchmark.h>

#include "polarization.h"
#include "waxs.h"

namespace {

constexpr int kSide = 512;  // pixels per image row and column

void BM_ProjectionAndPolarization(benchmark::State& state) {
  const double k = 1e-9 / 1.0e-10;
  WParams wp;
  PParams pp;
  waxs_Init(&wp, 1, k, 0.1, -0.2, 0.3);
  polarization_Init(&pp, 1, k, 0.1, -0.2, 0.3, 0.95, 0.1, -0.3, 1.0, 0);
  const double step = 0.01;  // kivo coordinate step per pixel (1/nm)
  for (auto _ : state) {
    double sum = 0.0;
    double w2 = -0.5 * kSide * step;
    for (int i2 = 0; i2 < kSide; ++i2, w2 += step) {
      double w1 = -0.5 * kSide * step;
      for (int i1 = 0; i1 < kSide; ++i1, w1 += step) {
        const WaxsCoord sp = waxs_S2Sp(&wp, nullptr, WaxsCoord{0, w1, w2});
        sum += polarization_factor(&pp, sp, 2) * (sp.s_1 + sp.s_2);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  // Seconds per (1e-9 pixels) = nanoseconds per pixel.
  state.counters["ns_per_pixel"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProjectionAndPolarization)->Unit(benchmark::kMillisecond);

void BM_ProjectionOnly(benchmark::State& state) {
  const double k = 10.0;
  WParams wp;
  waxs_Init(&wp, 1, k, 0.1, -0.2, 0.3);
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kSide * kSide; ++i) {
      const WaxsCoord sp =
          waxs_S2Sp(&wp, nullptr, WaxsCoord{0, 0.001 * (i % kSide), 0.001 * (i / kSide)});
      sum += sp.s_1 + sp.s_2;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ProjectionOnly)->Unit(benchmark::kMillisecond);

}  // namespace
