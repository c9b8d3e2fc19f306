// Tests of BSL data sets read through the data-file library's stream interface.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bslio.h"
#include "ixaio.h"
#include "test_support.h"

namespace {

using test_support::ScopedTempDir;
using test_support::write_file;

namespace fs = std::filesystem;

float swapped(float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  u = __builtin_bswap32(u);
  std::memcpy(&v, &u, 4);
  return v;
}

// Value of item i of frame k of memory m in the test sets.
float item_value(int m, long k, long i) {
  return static_cast<float>(1000 * m + 100 * k + i) + 0.25f;
}

// Writes `frames` frames of n items of memory m, high byte first when big_endian.
void write_frames(const std::string& name, int m, long frames, long n, bool big_endian) {
  std::vector<float> v;
  for (long k = 1; k <= frames; ++k) {
    for (long i = 0; i < n; ++i) {
      const float x = item_value(m, k, i);
      const bool swap = big_endian == (std::endian::native == std::endian::little);
      v.push_back(swap ? swapped(x) : x);
    }
  }
  write_file(name, v.data(), v.size() * 4);
}

// Restores the BSL input byte order setting.
struct ByteOrderSetting {
  explicit ByteOrderSetting(int order) { ixa_set_bsl_input_byteorder(order); }
  ~ByteOrderSetting() { ixa_set_bsl_input_byteorder(0); }
};

class BslStream : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  void TearDown() override {
    for (int s = 0; s < IxaMaxFiles; ++s) ixa_close_data_file(s, nullptr, nullptr);
  }

  // The set of the tests: memory 1 of 4 x 3 and memory 2 of 2 x 5 floats with three
  // frames each, memory 3 without frames.
  std::string make_set(bool big_endian) {
    write_frames(dir_.file("A01000.BIN"), 1, 3, 12, big_endian);
    write_frames(dir_.file("B01000.BIN"), 2, 3, 10, big_endian);
    write_file(dir_.file("run1.hdr"),
               "Run one\r\n"
               "calibration\r\n"
               "4 3 3 1 0 0 0 0 0 0\r\n"
               "A01000.BIN\r\n"
               "2 5 3 1 0 0 0 0 0 0\r\n"
               "B01000.BIN\r\n"
               "7 7 0 0 0 0 0 0 0 0\r\n"
               "C01000.BIN\r\n");
    return dir_.file("run1.hdr");
  }

  // Reads a frame as floats; empty when the read fails (error in *err).
  std::vector<float> read_frame(int stream, int mem, long frame, int* err, long* d1 = nullptr,
                                long* d2 = nullptr) {
    long dim_store[3] = {2, 0, 0};
    long* dim = dim_store;
    void* data = nullptr;
    std::size_t size = 0;
    int status = -1;
    *err = -1;
    ixa_read_data(stream, frame, mem, &dim, &size, &data, MFloat, err, &status);
    if (status != 0 || data == nullptr) return {};
    if (d1) *d1 = dim[1];
    if (d2) *d2 = dim[2];
    const float* f = static_cast<const float*>(data);
    return std::vector<float>(f, f + dim[1] * dim[2]);
  }

  ScopedTempDir dir_;
};

TEST_F(BslStream, MemoriesBecomeChainsAndFramesBlocks) {
  const std::string hdr = make_set(std::endian::native == std::endian::big);
  int err = -1, status = -1;
  const int s = ixa_open_data_file(hdr.c_str(), "read", &err, &status);
  ASSERT_GE(s, 0);
  EXPECT_EQ(0, err);
  EXPECT_EQ(0, status);

  long lo = 0, hi = 0;
  ASSERT_EQ(1, ixa_search_minmax_number(s, 1, &lo, &hi, &err, &status));
  EXPECT_EQ(1, lo);
  EXPECT_EQ(3, hi);
  ASSERT_EQ(1, ixa_search_minmax_number(s, 2, &lo, &hi, &err, &status));
  EXPECT_EQ(3, hi);
  EXPECT_EQ(0, ixa_search_minmax_number(s, 3, &lo, &hi, &err, &status));
  EXPECT_EQ(NoDataBlocksFound, err);
  EXPECT_EQ(0, ixa_search_minmax_number(s, 4, &lo, &hi, &err, &status));
  EXPECT_EQ(CouldNotFindHeader, err);

  // Frame by frame, both memories; frame 3 of memory 2 lies 2 frames into B01000.BIN.
  for (int mem : {1, 2}) {
    for (long k = 1; k <= 3; ++k) {
      SCOPED_TRACE(testing::Message() << "memory " << mem << " frame " << k);
      long d1 = 0, d2 = 0;
      const auto v = read_frame(s, mem, k, &err, &d1, &d2);
      EXPECT_EQ(0, err);
      EXPECT_EQ(mem == 1 ? 4 : 2, d1);
      EXPECT_EQ(mem == 1 ? 3 : 5, d2);
      ASSERT_EQ(static_cast<std::size_t>(d1 * d2), v.size());
      for (long i = 0; i < d1 * d2; ++i) {
        EXPECT_EQ(item_value(mem, k, i), v[static_cast<std::size_t>(i)]) << i;
      }
    }
  }
  EXPECT_EQ(1, ixa_test_header(s, 3, 2, &err, &status));
  EXPECT_EQ(0, ixa_test_header(s, 4, 2, &err, &status));

  // The generated header, with the titles inherited from the general block.
  struct KeyValue {
    const char* key;
    const char* value;
  };
  const KeyValue kKeys[] = {
      {"Title", "Run one"},
      {"SubTitle", "calibration"},
      {"Dim_1", "2"},
      {"Dim_2", "5"},
      {"DataType", "FloatValue"},
      {"Compression", "None"},
      {"ByteOrder", std::endian::native == std::endian::little ? "LowByteFirst" : "HighByteFirst"}};
  for (const KeyValue& kv : kKeys) {
    SCOPED_TRACE(kv.key);
    char value[1024] = "";
    EXPECT_EQ(1, ixa_read_header_line(s, 2, 2, kv.key, value, &err, &status));
    EXPECT_STREQ(kv.value, value);
  }
  char value[1024] = "";
  EXPECT_EQ(0, ixa_read_header_line(s, 2, 2, "DataRasterConfiguration", value, &err, &status));
  EXPECT_EQ(CouldNotFindSymbol, err);

  // The stream is read-only.
  EXPECT_EQ(s, ixa_search_stream(hdr.c_str(), "old", &err, &status));
  EXPECT_EQ(IncompatibleOpeningModes, err);
  EXPECT_EQ(s, ixa_search_stream(hdr.c_str(), "read", &err, &status));
  EXPECT_EQ(0, status);

  ixa_close_data_file(s, &err, &status);
  EXPECT_EQ(0, status);
}

TEST_F(BslStream, InputByteOrderSetting) {
  const bool native_big = std::endian::native == std::endian::big;
  struct Case {
    int setting;
    bool file_big_endian;
    bool expect_swapped;
  };
  const Case kCases[] = {
      {0, native_big, false}, {1, false, false}, {2, true, false},
      {2, false, true},       {1, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "setting " << c.setting << " file big " << c.file_big_endian);
    ByteOrderSetting setting(c.setting);
    const std::string hdr = make_set(c.file_big_endian);
    int err = -1, status = -1;
    const int s = ixa_open_data_file(hdr.c_str(), "old", &err, &status);
    ASSERT_GE(s, 0);
    for (long k = 1; k <= 3; ++k) {
      const auto v = read_frame(s, 1, k, &err);
      ASSERT_EQ(12u, v.size());
      for (long i = 0; i < 12; ++i) {
        const float want = item_value(1, k, i);
        EXPECT_EQ(c.expect_swapped ? swapped(want) : want, v[static_cast<std::size_t>(i)]);
      }
    }
    ixa_close_data_file(s, &err, &status);
    EXPECT_EQ(0, status);
  }
}

TEST_F(BslStream, BadSetsFail) {
  int err = -1, status = -1;
  // Nine indicator integers.
  write_file(dir_.file("nine.hdr"), "t\ns\n4 3 3 0 0 0 0 0 0\nA01000.BIN\n");
  EXPECT_EQ(-1, ixa_open_data_file(dir_.file("nine.hdr").c_str(), "read", &err, &status));
  EXPECT_EQ(CannotOpenAsBslFile, err);
  EXPECT_EQ(100, status);

  // Only "old" and "read" look for BSL sets; "any" reads the header file as a file of
  // the library's own format, and leaves it as it was.
  const std::string hdr = make_set(false);
  const auto before = fs::file_size(hdr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, ixa_open_data_file(hdr.c_str(), "any", &err, &status));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ErrorReadingGeneralBlock, err);
  EXPECT_EQ(before, fs::file_size(hdr));

  // A missing or short binary file fails when a frame is read, not when opened.
  fs::remove(dir_.file("B01000.BIN"));
  fs::resize_file(dir_.file("A01000.BIN"), 2 * 12 * 4 + 5);
  const int s = ixa_open_data_file(hdr.c_str(), "read", &err, &status);
  ASSERT_GE(s, 0);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(read_frame(s, 2, 1, &err).empty());
  EXPECT_EQ(CouldNotGetBinaryArray, err);
  EXPECT_EQ(12u, read_frame(s, 1, 2, &err).size());
  EXPECT_TRUE(read_frame(s, 1, 3, &err).empty());
  EXPECT_EQ(CouldNotGetBinaryArray, err);
  testing::internal::GetCapturedStderr();
  ixa_close_data_file(s, &err, &status);
  EXPECT_EQ(0, status);
}

// Many frames over two memories, up to the limit: every frame is a block of its own with
// its own position although the frames of a memory share one generated header; one frame
// more is refused.
TEST_F(BslStream, ManyFramesUpToTheLimit) {
  const long first = 1000;
  const long second = BslMaxFrames - first;
  write_frames(dir_.file("A.BIN"), 1, 3, 2, std::endian::native == std::endian::big);
  const auto header = [&](long frames2) {
    return "t\ns\n2 1 " + std::to_string(first) + " 0 0 0 0 0 0 0\nA.BIN\n1 1 " +
           std::to_string(frames2) + " 0 0 0 0 0 0 0\nEMPTY.BIN\n";
  };
  write_file(dir_.file("many.hdr"), header(second));
  int err = -1, status = -1;
  const int s = ixa_open_data_file(dir_.file("many.hdr").c_str(), "read", &err, &status);
  ASSERT_GE(s, 0);
  long lo = 0, hi = 0;
  ASSERT_EQ(1, ixa_search_minmax_number(s, 1, &lo, &hi, &err, &status));
  EXPECT_EQ(first, hi);
  ASSERT_EQ(1, ixa_search_minmax_number(s, 2, &lo, &hi, &err, &status));
  EXPECT_EQ(1, lo);
  EXPECT_EQ(second, hi);
  for (long k : {1L, 2L, 3L}) {
    SCOPED_TRACE(k);
    long d1 = 0, d2 = 0;
    const auto v = read_frame(s, 1, k, &err, &d1, &d2);
    ASSERT_EQ(2u, v.size());
    EXPECT_EQ(item_value(1, k, 0), v[0]);
    EXPECT_EQ(item_value(1, k, 1), v[1]);
  }
  char value[64] = "";
  EXPECT_EQ(1, ixa_read_header_line(s, second, 2, "Dim_1", value, &err, &status));
  EXPECT_STREQ("1", value);
  EXPECT_EQ(1, ixa_read_header_line(s, first, 1, "Dim_1", value, &err, &status));
  EXPECT_STREQ("2", value);
  ixa_close_data_file(s, &err, &status);
  EXPECT_EQ(0, status);

  write_file(dir_.file("many.hdr"), header(second + 1));
  EXPECT_EQ(-1, ixa_open_data_file(dir_.file("many.hdr").c_str(), "read", &err, &status));
  EXPECT_EQ(CannotOpenAsBslFile, err);
}

TEST_F(BslStream, BinaryNameWithoutFullStopTriedWithOne) {
  write_frames(dir_.file("A01000."), 1, 1, 4, std::endian::native == std::endian::big);
  write_file(dir_.file("x.hdr"), "t\ns\n2 2 1 0 0 0 0 0 0 0\nA01000\n");
  int err = -1, status = -1;
  const int s = ixa_open_data_file(dir_.file("x.hdr").c_str(), "read", &err, &status);
  ASSERT_GE(s, 0);
  const auto v = read_frame(s, 1, 1, &err);
  ASSERT_EQ(4u, v.size());
  EXPECT_EQ(item_value(1, 1, 3), v[3]);
}

TEST_F(BslStream, OpeningAndClosingReleasesTheHeaderFiles) {
  // The header file is parsed on a reader stream of its own, which must be given back:
  // more sets than either table holds are opened and closed one after another.
  const std::string hdr = make_set(false);
  for (int i = 0; i < 3 * MaxBslFiles; ++i) {
    int err = -1, status = -1;
    const int s = ixa_open_data_file(hdr.c_str(), "read", &err, &status);
    ASSERT_GE(s, 0) << i;
    ixa_close_data_file(s, &err, &status);
    ASSERT_EQ(0, status);
  }
  // All streams of the library in use: the next open fails with the table's error.
  std::vector<int> streams;
  int err = -1, status = -1;
  for (int i = 0; i < IxaMaxFiles; ++i)
    streams.push_back(ixa_open_data_file(hdr.c_str(), "read", &err, &status));
  for (int s : streams) EXPECT_GE(s, 0);
  EXPECT_EQ(-1, ixa_open_data_file(hdr.c_str(), "read", &err, &status));
  EXPECT_EQ(NoMoreStreamsAvailable, err);
}

}  // namespace
