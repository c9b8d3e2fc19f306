// Whole compressed data files cut short (a full disk, a broken transfer): the complete
// blocks stay readable, the block that is cut reports an error when read, never a short
// read taken for data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ixaio.h"
#include "test_support.h"

namespace {

using test_support::FileSizeLimit;
using test_support::read_file;
using test_support::ScopedTempDir;
using test_support::write_file;

constexpr long kSide = 128;
constexpr int kImages = 3;

std::vector<float> image(long number) {
  std::vector<float> v(kSide * kSide);
  std::mt19937 rng(static_cast<unsigned>(number));
  for (float& x : v) x = static_cast<float>(rng()) * 1e-6f;
  return v;
}

void write_images(const std::string& name) {
  int err = 0, status = 0;
  const int s = ixa_open_data_file(name.c_str(), "new", &err, &status);
  ASSERT_GE(s, 0) << name;
  const long dim[] = {2, kSide, kSide};
  for (long i = 1; i <= kImages; ++i) {
    ASSERT_EQ(1, ixa_write_header_line(s, i, 1, "Title", "noise", &err, &status));
    ASSERT_EQ(1, ixa_write_data(s, i, 1, dim, image(i).data(), MFloat, &err, &status));
  }
  ixa_close_data_file(s, &err, &status);
  ASSERT_EQ(0, status);
}

// The compressed bytes to keep so that the file decodes to just over `plain_bytes`: zlib
// fed one byte at a time gives how far each prefix decodes.
std::size_t cut_for(const std::string& packed, int window_bits, std::size_t plain_bytes) {
  z_stream s{};
  EXPECT_EQ(Z_OK, inflateInit2(&s, window_bits));
  std::vector<unsigned char> out(1 << 20);
  std::size_t keep = 0;
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  while (keep < packed.size() && s.total_out <= plain_bytes) {
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + keep));
    s.avail_in = 1;
    if (inflate(&s, Z_NO_FLUSH) < 0) break;
    keep += 1 - s.avail_in;
  }
  inflateEnd(&s);
  return keep;
}

// 1 when the image reads back whole and right, 0 when the read reports an error.
int read_image(int s, long number) {
  int err = 0, status = 0;
  long* dim = nullptr;
  std::size_t size = 0;
  float* data = nullptr;
  const int rc = ixa_read_data(s, number, 1, &dim, &size, reinterpret_cast<void**>(&data), MFloat,
                               &err, &status);
  if (rc != 1) {
    EXPECT_EQ(100, status);
    EXPECT_NE(RoutineSucceeded, err);
    return 0;
  }
  EXPECT_EQ(0, status);
  const std::vector<float> want = image(number);
  EXPECT_EQ(0, std::memcmp(want.data(), data, want.size() * sizeof(float))) << number;
  return 1;
}

TEST(IxaCompressedFiles, CutFileKeepsItsCompleteBlocks) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  write_images(dir.file("plain.ixa"));
  const std::string plain = read_file(dir.file("plain.ixa"));
  const std::size_t block_bytes = kSide * kSide * sizeof(float);
  // Where each image's binary part starts in the file a compressed file holds.
  std::vector<std::size_t> start(kImages + 1);
  for (long i = 1; i <= kImages; ++i) {
    start[i] = plain.find(std::string(reinterpret_cast<const char*>(image(i).data()), 64));
    ASSERT_NE(std::string::npos, start[i]);
  }
  struct Cut {
    const char* where;
    std::size_t plain_bytes;  // the cut file decodes to just over this
    int readable;             // images that read back whole
  };
  const Cut cuts[] = {
      {"inside the last binary part", start[3] + block_bytes / 2, kImages - 1},
      {"inside the last header", start[3] - 300, kImages - 1},
      {"inside the second binary part", start[2] + 10, 1},
      {"in the last bytes of the data", start[3] + block_bytes - 8, kImages - 1},
  };
  struct Kind {
    const char* ext;
    int window_bits;
  };
  for (const Kind& k : {Kind{".gz", 15 + 16}, Kind{".Z", 15}}) {
    SCOPED_TRACE(k.ext);
    const std::string whole = dir.file(std::string("whole.ixa") + k.ext);
    write_images(whole);
    const std::string packed = read_file(whole);
    for (const Cut& c : cuts) {
      SCOPED_TRACE(c.where);
      const std::string name = dir.file(std::string("cut.ixa") + k.ext);
      const std::size_t keep = cut_for(packed, k.window_bits, c.plain_bytes);
      ASSERT_LT(keep, packed.size());
      write_file(name, packed.substr(0, keep));
      int err = 0, status = 0;
      testing::internal::CaptureStderr();
      const int s = ixa_open_data_file(name.c_str(), "read", &err, &status);
      const std::string messages = testing::internal::GetCapturedStderr();
      ASSERT_GE(s, 0) << messages;
      EXPECT_NE(std::string::npos,
                messages.find("WARNING: cmpr_inflatefile: the compressed data end inside a stream"))
          << messages;
      int readable = 0;
      testing::internal::CaptureStderr();
      for (long i = 1; i <= kImages; ++i) readable += read_image(s, i);
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(c.readable, readable);
      // The images before the cut are the ones that read.
      for (long i = 1; i <= c.readable; ++i) EXPECT_EQ(1, read_image(s, i)) << i;
      ixa_close_data_file(s, &err, &status);
      EXPECT_EQ(0, status);
    }
  }
}

// Binary parts larger than one gzip member: written alike at any thread count, read back
// whole through the padding behind the last member.
TEST(IxaCompressedFiles, PartsOfSeveralMembers) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const long side = 700;  // 1.96 MB of floats: two members
  std::vector<float> v(static_cast<std::size_t>(side * side));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 1e4f / (1.0f + static_cast<float>(i % 977));
  const long dim[] = {2, side, side};
  for (int compression : {GzipCompression, ZCompression}) {
    SCOPED_TRACE(compression);
    std::string bytes_at_one_thread;
    for (const char* threads : {"1", "2"}) {
      SCOPED_TRACE(threads);
      setenv("ORBISCAT_THREADS", threads, 1);
      const std::string name = dir.file(std::string("parts_") + threads + ".ixa");
      int err = 0, status = 0;
      ixa_set_datacompression(compression);
      const int s = ixa_open_data_file(name.c_str(), "new", &err, &status);
      ASSERT_GE(s, 0);
      for (long i = 1; i <= 2; ++i) {
        ASSERT_EQ(1, ixa_write_data(s, i, 1, dim, v.data(), MFloat, &err, &status));
      }
      ixa_close_data_file(s, &err, &status);
      ixa_set_datacompression(UnCompressed);
      unsetenv("ORBISCAT_THREADS");
      ASSERT_EQ(0, status);
      const std::string bytes = read_file(name);
      EXPECT_LT(bytes.size(), v.size() * sizeof(float));
      if (bytes_at_one_thread.empty()) {
        bytes_at_one_thread = bytes;
      } else {
        EXPECT_TRUE(bytes == bytes_at_one_thread);
      }
      const int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
      ASSERT_GE(r, 0);
      for (long i = 1; i <= 2; ++i) {
        long* rdim = nullptr;
        std::size_t size = 0;
        float* data = nullptr;
        ASSERT_EQ(1, ixa_read_data(r, i, 1, &rdim, &size, reinterpret_cast<void**>(&data), MFloat,
                                   &err, &status));
        EXPECT_EQ(0, std::memcmp(v.data(), data, v.size() * sizeof(float)));
      }
      ixa_close_data_file(r, &err, &status);
    }
  }
}

// Mode "any" (the default of output images) creates a compressed file that does not exist
// yet, written whole at closing. An existing one is read whole: closed without a new block it
// stays byte for byte as it was; a block added is written with the old ones into the file.
TEST(IxaCompressedFiles, ModeAnyRewritesACompressedFileOnlyWhenABlockIsAdded) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  for (const char* name : {"any.ixa.gz", "any.ixa.Z"}) {
    const std::string path = dir.file(name);
    int err = 0, status = 0;
    int s = ixa_open_data_file(path.c_str(), "any", &err, &status);
    ASSERT_GE(s, 0) << name;
    const long dim[] = {2, kSide, kSide};
    ASSERT_EQ(1, ixa_write_data(s, 1, 1, dim, image(1).data(), MFloat, &err, &status));
    ixa_close_data_file(s, &err, &status);
    ASSERT_EQ(0, status) << name;

    const std::string packed = read_file(path);
    ASSERT_FALSE(packed.empty()) << name;
    s = ixa_open_data_file(path.c_str(), "any", &err, &status);
    ASSERT_GE(s, 0) << name;
    long first = 0, last = 0;
    ASSERT_TRUE(ixa_search_minmax_number(s, 1, &first, &last, &err, &status)) << name;
    EXPECT_EQ(1, first) << name;
    EXPECT_EQ(1, last) << name;
    ixa_close_data_file(s, &err, &status);
    EXPECT_EQ(0, status) << name;
    EXPECT_EQ(packed, read_file(path)) << name;

    s = ixa_open_data_file(path.c_str(), "any", &err, &status);
    ASSERT_GE(s, 0) << name;
    ASSERT_EQ(1, ixa_write_data(s, 2, 1, dim, image(2).data(), MFloat, &err, &status));
    ixa_close_data_file(s, &err, &status);
    ASSERT_EQ(0, status) << name;

    s = ixa_open_data_file(path.c_str(), "read", &err, &status);
    ASSERT_GE(s, 0) << name;
    EXPECT_EQ(1, read_image(s, 1)) << name;
    EXPECT_EQ(1, read_image(s, 2)) << name;
    ixa_close_data_file(s, &err, &status);
  }
}

// Appending to a compressed file adds a member when the file is closed. When that fails (a full
// disk), the file is cut back to what it was instead of ending in part of a member; the
// appended image is not lost, and closing again once there is room writes it.
TEST(IxaCompressedFiles, FailedAppendLeavesTheFileAsItWas) {
  ScopedTempDir dir;
  for (const char* ext : {".gz", ".Z"}) {
    SCOPED_TRACE(ext);
    const std::string name = dir.file(std::string("append.ixa") + ext);
    write_images(name);
    const std::string before = read_file(name);
    int err = 0, status = 0;
    const int s = ixa_open_data_file(name.c_str(), "append", &err, &status);
    ASSERT_GE(s, 0);
    const long dim[] = {2, kSide, kSide};
    ASSERT_EQ(1, ixa_write_data(s, kImages + 1, 1, dim, image(kImages + 1).data(), MFloat, &err,
                                &status));
    std::string messages;
    int closed = -1;
    {
      FileSizeLimit limit(before.size() + 1000);  // the new member needs about 64 KB
      testing::internal::CaptureStderr();
      closed = ixa_close_data_file(s, &err, &status);
      messages = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(0, closed);
    EXPECT_EQ(CompressionError, err);
    EXPECT_NE(std::string::npos, messages.find("cmpr_deflatefile")) << messages;
    EXPECT_TRUE(before == read_file(name)) << "the file changed by a failed append";

    ASSERT_EQ(1, ixa_close_data_file(s, &err, &status)) << err;
    const int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
    ASSERT_GE(r, 0);
    for (long i = 1; i <= kImages + 1; ++i) EXPECT_EQ(1, read_image(r, i)) << "image " << i;
    ixa_close_data_file(r, &err, &status);
  }
}

}  // namespace
