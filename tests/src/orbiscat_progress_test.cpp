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

}  // namespace
