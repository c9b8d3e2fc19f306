// A file that is only read is never modified: not its bytes, not its modification time, for a
// plain file with a general block, a damaged one, a whole compressed file and a BSL data set,
// opened in mode "read" and, without writes, in mode "old".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "ixaio.h"
#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::ScopedTempDir;
using test_support::write_file;

struct Snapshot {
  std::string bytes;
  timespec mtime{};
  bool operator==(const Snapshot& o) const {
    return bytes == o.bytes && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// Sets the modification time well into the past first, so that any write shows.
void age(const std::string& name) {
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, name.c_str(), times, 0)) << name;
}

Snapshot snapshot(const std::string& name) {
  Snapshot s;
  s.bytes = read_file(name);
  struct stat st {};
  if (stat(name.c_str(), &st) == 0) s.mtime = st.st_mtim;
  return s;
}

// Two float images with a few keys in a file with a general block.
void write_two_images(const std::string& name) {
  int err = 0, status = 0;
  ixa_general_block(1);
  const int w = ixa_open_data_file(name.c_str(), "new", &err, &status);
  ixa_general_block(0);
  ASSERT_GE(w, 0);
  const float data[] = {1, 2, 3, 4, 5, 6};
  const long dim[] = {2, 3, 2};
  for (long n = 1; n <= 2; ++n) {
    ASSERT_EQ(1, ixa_write_header_line(w, n, 1, "Title", "kept", &err, &status));
    ASSERT_EQ(1, ixa_write_data(w, n, 1, dim, data, MFloat, &err, &status));
  }
  ixa_close_data_file(w, &err, &status);
  ASSERT_EQ(0, status);
}

// Everything a reader does with a file: scan (open), the number range, every block's keys and
// data, a header list, the history, a key that is missing, and a second block switch.
void read_everything(const std::string& name, const char* mode) {
  int err = 0, status = 0;
  const int r = ixa_open_data_file(name.c_str(), mode, &err, &status);
  ASSERT_GE(r, 0) << name << " " << mode << " error " << err;
  long first = 0, last = 0;
  ixa_search_minmax_number(r, 1, &first, &last, &err, &status);
  for (int pass = 0; pass < 2; ++pass) {
    for (long n = first; n <= last; ++n) {
      char value[1024];
      ixa_read_header_line(r, n, 1, "Title", value, &err, &status);
      ixa_read_header_line(r, n, 1, "NoSuchKey", value, &err, &status);
      long* dim = nullptr;
      std::size_t size = 0;
      void* data = nullptr;
      ixa_read_data(r, n, 1, &dim, &size, &data, MFloat, &err, &status);
      ixa_new_header("nomodify");
      ixa_read_header(r, n, 1, "nomodify", &err, &status);
      ixa_history_new("nomodify");
      ixa_read_header_history(r, n, 1, "nomodify", &err, &status);
    }
  }
  ixa_free_header("nomodify");
  ixa_close_data_file(r, &err, &status);
  EXPECT_EQ(0, status) << name << " " << mode << " error " << err;
}

TEST(IxaReadOnly, ReadingNeverModifiesTheFile) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string plain = dir.file("plain.ixa");
  write_two_images(plain);
  // A copy cut inside its second block, as a broken transfer leaves it.
  const std::string cut = dir.file("cut.ixa");
  const std::string whole = read_file(plain);
  write_file(cut, whole.substr(0, whole.size() - 700));
  const std::string gz = dir.file("plain.ixa.gz");
  ASSERT_EQ(0, test_support::run_gzip({"-c"}, plain, gz));
  // A BSL data set: header file and one binary file of two frames of 3 x 2 floats.
  const std::vector<float> frames(12, 2.5f);
  write_file(dir.file("A01000.BIN"), frames.data(), frames.size() * sizeof(float));
  const std::string bsl = dir.file("set.hdr");
  write_file(bsl,
             "Set\r\n"
             "frames\r\n"
             "3 2 2 1 0 0 0 0 0 0\r\n"
             "A01000.BIN\r\n");

  struct Case {
    std::string file;
    const char* mode;
  };
  const Case cases[] = {{plain, "read"}, {plain, "old"}, {cut, "read"},
                        {cut, "old"},    {gz, "read"},   {bsl, "read"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.mode);
    age(c.file);
    age(dir.file("A01000.BIN"));
    const Snapshot before = snapshot(c.file);
    const Snapshot binary_before = snapshot(dir.file("A01000.BIN"));
    testing::internal::CaptureStderr();  // the cut copy is reported as damaged
    read_everything(c.file, c.mode);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(before == snapshot(c.file));
    EXPECT_TRUE(binary_before == snapshot(dir.file("A01000.BIN")));
  }
}

TEST(IxaReadOnly, WritesIntoAFileOpenedForReadingAreRefusedAndChangeNothing) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string plain = dir.file("plain.ixa");
  write_two_images(plain);
  const std::string gz = dir.file("plain.ixa.gz");
  ASSERT_EQ(0, test_support::run_gzip({"-c"}, plain, gz));
  for (const std::string& name : {plain, gz}) {
    SCOPED_TRACE(name);
    age(name);
    const Snapshot before = snapshot(name);
    int err = 0, status = 0;
    const int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
    ASSERT_GE(r, 0);
    const float data[] = {9, 9, 9, 9, 9, 9};
    const long dim[] = {2, 3, 2};
    struct Write {
      const char* what;
      std::function<int()> call;
    };
    const Write writes[] = {
        {"key", [&] { return ixa_write_header_line(r, 1, 1, "Title", "new", &err, &status); }},
        {"data of a block on disk",
         [&] { return ixa_write_data(r, 2, 1, dim, data, MFloat, &err, &status); }},
        {"new block", [&] { return ixa_write_data(r, 3, 1, dim, data, MFloat, &err, &status); }},
        {"deleted key", [&] { return ixa_delete_key(r, 1, 1, "Title", &err, &status); }},
    };
    for (const Write& w : writes) {
      SCOPED_TRACE(w.what);
      EXPECT_EQ(0, w.call());
      EXPECT_EQ(FileIsNotWritable, err);
      EXPECT_EQ(100, status);
    }
    // Deleting a key that is not there changes nothing and is no error.
    EXPECT_EQ(1, ixa_delete_key(r, 1, 1, "NoSuchKey", &err, &status));
    char title[1024] = "";
    EXPECT_EQ(1, ixa_read_header_line(r, 1, 1, "Title", title, &err, &status));
    EXPECT_STREQ("kept", title);
    ixa_close_data_file(r, &err, &status);
    EXPECT_EQ(0, status);
    EXPECT_TRUE(before == snapshot(name));
  }
}

}  // namespace
