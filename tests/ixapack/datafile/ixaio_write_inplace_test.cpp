// Writing keys into a block of an existing file: the keys that describe the kept binary part
// stay with it, every other old key goes, and a header that outgrows its space on disk is
// refused by the write call itself while the file stays as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ixaio.h"
#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::ScopedTempDir;

struct Status {
  int err = -99;
  int status = -99;
};

// Restores the process-wide writer settings after a test.
struct SettingsGuard {
  ~SettingsGuard() {
    ixa_set_minimumheadersize(8192);
    ixa_set_datacompression(0);
    ixa_general_block(0);
  }
};

// One stored form of a binary part: what the writer is asked for.
struct Stored {
  const char* name;
  std::vector<long> dim;  // element 0 the count
  int data_type;
  long value_offset;
  int byte_order;
  long raster;
  int compression;  // DCompression, 0 none
};

const Stored kStoredForms[] = {
    {"float, 2 axes", {2, 3, 2}, FloatIEEE32, 0, LowByteFirst, 1, 0},
    {"short high byte first, offset, raster 2", {2, 3, 2}, Signed16, 5, HighByteFirst, 2, 0},
    {"three axes", {3, 3, 1, 2}, Unsigned16, 0, LowByteFirst, 1, 0},
    {"gzip", {2, 3, 2}, FloatIEEE32, 0, LowByteFirst, 1, GzipCompression},
    {"zlib", {2, 3, 2}, Signed32, 0, HighByteFirst, 1, ZCompression},
};

// Items 1..6 in the stored type and byte order.
std::vector<unsigned char> stored_items(const Stored& s) {
  std::vector<unsigned char> bytes;
  for (int v = 1; v <= 6; ++v) {
    const long raw = v * 10 - s.value_offset;
    unsigned char b[4];
    std::size_t n = 2;
    if (s.data_type == FloatIEEE32) {
      const float f = static_cast<float>(raw);
      std::memcpy(b, &f, 4);  // the machine's order, low byte first on the target
      n = 4;
    } else if (s.data_type == Signed32) {
      const auto i = static_cast<std::int32_t>(raw);
      std::memcpy(b, &i, 4);
      n = 4;
    } else {
      const auto i = static_cast<std::int16_t>(raw);
      std::memcpy(b, &i, 2);
    }
    if (s.byte_order == HighByteFirst) std::reverse(b, b + n);
    bytes.insert(bytes.end(), b, b + n);
  }
  return bytes;
}

// The block's array as floats in the normal raster configuration.
std::vector<float> read_floats(int stream, long number, Status* s) {
  long* dim = nullptr;
  std::size_t size = 0;
  void* data = nullptr;
  if (ixa_read_data(stream, number, 1, &dim, &size, &data, MFloat, &s->err, &s->status) != 1 ||
      s->status != 0)
    return {};
  const float* f = static_cast<const float*>(data);
  return std::vector<float>(f, f + ixa_dim_product(dim));
}

std::string read_line(int stream, long number, const char* key) {
  char value[1024] = "";
  int err = 0, status = 0;
  if (ixa_read_header_line(stream, number, 1, key, value, &err, &status) != 1 || status != 0)
    return "(missing)";
  return value;
}

TEST(IxaRewrite, KeysOfAKeptBinaryPartStayWithIt) {
  SettingsGuard guard;
  for (const Stored& form : kStoredForms) {
    SCOPED_TRACE(form.name);
    ScopedTempDir dir;
    const std::string name = dir.file("kept.ixa");
    Status s;
    int w = ixa_open_data_file(name.c_str(), "new", &s.err, &s.status);
    ASSERT_GE(w, 0);
    ixa_set_datacompression(form.compression);
    const std::vector<unsigned char> items = stored_items(form);
    for (long n = 1; n <= 2; ++n) {
      ASSERT_EQ(1, ixa_write_header_line(w, n, 1, "Comment", "old", &s.err, &s.status));
      ASSERT_EQ(1, ixa_write_data_raw(w, n, 1, form.dim.data(), items.data(), form.data_type,
                                      form.value_offset, form.byte_order, form.raster, &s.err,
                                      &s.status));
    }
    ixa_set_datacompression(0);
    ixa_close_data_file(w, &s.err, &s.status);
    ASSERT_EQ(0, s.status);

    int r = ixa_open_data_file(name.c_str(), "read", &s.err, &s.status);
    ASSERT_GE(r, 0);
    const std::vector<float> before = read_floats(r, 1, &s);
    ixa_close_data_file(r, &s.err, &s.status);
    ASSERT_EQ(6u, before.size());

    // Block 1 gets a key by the key writer, block 2 by a header list, in one session.
    int o = ixa_open_data_file(name.c_str(), "old", &s.err, &s.status);
    ASSERT_GE(o, 0);
    ASSERT_EQ(1, ixa_write_header_line(o, 1, 1, "Title", "new", &s.err, &s.status));
    ASSERT_EQ(1, ixa_new_header("rewrite"));
    int list_err = 0, list_status = 0;
    ASSERT_EQ(1, ixa_read_header(o, 1, 1, "rewrite", &list_err, &list_status));
    ASSERT_EQ(1, ixa_write_header(o, 2, 1, "rewrite", &s.err, &s.status));
    ixa_free_header("rewrite");
    ixa_close_data_file(o, &s.err, &s.status);
    ASSERT_EQ(0, s.status);

    r = ixa_open_data_file(name.c_str(), "read", &s.err, &s.status);
    ASSERT_GE(r, 0);
    for (long n = 1; n <= 2; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(before, read_floats(r, n, &s));
      EXPECT_EQ(0, s.status);
      EXPECT_EQ("new", read_line(r, n, "Title"));
    }
    // Every other key of a rewritten block is what was written since it was opened: the old
    // "Comment" is gone.
    EXPECT_EQ("(missing)", read_line(r, 1, "Comment"));
    ixa_close_data_file(r, &s.err, &s.status);
  }
}

TEST(IxaRewrite, NewDataReplaceTheKeysOfTheOldBinaryPart) {
  ScopedTempDir dir;
  const std::string name = dir.file("replace.ixa");
  Status s;
  int w = ixa_open_data_file(name.c_str(), "new", &s.err, &s.status);
  ASSERT_GE(w, 0);
  const std::vector<std::int16_t> three_axes(6, 7);
  const long dim3[] = {3, 3, 1, 2};
  ASSERT_EQ(1, ixa_write_data_raw(w, 1, 1, dim3, three_axes.data(), Signed16, 2, LowByteFirst, 3,
                                  &s.err, &s.status));
  ixa_close_data_file(w, &s.err, &s.status);
  ASSERT_EQ(0, s.status);

  int o = ixa_open_data_file(name.c_str(), "old", &s.err, &s.status);
  ASSERT_GE(o, 0);
  const float two_axes[] = {1, 2, 3, 4, 5, 6};
  const long dim2[] = {2, 3, 2};
  ASSERT_EQ(1, ixa_write_data(o, 1, 1, dim2, two_axes, MFloat, &s.err, &s.status));
  ixa_close_data_file(o, &s.err, &s.status);
  ASSERT_EQ(0, s.status);

  int r = ixa_open_data_file(name.c_str(), "read", &s.err, &s.status);
  ASSERT_GE(r, 0);
  EXPECT_EQ(std::vector<float>(two_axes, two_axes + 6), read_floats(r, 1, &s));
  for (const char* gone : {"Dim_3", "DataValueOffset", "DataRasterConfiguration"})
    EXPECT_EQ("(missing)", read_line(r, 1, gone)) << gone;
  ixa_close_data_file(r, &s.err, &s.status);
}

TEST(IxaRewrite, AHeaderThatOutgrowsItsSpaceIsRefusedByTheWriteCall) {
  SettingsGuard guard;
  ScopedTempDir dir;
  const std::string name = dir.file("fit.ixa");
  ixa_set_minimumheadersize(512);
  Status s;
  int w = ixa_open_data_file(name.c_str(), "new", &s.err, &s.status);
  ASSERT_GE(w, 0);
  const float data[] = {1.5f, 2.5f};
  const long dim[] = {2, 2, 1};
  for (long n = 1; n <= 2; ++n) {
    ASSERT_EQ(1, ixa_write_header_line(w, n, 1, "Title", "short", &s.err, &s.status));
    ASSERT_EQ(1, ixa_write_data(w, n, 1, dim, data, MFloat, &s.err, &s.status));
  }
  ixa_close_data_file(w, &s.err, &s.status);
  ASSERT_EQ(0, s.status);
  const std::string before = read_file(name);
  ASSERT_EQ(2u * (512u + 512u), before.size());

  // A long text, a header list and a flood of small keys all end at the write that overflows.
  const std::string long_text(900, 'L');
  int o = ixa_open_data_file(name.c_str(), "old", &s.err, &s.status);
  ASSERT_GE(o, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, ixa_write_header_line(o, 1, 1, "Title", long_text.c_str(), &s.err, &s.status));
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CouldNotInsertSymbol, s.err);
  EXPECT_EQ(100, s.status);
  EXPECT_EQ("ERROR: insert_string: header of block 1 needs 1536 bytes, the file holds 512\n",
            message);
  // What fits is still taken, and the refused key left the header as it was.
  EXPECT_EQ(1, ixa_write_header_line(o, 1, 1, "Title", "fits", &s.err, &s.status));
  int keys = 0;
  testing::internal::CaptureStderr();
  for (; keys < 100; ++keys) {
    const std::string key = std::string("Key") + std::to_string(keys);
    if (ixa_write_header_line(o, 2, 1, key.c_str(), "0123456789", &s.err, &s.status) != 1) break;
  }
  testing::internal::GetCapturedStderr();
  EXPECT_GT(keys, 0);
  EXPECT_LT(keys, 100);
  EXPECT_EQ(CouldNotInsertSymbol, s.err);
  ixa_close_data_file(o, &s.err, &s.status);
  EXPECT_EQ(0, s.status);
  EXPECT_EQ(RoutineSucceeded, s.err);

  int r = ixa_open_data_file(name.c_str(), "read", &s.err, &s.status);
  ASSERT_GE(r, 0);
  EXPECT_EQ("fits", read_line(r, 1, "Title"));
  EXPECT_EQ("0123456789", read_line(r, 2, (std::string("Key") + std::to_string(keys - 1)).c_str()));
  EXPECT_EQ("(missing)", read_line(r, 2, (std::string("Key") + std::to_string(keys)).c_str()));
  EXPECT_EQ((std::vector<float>{1.5f, 2.5f}), read_floats(r, 2, &s));
  ixa_close_data_file(r, &s.err, &s.status);
  EXPECT_EQ(before.size(), read_file(name).size());
}

}  // namespace
