// The progress line: its text, when it is drawn, and that counting leaves the rows' results
// alone.
#include "orbiscat_progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ixaio.h"
#include "orbiscat_run.h"
#include "orbiscat_threads.h"
#include "test_support.h"

namespace {

TEST(OrbiscatProgress, Text) {
  struct Case {
    long rows_done, rows, images_done, images;
    double elapsed;
    const char* text;
  };
  const Case cases[] = {
      {0, 20000, 0, 1, 2.04, "rows 0/20000 (0%), 2.0 s elapsed"},
      {5000, 20000, 0, 1, 3.0, "rows 5000/20000 (25%), 3.0 s elapsed, about 9.0 s left"},
      {10000, 20000, 0, 1, 12.0, "rows 10000/20000 (50%), 12 s elapsed, about 12 s left"},
      {100, 200, 3, 10, 35.0, "rows 100/200 (50%), image 4/10, 35 s elapsed, about 65 s left"},
      {0, 200, 5, 10, 1200.0, "rows 0/200 (0%), image 6/10, 20 min elapsed, about 20 min left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text,
              orbiscat_progress_text(c.rows_done, c.rows, c.images_done, c.images, c.elapsed));
  }
}

// Standard error of this process, redirected into a file while the object lives.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::string& file) : file_(file) {
    std::fflush(stderr);
    saved_ = dup(2);
    FILE* f = std::fopen(file.c_str(), "w");
    if (f != nullptr) {
      dup2(fileno(f), 2);
      std::fclose(f);
    }
  }
  std::string text() {
    restore();
    return test_support::read_file(file_);
  }
  ~CapturedStderr() { restore(); }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::string file_;
  int saved_ = -1;
};

// A pass of 64 rows on one thread, 5 ms a chunk of 16, with the line drawn every 2 ms.
std::vector<long> counted_pass(ProgressMode mode) {
  orbiscat_progress_setup(mode, 1, 0.0, 0.002);
  std::vector<long> rows(64, 0);
  orbiscat_progress_rows_begin(64);
  parallel_rows(64, 1, [&](long begin, long end) {
    for (long i = begin; i < end; ++i) rows[i] = i * i;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  orbiscat_progress_rows_end();
  return rows;
}

TEST(OrbiscatProgress, DrawnOnlyWhenAskedOutsideATerminal) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<long> expected(64);
  for (long i = 0; i < 64; ++i) expected[i] = i * i;
  {
    CapturedStderr err(dir.file("auto.txt"));
    EXPECT_EQ(expected, counted_pass(ProgressMode::Auto));  // stderr is a file here
    EXPECT_EQ("", err.text());
  }
  {
    CapturedStderr err(dir.file("always.txt"));
    EXPECT_EQ(expected, counted_pass(ProgressMode::Always));
    const std::string text = err.text();
    EXPECT_NE(std::string::npos, text.find("rows 16/64 (25%)")) << text;
    EXPECT_NE(std::string::npos, text.find(" elapsed")) << text;
    EXPECT_EQ(std::string::npos, text.find('\r'));  // plain lines in a file
  }
  {
    CapturedStderr err(dir.file("never.txt"));
    EXPECT_EQ(expected, counted_pass(ProgressMode::Never));
    EXPECT_EQ("", err.text());
  }
  EXPECT_FALSE(orbiscat_progress_counting());
}

TEST(OrbiscatProgress, WriteText) {
  EXPECT_EQ("writing 0/16 MiB (0%), 2.5 s elapsed",
            orbiscat_progress_write_text(0, 16u << 20, 0, 1, 2.5, 0.0));
  EXPECT_EQ("writing 4/16 MiB (25%), image 2/3, 12 s elapsed, about 3.0 s left",
            orbiscat_progress_write_text(4u << 20, 16u << 20, 1, 3, 12.0, 1.0));
}

// Writes a 1024 x 1024 image (4 MiB, four pieces) into name; the file's bytes.
std::string write_file_of_four_pieces(const std::string& name) {
  std::vector<float> data(1024 * 1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i % 977) * 0.5f;
  int err = 0, status = 0;
  const int s = ixa_open_data_file(name.c_str(), "new", &err, &status);
  EXPECT_GE(s, 0);
  const long dim[] = {2, 1024, 1024};
  EXPECT_EQ(1, ixa_write_data(s, 1, 1, dim, data.data(), MFloat, &err, &status));
  ixa_close_data_file(s, &err, &status);
  EXPECT_EQ(0, status);
  return test_support::read_file(name);
}

// The library's progress routine, slowed down so that the line is drawn between pieces.
void slow_write_progress(std::uint64_t done, std::uint64_t total) {
  orbiscat_progress_write(done, total);
  std::this_thread::sleep_for(std::chrono::milliseconds(8));
}

// The write of the output file is shown piece by piece (plain, and a whole compressed file
// compressed at closing), and the file is the same bytes as without the line.
TEST(OrbiscatProgress, TheWriteIsShownAndTheFileStaysTheSame) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  for (const std::string ext : {".ixa", ".ixa.gz"}) {
    SCOPED_TRACE(ext);
    orbiscat_progress_setup(ProgressMode::Never, 1, 0.0, 0.002);
    const std::string quiet = write_file_of_four_pieces(dir.file("quiet" + ext));
    orbiscat_progress_setup(ProgressMode::Always, 1, 0.0, 0.002);
    ixa_set_write_progress(slow_write_progress);
    std::string shown, text;
    {
      CapturedStderr err(dir.file("write.txt"));
      shown = write_file_of_four_pieces(dir.file("shown" + ext));
      text = err.text();
    }
    ixa_set_write_progress(nullptr);
    EXPECT_NE(std::string::npos, text.find("writing 1/4 MiB (25%)")) << text;
    EXPECT_NE(std::string::npos, text.find(" elapsed")) << text;
    EXPECT_EQ(std::string::npos, text.find("rows ")) << text;
    EXPECT_FALSE(quiet.empty());
    EXPECT_TRUE(quiet == shown);
  }
  orbiscat_progress_setup(ProgressMode::Never, 1);
}

// A real run with +prog writes the same file as one with -prog: only the command line in the
// history differs.
TEST(OrbiscatProgress, AskingForTheLineChangesNoByteOfTheOutput) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(
      0, orbiscat_test::run({"+prog", "p.ixa", "-1", "300", "200"}, dir.path().string()).exit_code);
  ASSERT_EQ(
      0, orbiscat_test::run({"-prog", "q.ixa", "-1", "300", "200"}, dir.path().string()).exit_code);
  std::string with = test_support::read_file(dir.file("p.ixa"));
  const std::string without = test_support::read_file(dir.file("q.ixa"));
  const std::size_t at = with.find("+prog p.ixa");
  ASSERT_NE(std::string::npos, at);
  with.replace(at, 11, "-prog q.ixa");
  EXPECT_TRUE(with == without);
}

}  // namespace
