// Tests of the BSL header-file reader on its own: parsing, frame positions, limits.
#include "bslio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ixaio.h"
#include "test_support.h"

namespace {

using test_support::ScopedTempDir;
using test_support::write_file;

namespace fs = std::filesystem;

// Changes the working directory for one scope.
class ScopedCwd {
 public:
  // The old directory is saved before the change; fs::current_path throws when dir does not exist,
  // so a missing directory fails the test at once.
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() {
    // The error_code overload keeps the destructor from throwing if the old directory has gone.
    std::error_code ec;
    fs::current_path(old_, ec);
  }

 private:
  fs::path old_;
};

// Returns an empty vector when the file cannot be opened, and fewer than n values when it ends
// early; the floats are taken in the machine's own byte order.
std::vector<float> read_floats(const std::string& name, long pos, std::size_t n) {
  std::vector<float> v(n);
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return {};
  std::fseek(f, pos, SEEK_SET);
  const std::size_t got = std::fread(v.data(), sizeof(float), n, f);
  std::fclose(f);
  // Shrinks to the count actually read, so callers compare sizes instead of reading stale zeros.
  v.resize(got);
  return v;
}

// Closes every BSL stream a test left open, so a failing test does not fill the
// table for the next.
class BslReader : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  void TearDown() override {
    // Every slot is closed whether or not it is open; closing an unopened slot returns -1, and
    // that result is ignored here.
    for (int s = 0; s < MaxBslFiles; ++s) close_bsl_file(s);
  }
  // Each call overwrites the same set.hdr in the test's directory.
  int open_text(const std::string& text, const char* mode = "read") {
    write_file(dir_.file("set.hdr"), text);
    return open_bsl_file(dir_.file("set.hdr").c_str(), mode);
  }
  ScopedTempDir dir_;
};

// The ten-integer line of one memory: four by three items and three frames, the rest zero.
constexpr const char* kTenInts = "4 3 3 0 0 0 0 0 0 0";

// Title lines lose leading and trailing blanks and tabs; relative binary names are resolved
// against the header's directory, while absolute ones stay as written.
TEST_F(BslReader, TwoMemoriesFramesAndPositions) {
  fs::create_directory(dir_.path() / "data");
  const std::string hdr = dir_.file("data/run1.hdr");
  write_file(hdr,
             "  Scattering run 1  \n"
             "\tsubtitle\n"
             "4 3 3 1 0 0 0 0 0 0\n"
             "A01000.BIN\n"
             " 2 5 0 1 0 0 0 0 0 0 \n"
             "B01000.BIN\n"
             "1 2 2 1 0 0 0 0 0 0\n"
             "/abs/C01000.BIN\n");
  const int s = open_bsl_file(hdr.c_str(), "read");
  ASSERT_GE(s, 0);
  const char* t1 = nullptr;
  const char* t2 = nullptr;
  ASSERT_EQ(0, read_bsl_file_headers(s, &t1, &t2));
  EXPECT_STREQ("Scattering run 1", t1);
  EXPECT_STREQ("subtitle", t2);

  long lo = 0, hi = 0;
  // Three memory/file pairs give memories 1 to 3.
  ASSERT_EQ(0, bsl_memory_range(s, &lo, &hi));
  EXPECT_EQ(1, lo);
  EXPECT_EQ(3, hi);
  ASSERT_EQ(0, bsl_frame_range(s, 1, &lo, &hi));
  EXPECT_EQ(1, lo);
  EXPECT_EQ(3, hi);
  // Memory 2 has "2 5 0": a frame count of 0 makes its frame range fail.
  EXPECT_EQ(-1, bsl_frame_range(s, 2, &lo, &hi));  // frame count 0
  EXPECT_EQ(-1, bsl_frame_range(s, 4, &lo, &hi));
  EXPECT_EQ(-1, bsl_frame_range(s, 0, &lo, &hi));

  const BslDataSpec* spec = read_bsl_data_spec(s, 1, 3);
  ASSERT_NE(nullptr, spec);
  EXPECT_EQ(dir_.file("data/A01000.BIN"), spec->BinaryFileName);
  // Frame 3 of 4×3 floats starts after two frames: (3−1)·4·3·4 = 96 bytes; one frame is 48 bytes.
  EXPECT_EQ(2 * 4 * 3 * 4, spec->BinaryFilePos);
  EXPECT_EQ(4u * 3u * 4u, spec->BinaryFileLen);
  EXPECT_EQ(2, spec->Dim[0]);
  EXPECT_EQ(4, spec->Dim[1]);
  EXPECT_EQ(3, spec->Dim[2]);
  EXPECT_EQ(FloatIEEE32, spec->DataType);
  EXPECT_EQ(std::endian::native == std::endian::little ? LowByteFirst : HighByteFirst,
            spec->ByteOrder);
  EXPECT_EQ(1, spec->RasterConfiguration);
  EXPECT_EQ(UnCompressed, spec->Compression);

  // Memory 3 has frames of 1×2 floats, 8 bytes each, so frame 2 starts at byte 8.
  spec = read_bsl_data_spec(s, 3, 2);
  ASSERT_NE(nullptr, spec);
  EXPECT_EQ("/abs/C01000.BIN", spec->BinaryFileName);
  EXPECT_EQ(8, spec->BinaryFilePos);

  EXPECT_EQ(nullptr, read_bsl_data_spec(s, 1, 4));
  EXPECT_EQ(nullptr, read_bsl_data_spec(s, 1, 0));
  EXPECT_EQ(nullptr, read_bsl_data_spec(s, 2, 1));
  EXPECT_EQ(nullptr, read_bsl_data_spec(s, 4, 1));
  // A second close of the same stream returns -1, and queries on a closed stream fail.
  EXPECT_EQ(0, close_bsl_file(s));
  EXPECT_EQ(-1, close_bsl_file(s));
  EXPECT_EQ(-1, bsl_memory_range(s, &lo, &hi));
  EXPECT_EQ(nullptr, read_bsl_data_spec(s, 1, 1));
}

TEST_F(BslReader, FramesReadAtTheirPositions) {
  // Three frames of 4 x 3 floats, frame k holding 100 k + item index.
  std::vector<float> all;
  for (int k = 1; k <= 3; ++k) {
    for (int i = 0; i < 12; ++i) all.push_back(static_cast<float>(100 * k + i));
  }
  // The file is written in native float layout, matching the native byte order that the reader
  // reports.
  write_file(dir_.file("A01000.BIN"), all.data(), all.size() * 4);
  const int s = open_text(std::string("t\ns\n") + kTenInts + "\nA01000.BIN\n");
  ASSERT_GE(s, 0);
  for (long k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const BslDataSpec* spec = read_bsl_data_spec(s, 1, k);
    ASSERT_NE(nullptr, spec);
    const auto v = read_floats(spec->BinaryFileName, spec->BinaryFilePos, spec->BinaryFileLen / 4);
    ASSERT_EQ(12u, v.size());
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(static_cast<float>(100 * k + i), v[static_cast<std::size_t>(i)]);
  }
}

struct HeaderCase {
  const char* what;
  std::string text;
  // -1 means the open must fail; 0 means it succeeds with no memory; otherwise this is the
  // expected last memory number.
  long memories;  // -1: the open fails
};

// The leading ten integers must all be present and numeric, and text after the tenth is ignored;
// negative values, overflowing values and sizes beyond the limits fail; a trailing header line
// without its file name is dropped; CR and CR LF line ends both parse.
const HeaderCase kHeaders[] = {
    {"nine integers", "t\ns\n4 3 3 0 0 0 0 0 0\nA.BIN\n", -1},
    {"ten integers", "t\ns\n4 3 3 0 0 0 0 0 0 0\nA.BIN\n", 1},
    {"ten with trailing text", "t\ns\n4 3 3 0 0 0 0 0 0 x\nA.BIN\n", 1},
    {"text in the middle", "t\ns\n4 3 x 0 0 0 0 0 0 0\nA.BIN\n", -1},
    {"negative frame count", "t\ns\n4 3 -1 0 0 0 0 0 0 0\nA.BIN\n", -1},
    {"negative dimension", "t\ns\n-4 3 1 0 0 0 0 0 0 0\nA.BIN\n", -1},
    {"frame count beyond the limit", "t\ns\n1 1 2000000 0 0 0 0 0 0 0\nA.BIN\n", -1},
    {"frames beyond file offsets", "t\ns\n3000000000 3000000000 1 0 0 0 0 0 0 0\nA.BIN\n", -1},
    {"integer out of range", "t\ns\n99999999999999999999 3 1 0 0 0 0 0 0 0\nA.BIN\n", -1},
    {"empty file", "", -1},
    {"one title line", "title only\n", -1},
    {"titles only", "t\ns\n", 0},
    {"titles without final newline", "t\ns", 0},
    {"incomplete last pair", "t\ns\n4 3 3 0 0 0 0 0 0 0\nA.BIN\n1 1 1 0 0 0 0 0 0 0\n", 1},
    {"CR line ends", "t\rs\r4 3 3 0 0 0 0 0 0 0\rA.BIN\r2 2 1 0 0 0 0 0 0 0\rB.BIN", 2},
    {"CR LF line ends", "t\r\ns\r\n4 3 3 0 0 0 0 0 0 0\r\nA.BIN\r\n", 1},
    {"empty subtitle", "t\n\n4 3 3 0 0 0 0 0 0 0\nA.BIN\n", 1},
};

TEST_F(BslReader, HeaderCases) {
  for (const HeaderCase& c : kHeaders) {
    SCOPED_TRACE(c.what);
    const int s = open_text(c.text);
    if (c.memories < 0) {
      EXPECT_EQ(-1, s);
      continue;
    }
    ASSERT_GE(s, 0);
    long lo = 0, hi = 0;
    // A header with titles and no memory still opens, but it has no memory range.
    if (c.memories == 0) {
      EXPECT_EQ(-1, bsl_memory_range(s, &lo, &hi));
    } else {
      ASSERT_EQ(0, bsl_memory_range(s, &lo, &hi));
      EXPECT_EQ(c.memories, hi);
    }
    EXPECT_EQ(0, close_bsl_file(s));
  }
}

// A 700-character title is cut to BslBufferSize−1 characters and the rest of that line is dropped,
// so the subtitle and the memory lines still parse in place.
TEST_F(BslReader, LongLinesAreCutWithoutShiftingTheRest) {
  const std::string long_title(700, 'T');
  const int s = open_text(long_title + "\nsub\n" + kTenInts + "\nA.BIN\n");
  ASSERT_GE(s, 0);
  const char* t1 = nullptr;
  const char* t2 = nullptr;
  ASSERT_EQ(0, read_bsl_file_headers(s, &t1, &t2));
  EXPECT_EQ(std::string(BslBufferSize - 1, 'T'), t1);
  EXPECT_STREQ("sub", t2);
  const BslDataSpec* spec = read_bsl_data_spec(s, 1, 1);
  ASSERT_NE(nullptr, spec);
  EXPECT_EQ(dir_.file("A.BIN"), spec->BinaryFileName);
}

// read, old and any open an existing header; new, append and a null mode are refused.
TEST_F(BslReader, ModesAndMissingFiles) {
  const std::string text = std::string("t\ns\n") + kTenInts + "\nA.BIN\n";
  write_file(dir_.file("set.hdr"), text);
  for (const char* mode : {"read", "old", "any"}) {
    SCOPED_TRACE(mode);
    const int s = open_bsl_file(dir_.file("set.hdr").c_str(), mode);
    EXPECT_GE(s, 0);
    EXPECT_EQ(0, close_bsl_file(s));
  }
  // A reader never creates or truncates a file.
  EXPECT_EQ(-1, open_bsl_file(dir_.file("set.hdr").c_str(), "new"));
  // The unchanged size shows that the refused "new" did not truncate the file.
  EXPECT_EQ(text.size(), fs::file_size(dir_.file("set.hdr")));
  EXPECT_EQ(-1, open_bsl_file(dir_.file("set.hdr").c_str(), "append"));
  EXPECT_EQ(-1, open_bsl_file(dir_.file("set.hdr").c_str(), nullptr));
  EXPECT_EQ(-1, open_bsl_file(dir_.file("none.hdr").c_str(), "any"));
  // "any" does not create a missing header.
  EXPECT_FALSE(fs::exists(dir_.file("none.hdr")));
  EXPECT_EQ(-1, open_bsl_file(dir_.file("none.hdr").c_str(), "read"));
  EXPECT_EQ(-1, open_bsl_file(nullptr, "read"));
  // Opening succeeds without the binary file: it is needed only to read a frame.
  const int s = open_bsl_file(dir_.file("set.hdr").c_str(), "read");
  ASSERT_GE(s, 0);
  EXPECT_NE(nullptr, read_bsl_data_spec(s, 1, 1));
}

// A header named without a directory resolves its binary file against the working directory, to an
// absolute path.
TEST_F(BslReader, NameWithoutDirectoryUsesWorkingDirectory) {
  write_file(dir_.file("run1.hdr"), std::string("t\ns\n") + kTenInts + "\nA01000.BIN\n");
  ScopedCwd cwd(dir_.path());
  const int s = open_bsl_file("run1.hdr", "read");
  ASSERT_GE(s, 0);
  const BslDataSpec* spec = read_bsl_data_spec(s, 1, 1);
  ASSERT_NE(nullptr, spec);
  EXPECT_EQ((fs::current_path() / "A01000.BIN").string(), spec->BinaryFileName);
}

TEST_F(BslReader, TableHoldsTwentyFiles) {
  write_file(dir_.file("set.hdr"), std::string("t\ns\n") + kTenInts + "\nA.BIN\n");
  std::vector<int> streams;
  for (int i = 0; i < MaxBslFiles; ++i) {
    const int s = open_bsl_file(dir_.file("set.hdr").c_str(), "read");
    ASSERT_EQ(i, s);
    streams.push_back(s);
  }
  EXPECT_EQ(-1, open_bsl_file(dir_.file("set.hdr").c_str(), "read"));
  // A closed slot is the next one handed out: after slot 7 is closed, the next open returns 7
  // again.
  EXPECT_EQ(0, close_bsl_file(7));
  EXPECT_EQ(7, open_bsl_file(dir_.file("set.hdr").c_str(), "read"));
  // Indexes outside 0 to MaxBslFiles−1 are refused with -1.
  EXPECT_EQ(-1, close_bsl_file(-1));
  EXPECT_EQ(-1, close_bsl_file(MaxBslFiles));
}

}  // namespace
