// Throughput of the pixel loop alone (the profile given): the fast route at 1 and 2 threads,
// on the portable, AVX2 and AVX-512 instructions, and the step-by-step route, for a 2048 x 2048
// image on a rotated detector with elliptical polarization.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "orbiscat_fast.h"
#include "polarization.h"
#include "waxs.h"

namespace {

using orbiscat_internal::FastIsa;

constexpr long kSide = 2048;
constexpr double kPi = 3.141592653589793;

struct Setup {
  WParams wp{};
  PParams pp{};
  double f_r = 0.0;
  std::vector<float> profile;
  std::vector<float> image;
  orbiscat_internal::PixelGrid grid{};
  Setup() {
    // 172 um pixels at 2 m, 0.1 nm; the same rotations and polarization as the program's
    // benchmark.
    const double k = 10.0, ps = 172e-6 / 2.0 * k;
    waxs_Init(&wp, 1, k, 0.1, -0.05, 0.3);
    polarization_Init(&pp, 1, k, 0.1, -0.05, 0.3, 0.9, 10 * kPi / 180, -30 * kPi / 180, 1.0, 0);
    f_r = ps;
    const long dim = static_cast<long>(std::ceil(2.0 * k / f_r)) + 1;
    profile.resize(static_cast<size_t>(dim));
    for (long i = 0; i < dim; ++i) {
      const double x = 2.0 * kPi * (i * f_r) * 10.0;
      const double f = x < 1e-6 ? 1.0 : 3.0 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
      profile[static_cast<size_t>(i)] = static_cast<float>(f * f + 1e-6);
    }
    image.assign(kSide * kSide, -1.0f);
    const double w0 = (0.5 - kSide / 2) * ps;
    grid = {0, kSide - 1, 0, kSide - 1, kSide, w0, ps, w0, ps};
  }
};

void count_pixels(benchmark::State& state) {
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(kSide * kSide),
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: threads, instruction set (0 portable, 1 AVX2, 2 AVX-512).
void BM_FastLoop(benchmark::State& state) {
  constexpr FastIsa kIsas[] = {FastIsa::Portable, FastIsa::Avx2, FastIsa::Avx512};
  const FastIsa isa = kIsas[state.range(1)];
  if (!orbiscat_internal::fast_isa_available(isa)) {
    state.SkipWithError("instruction set not available");
    return;
  }
  Setup s;
  for (auto _ : state) {
    orbiscat_internal::fill_pixels_fast(s.image.data(), s.grid, s.profile.data(),
                                        static_cast<long>(s.profile.size()), s.f_r, &s.wp, &s.pp,
                                        -1.0f, 0.1f, static_cast<int>(state.range(0)), isa);
    benchmark::DoNotOptimize(s.image.data());
    benchmark::ClobberMemory();
  }
  count_pixels(state);
}
BENCHMARK(BM_FastLoop)
    ->Args({1, 2})
    ->Args({2, 2})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_StepByStepLoop(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    orbiscat_internal::fill_pixels(s.image.data(), s.grid, s.profile.data(),
                                   static_cast<long>(s.profile.size()), s.f_r, &s.wp, &s.pp, -1.0f,
                                   0.1f);
    benchmark::DoNotOptimize(s.image.data());
    benchmark::ClobberMemory();
  }
  count_pixels(state);
}
BENCHMARK(BM_StepByStepLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
