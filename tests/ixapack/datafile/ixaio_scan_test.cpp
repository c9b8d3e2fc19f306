// Scanning existing files built byte by byte: old formats, unaligned headers, duplicated and
// missing block ids, damaged blocks and hostile headers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "ixaio.h"
#include "test_support.h"

namespace {

using test_support::ScopedTempDir;
using test_support::write_file;

// The raw bytes of each float are appended, four per value, in the host's byte order.
std::string floats(std::initializer_list<float> values) {
  std::string s;
  for (float v : values) s.append(reinterpret_cast<const char*>(&v), 4);
  return s;
}

// One block with LF line ends and no padding: header keys, then the binary bytes.
std::string block(const std::string& keys, const std::string& binary) {
  // "{\n" opens the header and "}\n" ends it, with the binary bytes right after. There is no
  // padding, so blocks do not start on 512-byte boundaries, which the boundary-1 tests depend on.
  return "{\n" + keys + "}\n" + binary;
}

// For n floats this gives IXA_BinarySize 4*n, Dim_1 n and Dim_2 1. For example, n = 2 gives
// "IXA_BinarySize = 8 ;" and "Dim_1 = 2 ;". The id line may be empty, which leaves a block without
// an id.
std::string float_keys(const std::string& id_line, std::size_t n) {
  // Reserved keys first: a scan reads only the leading "IXA_" keys of a header.
  return id_line + "IXA_BinarySize = " + std::to_string(4 * n) +
         " ;\nDim_1 = " + std::to_string(n) +
         " ;\nDim_2 = 1 ;\nDataType = FloatValue ;\nByteOrder = LowByteFirst ;\n";
}

// The value -99 marks an error or status that the open never set. The destructor closes any stream
// that opened, including when an ASSERT leaves the test early.
struct Opened {
  int stream = -1;
  int err = -99;
  int status = -99;
  std::string stderr_text;
  ~Opened() {
    int e, s;
    if (stream >= 0) ixa_close_data_file(stream, &e, &s);
  }
};

void open_file(const std::string& name, const char* mode, Opened* o) {
  // Standard error is captured around the open alone, so each test can search the scan's messages.
  testing::internal::CaptureStderr();
  o->stream = ixa_open_data_file(name.c_str(), mode, &o->err, &o->status);
  o->stderr_text = testing::internal::GetCapturedStderr();
}

// Passing nullptr for the dimensions asks only for the data and its size.
float read_first(int stream, long number, int* err) {
  float* data = nullptr;
  std::size_t size = 0;
  int status = 0;
  if (!ixa_read_data(stream, number, 1, nullptr, &size, reinterpret_cast<void**>(&data), MFloat,
                     err, &status)) {
    // -1e30f is a value no test expects, so a failed read shows up as a plain mismatch.
    return -1e30f;
  }
  return data[0];
}

// Neither header has IXA_ keys. The blocks are known by their Image keys, 3 and 4, which is also
// the number range the search reports.
TEST(IxaScan, OldFormatUsesImageKeysAndBoundaryOne) {
  ScopedTempDir dir;
  const std::string name = dir.file("old.ixa");
  write_file(name,
             block("HeaderID = EH:000001:000000:000000 ;\nImage = 3 ;\nSize = 4 ;\nDim_1 = 1 ;\n"
                   "DataType = FloatValue ;\nByteOrder = LowByteFirst ;\n",
                   floats({3.5f})) +
                 block("HeaderID = EH:000002:000000:000000 ;\nImage = 4 ;\nDim_1 = 2 ;\n"
                       "DataType = FloatValue ;\nByteOrder = LowByteFirst ;\n",
                       floats({4.5f, 5.5f})));
  Opened o;
  open_file(name, "read", &o);
  ASSERT_GE(o.stream, 0) << o.stderr_text;
  int err = 0;
  EXPECT_EQ(3.5f, read_first(o.stream, 3, &err));
  EXPECT_EQ(4.5f, read_first(o.stream, 4, &err));
  long mn = 0, mx = 0;
  int status = 0;
  ASSERT_EQ(1, ixa_search_minmax_number(o.stream, 1, &mn, &mx, &err, &status));
  EXPECT_EQ(3, mn);
  EXPECT_EQ(4, mx);
}

// Neither header fills a multiple of 512 bytes. The scan says so, reads the file with boundary 1,
// and both blocks still read back.
TEST(IxaScan, UnalignedHeaderSwitchesToBoundaryOne) {
  ScopedTempDir dir;
  const std::string name = dir.file("unaligned.ixa");
  write_file(name, block(float_keys("IXA_DataBlockID = 1.Image.Psd ;\n", 2), floats({1, 2})) +
                       block(float_keys("IXA_DataBlockID = 2.Image.Psd ;\n", 1), floats({7})));
  Opened o;
  open_file(name, "old", &o);
  ASSERT_GE(o.stream, 0) << o.stderr_text;
  EXPECT_NE(std::string::npos,
            o.stderr_text.find("\nINFO: Reading the file " + name + " with block boundary 1.\n\n"));
  EXPECT_NE(std::string::npos,
            o.stderr_text.find("This is not a multiple of the block boundary 512"));
  int err = 0;
  EXPECT_EQ(1.0f, read_first(o.stream, 1, &err));
  EXPECT_EQ(7.0f, read_first(o.stream, 2, &err));
}

// The second block either repeats id 1 or has no id. The scan warns, then numbers the blocks by
// position as 1 and 2, and the open still ends with status 0.
TEST(IxaScan, DuplicatedOrMissingIdsAreNumberedByPosition) {
  struct Case {
    const char* what;
    const char* second_id;
    const char* warning;
  };
  const Case cases[] = {
      {"duplicated", "IXA_DataBlockID = 1.Image.Psd ;\n",
       "WARNING: Duplicated IXA_DataBlockID (1) found\n"},
      {"missing", "", "WARNING: Missing block id\n"},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.file(std::string(c.what) + ".ixa");
    write_file(name, block(float_keys("IXA_DataBlockID = 1.Image.Psd ;\n", 1), floats({10})) +
                         block(float_keys(c.second_id, 1), floats({20})));
    Opened o;
    open_file(name, "read", &o);
    ASSERT_GE(o.stream, 0) << o.stderr_text;
    EXPECT_EQ(0, o.status);
    EXPECT_NE(std::string::npos, o.stderr_text.find(c.warning));
    EXPECT_NE(
        std::string::npos,
        o.stderr_text.find("WARNING: Using sequence number, block ids and types could be wrong.\n"
                           "         Error data cannot be distinguished from image data\n"));
    int err = 0;
    EXPECT_EQ(10.0f, read_first(o.stream, 1, &err));
    EXPECT_EQ(20.0f, read_first(o.stream, 2, &err));
  }
}

TEST(IxaScan, DamagedBlocksEndTheScanAndKeepTheBlocksBefore) {
  // Two intact blocks, 1 and 2. Each case appends a damaged third block.
  const std::string good = block(float_keys("IXA_DataBlockID = 1.Image.Psd ;\n", 1), floats({1})) +
                           block(float_keys("IXA_DataBlockID = 2.Image.Psd ;\n", 1), floats({2}));
  struct Case {
    const char* what;
    std::string tail;
    const char* message;
  };
  const Case cases[] = {
      {"garbage third block", "garbage", "   Expecting EOF or header start\n"},
      {"no end marker", "{\nIXA_DataBlockID = 3.Image.Psd ;\nDim_1 = 1 ;\n",
       "   Header end marker not found\n"},
      {"end of file in a reserved value", "{\nIXA_DataBlockID = 3.Im",
       "   Error reading header values\n"},
      {"end marker not followed by eol", "{\nIXA_DataBlockID = 3.Image.Psd ;\n}x",
       "end marker \xB4}\xB4 not followed by eol"},
      {"negative binary size",
       block("IXA_DataBlockID = 3.Image.Psd ;\nIXA_BinarySize = -5 ;\n", ""),
       "   Bad binary size\n"},
      {"external file without position",
       block("IXA_DataBlockID = 3.Image.Psd ;\nIXA_BinaryFileName = x.raw ;\n", ""),
       "ERROR: The key \"IXA_BinaryFileName\" requires the key \"IXA_BinaryFilePosition\"\n"},
      {"many reserved keys",
       "{\n" +
           [] {
             std::string s;
             for (int i = 0; i < 70000; ++i) s += "IXA_k" + std::to_string(i) + " = v ;\n";
             return s;
           }(),
       "more than 65536 header values"},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.file("damaged.ixa");
    write_file(name, good + c.tail);
    Opened o;
    open_file(name, "old", &o);
    ASSERT_GE(o.stream, 0) << o.stderr_text;
    EXPECT_NE(std::string::npos, o.stderr_text.find(c.message)) << o.stderr_text;
    int err = 0;
    int status = 0;
    // Whatever the damage, block 2 still reads. ixa_test_header returns 0 because no block 3 was
    // kept.
    EXPECT_EQ(2.0f, read_first(o.stream, 2, &err));
    EXPECT_EQ(0, ixa_test_header(o.stream, 3, 1, &err, &status));
  }
}

// A writer that sorts its keys alphabetically puts the reserved keys after "ByteOrder" and
// "DataType": they are read wherever they stand, and every block of the file is found.
TEST(IxaScan, ReservedKeysBelowOtherKeys) {
  // The keys are in alphabetical order, so IXA_BinarySize and IXA_DataBlockID stand below
  // ByteOrder, DataType and the dimensions.
  auto sorted_block = [](int number, float value) {
    const std::string n = std::to_string(number);
    return block(
        "ByteOrder = LowByteFirst ;\nDataType = FloatValue ;\nDim_1 = 1 ;\nDim_2 = 1 ;\n"
        "IXA_BinarySize = 4 ;\nIXA_DataBlockID = " +
            n + ".Image.Psd ;\nTitle = block " + n + " ;\n",
        floats({value}));
  };
  ScopedTempDir dir;
  const std::string name = dir.file("sorted.ixa");
  write_file(name, sorted_block(1, 1.5f) + sorted_block(2, 2.5f) + sorted_block(3, 3.5f));
  for (const char* mode : {"read", "old"}) {
    SCOPED_TRACE(mode);
    Opened o;
    open_file(name, mode, &o);
    ASSERT_GE(o.stream, 0) << o.stderr_text;
    // Unpadded blocks switch the file to boundary 1; nothing else is reported.
    EXPECT_EQ(std::string::npos, o.stderr_text.find("Missing block id")) << o.stderr_text;
    EXPECT_EQ(std::string::npos, o.stderr_text.find("sequence number")) << o.stderr_text;
    int err = 0;
    int status = 0;
    long mn = 0, mx = 0;
    // A range of 1 to 3 shows that all three blocks were found.
    ASSERT_EQ(1, ixa_search_minmax_number(o.stream, 1, &mn, &mx, &err, &status));
    EXPECT_EQ(1, mn);
    EXPECT_EQ(3, mx);
    // The blocks are read out of order, so each one is found by its number and not by the order of
    // the scan.
    EXPECT_EQ(1.5f, read_first(o.stream, 1, &err));
    EXPECT_EQ(3.5f, read_first(o.stream, 3, &err));
    EXPECT_EQ(2.5f, read_first(o.stream, 2, &err));
    const char* title = nullptr;
    ASSERT_EQ(1, ixa_read_header_string(o.stream, 2, 1, "Title", &title, &err, &status));
    EXPECT_STREQ("block 2", title);
  }
}

// Only the reserved keys are gathered from below; a damaged rest of a header ends the gathering
// quietly, and a reserved key at the top keeps its value over a later one of the same name.
TEST(IxaScan, GatheringBelowOtherKeysKeepsTheTopAndStopsAtDamage) {
  ScopedTempDir dir;
  const std::string name = dir.file("mixed.ixa");
  // Block 1 names IXA_DataBlockID twice: the top value 1 is kept and 7 never becomes a block. In
  // block 2 the "Bro}ken" line stands above its binary size.
  write_file(name,
             block("IXA_DataBlockID = 1.Image.Psd ;\nIXA_BinarySize = 4 ;\nDim_1 = 1 ;\n"
                   "ByteOrder = LowByteFirst ;\nIXA_DataBlockID = 7.Image.Psd ;\n",
                   floats({1})) +
                 block("IXA_DataBlockID = 2.Image.Psd ;\nDim_1 = 1 ;\nByteOrder = LowByteFirst ;\n"
                       "Bro}ken = 1 ;\nIXA_BinarySize = 4 ;\n",
                       floats({2})));
  Opened o;
  open_file(name, "read", &o);
  ASSERT_GE(o.stream, 0) << o.stderr_text;
  int err = 0;
  int status = 0;
  EXPECT_EQ(1.0f, read_first(o.stream, 1, &err));
  EXPECT_EQ(0, ixa_test_header(o.stream, 7, 1, &err, &status));
  // Block 2 keeps what stood above the damage: its id, but no binary size, so its data is
  // taken for the next header, which the scan reports as the end of the file.
  EXPECT_EQ(1, ixa_test_header(o.stream, 2, 1, &err, &status));
  // The damaged line ends the gathering without any separator message.
  EXPECT_EQ(std::string::npos, o.stderr_text.find("separator")) << o.stderr_text;
  EXPECT_NE(std::string::npos, o.stderr_text.find("   Expecting EOF or header start\n"))
      << o.stderr_text;
}

// A general block from another program may claim any boundary. One that no file can use (0,
// or beyond 2^30 bytes) is ignored and the file read as its headers show; one that is not a
// number refuses the file. A file that opens stays writable: a block added in mode "old"
// reads back with the ones before it.
TEST(IxaScan, HostileBlockBoundaryInAGeneralBlock) {
  struct Case {
    const char* boundary;
    bool opens;
  };
  // The first three values are 0, 2^30 + 1 and 2^40 bytes; each is ignored and the file is read
  // with boundary 1. A negative value, a word and a fraction each refuse the file.
  const Case cases[] = {{"0", true},     {"1073741825", true}, {"1099511627776", true},
                        {"-512", false}, {"many", false},      {"512.5", false}};
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundary);
    const std::string name = dir.file("boundary.ixa");
    // The first block carries the format version, the claimed boundary and a binary size of 0. The
    // data block follows it.
    write_file(name, block("IXA_DataFormatVersion = 2.42 ;\nIXA_BlockBoundary = " +
                               std::string(c.boundary) + " ;\nIXA_BinarySize = 0 ;\n",
                           "") +
                         block(float_keys("IXA_DataBlockID = 1.Image.Psd ;\n", 1), floats({1})));
    Opened o;
    open_file(name, "old", &o);
    if (!c.opens) {
      EXPECT_EQ(-1, o.stream);
      EXPECT_EQ(ErrorReadingGeneralBlock, o.err);
      EXPECT_NE(std::string::npos, o.stderr_text.find("ERROR: Bad value of IXA_BlockBoundary: " +
                                                      std::string(c.boundary) + "\n"))
          << o.stderr_text;
      continue;
    }
    ASSERT_GE(o.stream, 0) << o.stderr_text;
    EXPECT_NE(std::string::npos, o.stderr_text.find("\nINFO: Reading the file " + name +
                                                    " with block boundary 1.\n\n"))
        << o.stderr_text;
    int err = 0;
    int status = 0;
    EXPECT_EQ(1.0f, read_first(o.stream, 1, &err));
    long dim[] = {1, 1};
    float two = 2;
    // A block added in mode "old" must go into the file so that a later reader finds it next to
    // block 1.
    ASSERT_EQ(1, ixa_write_data(o.stream, 2, 1, dim, &two, MFloat, &err, &status));
    ASSERT_EQ(1, ixa_close_data_file(o.stream, &err, &status));
    // The stream is already closed, so the destructor must not close it again.
    o.stream = -1;
    Opened again;
    open_file(name, "read", &again);
    ASSERT_GE(again.stream, 0) << again.stderr_text;
    EXPECT_EQ(1.0f, read_first(again.stream, 1, &err));
    EXPECT_EQ(2.0f, read_first(again.stream, 2, &err));
  }
}

TEST(IxaScan, FileMessageNamesFilePositionAndLastBlock) {
  ScopedTempDir dir;
  const std::string name = dir.file("msg.ixa");
  const std::string first = block(float_keys("IXA_DataBlockID = 5.Image.Psd ;\n", 1), floats({1}));
  write_file(name, first + "garbage");
  Opened o;
  open_file(name, "read", &o);
  ASSERT_GE(o.stream, 0);
  // The reported position is the byte where the garbage starts, which is the size of the first
  // block. %#lx prints it in hex with a 0x prefix, so a 128-byte block would show "128 (0x80)".
  const std::string pos = std::to_string(first.size());
  char hex[32];
  std::snprintf(hex, sizeof hex, "%#lx", static_cast<unsigned long>(first.size()));
  EXPECT_NE(std::string::npos,
            o.stderr_text.find("   Expecting EOF or header start\n   File name    : " + name +
                               "\n   File position: " + pos + " (" + hex +
                               ")\n   Last block ID: 5.Image.Psd\n\n"));
}

TEST(IxaScan, HugeHeaderWithoutEndIsRefusedWithoutHoldingIt) {
  ScopedTempDir dir;
  const std::string name = dir.file("huge.ixa");
  {
    std::ofstream out(name, std::ios::binary);
    // The header opens and has its id, but no end marker ever follows.
    out << "{\r\nIXA_DataBlockID = 1.Image.Psd ;\r\n";
    // 1 << 20 is 1048576 bytes, written 100 times, so about 100 MiB of header text.
    const std::string chunk(1 << 20, 'a');
    for (int i = 0; i < 100; ++i) out << chunk;
  }
  for (const char* mode : {"old", "read"}) {
    SCOPED_TRACE(mode);
    Opened o;
    open_file(name, mode, &o);
    // Both modes refuse the file: the stream is -1, the error is ErrorReadingGeneralBlock and the
    // status is 100.
    EXPECT_EQ(-1, o.stream);
    EXPECT_EQ(ErrorReadingGeneralBlock, o.err);
    EXPECT_EQ(100, o.status);
    EXPECT_NE(std::string::npos, o.stderr_text.find("   Error reading header values\n"));
  }
}

TEST(IxaScan, WrittenFileScansBackBlockByBlock) {
  ScopedTempDir dir;
  const std::string name = dir.file("many.ixa");
  int err = 0, status = 0;
  int w = ixa_open_data_file(name.c_str(), "new", &err, &status);
  ASSERT_GE(w, 0);
  long dim[] = {1, 3};
  for (long n = 1; n <= 5; ++n) {
    float v[3] = {static_cast<float>(n), 0, 0};
    // Each block n gets a "Number" key of n * 10, so block 3 holds 30. That lets the reverse-order
    // reads below check that each header was matched to the right block.
    ASSERT_EQ(1, ixa_write_header_long(w, n, 1, "Number", n * 10, &err, &status));
    ASSERT_EQ(1, ixa_write_data(w, n, 1, dim, v, MFloat, &err, &status));
  }
  ixa_close_data_file(w, &err, &status);
  Opened o;
  open_file(name, "read", &o);
  ASSERT_GE(o.stream, 0);
  // A file the library wrote itself must scan without any message at all.
  EXPECT_EQ("", o.stderr_text);
  // Reading from 5 down to 1 checks that each block is found by its number, not just in file
  // order.
  for (long n = 5; n >= 1; --n) {
    SCOPED_TRACE(n);
    long number = 0;
    EXPECT_EQ(1, ixa_read_header_long(o.stream, n, 1, "Number", &number, &err, &status));
    EXPECT_EQ(n * 10, number);
    EXPECT_EQ(static_cast<float>(n), read_first(o.stream, n, &err));
  }
}

}  // namespace
