// Throughput of the per-image computation: a 2048 x 2048 Schulz pattern on a rotated detector
// with elliptical polarization, normalized, computed into one image allocated once, at 1 and
// 2 threads (wall-clock time: the threads' work counts once); by the default route and in
// exact mode, alone, with 2 x 2 and 4 x 4 sub-pixel rays and with smearing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kivo_error.h"
#include "kivo_header.h"
#include "kivo_image.h"
#include "kivo_option.h"
#include "orbiscat_image.h"
#include "orbiscat_options.h"

namespace {

constexpr long kSide = 2048;

// The per-image function announces every image on standard output; the benchmark's own
// report goes there too, so the announcements are sent to /dev/null while the loop runs.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) dup2(null, STDOUT_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

void BM_SchulzRotatedPolarized(benchmark::State& state) {
  // The program's options as the command line gives them.
  std::vector<std::string> words = {"orbiscat",
                                    "-rad",
                                    "Schulz,10_nm,20",
                                    "-pol",
                                    "0.9",
                                    "-pchi",
                                    "10_deg",
                                    "-ppsi",
                                    "30_deg",
                                    "-thr",
                                    std::to_string(state.range(0))};
  // The second argument: 0 the default route, 1 exact mode, 2 and 3 exact mode with 2 x 2 and
  // 4 x 4 rays per pixel, 4 exact mode smeared by a wavelength spread of 1 % and a divergence
  // of 0.1 mrad.
  const std::vector<std::vector<std::string>> kModes = {
      {}, {"+exa"}, {"-sub", "2"}, {"-sub", "4"}, {"-dlam", "0.01", "-div", "1e-4"}};
  for (const std::string& w : kModes[static_cast<size_t>(state.range(1))]) words.push_back(w);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The records are large: not on the stack.
  auto cb = std::make_unique<CommandBlock>();
  auto ib = std::make_unique<ImageBlock[]>(1);
  int arg_no = 0;
  int status = Success;
  {
    QuietStdout quiet;
    status = orbiscat_read_command_line(argv.data(), &arg_no, cb.get(), ib.get());
  }
  if (status != Success) {
    state.SkipWithError("reading the options failed");
    FreeOptions(cb.get());
    return;
  }

  // The output image: 172 um pixels, centre in the middle, 2 m, 0.1 nm, rotated detector.
  ImageHeaderBlock ihb[1];
  init_header_block(ihb, 0);
  ImageHeaderBlock& h = ihb[0];
  h.ImNum = 1;
  h.Dummy = {-1.0f, 1};
  h.DDummy = {0.1f, 1};
  for (int j = 1; j <= 2; ++j) {
    h.Offset[j] = {0.0f, 1};
    h.PixSiz[j] = {172e-6f, 1};
    h.Center[j] = {static_cast<float>(kSide / 2), 1};
  }
  h.SampleDistance = {2.0f, 1};
  h.WaveLength = {0.1e-9f, 1};
  h.DetRot[1] = {0.1f, 1};
  h.DetRot[2] = {-0.05f, 1};
  h.DetRot[3] = {0.3f, 1};
  const long dim[3] = {2, kSide, kSide};
  alloc_image_memory(cb.get(), dim, &h, -1.0f, 1, 0, 0.0f, 0, &status);
  if (status != Success) {
    state.SkipWithError("allocating the image failed");
    FreeOptions(cb.get());
    return;
  }

  long num[1] = {1};
  {
    QuietStdout quiet;
    for (auto _ : state) {
      orbiscat(cb.get(), num, ihb, &status);
      if (status != Success) {
        state.SkipWithError("orbiscat did not return Success");
        break;
      }
      benchmark::DoNotOptimize(h.Data);
      benchmark::ClobberMemory();
    }
  }
  constexpr double kPixels = static_cast<double>(kSide * kSide);
  state.counters["pixels"] =
      benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate);
  // Seconds per pixel, shown with an SI prefix (n: nanoseconds per pixel).
  state.counters["s/pixel"] = benchmark::Counter(
      kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  free_image_memory(&h);
  FreeOptions(cb.get());
}
// Arguments: the number of threads, the mode (above).
BENCHMARK(BM_SchulzRotatedPolarized)
    ->ArgsProduct({{1, 2}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
