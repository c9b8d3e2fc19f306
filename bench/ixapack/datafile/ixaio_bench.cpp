// Writing and reading back a 4096 x 4096 float image through the data-file library, next to a
// plain fwrite/fread of the same bytes on the same machine. Bytes per second of wall-clock
// time are reported (the page cache takes most of the work, so CPU time would flatter both).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ixaio.h"

namespace {

// kSide is a long, so the product is taken in long: 4096 * 4096 = 16,777,216 floats, or 67,108,864
// bytes per image.
constexpr long kSide = 4096;
constexpr std::size_t kItems = static_cast<std::size_t>(kSide * kSide);
constexpr std::size_t kBytes = kItems * sizeof(float);

// Each benchmark passes its own file name, so the write and read files in the temporary directory
// never overlap.
std::string bench_file(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

std::vector<float>& image() {
  // The image is built once, on the first call, and kept for the whole run; i % 65521 * 0.5 peaks
  // at 32760, which float holds exactly.
  static std::vector<float> data = [] {
    std::vector<float> d(kItems);
    for (std::size_t i = 0; i < kItems; ++i) d[i] = static_cast<float>(i % 65521) * 0.5f;
    return d;
  }();
  return data;
}

// dim begins with the rank 2, then the two sides; status is checked only once, after close, and
// any failure aborts the run.
void write_ixa(const std::string& name) {
  int err = 0, status = 0;
  int w = ixa_open_data_file(name.c_str(), "new", &err, &status);
  long dim[] = {2, kSide, kSide};
  ixa_write_data(w, 1, 1, dim, image().data(), MFloat, &err, &status);
  ixa_close_data_file(w, &err, &status);
  if (status != 0) std::abort();
}

void BM_IxaWriteFloatImage(benchmark::State& state) {
  const std::string name = bench_file("ixaio_bench_write.ixa");
  image();  // built outside the timed loop
  for (auto _ : state) write_ixa(name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  std::filesystem::remove(name);
}
BENCHMARK(BM_IxaWriteFloatImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IxaReadFloatImage(benchmark::State& state) {
  const std::string name = bench_file("ixaio_bench_read.ixa");
  // The file is written once, outside the timed loop, so each iteration times only the open, read
  // and close.
  write_ixa(name);
  std::vector<float> out(kItems);
  for (auto _ : state) {
    int err = 0, status = 0;
    int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
    // data and size are passed by address, starting at out's buffer and its full byte count.
    void* data = out.data();
    std::size_t size = kBytes;
    ixa_read_data(r, 1, 1, nullptr, &size, &data, MFloat, &err, &status);
    ixa_close_data_file(r, &err, &status);
    benchmark::DoNotOptimize(out.data());
    if (status != 0) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  std::filesystem::remove(name);
}
BENCHMARK(BM_IxaReadFloatImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFwrite(benchmark::State& state) {
  const std::string name = bench_file("ixaio_bench_plain_write.raw");
  // Calling image() here keeps building the pattern out of the first timed iteration.
  image();
  for (auto _ : state) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(image().data(), 1, kBytes, f);
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  std::filesystem::remove(name);
}
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFread(benchmark::State& state) {
  const std::string name = bench_file("ixaio_bench_plain_read.raw");
  {
    // The raw file is written before timing, mirroring the setup of BM_IxaReadFloatImage.
    std::FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(image().data(), 1, kBytes, f);
    std::fclose(f);
  }
  std::vector<float> out(kItems);
  for (auto _ : state) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    std::size_t got = std::fread(out.data(), 1, kBytes, f);
    std::fclose(f);
    // Marking got as used keeps the read from being optimized away.
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  std::filesystem::remove(name);
}
BENCHMARK(BM_PlainFread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
