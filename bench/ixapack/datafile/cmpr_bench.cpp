// Speed of compressing and decompressing a binary part and a whole file: a 2048 x 2048 float
// image of a smooth scattering-like pattern, 1/(1 + r^2) around an off-centre beam, the kind
// of data the library stores. Throughput is given in bytes of uncompressed data per second
// (wall clock: gzip members and the pieces of a zlib stream are compressed on several
// threads). The second argument of the
// compressing benchmarks is the thread limit (ORBISCAT_THREADS); BM_GzipTool runs the
// system's "gzip -1" on the same bytes for comparison.
//   ./cmpr_bench --benchmark_filter='Deflate|Gzip'
//   CMPR_BENCH_FILE=pattern.ixa ./cmpr_bench --benchmark_filter='Deflate|Gzip'
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmpr.h"

namespace {

constexpr int kSide = 2048;

// The synthetic pattern, or the bytes of the file named by CMPR_BENCH_FILE (for example an
// image written by orbiscat) cut to whole floats.
std::vector<float> make_pattern() {
  if (const char* name = std::getenv("CMPR_BENCH_FILE")) {
    std::vector<float> v;
    if (std::FILE* f = std::fopen(name, "rb")) {
      std::fseek(f, 0, SEEK_END);
      const long size = std::ftell(f);
      std::rewind(f);
      v.resize(static_cast<std::size_t>(size > 0 ? size : 0) / sizeof(float));
      if (std::fread(v.data(), sizeof(float), v.size(), f) != v.size()) v.clear();
      std::fclose(f);
    }
    if (!v.empty()) return v;
    std::fprintf(stderr, "cannot read %s: using the synthetic pattern\n", name);
  }
  std::vector<float> v(static_cast<std::size_t>(kSide) * kSide);
  const double c1 = 1000.5, c2 = 1100.25, scale = 40.0;  // beam centre and width, pixels
  for (int j = 0; j < kSide; ++j) {
    for (int i = 0; i < kSide; ++i) {
      const double x = (i - c1) / scale, y = (j - c2) / scale;
      v[static_cast<std::size_t>(j) * kSide + i] = static_cast<float>(1e4 / (1.0 + x * x + y * y));
    }
  }
  return v;
}

const std::vector<float>& pattern() {
  static const std::vector<float> image = make_pattern();
  return image;
}

std::size_t bytes() { return pattern().size() * sizeof(float); }

void set_threads(const benchmark::State& state) {
  setenv("ORBISCAT_THREADS", std::to_string(state.range(1)).c_str(), 1);
}

// The pattern in a temporary file (the page cache), for the whole-file benchmarks.
std::FILE* pattern_file() {
  static std::FILE* f = [] {
    std::FILE* t = std::tmpfile();
    if (t) std::fwrite(pattern().data(), 1, bytes(), t);
    if (t) std::fflush(t);
    return t;
  }();
  return f;
}

void BM_Deflate(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  set_threads(state);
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

// A whole file compressed at close: from a temporary file into another.
void BM_DeflateFile(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  set_threads(state);
  std::FILE* in = pattern_file();
  std::FILE* out = std::tmpfile();
  if (!in || !out) {
    state.SkipWithError("temporary file");
    if (out) std::fclose(out);
    return;
  }
  std::size_t n = 0;
  int errval = 0;
  for (auto _ : state) {
    std::rewind(in);
    std::rewind(out);
    if (cmpr_deflatefile(out, in, method, &n, &errval) != 0) {
      state.SkipWithError("cmpr_deflatefile failed");
      break;
    }
  }
  std::fclose(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes()));
  state.counters["ratio"] = static_cast<double>(bytes()) / static_cast<double>(n ? n : 1);
}

// The system's gzip at its fastest level on the same bytes, output discarded.
void BM_GzipTool(benchmark::State& state) {
  char name[] = "/tmp/cmpr_bench_XXXXXX";
  const int fd = mkstemp(name);
  std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f || std::fwrite(pattern().data(), 1, bytes(), f) != bytes() || std::fclose(f) != 0) {
    state.SkipWithError("temporary file");
    return;
  }
  const std::string command = std::string("gzip -1 -c ") + name + " > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("gzip failed");
      break;
    }
  }
  std::remove(name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes()));
}

// Decompression as the library does it: from a file into the array's buffer.
void BM_FrInflate(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  setenv("ORBISCAT_THREADS", "1", 1);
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

// {method, threads}: gzip at 1 and 2 threads, Z (one stream, one thread).
BENCHMARK(BM_Deflate)
    ->Args({2, 1})
    ->Args({2, 2})
    ->Args({3, 1})
    ->Args({3, 2})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateFile)
    ->Args({2, 1})
    ->Args({2, 2})
    ->Args({3, 1})
    ->Args({3, 2})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipTool)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrInflate)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
