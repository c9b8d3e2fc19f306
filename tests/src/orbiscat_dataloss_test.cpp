// No data loss, shown on the real program: a run of many images into one file that is killed
// in the middle, and runs that hit a full disk (a file-size limit) with plain and compressed
// output, leave every image written before readable with its header; a cut file is never
// appended to; two runs on one file never mix; a failed run changes no file; the azimuthal
// text never costs the image; sizes and special files are refused before memory is spent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ixaio.h"
#include "orbiscat_output.h"
#include "orbiscat_run.h"
#include "test_support.h"

namespace {

using test_support::ScopedTempDir;

// The detector of these runs: n x n pixels of 172 um, 2 m from the sample, 0.1 nm.
std::vector<std::string> run_args(const std::string& output, int n) {
  const std::string side = std::to_string(n);
  const std::string centre = std::to_string(n / 2);
  return {"-omod", "n",      "-rad",   "10_nm", output, "-1",  side,
          side,    "172e-6", "172e-6", centre,  centre, "2.0", "0.1e-9"};
}

// A started program: its id and the reading ends of its standard output and error.
struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  std::string out_text, err_text;
  int exit_code = -1;  // after finish(): the exit status, -1 when it ended by a signal
};

// Starts the program in dir; with a file-size limit (bytes, 0 none) a write beyond it fails as
// on a full disk (SIGXFSZ ignored, so the write call reports EFBIG).
Child start(const std::vector<std::string>& args, const std::string& dir, rlim_t size_limit) {
  const orbiscat_test::Started s = orbiscat_test::start(args, dir, "", size_limit);
  Child c;
  c.pid = s.pid;
  c.out = s.out;
  c.err = s.err;
  return c;
}

// Reads what the program prints until `until` appears on its standard output (empty: until
// both streams end) or 120 s pass. true when the text appeared (or the streams ended).
bool read_output(Child* c, const std::string& until) {
  pollfd fds[2] = {{c->out, POLLIN, 0}, {c->err, POLLIN, 0}};
  std::string* sinks[2] = {&c->out_text, &c->err_text};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (!until.empty() && c->out_text.find(until) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > deadline || poll(fds, 2, 1000) < 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  c->out = c->err = -1;
  return until.empty() || c->out_text.find(until) != std::string::npos;
}

void finish(Child* c) {
  read_output(c, "");
  int wstatus = 0;
  waitpid(c->pid, &wstatus, 0);
  c->exit_code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

void kill_now(Child* c) {
  kill(c->pid, SIGKILL);
  int wstatus = 0;
  waitpid(c->pid, &wstatus, 0);
  if (c->out >= 0) close(c->out);
  if (c->err >= 0) close(c->err);
  c->out = c->err = -1;
}

// One image of a file as the library reads it back, with the keys every output image has.
struct Image {
  int status = -1;
  std::vector<float> data;
  std::string dummy, wavelength, distance, psize;
};

std::string key_of(int stream, long n, const char* key) {
  char value[1024] = "";
  int err = 0, status = 0;
  if (ixa_read_header_line(stream, n, 1, key, value, &err, &status) != 1 || status != 0)
    return "(missing)";
  return value;
}

Image read_image(int stream, long n) {
  Image im;
  long* dim = nullptr;
  std::size_t size = 0;
  void* data = nullptr;
  int err = 0;
  ixa_read_data(stream, n, 1, &dim, &size, &data, MFloat, &err, &im.status);
  if (im.status == 0 && dim != nullptr) {
    const float* f = static_cast<const float*>(data);
    im.data.assign(f, f + ixa_dim_product(dim));
  }
  im.dummy = key_of(stream, n, "Dummy");
  im.wavelength = key_of(stream, n, "WaveLength");
  im.distance = key_of(stream, n, "SampleDistance");
  im.psize = key_of(stream, n, "PSize_1");
  return im;
}

bool same(const Image& a, const Image& b) {
  return a.status == 0 && b.status == 0 && a.data == b.data && a.dummy == b.dummy &&
         a.wavelength == b.wavelength && a.distance == b.distance && a.psize == b.psize;
}

// The single image every image of these runs equals (all have the same parameters).
Image reference_image(const ScopedTempDir& dir, int n) {
  Child c = start(run_args("ref.ixa", n), dir.path().string(), 0);
  finish(&c);
  EXPECT_EQ(0, c.exit_code) << c.err_text;
  int err = 0, status = 0;
  const int s = ixa_open_data_file(dir.file("ref.ixa").c_str(), "read", &err, &status);
  if (s < 0) return {};
  Image im = read_image(s, 1);
  ixa_close_data_file(s, &err, &status);
  EXPECT_FALSE(im.data.empty());
  return im;
}

std::string progress_line(const std::string& file, long image) {
  return std::string("Writing : ") + file + ", Image : " + std::to_string(image) + "\n\n";
}

TEST(OrbiscatDataLoss, AKilledRunLeavesEveryWrittenImageReadable) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  constexpr int kSide = 1024;  // 4 MiB per image: the kill often lands inside a write
  const Image ref = reference_image(dir, kSide);
  // The progress line of image k is printed and flushed once image k is in the file. The kill
  // comes at once or up to 70 ms later: on this machine an image takes some 30 ms to compute
  // and as long to write, so the later kills land inside the write of image k + 1 (a block cut
  // short) or just after it.
  const int kDelaysMs[] = {0, 30, 40, 50, 70};
  long killed_after = 2;
  for (int delay_ms : kDelaysMs) {
    SCOPED_TRACE(std::string("kill ") + std::to_string(delay_ms) + " ms after image " +
                 std::to_string(killed_after));
    // A new file each round: it is written in place, so a kill keeps what was written. (A
    // file that -omod n replaces keeps its old contents until the run succeeds.)
    const std::string name = "many" + std::to_string(delay_ms) + ".ixa";
    Child c = start(run_args(name + ",1,100", kSide), dir.path().string(), 0);
    ASSERT_GT(c.pid, 0);
    const bool seen = read_output(&c, progress_line(name, killed_after));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill_now(&c);
    ASSERT_TRUE(seen) << c.out_text << c.err_text;

    int err = 0, status = 0;
    testing::internal::CaptureStderr();  // a block cut short is reported when scanned
    const int s = ixa_open_data_file(dir.file(name).c_str(), "read", &err, &status);
    testing::internal::GetCapturedStderr();
    ASSERT_GE(s, 0) << "error " << err;
    long first = 0, last = 0;
    ixa_search_minmax_number(s, 1, &first, &last, &err, &status);
    EXPECT_EQ(1, first);
    EXPECT_GE(last, killed_after);
    for (long n = 1; n <= last; ++n) {
      SCOPED_TRACE(n);
      testing::internal::CaptureStderr();
      const Image im = read_image(s, n);
      testing::internal::GetCapturedStderr();
      // Every image up to the kill reads as written; one being written when the kill came
      // may be missing or refused, but never read as valid with other values.
      if (n <= killed_after || im.status == 0) {
        EXPECT_TRUE(same(ref, im));
      }
    }
    ixa_close_data_file(s, &err, &status);
    ++killed_after;
  }
}

// The file-size limit of these runs: two images of n x n floats with their 8 KiB headers fit,
// the third does not.
rlim_t two_images_fit(int n) {
  const rlim_t block = 8192 + 4 * static_cast<rlim_t>(n) * static_cast<rlim_t>(n);
  return 2 * block + block / 2;
}

TEST(OrbiscatDataLoss, AFullDiskEndsTheRunClearlyAndKeepsTheImagesBefore) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  constexpr int kSide = 128;
  const Image ref = reference_image(dir, kSide);
  // Plain output is written in place; compressed output goes to a temporary file that is
  // compressed onto the name at the end, also after a failure.
  for (const std::string name : {"full.ixa", "full.ixa.gz"}) {
    SCOPED_TRACE(name);
    Child c = start(run_args(name + ",1,5", kSide), dir.path().string(), two_images_fit(kSide));
    finish(&c);
    EXPECT_EQ(100, c.exit_code) << c.err_text;  // an error of the data-file library
    // The header of image 3 still fits below the limit, its binary part does not.
    for (const char* line :
         {"ERROR: flush_data_block->fwrite(binary): File too large\n", "ROUTINE  : WriteImage\n",
          "\nWriteDataError\n", "Status = 100 -- ExternalErrorReport"}) {
      EXPECT_NE(std::string::npos, c.err_text.find(line)) << line << " in\n" << c.err_text;
    }
    // Image 3 was announced and failed: its progress line has no closing blank line.
    EXPECT_NE(std::string::npos,
              c.out_text.find(std::string("Writing : ") + name + ", Image : 3\n"));
    EXPECT_EQ(std::string::npos, c.out_text.find(progress_line(name, 3)));
    EXPECT_EQ(std::string::npos, c.out_text.find("Image : 4"));

    int err = 0, status = 0;
    const int s = ixa_open_data_file(dir.file(name).c_str(), "read", &err, &status);
    ASSERT_GE(s, 0) << "error " << err;
    long first = 0, last = 0;
    ixa_search_minmax_number(s, 1, &first, &last, &err, &status);
    EXPECT_EQ(1, first);
    EXPECT_EQ(2, last);
    for (long n = 1; n <= 2; ++n) EXPECT_TRUE(same(ref, read_image(s, n))) << n;
    ixa_close_data_file(s, &err, &status);
    if (name == "full.ixa") {
      struct stat st {};
      ASSERT_EQ(0, stat(dir.file(name).c_str(), &st));
      EXPECT_EQ(2 * (8192 + 4 * kSide * kSide), st.st_size);  // nothing of image 3 is left
    }
  }
}

// The bytes of a file ("" when it cannot be read).
std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in dir beginning with "." (replacements left behind).
std::vector<std::string> hidden_files(const ScopedTempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string n = e.path().filename().string();
    if (n[0] == '.') names.push_back(n);
  }
  return names;
}

// Runs the program to its end in dir.
Child run_in(const ScopedTempDir& dir, const std::vector<std::string>& args, rlim_t limit = 0) {
  Child c = start(args, dir.path().string(), limit);
  finish(&c);
  return c;
}

// Image n of a file, or status -1 when the file cannot be opened.
Image image_of(const std::string& path, long n) {
  int err = 0, status = 0;
  testing::internal::CaptureStderr();
  const int s = ixa_open_data_file(path.c_str(), "read", &err, &status);
  Image im;
  if (s >= 0) {
    im = read_image(s, n);
    ixa_close_data_file(s, &err, &status);
  }
  testing::internal::GetCapturedStderr();
  return im;
}

// The detector of the small runs below, with the model given.
std::vector<std::string> small_run(const std::string& output, const std::string& rad) {
  return {"-rad", rad, output, "-1", "16", "16", "172e-6", "172e-6", "8", "8", "2.0", "0.1e-9"};
}

std::vector<std::string> with_omod(std::vector<std::string> args) {
  args.insert(args.begin(), {"-omod", "n"});
  return args;
}

TEST(OrbiscatDataLoss, AnAppendNeverBuriesACutImageAndRepairCutsItBack) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  constexpr int kSide = 128;
  const long block = 8192 + 4 * kSide * kSide;
  Child first = run_in(dir, run_args("cut.ixa,1,2", kSide));
  ASSERT_EQ(0, first.exit_code) << first.err_text;
  // A run stopped inside the write of image 2: its binary part ends early.
  const std::string path = dir.file("cut.ixa");
  ASSERT_EQ(0, truncate(path.c_str(), block + 8192 + 1000));
  const std::string cut = bytes_of(path);

  // Appending image 3 (the default mode) would put it where image 2's data should be.
  std::vector<std::string> append = run_args("cut.ixa", kSide);
  append.erase(append.begin(), append.begin() + 2);  // no -omod n
  append.insert(append.begin(), {"-ofst", "3"});
  Child refused = run_in(dir, append);
  EXPECT_NE(0, refused.exit_code);
  for (const std::string& words :
       {std::string("ERROR: ") + path + " ends inside image 2",
        std::string("last complete image is image 1"), std::string("orbiscat --repair ") + path}) {
    EXPECT_NE(std::string::npos, refused.err_text.find(words)) << words << " in\n"
                                                               << refused.err_text;
  }
  EXPECT_EQ(cut, bytes_of(path));

  Child repair = run_in(dir, {"--repair", "cut.ixa"});
  EXPECT_EQ(0, repair.exit_code) << repair.err_text;
  EXPECT_NE(std::string::npos, repair.out_text.find("cut back to its complete images"));
  EXPECT_EQ(cut.substr(0, static_cast<std::size_t>(block)), bytes_of(path));
  Child again = run_in(dir, {"--repair", "cut.ixa"});
  EXPECT_NE(std::string::npos, again.out_text.find("whole, nothing to cut"));

  Child appended = run_in(dir, append);
  EXPECT_EQ(0, appended.exit_code) << appended.err_text;
  const Image ref = image_of(path, 1);
  EXPECT_TRUE(same(ref, image_of(path, 3)));
  EXPECT_NE(0, image_of(path, 2).status);
}

// Two runs started together on one file, many times: the file always reads, its image is
// wholly one run's, and without -omod n exactly one of them writes image 1 (the other waits
// for it and then finds its image protected, or its compressed file not to be added to).
TEST(OrbiscatDataLoss, TwoRunsAtOnceNeverMixTheirImages) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  Child a = run_in(dir, small_run("a.ixa", "10_nm"));
  Child b = run_in(dir, small_run("b.ixa", "12_nm"));
  ASSERT_EQ(0, a.exit_code + b.exit_code) << a.err_text << b.err_text;
  const Image ref_a = image_of(dir.file("a.ixa"), 1), ref_b = image_of(dir.file("b.ixa"), 1);
  ASSERT_FALSE(same(ref_a, ref_b));
  constexpr int kRounds = 50;
  for (const std::string name : {"c.ixa", "c.ixa.gz"}) {
    for (bool omod : {false, true}) {
      SCOPED_TRACE(name + (omod ? " -omod n" : " default mode"));
      int lost = 0, mixed = 0, both = 0, unreadable = 0;
      for (int round = 0; round < kRounds; ++round) {
        std::filesystem::remove(dir.file(name));
        auto args_a = small_run(name, "10_nm"), args_b = small_run(name, "12_nm");
        if (omod) args_a = with_omod(args_a), args_b = with_omod(args_b);
        Child ca = start(args_a, dir.path().string(), 0);
        Child cb = start(args_b, dir.path().string(), 0);
        finish(&ca);
        finish(&cb);
        const Image im = image_of(dir.file(name), 1);
        if (im.status != 0) ++unreadable;
        if (!same(im, ref_a) && !same(im, ref_b)) ++mixed;
        const int succeeded = (ca.exit_code == 0) + (cb.exit_code == 0);
        if (omod && succeeded != 2) ++lost;
        if (!omod && succeeded != 1) ++both;
        if (!omod && name == "c.ixa" && ca.exit_code != 23 && cb.exit_code != 23) ++both;
      }
      EXPECT_EQ(0, unreadable);
      EXPECT_EQ(0, mixed);
      EXPECT_EQ(0, lost);
      EXPECT_EQ(0, both);
      EXPECT_TRUE(hidden_files(dir).empty());
    }
  }
}

// Runs that fail change no file: a file that -omod n was to replace keeps every byte, and a
// new name is not left behind, plain and compressed, whether the failure is found before
// the output is opened or while the image is computed or written.
TEST(OrbiscatDataLoss, AFailedRunChangesNoFile) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* what;
    const char* rad;
    std::vector<std::string> options;
    rlim_t limit;
  };
  const Case cases[] = {
      {"unknown model", "Foo,1", {}, 0},
      {"negative radius", "-10_nm", {}, 0},
      {"missing table", "File,missing.txt", {}, 0},
      {"function that does not compile", "Function,foo(_q)", {}, 0},
      {"-azim in a missing folder", "10_nm", {"-azim", "nowhere/x.txt"}, 0},
      {"full disk", "10_nm", {}, 1000},
  };
  for (const std::string name : {"good.ixa", "good.ixa.gz"}) {
    Child good = run_in(dir, small_run(name, "10_nm"));
    ASSERT_EQ(0, good.exit_code) << good.err_text;
    const std::string before = bytes_of(dir.file(name));
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ": " + c.what);
      std::vector<std::string> args = with_omod(small_run(name, c.rad));
      args.insert(args.begin(), c.options.begin(), c.options.end());
      Child over = run_in(dir, args, c.limit);
      EXPECT_NE(0, over.exit_code);
      EXPECT_EQ(before, bytes_of(dir.file(name)));
      if (c.limit > 0) continue;  // a new file keeps the images completed before a full disk
      const std::string fresh = "new_" + name;
      args = small_run(fresh, c.rad);
      args.insert(args.begin(), c.options.begin(), c.options.end());
      Child created = run_in(dir, args);
      EXPECT_NE(0, created.exit_code);
      EXPECT_FALSE(std::filesystem::exists(dir.file(fresh)));
      EXPECT_TRUE(hidden_files(dir).empty());
    }
  }
}

TEST(OrbiscatDataLoss, AStoppedReplacementKeepsTheOldFile) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  Child good = run_in(dir, run_args("old.ixa", 64));
  ASSERT_EQ(0, good.exit_code) << good.err_text;
  const std::string before = bytes_of(dir.file("old.ixa"));
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    Child c = start(run_args("old.ixa,1,100", 512), dir.path().string(), 0);
    ASSERT_TRUE(read_output(&c, progress_line("old.ixa", 2)));
    kill(c.pid, sig);
    finish(&c);
    EXPECT_EQ(-1, c.exit_code);  // ended by the signal
    EXPECT_EQ(before, bytes_of(dir.file("old.ixa")));
    EXPECT_TRUE(hidden_files(dir).empty());
  }
}

// The image is written first; the text of the azimuthal average cannot cost it. Where the
// text cannot go at all, the run is refused before the image is computed.
TEST(OrbiscatDataLoss, TheAzimuthalTextNeverCostsTheImage) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* azim;
    int exit_code;
    const char* message;
    bool image;
  };
  const Case cases[] = {
      {"/dev/full", 37,
       "ERROR: Cannot write the azimuthal average /dev/full: No space left on device", true},
      {"nowhere/az.txt", 25,
       "ERROR: The azimuthal average nowhere/az.txt cannot be written: No such file or directory",
       false},
      {"out.ixa", 42,
       "ERROR: The azimuthal average out.ixa cannot be written: it is the output file", false},
      {"az.txt", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.azim);
    std::filesystem::remove(dir.file("out.ixa"));
    std::vector<std::string> args = small_run("out.ixa", "10_nm");
    args.insert(args.begin(), {"-azim", c.azim});
    Child r = run_in(dir, args);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.err_text;
    EXPECT_NE(std::string::npos, r.err_text.find(c.message)) << r.err_text;
    EXPECT_EQ(c.image, image_of(dir.file("out.ixa"), 1).status == 0);
  }
  // The "#" lines describe the run first; the column names close them.
  const std::string az = bytes_of(dir.file("az.txt"));
  EXPECT_EQ(0, az.rfind("# wavelength [m]: ", 0));
  EXPECT_NE(std::string::npos, az.find("\n# q [1/nm]\t"));
}

// Sizes and special files are refused from what is known before memory is spent, and at
// once: a mask whose header claims far more pixels than its part holds, an output image
// beyond the machine's memory, a FIFO or a device as the table or the mask.
TEST(OrbiscatDataLoss, SizesAndSpecialFilesAreRefusedAtOnce) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  {
    std::ofstream mask(dir.file("huge_mask.ixa"), std::ios::binary);
    mask << "{\nIXA_DataBlockID = 1.Image.Psd ;\nIXA_BinarySize = 64 ;\nDim_1 = 16000 ;\n"
            "Dim_2 = 16000 ;\nDataType = FloatValue ;\nCompression = GzipCompression ;\n}\n"
         << std::string(64, '\0');
  }
  ASSERT_EQ(0, mkfifo(dir.file("fifo").c_str(), 0600));
  const long side =
      static_cast<long>(std::sqrt(static_cast<double>(orbiscat_memory_limit()) / 4)) + 2;
  struct Case {
    std::vector<std::string> options;
    std::string side;
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {{"-mask", "huge_mask.ixa"}, "16", 38, "has 16000 x 16000 pixels, the output image 16 x 16"},
      {{}, std::to_string(side), 21, "GiB of memory"},
      {{"-rad", "File,fifo"},
       "16",
       255,
       "ERROR: The table file fifo cannot be read: it is no regular file"},
      {{"-rad", "File,/dev/zero"}, "16", 255, "it is no regular file"},
      {{"-mask", "fifo"}, "16", 22, "ERROR: Cannot read the mask file fifo: it is no regular file"},
      {{"-mask", "/dev/zero"}, "16", 22, "it is no regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"out.ixa", "-1", c.side, c.side, "172e-6",
                                     "172e-6",  "8",  "8",    "2.0",  "0.1e-9"};
    args.insert(args.begin(), c.options.begin(), c.options.end());
    const auto begin = std::chrono::steady_clock::now();
    Child r = start(args, dir.path().string(), 0);
    const bool ended = read_output(&r, "");
    if (!ended) kill(r.pid, SIGKILL);
    finish(&r);
    EXPECT_TRUE(ended);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    EXPECT_EQ(c.exit_code, r.exit_code) << r.err_text;
    EXPECT_NE(std::string::npos, r.err_text.find(c.message)) << r.err_text;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.ixa")));
  }
}

}  // namespace
