// One simulation: the program's route from its arguments to the image, and the same route
// with the output taken in memory (see orbiscat_engine.h).
#include "orbiscat_engine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "kivo_error.h"
#include "kivo_file.h"
#include "kivo_image.h"
#include "kivo_loop.h"
#include "orbiscat_azimuthal.h"
#include "orbiscat_exact.h"
#include "orbiscat_image.h"
#include "orbiscat_noise.h"
#include "orbiscat_options.h"
#include "orbiscat_output.h"
#include "orbiscat_params.h"
#include "orbiscat_planning.h"
#include "orbiscat_setup.h"
#include "orbiscat_threads.h"

int orbiscat_engine_run(char* argv[], CommandBlock* pcb, ImageBlock ib[],
                        OrbiscatBeforeChecks before_checks, void* user, PlanningRecords* records) {
  // The azimuthal average of the image, written once the image is in its file.
  PlanningRecords own;
  PlanningRecords* const kept = records ? records : &own;
  int arg_no = 0;
  int status = orbiscat_read_command_line(argv, &arg_no, pcb, ib);
  void* const caller_data = pcb->MainData;
  pcb->MainData = kept;
  if (status == Success) orbiscat_positional_parameters(pcb, ib, &status);
  if (status == Success && before_checks) before_checks(pcb, ib, user);
  // Everything that can be known before the output file is opened is checked first: a run
  // refused here creates and changes no file.
  if (status == Success) orbiscat_check_planning(pcb, ib, &status);
  if (status == Success) orbiscat_check_exact(pcb, ib, &status);
  if (status == Success) orbiscat_check_output(pcb, ib, &status);
  if (status == Success) ImageLoop(pcb, ib, orbiscat, orbiscat_init, nullptr, 1, &status);
  const AzimuthalResult& average = kept->average;
  if (status == Success && average.held && !average.file.empty())
    azimuthal_write(average.file.c_str(), average.bins, average.extras, &status, &average.context);
  pcb->MainData = caller_data;
  return status;
}

namespace {

// What the run prints on a standard stream goes into an anonymous memory file while it runs,
// read back into the result: the framework prints progress lines and its messages there.
class CapturedStream {
 public:
  explicit CapturedStream(int fd) : fd_(fd) {
    std::fflush(nullptr);
    file_ = memfd_create("orbiscat-output", MFD_CLOEXEC);
    saved_ = file_ >= 0 ? dup(fd_) : -1;
    if (saved_ >= 0) dup2(file_, fd_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  // Restores the stream and returns what was written to it.
  std::string release() {
    std::fflush(nullptr);
    std::string text;
    if (saved_ >= 0) {
      dup2(saved_, fd_);
      close(saved_);
      saved_ = -1;
    }
    if (file_ >= 0) {
      const off_t size = lseek(file_, 0, SEEK_CUR);
      if (size > 0) {
        text.resize(static_cast<std::size_t>(size));
        const ssize_t got = pread(file_, text.data(), text.size(), 0);
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      }
      close(file_);
      file_ = -1;
    }
    return text;
  }
  ~CapturedStream() { release(); }

 private:
  int fd_;
  int saved_ = -1;
  int file_ = -1;
};

// The images the writer hands over: the output image (memory 1) with its keys, and the
// geometry maps of +gmap in memories 2 (q), 3 (solid angle) and 4 (polarization).
void take_image(void* user, int memory, long dim_1, long dim_2, const float* data,
                const std::vector<HeaderPair>& header) {
  auto* r = static_cast<OrbiscatResult*>(user);
  std::vector<float>* const targets[] = {&r->data, &r->q, &r->solid_angle, &r->polarization};
  if (memory < 1 || memory > 4) return;
  targets[memory - 1]->assign(data, data + dim_1 * dim_2);
  if (memory != 1) return;
  r->dim_1 = dim_1;
  r->dim_2 = dim_2;
  r->header.clear();
  for (const HeaderPair& p : header) r->header.emplace_back(p.key, p.value);
}

std::mutex& engine_lock() {
  static std::mutex lock;
  return lock;
}

// The name the output is given on the command line when it is taken in memory: only the
// history line and the messages show it, no file of that name is looked at or made.
constexpr const char* kMemoryOutputName = "memory.ixa";

// One run of the route for args under the lock, with the output in memory unless
// flags.file names a file. The memory sink, the captured streams and the output's run
// information are the run's own: set here and cleared before the lock is released.
// After the run, before its records are freed, inspect (may be null) sees them.
template <class Inspect>
int run_locked(const std::vector<std::string>& args, const OrbiscatRequestFlags& flags,
               PlanningRecords* records, OrbiscatResult* result, Inspect inspect) {
  *result = OrbiscatResult{};
  const bool to_file = !flags.file.empty();
  std::vector<std::string> words{"orbiscat"};
  if (flags.maps && !to_file) words.push_back("+gmap");
  if (flags.summary && !to_file) words.push_back("+plan");
  words.insert(words.end(), args.begin(), args.end());
  // The output file is named by its option, so that the caller's words hold no positional
  // parameter.
  // Nobody is asked for the positional parameters left out: "-p" switches the prompts off.
  words.insert(words.begin() + 1, {"-p", "-onam", to_file ? flags.file : kMemoryOutputName});
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  records->average_wanted = flags.azimuthal && !to_file;

  auto cb = std::make_unique<CommandBlock>();
  auto ib = std::make_unique<ImageBlock[]>(1);
  const KivoMemorySink sink{take_image, result};
  std::lock_guard<std::mutex> guard(engine_lock());
  // What a NeXus output would take is kept per process; a run starts without the last one's.
  kivo_output_run_info() = NexusRunInfo{};
  if (!to_file) kivo_set_memory_sink(&sink);
  CapturedStream out(STDOUT_FILENO), err(STDERR_FILENO);
  // Setup files become the options they stand for, as on the command line.
  OrbiscatSetup setup;
  int status = orbiscat_setup_command_line(argv.data(), &setup, cb.get(), ib.get());
  if (status == Success) {
    status = orbiscat_engine_run(
        setup.argv.empty() ? argv.data() : setup.argv.data(), cb.get(), ib.get(),
        [](CommandBlock* pcb, ImageBlock ibs[], void* user) {
          orbiscat_setup_summary(*static_cast<const OrbiscatSetup*>(user), pcb, ibs);
        },
        &setup, records);
  }
  kivo_set_memory_sink(nullptr);
  if (status == Success && !to_file && result->data.empty()) {
    // A run that wrote no image (none was asked for) has nothing to give.
    std::fprintf(stderr, "ERROR: the run wrote no image\n");
    status = Failed;
  }
  if (status == Success && !to_file) {
    result->mask = kivo_output_run_info().pixel_mask;
    if (flags.azimuthal) {
      for (const AzimuthalBin& b : records->average.bins) {
        if (b.n == 0) continue;
        const AzimuthalRow row = azimuthal_row(b);
        result->azimuthal.push_back({row.q, row.mean, row.error, row.pixels});
      }
    }
  }
  if (status == Success) inspect(cb.get(), ib.get());
  FreeOptions(cb.get());
  ReportKivoStatus(status, 0);
  result->output = out.release();
  result->message = err.release();
  result->status = status;
  return status;
}

}  // namespace

int orbiscat_simulate(const std::vector<std::string>& args, const OrbiscatRequestFlags& flags,
                      OrbiscatResult* result) {
  PlanningRecords records;
  return run_locked(args, flags, &records, result, [](CommandBlock*, ImageBlock*) {});
}

namespace {

// Whether the writer puts the image's values into the file unchanged (only marking masked
// pixels): no clipping, gnawing, binning or scaling of the output, float data, no offset.
bool written_as_computed(const CommandBlock* pcb, const ImageBlock& out) {
  return !(out.MinClip.I || out.MaxClip.I || out.Const.I || out.Factor.I || out.Val.I ||
           out.ErrVal.I || out.Bin[1].I || out.Bin[2].I || out.Gnaw[1].I || out.Gnaw[2].I) &&
         !pcb->OutputDataType.I && pcb->OutputDataValueOffset.V == 0;
}

// The image of one seed from the expected counts, as the run makes and the writer writes it;
// start holds the noise's seed-independent part of every pixel.
void counted_image(const PlanningRecords& records, const std::vector<double>& start,
                   std::uint64_t seed, long dim_1, long dim_2, float* out) {
  std::copy(records.expected.begin(), records.expected.end(), out);
  CountingSteps steps = records.counting;
  steps.seed = seed;
  orbiscat_count_image(out, dim_1, dim_2, steps, 1, start.data());
  mark_float_2d(out, dim_1, dim_2, steps.dummy, steps.ddummy);
}

}  // namespace

void* orbiscat_image_allocate(std::size_t size) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (size < kHugePage) {
    if (void* p = std::malloc(size > 0 ? size : 1)) return p;
    throw std::bad_alloc();
  }
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (!p) throw std::bad_alloc();
  madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without it the pages are small
  return p;
}

int orbiscat_simulate_batch(const std::vector<std::string>& args, long first_seed, long count,
                            int threads, OrbiscatResult* first, OrbiscatImages* data) {
  data->clear();
  if (count <= 0) return Success;
  if (threads <= 0) threads = orbiscat_available_cores();
  OrbiscatRequestFlags flags;
  flags.maps = flags.azimuthal = flags.summary = false;
  std::vector<std::string> words = args;
  words.insert(words.end(), {"-seed", std::to_string(first_seed)});
  PlanningRecords records;
  records.keep_expected = true;
  bool reusable = false;
  int status = run_locked(words, flags, &records, first, [&](CommandBlock* pcb, ImageBlock* ib) {
    reusable = written_as_computed(pcb, ib[0]);
  });
  if (status != Success) return status;
  const long dim_1 = first->dim_1, dim_2 = first->dim_2;
  const std::size_t n = first->data.size();
  data->resize(n * static_cast<std::size_t>(count));
  std::copy(first->data.begin(), first->data.end(), data->begin());
  const bool noise = !records.expected.empty() && records.counting.noise;
  if (!noise) {
    for (long k = 1; k < count; ++k)
      std::copy(first->data.begin(), first->data.end(), data->begin() + k * n);
    return Success;
  }
  // The first seed made again from the expected counts must give the run's image: what the
  // writer does beyond marking masked pixels would show here.
  std::vector<double> start;
  if (reusable && count > 1) {
    start.resize(n);
    for (std::size_t i = 0; i < n; ++i) start[i] = noise_poisson_start(records.expected[i]);
    counted_image(records, start, records.counting.seed, dim_1, dim_2, data->data() + n);
    reusable = std::equal(first->data.begin(), first->data.end(), data->begin() + n,
                          [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; });
  }
  const auto seed_of = [&](long k) { return static_cast<std::uint64_t>(first_seed + k); };
  if (reusable) {
    const int workers = static_cast<int>(std::clamp<long>(threads, 1, count - 1));
    std::vector<std::thread> pool;
    const auto work = [&](int w) {
      for (long k = 1 + w; k < count; k += workers)
        counted_image(records, start, seed_of(k), dim_1, dim_2, data->data() + k * n);
    };
    for (int w = 1; w < workers; ++w) pool.emplace_back(work, w);
    work(0);
    for (std::thread& t : pool) t.join();
    return Success;
  }
  // The writer changes the image: every seed takes the whole route.
  for (long k = 1; k < count; ++k) {
    OrbiscatResult one;
    words.back() = std::to_string(first_seed + k);
    status = orbiscat_simulate(words, flags, &one);
    if (status != Success) {
      *first = std::move(one);
      data->clear();
      return status;
    }
    std::copy(one.data.begin(), one.data.end(), data->begin() + k * n);
  }
  return Success;
}
