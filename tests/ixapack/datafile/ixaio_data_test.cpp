// Binary data of the data-file library: every data type and byte order, value offsets, raster
// reordering, appending to existing files, failed writes, and damaged or hostile sizes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ixaio.h"
#include "ixaio_convert.h"
#include "test_support.h"

namespace {

using test_support::FileSizeLimit;
using test_support::read_file;
using test_support::ScopedTempDir;
using test_support::write_file;

namespace fs = std::filesystem;

struct SettingsGuard {
  ~SettingsGuard() {
    ixa_set_datatype(0);
    ixa_set_datavalueoffset(0);
    ixa_set_datacompression(0);
  }
};

// Stored bytes of value v as an item of `size` bytes, integer or IEEE, in the given order.
std::string stored_item(double v, DType type, BOrder order) {
  unsigned char b[16] = {};
  std::size_t n = ixa_data_sizeof(type);
  switch (type) {
    case FloatIEEE32: {
      float f = static_cast<float>(v);
      std::memcpy(b, &f, 4);
      break;
    }
    case FloatIEEE64:
      std::memcpy(b, &v, 8);
      break;
    default: {
      long long i = static_cast<long long>(v);
      std::memcpy(b, &i, n);  // two's complement, low byte first on this machine
    }
  }
  std::string s(reinterpret_cast<char*>(b), n);
  if (order == HighByteFirst) s.assign(s.rbegin(), s.rend());
  return s;
}

TEST(IxaData, EveryTypeAndByteOrderReadsBack) {
  const DType types[] = {Unsigned8, Signed8,    Unsigned16, Signed16,    Unsigned32,
                         Signed32,  Unsigned64, Signed64,   FloatIEEE32, FloatIEEE64};
  const std::vector<double> values = {0, 1, 100, 127};
  ScopedTempDir dir;
  const std::string name = dir.file("types.ixa");
  int err = 0, status = 0;
  int w = ixa_open_data_file(name.c_str(), "new", &err, &status);
  ASSERT_GE(w, 0);
  long number = 0;
  for (DType type : types) {
    for (BOrder order : {LowByteFirst, HighByteFirst}) {
      std::string bytes;
      for (double v : values) bytes += stored_item(v, type, order);
      long dim[] = {2, 2, 2};
      ASSERT_EQ(1, ixa_write_data_raw(w, ++number, 1, dim, bytes.data(), type, 0, order, 1, &err,
                                      &status));
    }
  }
  ixa_close_data_file(w, &err, &status);
  int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
  ASSERT_GE(r, 0);
  number = 0;
  for (DType type : types) {
    for (BOrder order : {LowByteFirst, HighByteFirst}) {
      SCOPED_TRACE(std::string(ixa_datatype2string(type)) + " " + ixa_byteorder2string(order));
      double* out = nullptr;
      std::size_t size = 0;
      long dims[3] = {2, 0, 0};
      long* pdim = dims;
      ASSERT_EQ(1, ixa_read_data(r, ++number, 1, &pdim, &size, reinterpret_cast<void**>(&out),
                                 MDouble, &err, &status));
      EXPECT_EQ(2, dims[1]);
      EXPECT_EQ(2, dims[2]);
      for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], out[i]);
    }
  }
  ixa_close_data_file(r, &err, &status);
}

TEST(IxaData, OutputTypeOffsetAndClipping) {
  SettingsGuard guard;
  ScopedTempDir dir;
  const std::string name = dir.file("ushort.ixa");
  int err = 0, status = 0;
  ixa_set_datatype(Unsigned16);
  int w = ixa_open_data_file(name.c_str(), "new", &err, &status);
  ASSERT_GE(w, 0);
  const float in[4] = {1.5f, 2.5f, -0.5f, 70000.0f};
  long dim[] = {2, 2, 2};
  ASSERT_EQ(1, ixa_write_data(w, 1, 1, dim, in, MFloat, &err, &status));
  ixa_set_datatype(0);
  ixa_set_datavalueoffset(-10);
  const float shifted[4] = {-10, 0, 5, 100};
  ASSERT_EQ(1, ixa_write_data(w, 2, 1, dim, shifted, MFloat, &err, &status));
  ixa_close_data_file(w, &err, &status);

  const std::string bytes = read_file(name);
  EXPECT_NE(std::string::npos, bytes.find("DataType = UnsignedShort ;"));
  EXPECT_NE(std::string::npos, bytes.find("DataValueOffset = -10 ;"));
  int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
  ASSERT_GE(r, 0);
  unsigned short* stored = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(1, ixa_read_data(r, 1, 1, nullptr, &size, reinterpret_cast<void**>(&stored),
                             MUnsignedShort, &err, &status));
  EXPECT_EQ((std::vector<unsigned short>{2, 3, 0, 65535}),
            std::vector<unsigned short>(stored, stored + 4));
  float* out = nullptr;
  ASSERT_EQ(1, ixa_read_data(r, 2, 1, nullptr, &size, reinterpret_cast<void**>(&out), MFloat, &err,
                             &status));
  EXPECT_EQ(std::vector<float>(shifted, shifted + 4), std::vector<float>(out, out + 4));
  // A caller buffer too small for the converted array is refused.
  float small[3];
  float* p = small;
  size = sizeof small;
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, ixa_read_data(r, 2, 1, nullptr, &size, reinterpret_cast<void**>(&p), MFloat, &err,
                             &status));
  EXPECT_EQ("ERROR: renorm_data_array: supplied buffer < 16 bytes\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(DataConversionFailed, err);
  // A caller buffer that is large enough receives the result and stays the caller's.
  float big[4] = {};
  p = big;
  size = sizeof big;
  ASSERT_EQ(1, ixa_read_data(r, 2, 1, nullptr, &size, reinterpret_cast<void**>(&p), MFloat, &err,
                             &status));
  EXPECT_EQ(big, p);
  EXPECT_EQ(100.0f, big[3]);
  ixa_close_data_file(r, &err, &status);
}

TEST(IxaData, FloatWriteStoresNoOffsetOrRasterKeys) {
  ScopedTempDir dir;
  const std::string name = dir.file("plain.ixa");
  int err = 0, status = 0;
  int w = ixa_open_data_file(name.c_str(), "new", &err, &status);
  ASSERT_GE(w, 0);
  float v[2] = {1, 2};
  long dim[] = {1, 2};
  ASSERT_EQ(1, ixa_write_data(w, 1, 1, dim, v, MFloat, &err, &status));
  ixa_close_data_file(w, &err, &status);
  const std::string bytes = read_file(name);
  EXPECT_NE(std::string::npos, bytes.find("DataType = FloatValue ;"));
  EXPECT_EQ(std::string::npos, bytes.find("DataValueOffset"));
  EXPECT_EQ(std::string::npos, bytes.find("DataRasterConfiguration"));
}

// Files with one hand-written block: the header keys decide what a read gives. The dimension
// query describes the block as the reader does: it refuses what the reader refuses for the
// description (not for what the file holds), and gives the stored byte size otherwise.
struct BlockCase {
  const char* what;
  std::string keys;
  std::string binary;
  bool readable;
  std::vector<float> expected;
  int dimension_error;
  std::size_t stored_bytes;
};

std::string u16_be(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) {
    s += static_cast<char>((v >> 8) & 0xff);
    s += static_cast<char>(v & 0xff);
  }
  return s;
}

std::string floats_le(std::initializer_list<float> values) {
  std::string s;
  for (float v : values) s.append(reinterpret_cast<const char*>(&v), 4);
  return s;
}

TEST(IxaData, HandWrittenBlocks) {
  const std::string id;  // the test puts the reserved keys in front unless a case has its own
  const BlockCase cases[] = {
      {"missing dimension ends the count",
       id + "Dim_1 = 4 ;\nDim_3 = 5 ;\nDataType = UnsignedShort ;\n",
       u16_be({1, 2, 3, 4}),
       true,
       {1, 2, 3, 4},
       RoutineSucceeded,
       8},
      {"default byte order is high byte first",
       id + "Dim_1 = 2 ;\nDataType = unsignedshort ;\nDataValueOffset = -10 ;\n",
       u16_be({300, 7}),
       true,
       {290, -3},
       RoutineSucceeded,
       4},
      {"raster orientation 2 reverses axis 1",
       id + "Dim_1 = 3 ;\nDim_2 = 2 ;\nByteOrder = LowByteFirst ;\nDataRasterConfiguration = 2 ;\n",
       floats_le({1, 2, 3, 4, 5, 6}),
       true,
       {3, 2, 1, 6, 5, 4},
       RoutineSucceeded,
       24},
      {"expressions as dimensions",
       id + "Dim_1 = 2*2 ;\nDataType = Unsigned16 ;\n",
       u16_be({1, 2, 3, 4}),
       true,
       {1, 2, 3, 4},
       RoutineSucceeded,
       8},
      {"unknown data type",
       id + "Dim_1 = 1 ;\nDataType = Float80 ;\n",
       floats_le({1}),
       false,
       {},
       BadDataBlock,
       0},
      {"unknown byte order",
       id + "Dim_1 = 1 ;\nByteOrder = Middle ;\n",
       floats_le({1}),
       false,
       {},
       BadDataBlock,
       0},
      {"unknown compression",
       id + "Dim_1 = 1 ;\nCompression = Lzma ;\n",
       floats_le({1}),
       false,
       {},
       BadDataBlock,
       0},
      {"no dimensions",
       id + "DataType = FloatValue ;\n",
       floats_le({1}),
       false,
       {},
       CouldNotReadDimension,
       0},
      {"negative dimension",
       id + "Dim_1 = -4 ;\n",
       floats_le({1}),
       false,
       {},
       CouldNotReadDimension,
       0},
      {"dimensions beyond the file",
       id + "Dim_1 = 100000 ;\nDim_2 = 100000 ;\n",
       floats_le({1}),
       false,
       {},
       RoutineSucceeded,
       40000000000},
      {"dimension product overflows",
       id + "Dim_1 = 4611686018427387904 ;\nDim_2 = 8 ;\nDim_3 = 3 ;\n",
       floats_le({1}),
       false,
       {},
       BadSizeDefinition,
       0},
      {"absurd binary size",
       "IXA_DataBlockID = 1.Image.Psd ;\nIXA_BinarySize = 9000000000000000000 ;\n"
       "Dim_1 = 1000000000 ;\nDim_2 = 1000 ;\n",
       floats_le({1}),
       false,
       {},
       RoutineSucceeded,
       4000000000000},
      {"truncated binary part",
       id + "Dim_1 = 3 ;\nByteOrder = LowByteFirst ;\n",
       floats_le({1, 2}),
       false,
       {},
       RoutineSucceeded,
       12},
      {"unusable offset uses 0",
       id + "Dim_1 = 1 ;\nByteOrder = LowByteFirst ;\nDataValueOffset = x ;\n",
       floats_le({5}),
       true,
       {5},
       RoutineSucceeded,
       4},
  };
  ScopedTempDir dir;
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.file("block.ixa");
    const std::string reserved = c.keys.rfind("IXA_", 0) == 0
                                     ? ""
                                     : "IXA_DataBlockID = 1.Image.Psd ;\nIXA_BinarySize = " +
                                           std::to_string(c.binary.size()) + " ;\n";
    write_file(name, "{\n" + reserved + c.keys + "}\n" + c.binary);
    int err = 0, status = 0;
    testing::internal::CaptureStderr();
    int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
    float* out = nullptr;
    std::size_t size = 0;
    int ok = r >= 0 ? ixa_read_data(r, 1, 1, nullptr, &size, reinterpret_cast<void**>(&out), MFloat,
                                    &err, &status)
                    : 0;
    const std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_GE(r, 0) << messages;
    EXPECT_EQ(c.readable ? 1 : 0, ok) << messages;
    if (c.readable) {
      ASSERT_EQ(c.expected.size() * 4, size);
      EXPECT_EQ(c.expected, std::vector<float>(out, out + c.expected.size()));
    } else {
      EXPECT_EQ(CouldNotGetBinaryArray, err) << messages;
      EXPECT_EQ(100, status);
    }
    // The block exists in every row: the dimension query answers 1 and says in the error
    // whether the block can be described.
    long* dim = nullptr;
    std::size_t stored = 0;
    testing::internal::CaptureStderr();
    const int described = ixa_read_data_dimension(r, 1, 1, &dim, &stored, &err, &status);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, described);
    EXPECT_EQ(c.dimension_error, err);
    EXPECT_EQ(c.dimension_error == RoutineSucceeded ? 0 : 100, status);
    if (c.dimension_error == RoutineSucceeded) {
      EXPECT_EQ(c.stored_bytes, stored);
      ASSERT_NE(nullptr, dim);
      EXPECT_GE(dim[0], 1);
    }
    ixa_close_data_file(r, &err, &status);
  }
}

TEST(IxaData, ExternalBinaryFileRelativeToTheDataFile) {
  ScopedTempDir dir;
  fs::create_directory(dir.file("sub"));
  write_file(dir.file("bin.raw"), "XXXX" + floats_le({8, 9}));
  const std::string name = dir.file("sub/ext.ixa");
  write_file(name,
             "{\nIXA_DataBlockID = 1.Image.Psd ;\nIXA_BinaryFileName = ../bin.raw ;\n"
             "IXA_BinaryFilePosition = 4 ;\nDim_1 = 2 ;\nByteOrder = LowByteFirst ;\n}\n");
  int err = 0, status = 0;
  testing::internal::CaptureStderr();
  int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
  testing::internal::GetCapturedStderr();
  ASSERT_GE(r, 0);
  float* out = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(1, ixa_read_data(r, 1, 1, nullptr, &size, reinterpret_cast<void**>(&out), MFloat, &err,
                             &status));
  EXPECT_EQ(8.0f, out[0]);
  EXPECT_EQ(9.0f, out[1]);
  ixa_close_data_file(r, &err, &status);
}

void write_images(const std::string& name, const char* mode, long first, long last, float base) {
  int err = 0, status = 0;
  int w = ixa_open_data_file(name.c_str(), mode, &err, &status);
  ASSERT_GE(w, 0);
  std::vector<float> v(300);
  long dim[] = {2, 20, 15};
  for (long n = first; n <= last; ++n) {
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = base + static_cast<float>(n * 1000 + i);
    ASSERT_EQ(1, ixa_write_header_line(w, n, 1, "Title", ("image " + std::to_string(n)).c_str(),
                                       &err, &status));
    ASSERT_EQ(1, ixa_write_data(w, n, 1, dim, v.data(), MFloat, &err, &status));
  }
  ixa_close_data_file(w, &err, &status);
  ASSERT_EQ(0, status);
}

TEST(IxaData, AddingImagesKeepsEveryByteOfTheBlocksThere) {
  ScopedTempDir dir;
  for (const char* mode : {"old", "any", "append"}) {
    SCOPED_TRACE(mode);
    const std::string name = dir.file(std::string(mode) + ".ixa");
    write_images(name, "new", 1, 3, 0);
    const std::string before = read_file(name);
    write_images(name, mode, 4, 5, 0);
    const std::string after = read_file(name);
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(before, after.substr(0, before.size()));
    int err = 0, status = 0;
    int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
    ASSERT_GE(r, 0);
    for (long n = 1; n <= 5; ++n) {
      float* out = nullptr;
      std::size_t size = 0;
      ASSERT_EQ(1, ixa_read_data(r, n, 1, nullptr, &size, reinterpret_cast<void**>(&out), MFloat,
                                 &err, &status));
      EXPECT_EQ(static_cast<float>(n * 1000 + 299), out[299]);
    }
    ixa_close_data_file(r, &err, &status);
  }
}

TEST(IxaData, FailedWriteLeavesTheFileReadableUpToTheLastCompleteBlock) {
  ScopedTempDir dir;
  const std::string name = dir.file("full.ixa");
  write_images(name, "new", 1, 2, 0);
  const std::string before = read_file(name);
  // A file size limit makes the next write fail as a full disk would.
  FileSizeLimit limit(before.size() + 9000);
  int err = 0, status = 0;
  int w = ixa_open_data_file(name.c_str(), "old", &err, &status);
  std::vector<float> big(100000, 1.0f);
  long dim[] = {1, 100000};
  testing::internal::CaptureStderr();
  int written = w >= 0 ? ixa_write_data(w, 3, 1, dim, big.data(), MFloat, &err, &status) : -1;
  const std::string messages = testing::internal::GetCapturedStderr();
  limit.lift();
  ASSERT_GE(w, 0);
  EXPECT_EQ(0, written);
  EXPECT_EQ(WriteDataError, err);
  EXPECT_NE(std::string::npos, messages.find("flush_data_block->fwrite")) << messages;
  ixa_close_data_file(w, &err, &status);
  EXPECT_EQ(before, read_file(name));
  int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
  ASSERT_GE(r, 0);
  EXPECT_EQ(1, ixa_test_header(r, 2, 1, &err, &status));
  EXPECT_EQ(0, ixa_test_header(r, 3, 1, &err, &status));
  ixa_close_data_file(r, &err, &status);
}

TEST(IxaData, WritingIntoAReadOnlyFileFails) {
  ScopedTempDir dir;
  const std::string name = dir.file("ro.ixa");
  write_images(name, "new", 1, 1, 0);
  const std::string before = read_file(name);
  int err = 0, status = 0;
  int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
  ASSERT_GE(r, 0);
  // Refused by the write call itself, not reported as success and lost at close.
  EXPECT_EQ(0, ixa_write_header_line(r, 1, 1, "Title", "new", &err, &status));
  EXPECT_EQ(FileIsNotWritable, err);
  ixa_close_data_file(r, &err, &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(before, read_file(name));
}

// An array stored in another type is converted piece by piece as its block is written, so no
// converted copy of it is held whole. Every route writes the same bytes as the array converted
// beforehand and written as it is: a plain part, a gzip and a zlib part streamed into a new
// file, a gzip part compressed in memory at the end of an append-only file, and a temporary
// file, which keeps its own copy.
TEST(IxaData, ConvertedArraysWriteTheSameStoredBytesOnEveryRoute) {
  SettingsGuard guard;
  ScopedTempDir dir;
  // 1.68 MB stored as unsigned short: more than one piece of 1 MiB, and not whole pieces.
  const long dim[] = {2, 1200, 700};
  const std::size_t n = 1200 * 700;
  std::vector<float> in(n);
  for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<float>(i % 70001) * 1.37f - 25.5f;
  const long offset = -10;
  std::vector<unsigned short> stored(n);
  ASSERT_EQ(0, ixa_convert_machine2stored(stored.data(), Unsigned16, in.data(), MFloat, offset, n));
  ASSERT_NE(stored.front(), stored[n / 2]);

  struct Route {
    const char* name;
    const char* mode;
    long compression;
  };
  for (const Route& r : {Route{"plain", "new", 0}, Route{"gzip", "new", GzipCompression},
                         Route{"zlib", "new", ZCompression},
                         Route{"gzip, append-only", "append", GzipCompression}}) {
    SCOPED_TRACE(r.name);
    std::string bytes[2];
    for (int converted = 0; converted < 2; ++converted) {
      const std::string name = dir.file(std::string(r.name) + std::to_string(converted) + ".ixa");
      int err = 0, status = 0;
      if (std::string(r.mode) == "append") write_images(name, "new", 1, 1, 0);
      ixa_set_datacompression(r.compression);
      const int w = ixa_open_data_file(name.c_str(), r.mode, &err, &status);
      ASSERT_GE(w, 0);
      if (converted) {
        ixa_set_datatype(Unsigned16);
        ixa_set_datavalueoffset(offset);
        EXPECT_EQ(1, ixa_write_data(w, 5, 1, dim, in.data(), MFloat, &err, &status)) << err;
      } else {
        ixa_set_datatype(0);
        ixa_set_datavalueoffset(0);
        EXPECT_EQ(1, ixa_write_data_raw(w, 5, 1, dim, stored.data(), Unsigned16, offset,
                                        ixa_byteorder(), 1, &err, &status))
            << err;
      }
      ixa_set_datatype(0);
      ixa_set_datavalueoffset(0);
      ixa_set_datacompression(0);
      EXPECT_EQ(1, ixa_close_data_file(w, &err, &status));
      bytes[converted] = read_file(name);
    }
    EXPECT_GT(bytes[0].size(), 1000u);
    EXPECT_TRUE(bytes[0] == bytes[1]) << "the converted array is stored differently";
  }

  int err = 0, status = 0;
  const int t = ixa_open_data_file(nullptr, "temp", &err, &status);
  ASSERT_GE(t, 0);
  ixa_set_datatype(Unsigned16);
  ixa_set_datavalueoffset(offset);
  std::vector<float> copy = in;
  ASSERT_EQ(1, ixa_write_data(t, 1, 1, dim, copy.data(), MFloat, &err, &status));
  copy.assign(n, 0.0f);  // the library keeps its own stored form
  float* back = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(1, ixa_read_data(t, 1, 1, nullptr, &size, reinterpret_cast<void**>(&back), MFloat, &err,
                             &status));
  ASSERT_EQ(n, size / sizeof(float));
  // Read back, the offset is added to the stored value again.
  for (std::size_t i = 0; i < n; i += 997) {
    ASSERT_EQ(static_cast<float>(stored[i] + offset), back[i]) << i;
  }
  ixa_close_data_file(t, &err, &status);
}

TEST(IxaData, TemporaryFilesKeepEverythingInMemory) {
  int err = 0, status = 0;
  int t = ixa_open_data_file(nullptr, "temp", &err, &status);
  ASSERT_GE(t, 0);
  double v[3] = {1.25, -2, 3};
  long dim[] = {1, 3};
  ASSERT_EQ(1, ixa_write_data(t, 1, 1, dim, v, MDouble, &err, &status));
  v[0] = 99;  // the library keeps its own copy
  ASSERT_EQ(1, ixa_write_header_line(t, 2, 1, "Title", "x", &err, &status));
  float* out = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(1, ixa_read_data(t, 1, 1, nullptr, &size, reinterpret_cast<void**>(&out), MFloat, &err,
                             &status));
  EXPECT_EQ(1.25f, out[0]);
  EXPECT_EQ(3.0f, out[2]);
  ASSERT_EQ(1, ixa_read_data(t, 1, 1, nullptr, &size, reinterpret_cast<void**>(&out), MFloat, &err,
                             &status));
  EXPECT_EQ(-2.0f, out[1]);
  ixa_close_data_file(t, &err, &status);
  EXPECT_EQ(0, status);
}

}  // namespace

namespace {

TEST(IxaCompression, CompressedFilesAndBinaryParts) {
  SettingsGuard guard;
  ScopedTempDir dir;
  std::vector<float> v(1000);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 7);
  long dim[] = {1, 1000};
  struct Case {
    const char* file;
    int part_compression;
    const char* magic;
  };
  const Case cases[] = {{"whole.ixa.gz", 0, "\x1f\x8b"},
                        {"whole.Z", 0, "\x78"},
                        {"part.ixa", GzipCompression, "{"},
                        {"partz.ixa", ZCompression, "{"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = dir.file(c.file);
    ixa_set_datacompression(c.part_compression);
    int err = 0, status = 0;
    int w = ixa_open_data_file(name.c_str(), "new", &err, &status);
    ASSERT_GE(w, 0);
    ASSERT_EQ(1, ixa_write_data(w, 1, 1, dim, v.data(), MFloat, &err, &status));
    ixa_close_data_file(w, &err, &status);
    ASSERT_EQ(0, status);
    ixa_set_datacompression(0);
    const std::string bytes = read_file(name);
    EXPECT_EQ(c.magic, bytes.substr(0, std::strlen(c.magic)));
    if (c.part_compression) {
      EXPECT_LT(bytes.size(), 8192u + 4000u);
    } else {
      testing::internal::CaptureStderr();
      EXPECT_EQ(-1, ixa_open_data_file(name.c_str(), "old", &err, &status));
      EXPECT_NE(std::string::npos,
                testing::internal::GetCapturedStderr().find("does not allow compression"));
      EXPECT_EQ(CouldNotOpenFile, err);
    }
    int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
    ASSERT_GE(r, 0);
    float* out = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(1, ixa_read_data(r, 1, 1, nullptr, &size, reinterpret_cast<void**>(&out), MFloat,
                               &err, &status));
    EXPECT_EQ(v, std::vector<float>(out, out + 1000));
    ixa_close_data_file(r, &err, &status);
  }
}

// Data that deflate cannot shrink (a few values, or noise) grows by the format's framing: a
// compressed binary part must still be written and read back, not refused.
TEST(IxaCompression, IncompressiblePartsAreWritten) {
  SettingsGuard guard;
  ScopedTempDir dir;
  std::vector<float> noise(4096);
  unsigned state = 12345u;
  for (float& x : noise) {
    state = state * 1664525u + 1013904223u;
    x = static_cast<float>(state) * 1e-9f;
  }
  struct Case {
    const char* file;
    int compression;
    std::size_t count;
  };
  const Case cases[] = {{"tiny.ixa", GzipCompression, 6},
                        {"tinyz.ixa", ZCompression, 1},
                        {"noise.ixa", GzipCompression, 4096},
                        {"noisez.ixa", ZCompression, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = dir.file(c.file);
    long dim[] = {1, static_cast<long>(c.count)};
    ixa_set_datacompression(c.compression);
    int err = 0, status = 0;
    int w = ixa_open_data_file(name.c_str(), "new", &err, &status);
    ASSERT_GE(w, 0);
    ASSERT_EQ(1, ixa_write_data(w, 1, 1, dim, noise.data(), MFloat, &err, &status));
    ixa_close_data_file(w, &err, &status);
    ASSERT_EQ(0, status);
    ixa_set_datacompression(0);
    int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
    ASSERT_GE(r, 0);
    float* out = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(1, ixa_read_data(r, 1, 1, nullptr, &size, reinterpret_cast<void**>(&out), MFloat,
                               &err, &status));
    EXPECT_EQ(std::vector<float>(noise.begin(), noise.begin() + c.count),
              std::vector<float>(out, out + c.count));
    ixa_close_data_file(r, &err, &status);
  }
}

// Reads images 1 .. count of a file as floats and compares each with expected(k).
void expect_float_images(const std::string& name, long count,
                         const std::function<std::vector<float>(long)>& expected) {
  int err = 0, status = 0;
  const int r = ixa_open_data_file(name.c_str(), "read", &err, &status);
  ASSERT_GE(r, 0);
  for (long k = 1; k <= count; ++k) {
    SCOPED_TRACE(k);
    const std::vector<float> want = expected(k);
    float* out = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(1, ixa_read_data(r, k, 1, nullptr, &size, reinterpret_cast<void**>(&out), MFloat,
                               &err, &status));
    EXPECT_EQ(want, std::vector<float>(out, out + want.size()));
  }
  ixa_close_data_file(r, &err, &status);
}

// Compressed parts of new blocks go from the caller's array straight into the file. They must
// be the same bytes as when the part is compressed in memory first (as it is for a file in
// append mode), for several blocks of several gzip members each; with no minimum header
// size the header, laid out for the largest the data could take, keeps that space and the
// file still reads.
TEST(IxaCompression, PartsWrittenStraightIntoTheFile) {
  SettingsGuard guard;
  struct HeaderGuard {
    ~HeaderGuard() { ixa_set_minimumheadersize(8192); }
  } header_guard;
  ScopedTempDir dir;
  constexpr long n = 700000;  // 2.8 MB: three gzip members
  const auto image = [](long k) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>((i * k) % 997);
    return v;
  };
  const auto write = [&](const std::string& name, const char* mode) {
    int err = 0, status = 0;
    const int w = ixa_open_data_file(name.c_str(), mode, &err, &status);
    ASSERT_GE(w, 0);
    long dim[] = {2, 1000, n / 1000};
    for (long k = 1; k <= 3; ++k) {
      const std::vector<float> v = image(k);
      ASSERT_EQ(1, ixa_write_data(w, k, 1, dim, v.data(), MFloat, &err, &status));
    }
    ixa_close_data_file(w, &err, &status);
    ASSERT_EQ(0, status);
  };
  for (int compression : {GzipCompression, ZCompression}) {
    SCOPED_TRACE(compression);
    ixa_set_datacompression(compression);
    const std::string streamed = dir.file("streamed.ixa");
    const std::string buffered = dir.file("buffered.ixa");
    fs::remove(streamed);
    fs::remove(buffered);
    write(streamed, "new");
    write(buffered, "append");
    EXPECT_EQ(read_file(buffered), read_file(streamed));
    expect_float_images(streamed, 3, image);

    ixa_set_minimumheadersize(0);
    write(streamed, "new");
    expect_float_images(streamed, 3, image);
    ixa_set_minimumheadersize(8192);
  }
}

// Without a minimum header size, a header laid out for the largest compressed length can need
// one boundary more than the header with the real (shorter) length: the block keeps the
// larger space, says so in IXA_HeaderSize, and reads back, as does the block after it.
TEST(IxaCompression, StreamedPartKeepsTheHeaderSpaceItReserved) {
  SettingsGuard guard;
  struct HeaderGuard {
    ~HeaderGuard() { ixa_set_minimumheadersize(8192); }
  } header_guard;
  ixa_set_minimumheadersize(0);
  ScopedTempDir dir;
  const std::string name = dir.file("reserved.ixa");
  const std::vector<float> flat(250000, 2.5f);  // 1 MB compresses to about 1 KB
  const auto write = [&](const std::string& title) {
    ixa_set_datacompression(GzipCompression);
    int err = 0, status = 0;
    const int w = ixa_open_data_file(name.c_str(), "new", &err, &status);
    ASSERT_GE(w, 0);
    long dim[] = {2, 500, 500};
    for (long k = 1; k <= 2; ++k) {
      ASSERT_EQ(1, ixa_write_header_line(w, k, 1, "Title", title.c_str(), &err, &status));
      ASSERT_EQ(1, ixa_write_data(w, k, 1, dim, flat.data(), MFloat, &err, &status));
    }
    ixa_close_data_file(w, &err, &status);
    ixa_set_datacompression(0);
    ASSERT_EQ(0, status);
  };
  // The header's text without its padding: up to the last " ;\r\n", and the closing "\r\n}\n".
  const auto text_length = [](const std::string& bytes) {
    const std::size_t end = bytes.find("\r\n}\n");
    return bytes.rfind(" ;\r\n", end) + 4 + 4;
  };
  write("x");
  const std::size_t text = text_length(read_file(name));
  ASSERT_LT(text, 512u);  // and so "IXA_HeaderSize = 512"
  // A title that makes the real header text 1016 bytes (its IXA_HeaderSize then has one
  // digit more): laid out with the 12 characters of "Undetermined" in place of the size's 4,
  // it needs 1024 bytes exactly, and with 3 digits more in each of the two binary lengths
  // of the largest compressed part, 1536.
  const std::string title(1 + 1016 - (text + 1), 'x');
  write(title);
  const std::string bytes = read_file(name);
  ASSERT_EQ(1016u, text_length(bytes));
  const std::size_t header_end = bytes.find("\r\n}\n") + 4;
  EXPECT_EQ(1536u, header_end);
  EXPECT_NE(std::string::npos, bytes.find("IXA_HeaderSize = " + std::to_string(header_end) + " ;"));
  expect_float_images(name, 2, [&](long) { return flat; });
}

// A compressed part that hits a full disk while it streams into the file: the write fails,
// and the file is cut back to the blocks that were there.
TEST(IxaCompression, FailedStreamLeavesTheFileAsItWas) {
  SettingsGuard guard;
  ScopedTempDir dir;
  const std::string name = dir.file("full.ixa");
  write_images(name, "new", 1, 2, 0);
  const std::string before = read_file(name);
  std::vector<float> noise(1 << 20);
  unsigned state = 777u;
  for (float& x : noise) {
    state = state * 1664525u + 1013904223u;
    x = static_cast<float>(state) * 1e-9f;
  }
  for (int compression : {GzipCompression, ZCompression}) {
    SCOPED_TRACE(compression);
    FileSizeLimit limit(before.size() + 2000000);  // half of what the noise needs
    ixa_set_datacompression(compression);
    int err = 0, status = 0;
    const int w = ixa_open_data_file(name.c_str(), "old", &err, &status);
    long dim[] = {1, static_cast<long>(noise.size())};
    testing::internal::CaptureStderr();
    const int written =
        w >= 0 ? ixa_write_data(w, 3, 1, dim, noise.data(), MFloat, &err, &status) : -1;
    const std::string messages = testing::internal::GetCapturedStderr();
    limit.lift();
    ixa_set_datacompression(0);
    ASSERT_GE(w, 0);
    EXPECT_EQ(0, written);
    EXPECT_EQ(WriteDataError, err);
    EXPECT_NE(std::string::npos, messages.find("cmpr_deflate")) << messages;
    ixa_close_data_file(w, &err, &status);
    EXPECT_EQ(before, read_file(name));
  }
}

}  // namespace
