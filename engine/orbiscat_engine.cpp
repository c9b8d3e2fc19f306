// One simulation: the program's route from its arguments to the image, and the same route
// run into a private file that is read back (see orbiscat_engine.h).
#include "orbiscat_engine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_file.h"
#include "kivo_loop.h"
#include "orbiscat_azimuthal.h"
#include "orbiscat_exact.h"
#include "orbiscat_image.h"
#include "orbiscat_options.h"
#include "orbiscat_output.h"
#include "orbiscat_params.h"
#include "orbiscat_planning.h"
#include "orbiscat_setup.h"

int orbiscat_engine_run(char* argv[], CommandBlock* pcb, ImageBlock ib[],
                        OrbiscatBeforeChecks before_checks, void* user) {
  // The azimuthal average of the image, written once the image is in its file.
  AzimuthalResult azimuthal;
  int arg_no = 0;
  int status = orbiscat_read_command_line(argv, &arg_no, pcb, ib);
  void* const caller_data = pcb->MainData;
  pcb->MainData = &azimuthal;
  if (status == Success) orbiscat_positional_parameters(pcb, ib, &status);
  if (status == Success && before_checks) before_checks(pcb, ib, user);
  // Everything that can be known before the output file is opened is checked first: a run
  // refused here creates and changes no file.
  if (status == Success) orbiscat_check_planning(pcb, ib, &status);
  if (status == Success) orbiscat_check_exact(pcb, ib, &status);
  if (status == Success) orbiscat_check_output(pcb, ib, &status);
  if (status == Success) ImageLoop(pcb, ib, orbiscat, orbiscat_init, nullptr, 1, &status);
  if (status == Success && azimuthal.held)
    azimuthal_write(azimuthal.file.c_str(), azimuthal.bins, azimuthal.extras, &status,
                    &azimuthal.context);
  pcb->MainData = caller_data;
  return status;
}

namespace {

// Standard output and standard error of the run go into a temporary file each, read back
// into the result: the framework prints progress lines and its messages there.
class CapturedStream {
 public:
  explicit CapturedStream(int fd) : fd_(fd) {
    std::fflush(nullptr);
    file_ = std::tmpfile();
    saved_ = file_ ? dup(fd_) : -1;
    if (saved_ >= 0) dup2(fileno(file_), fd_);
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
    if (file_) {
      std::rewind(file_);
      char buffer[4096];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
      std::fclose(file_);
      file_ = nullptr;
    }
    return text;
  }
  ~CapturedStream() { release(); }

 private:
  int fd_;
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

// A private name in the temporary folder, reserved by creating the file; removed with the
// object. suffix is appended.
class PrivateFile {
 public:
  explicit PrivateFile(const char* suffix) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/orbiscat-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return;
    close(fd);
    base_ = name.data();
    name_ = base_ + suffix;
  }
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;
  ~PrivateFile() {
    if (base_.empty()) return;
    std::remove(name_.c_str());
    std::remove(base_.c_str());
  }
  bool ok() const { return !base_.empty(); }
  const std::string& name() const { return name_; }

 private:
  std::string base_, name_;
};

bool read_image(int stream, int chain, long* dim_1, long* dim_2, std::vector<float>* out) {
  // The library owns the arrays it returns until the file is closed.
  long* dim = nullptr;
  void* data = nullptr;
  std::size_t size = 0;
  int errval = 0, st = 0;
  // The run writes image 1.
  if (!ixa_test_header(stream, 1, chain, &errval, &st) || st != 0) return false;
  if (!ixa_read_data(stream, 1, chain, &dim, &size, &data, MFloat, &errval, &st) || st != 0)
    return false;
  *dim_1 = dim[1];
  *dim_2 = dim[2];
  const auto* values = static_cast<const float*>(data);
  out->assign(values, values + dim[1] * dim[2]);
  return true;
}

void collect_key(const char* key, const char* value, void* user) {
  static_cast<std::vector<std::pair<std::string, std::string>>*>(user)->emplace_back(key, value);
}

// The image, its keys and the maps of the file name.
int read_back(const std::string& name, OrbiscatResult* result) {
  int errval = 0, st = 0;
  const int stream = ixa_open_data_file(name.c_str(), "old", &errval, &st);
  if (stream < 0 || st != 0) return FileOpeningError;
  int status = Success;
  if (!read_image(stream, 1, &result->dim_1, &result->dim_2, &result->data)) status = FileReadError;
  if (status == Success) ixa_header_keys(stream, 1, 1, collect_key, &result->header, &errval, &st);
  long d1 = 0, d2 = 0;
  if (status == Success && read_image(stream, 2, &d1, &d2, &result->q)) {
    read_image(stream, 3, &d1, &d2, &result->solid_angle);
    read_image(stream, 4, &d1, &d2, &result->polarization);
  }
  ixa_close_data_file(stream, &errval, &st);
  return status;
}

// The numeric rows of an azimuthal text: q, mean, error, pixels in the first four columns.
void read_azimuthal(const std::string& name, std::vector<OrbiscatResult::Bin>* bins) {
  std::ifstream in(name);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    OrbiscatResult::Bin bin{};
    if (fields >> bin.q >> bin.mean >> bin.error >> bin.pixels) bins->push_back(bin);
  }
}

std::mutex& engine_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

int orbiscat_simulate(const std::vector<std::string>& args, const OrbiscatRequestFlags& flags,
                      OrbiscatResult* result) {
  *result = OrbiscatResult{};
  std::lock_guard<std::mutex> guard(engine_lock());
  PrivateFile image(".ixa"), average(".txt");
  if (!image.ok() || !average.ok()) {
    result->status = FileOpeningError;
    result->message = "ERROR: no private file can be made in the temporary folder\n";
    return result->status;
  }
  const bool to_file = !flags.file.empty();
  std::vector<std::string> words{"orbiscat"};
  if (flags.maps && !to_file) words.push_back("+gmap");
  if (flags.summary && !to_file) words.push_back("+plan");
  // An average the caller writes with -azim is read from its file.
  std::string average_name = average.name();
  bool own_average = false;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "-azim") continue;
    own_average = true;
    average_name = args[i + 1];
  }
  if (flags.azimuthal && !own_average && !to_file) {
    words.push_back("-azim");
    words.push_back(average.name());
  }
  words.insert(words.end(), args.begin(), args.end());
  // The output file is named by its option, so that the caller's words hold no positional
  // parameter.
  // Nobody is asked for the positional parameters left out: "-p" switches the prompts off.
  words.insert(words.begin() + 1, {"-p", "-onam", to_file ? flags.file : image.name()});
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // What a NeXus output would take is kept per process; a run starts without the last one's.
  kivo_output_run_info() = NexusRunInfo{};

  auto cb = std::make_unique<CommandBlock>();
  auto ib = std::make_unique<ImageBlock[]>(1);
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
        &setup);
  }
  if (status == Success && !to_file) {
    status = read_back(image.name(), result);
    if (status == Success) {
      result->mask = kivo_output_run_info().pixel_mask;
      if (flags.azimuthal) {
        read_azimuthal(average_name, &result->azimuthal);
      }
    }
  }
  FreeOptions(cb.get());
  ReportKivoStatus(status, 0);
  result->output = out.release();
  result->message = err.release();
  result->status = status;
  return status;
}
