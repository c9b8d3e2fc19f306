// A 4096 x 4096 float pattern written as a NeXus file next to the same pattern written as an
// Ixa file, plain and deflate-compressed (the Ixa file's binary part as gzip members, the
// NeXus image as one deflate chunk), both compressed side by side. Wall-clock time of the
// whole file: create, write, close (and for NeXus the rename of the finished file).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cmpr.h"
#include "ixaio.h"
#include "nexus.h"

namespace {

constexpr long kSide = 4096;
constexpr std::size_t kItems = static_cast<std::size_t>(kSide * kSide);
constexpr std::size_t kBytes = kItems * sizeof(float);

std::string bench_file(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

// A scattering pattern: a sphere's form factor around the centre, as the program makes it.
const std::vector<float>& pattern() {
  static const std::vector<float> data = [] {
    std::vector<float> d(kItems);
    for (long j = 0; j < kSide; ++j)
      for (long i = 0; i < kSide; ++i) {
        const double x = std::hypot(i - 2048.5, j - 2000.5) * 0.01 + 1e-6;
        const double f = 3.0 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
        d[j * kSide + i] = static_cast<float>(1e4 * f * f);
      }
    return d;
  }();
  return data;
}

const std::vector<HeaderPair> kHeader = {{"Title", "Spheres: R=10 nm"}, {"Dummy", "-1"},
                                         {"PSize_1", "0.000172"},       {"PSize_2", "0.000172"},
                                         {"Center_1", "2048.5"},        {"Center_2", "2000.5"},
                                         {"SampleDistance", "2"},       {"WaveLength", "1e-10"}};

void BM_IxaWritePattern(benchmark::State& state) {
  const bool compress = state.range(0) != 0;
  const std::string name = bench_file("nexus_bench.ixa");
  pattern();
  ixa_set_datacompression(compress ? GzipCompression : UnCompressed);
  for (auto _ : state) {
    std::filesystem::remove(name);
    int err = 0, status = 0;
    const int w = ixa_open_data_file(name.c_str(), "new", &err, &status);
    long dim[] = {2, kSide, kSide};
    for (const HeaderPair& p : kHeader)
      ixa_write_header_string(w, 1, 1, p.key.c_str(), p.value.c_str(), &err, &status);
    ixa_write_data(w, 1, 1, dim, pattern().data(), MFloat, &err, &status);
    ixa_close_data_file(w, &err, &status);
    if (status != 0) std::abort();
  }
  ixa_set_datacompression(UnCompressed);
  state.counters["file_MB"] = std::filesystem::file_size(name) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  std::filesystem::remove(name);
}
BENCHMARK(BM_IxaWritePattern)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NexusWritePattern(benchmark::State& state) {
  const bool compress = state.range(0) != 0;
  const std::string name = bench_file("nexus_bench.nxs");
  pattern();
  for (auto _ : state) {
    std::string reason;
    NexusWriter* w = nexus_open(name.c_str(), {compress, true}, {}, &reason);
    if (!w || !nexus_append(w, kSide, kSide, pattern().data(), kHeader, &reason) ||
        !nexus_close(w, &reason))
      std::abort();
  }
  state.counters["file_MB"] = std::filesystem::file_size(name) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  std::filesystem::remove(name);
}
BENCHMARK(BM_NexusWritePattern)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The compression alone, into memory: the gzip members of an Ixa binary part against the one
// zlib stream of a NeXus chunk (whose pieces are decoded once more to chain them).
void BM_DeflatePattern(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  pattern();
  auto out = std::make_unique_for_overwrite<unsigned char[]>(kBytes + kBytes / 8);
  for (auto _ : state) {
    std::size_t n = 0;
    int err = 0;
    if (cmpr_deflate(out.get(), kBytes + kBytes / 8, pattern().data(), kBytes, method, &n, &err))
      std::abort();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_DeflatePattern)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
