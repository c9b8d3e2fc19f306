// The writing guard of the library: a replacement appears only at a successful close, an
// abandoned stream leaves every file as it was (or keeps its complete blocks), and a second
// process waits for the lock of a file that is being written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ixaio.h"
#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::ScopedTempDir;

// Writes image n (four floats of value v) into stream s.
bool write_image(int s, long n, float v) {
  const long dim[] = {2, 2, 2};
  const float data[] = {v, v, v, v};
  int err = 0, status = 0;
  return ixa_write_data(s, n, 1, dim, data, MFloat, &err, &status) == 1 && status == 0;
}

int open_stream(const std::string& name, const char* mode) {
  int err = 0, status = 0;
  return ixa_open_data_file(name.c_str(), mode, &err, &status);
}

std::vector<std::string> files_in(const ScopedTempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What a stream that writes leaves when it is closed or abandoned, for a file that existed
// ("old.ixa", written with value 1 beforehand) and for a new one.
TEST(IxaGuard, AbandonedAndClosedStreamsLeaveTheFilesTheyShould) {
  struct Case {
    const char* what;
    const char* name;
    const char* mode;
    bool write;
    bool close;  // else abandoned
    std::vector<std::string> files;
    bool old_bytes;  // old.ixa keeps its bytes
  };
  const Case cases[] = {
      {"new over a file, closed", "old.ixa", "new", true, true, {"old.ixa"}, false},
      {"new over a file, abandoned", "old.ixa", "new", true, false, {"old.ixa"}, true},
      {"new over a file, abandoned unwritten", "old.ixa", "new", false, false, {"old.ixa"}, true},
      {"new file, abandoned with a block", "n.ixa", "new", true, false, {"n.ixa", "old.ixa"}, true},
      {"new file, abandoned without one", "n.ixa", "any", false, false, {"old.ixa"}, true},
      {"compressed new file, abandoned without one",
       "n.ixa.gz",
       "new",
       false,
       false,
       {"old.ixa"},
       true},
      {"compressed new file, abandoned with a block",
       "n.ixa.gz",
       "new",
       true,
       false,
       {"n.ixa.gz", "old.ixa"},
       true},
      {"new file, closed without a block", "n.ixa", "any", false, true, {"n.ixa", "old.ixa"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    const std::string old = dir.file("old.ixa");
    int s = open_stream(old, "new");
    ASSERT_GE(s, 0);
    ASSERT_TRUE(write_image(s, 1, 1.0f));
    ASSERT_EQ(1, ixa_close_data_file(s, nullptr, nullptr));
    const std::string before = read_file(old);

    s = open_stream(dir.file(c.name), c.mode);
    ASSERT_GE(s, 0);
    if (c.write) {
      ASSERT_TRUE(write_image(s, 1, 2.0f));
    }
    // Until the close, a replacement is beside the file, which keeps its bytes.
    EXPECT_EQ(before, read_file(old));
    if (c.close) {
      EXPECT_EQ(1, ixa_close_data_file(s, nullptr, nullptr));
    } else {
      EXPECT_EQ(1, ixa_abandon_data_file(s, nullptr, nullptr));
    }
    EXPECT_EQ(c.files, files_in(dir));
    EXPECT_EQ(c.old_bytes, read_file(old) == before);
  }
}

// A second process that opens a file being written waits until the first one closes it,
// then finds its block.
TEST(IxaGuard, ASecondWriterWaitsForTheFirst) {
  ScopedTempDir dir;
  const std::string name = dir.file("w.ixa");
  int go[2], result[2];
  ASSERT_EQ(0, pipe(go));
  ASSERT_EQ(0, pipe(result));
  const pid_t child = fork();
  if (child == 0) {
    char c = 0;
    if (read(go[0], &c, 1) != 1) _exit(2);
    const int s = open_stream(name, "any");
    const long long opened = std::chrono::steady_clock::now().time_since_epoch().count();
    int err = 0, status = 0;
    const bool found = s >= 0 && ixa_test_header(s, 1, 1, &err, &status) == 1;
    const long long report[2] = {opened, found ? 1 : 0};
    if (write(result[1], report, sizeof report) != sizeof report) _exit(3);
    _exit(0);
  }
  const int s = open_stream(name, "any");
  ASSERT_GE(s, 0);
  ASSERT_EQ(1, write(go[1], "x", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(write_image(s, 1, 3.0f));
  const long long closing = std::chrono::steady_clock::now().time_since_epoch().count();
  ASSERT_EQ(1, ixa_close_data_file(s, nullptr, nullptr));
  long long report[2] = {0, 0};
  EXPECT_EQ(static_cast<ssize_t>(sizeof report), read(result[0], report, sizeof report));
  EXPECT_GE(report[0], closing);  // the child's open returned only after the close
  EXPECT_EQ(1, report[1]);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
}

}  // namespace
