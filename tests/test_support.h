// Helpers shared by the tests: a temporary folder per test, whole-file reading and writing,
// running the system's gzip, text printed to a FILE*, and an independent 3x3 rotation model
// for the geometry tests. Header-only; everything lives in namespace test_support.
#ifndef ORBIS_TESTS_TEST_SUPPORT_H
#define ORBIS_TESTS_TEST_SUPPORT_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace test_support {

// ---- files ---------------------------------------------------------------------------------

// A folder of its own below the system's temporary folder, removed with everything in it when
// the object goes out of scope, also after a failed assertion. When the folder cannot be
// made the test fails and ok() is false.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(const std::string& prefix = "orbis_test") {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    const std::string templ = (base / (prefix + "_XXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) {
      path_ = buf.data();
    } else {
      ADD_FAILURE() << "cannot make a temporary folder from " << templ;
    }
  }
  ~ScopedTempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  // Full name of `name` inside the folder.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A file size limit on this process, so that writes fail as on a full disk (SIGXFSZ is
// ignored meanwhile). lift() restores both before the test checks anything; the destructor
// does it when a test ends early.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() { lift(); }
  void lift() {
    if (lifted_) return;
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
    lifted_ = true;
  }

 private:
  rlimit old_limit_{};
  void (*old_handler_)(int) = nullptr;
  bool lifted_ = false;
};

// All bytes of a file; empty when it cannot be read.
inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file with exactly these bytes.
inline void write_file(const std::string& name, const void* bytes, std::size_t size) {
  std::ofstream out(name, std::ios::binary);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

inline void write_file(const std::string& name, const std::string& bytes) {
  write_file(name, bytes.data(), bytes.size());
}

// Runs /bin/gzip with `args` (no shell), standard input and output redirected to files.
// Returns the exit status, or -1 if it could not run.
inline int run_gzip(const std::vector<std::string>& args, const std::string& in_file,
                    const std::string& out_file) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all{"/bin/gzip"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, "/bin/gzip", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- printed text --------------------------------------------------------------------------

// What print(FILE*) writes, gathered in memory.
template <class Print>
std::string printed(Print&& print) {
  char* text = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&text, &len);
  if (out == nullptr) {
    ADD_FAILURE() << "open_memstream failed";
    return {};
  }
  print(out);
  std::fclose(out);
  std::string s(text, len);
  std::free(text);
  return s;
}

// ---- rotation model ------------------------------------------------------------------------
// Plain row-major 3x3 arithmetic written from the right-handed rotation definitions, kept
// apart from the library's own formulas so that the geometry tests have a gold model.

using Mat = std::array<std::array<double, 3>, 3>;  // Mat[row][column]

inline Mat mul(const Mat& a, const Mat& b) {
  Mat c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// Counter-clockwise rotation by p about axis (0, 1, 2): e_{axis+1} turns towards e_{axis+2}.
inline Mat rot(int axis, double p) {
  Mat m{};
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  m[axis][axis] = 1.0;
  m[i][i] = std::cos(p);
  m[j][j] = std::cos(p);
  m[j][i] = std::sin(p);
  m[i][j] = -std::sin(p);
  return m;
}

// A detector turned first by r1 about x_1, then by r2 about x_2, then by r3 about x_3.
inline Mat rotation(double r1, double r2, double r3) {
  return mul(rot(2, r3), mul(rot(1, r2), rot(0, r1)));
}

// A detector tilted by t2 about the in-plane axis at angle phi = pi/2 + t1 from x_1, then
// turned by t3 about its normal.
inline Mat tilt_matrix(double t1, double t2, double t3) {
  const double a = M_PI_2 + t1;
  return mul(rot(2, a + t3), mul(rot(0, t2), rot(2, -a)));
}

// The library stores a matrix column by column: R[column][row].
inline void to_columns(const Mat& m, double R[3][3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) R[c][r] = m[r][c];
}

// Largest difference of two matrices of the model.
inline double max_diff(const Mat& a, const Mat& b) {
  double d = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d = std::fmax(d, std::fabs(a[i][j] - b[i][j]));
  return d;
}

// Largest difference between a matrix of the model and one stored column by column.
inline double max_diff(const Mat& gold, const double R[3][3]) {
  double d = 0.0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) d = std::fmax(d, std::fabs(gold[r][c] - R[c][r]));
  return d;
}

// Largest difference of two matrices stored the same way.
inline double max_diff(const double A[3][3], const double B[3][3]) {
  double d = 0.0;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) d = std::fmax(d, std::fabs(A[c][r] - B[c][r]));
  return d;
}

// Difference of two angles modulo 2 pi.
inline double angle_diff(double a, double b) {
  return std::fabs(std::remainder(a - b, 2.0 * M_PI));
}

// Three angles as text, for SCOPED_TRACE.
inline std::string angles_text(const double a[3]) {
  return std::to_string(a[0]) + ", " + std::to_string(a[1]) + ", " + std::to_string(a[2]);
}

// A stdio stream closed when it goes out of scope.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

inline File open_file(const std::string& name, const char* mode) {
  return File(std::fopen(name.c_str(), mode));
}

}  // namespace test_support

#endif
