// No data loss, shown on the real program: a run of many images into one file that is killed
// in the middle, and runs that hit a full disk (a file-size limit) with plain and compressed
// output, leave every image written before readable with its header.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ixaio.h"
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
    const std::string name = "many.ixa";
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

}  // namespace
