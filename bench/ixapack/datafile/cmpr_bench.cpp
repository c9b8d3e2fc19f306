// Speed of compressing and decompressing a binary part: a 2048 x 2048 float image of
// a smooth scattering-like pattern, 1/(1 + r^2) around an off-centre beam, the kind of
// data the library stores. Throughput is given in bytes of uncompressed data per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "cmpr.h"

namespace {

constexpr int kSide = 2048;

const std::vector<float>& pattern() {
  static const std::vector<float> image = [] {
    std::vector<float> v(static_cast<std::size_t>(kSide) * kSide);
    const double c1 = 1000.5, c2 = 1100.25, scale = 40.0;  // beam centre and width, pixels
    for (int j = 0; j < kSide; ++j) {
      for (int i = 0; i < kSide; ++i) {
        const double x = (i - c1) / scale, y = (j - c2) / scale;
        v[static_cast<std::size_t>(j) * kSide + i] =
            static_cast<float>(1e4 / (1.0 + x * x + y * y));
      }
    }
    return v;
  }();
  return image;
}

std::size_t bytes() { return pattern().size() * sizeof(float); }

void BM_Deflate(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  std::vector<unsigned char> out(bytes());
  std::size_t n = 0;
  int errval = 0;
  for (auto _ : state) {
    if (cmpr_deflate(out.data(), out.size(), pattern().data(), bytes(), method, &n, &errval) != 0) {
      state.SkipWithError("cmpr_deflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes()));
  state.counters["ratio"] = static_cast<double>(bytes()) / static_cast<double>(n ? n : 1);
}

// Decompression as the library does it: from a file into the array's buffer.
void BM_FrInflate(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  std::vector<unsigned char> packed(bytes());
  std::size_t n = 0;
  int errval = 0;
  if (cmpr_deflate(packed.data(), packed.size(), pattern().data(), bytes(), method, &n, &errval) !=
      0) {
    state.SkipWithError("cmpr_deflate failed");
    return;
  }
  std::FILE* f = std::tmpfile();
  if (f == nullptr || std::fwrite(packed.data(), 1, n, f) != n) {
    state.SkipWithError("temporary file");
    if (f) std::fclose(f);
    return;
  }
  std::vector<float> back(pattern().size());
  for (auto _ : state) {
    std::rewind(f);
    std::size_t got = 0;
    if (cmpr_frinflate(back.data(), bytes(), f, n, method, &got, &errval) != 0 || got != bytes()) {
      state.SkipWithError("cmpr_frinflate failed");
      break;
    }
    benchmark::DoNotOptimize(back.data());
  }
  std::fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes()));
}

}  // namespace

BENCHMARK(BM_Deflate)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrInflate)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
