// Whole data files with a gzip name: what the library writes is a plain gzip stream of the
// very bytes it writes without compression, and what the system's gzip makes is read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ixaio.h"
#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::run_gzip;
using test_support::ScopedTempDir;

// Writes two images with a few keys into a new file of the given name.
void write_two_images(const std::string& name) {
  int err = 0, status = 0;
  const int s = ixa_open_data_file(name.c_str(), "new", &err, &status);
  ASSERT_GE(s, 0) << name;
  for (long image = 1; image <= 2; ++image) {
    std::vector<float> v(64 * 48);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 1.0f / (1.0f + static_cast<float>(i) * image);
    const long dim[] = {2, 64, 48};
    ASSERT_EQ(1,
              ixa_write_header_line(s, image, 1, "Title", "spheres; {r = 10 nm}", &err, &status));
    ASSERT_EQ(1, ixa_write_data(s, image, 1, dim, v.data(), MFloat, &err, &status));
  }
  ixa_close_data_file(s, &err, &status);
  ASSERT_EQ(0, status) << name;
}

TEST(IxaGzipFiles, LibraryOutputIsGzipOfThePlainFile) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  write_two_images(dir.file("plain.ixa"));
  write_two_images(dir.file("packed.ixa.gz"));
  ASSERT_EQ(0, run_gzip({"-dc"}, dir.file("packed.ixa.gz"), dir.file("unpacked.ixa")));
  const std::string plain = read_file(dir.file("plain.ixa"));
  ASSERT_GT(plain.size(), 2u * 64 * 48 * 4);
  EXPECT_TRUE(plain == read_file(dir.file("unpacked.ixa")));
}

TEST(IxaGzipFiles, FileCompressedByGzipIsRead) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  write_two_images(dir.file("plain.ixa"));
  ASSERT_EQ(0, run_gzip({"-c", "-n"}, dir.file("plain.ixa"), dir.file("other.ixa.gz")));

  int err = 0, status = 0;
  const int s = ixa_open_data_file(dir.file("other.ixa.gz").c_str(), "read", &err, &status);
  ASSERT_GE(s, 0);
  for (long image = 1; image <= 2; ++image) {
    SCOPED_TRACE(image);
    const char* title = nullptr;
    ASSERT_EQ(1, ixa_read_header_string(s, image, 1, "Title", &title, &err, &status));
    EXPECT_STREQ("spheres; {r = 10 nm}", title);
    long* dim = nullptr;  // dimensions and data belong to the library
    std::size_t size = 0;
    float* data = nullptr;
    ASSERT_EQ(1, ixa_read_data(s, image, 1, &dim, &size, reinterpret_cast<void**>(&data), MFloat,
                               &err, &status));
    ASSERT_NE(nullptr, dim);
    EXPECT_EQ(2, dim[0]);
    EXPECT_EQ(64, dim[1]);
    EXPECT_EQ(48, dim[2]);
    ASSERT_NE(nullptr, data);
    EXPECT_FLOAT_EQ(1.0f / (1.0f + 100.0f * image), data[100]);
  }
  ixa_close_data_file(s, &err, &status);
  EXPECT_EQ(0, status);
}

// Compressed content under a plain ".ixa" name: read as compressed, never as an empty data
// set; the writing modes refuse it with a message naming the file.
TEST(IxaGzipFiles, CompressedContentUnderAPlainName) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  write_two_images(dir.file("packed.ixa.gz"));
  write_two_images(dir.file("packed.ixa.Z"));
  struct Case {
    const char* packed;
    const char* kind;
  };
  for (const Case& c : {Case{"packed.ixa.gz", "gzip"}, Case{"packed.ixa.Z", "zlib"}}) {
    SCOPED_TRACE(c.kind);
    const std::string name = dir.file(std::string(c.kind) + ".ixa");
    test_support::write_file(name, read_file(dir.file(c.packed)));
    int err = 0, status = 0;
    const int s = ixa_open_data_file(name.c_str(), "read", &err, &status);
    ASSERT_GE(s, 0);
    long first = 0, last = 0;
    ASSERT_EQ(1, ixa_search_minmax_number(s, 1, &first, &last, &err, &status));
    EXPECT_EQ(1, first);
    EXPECT_EQ(2, last);
    const char* title = nullptr;
    ASSERT_EQ(1, ixa_read_header_string(s, 2, 1, "Title", &title, &err, &status));
    EXPECT_STREQ("spheres; {r = 10 nm}", title);
    ixa_close_data_file(s, &err, &status);
    EXPECT_EQ(0, status);

    for (const char* mode : {"old", "any", "append"}) {
      SCOPED_TRACE(mode);
      testing::internal::CaptureStderr();
      EXPECT_EQ(-1, ixa_open_data_file(name.c_str(), mode, &err, &status));
      const std::string messages = testing::internal::GetCapturedStderr();
      EXPECT_EQ(CouldNotOpenFile, err);
      EXPECT_EQ(100, status);
      EXPECT_NE(
          std::string::npos,
          messages.find("ERROR: open_as_ixa_file: The file " + name + " is compressed (" + c.kind +
                        ") but its name does not say so: mode \"" + mode + "\" cannot write it\n"))
          << messages;
    }
  }
}

}  // namespace
