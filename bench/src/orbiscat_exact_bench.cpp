// Throughput of the exact pixel loop alone (curve table included, as each image builds it):
// a 2048 x 2048 Schulz pattern on a rotated detector with elliptical polarization, on the
// portable, AVX2 and AVX-512 routes at 1 and 2 threads, and monodisperse spheres in closed
// form.
//
// Measured (Release build, 2 cores with AVX-512 shared with other work at a load average of
// 5 to 15, so the processor time per image is the steady figure): Schulz, AVX-512 22 ms on
// one thread, 12.0 ms of the calling thread on two; AVX2 36 ms; portable 106 ms; spheres in
// closed form, AVX-512 30 ms, AVX2 54 ms, portable 199 ms. The per-image computation in exact
// mode (orbiscat_bench, mode 1) 23 ms on one thread, 13.8 ms of the calling thread on two;
// with 2 x 2 / 4 x 4 rays 150 / 567 ms; smeared 49 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "orbiscat_exact.h"
#include "polarization.h"
#include "waxs.h"

namespace {

using orbiscat_internal::FastIsa;

constexpr long kSide = 2048;
constexpr double kPi = 3.141592653589793;

// Arguments: threads, instruction set (0 portable, 1 AVX2, 2 AVX-512), model (0 Schulz,
// R = 10 nm, Z = 20; 1 spheres of 10 nm).
void BM_ExactLoop(benchmark::State& state) {
  constexpr FastIsa kIsas[] = {FastIsa::Portable, FastIsa::Avx2, FastIsa::Avx512};
  const FastIsa isa = kIsas[state.range(1)];
  if (!orbiscat_internal::fast_isa_available(isa)) {
    state.SkipWithError("instruction set not available");
    return;
  }
  // 172 um pixels at 2 m, 0.1 nm, centre in the middle; the program benchmark's rotations.
  const double k = 10.0, ps = 172e-6 / 2.0 * k;
  WParams wp{};
  PParams pp{};
  waxs_Init(&wp, 1, k, 0.1, -0.05, 0.3);
  polarization_Init(&pp, 1, k, 0.1, -0.05, 0.3, 0.9, 10 * kPi / 180, -30 * kPi / 180, 1.0, 0);
  const orbiscat_internal::ExactGrid grid{
      0, kSide - 1, 0, kSide - 1, kSide, 0.5 - kSide / 2, ps, 0.5 - kSide / 2, ps, k};
  orbiscat_internal::ExactModel model{state.range(2) == 0, 10e-9, 20, 1e28, 0.01, 1e-3};
  ExactOptions options;
  options.on = true;
  std::vector<float> image(kSide * kSide, -1.0f);
  for (auto _ : state) {
    int status = 0;
    orbiscat_internal::fill_pixels_exact(image.data(), grid, model, options, &wp, &pp, -1.0f, 0.1f,
                                         static_cast<int>(state.range(0)), isa, &status);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(kSide * kSide),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ExactLoop)
    ->ArgsProduct({{1, 2}, {2, 1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
