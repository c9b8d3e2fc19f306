// Tests of the compression module: names, in-memory parts, whole files, and
// interchange with the system's gzip tool.
#include "cmpr.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cmpr_test_support.h"
#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::run_gzip;
using test_support::ScopedTempDir;
using test_support::write_file;

namespace fs = std::filesystem;

constexpr int kGzip = 2;
constexpr int kZ = 3;
constexpr std::size_t kChunk = 16384;

using test_support::File;
using test_support::open_file;

std::vector<unsigned char> read_all(const std::string& name) {
  const std::string bytes = read_file(name);
  return {bytes.begin(), bytes.end()};
}

void write_all(const std::string& name, const std::vector<unsigned char>& bytes) {
  write_file(name, bytes.data(), bytes.size());
}

// Compressible bytes: a slowly varying ramp with some noise, like image data.
std::vector<unsigned char> pattern_bytes(std::size_t n, unsigned seed = 1) {
  std::vector<unsigned char> v(n);
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i / 64) + (rng() % 4));
  return v;
}

std::vector<unsigned char> random_bytes(std::size_t n, unsigned seed = 7) {
  std::vector<unsigned char> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

using test_support::deflate_memory;

// ---- Names -------------------------------------------------------------------

struct NameCase {
  const char* name;
  int type;
};
const NameCase kNames[] = {
    {"x.ixa.gz", 2}, {"x.IXAGZ", 2},  {"x.ixagz", 2},     {"x.gzip", 2},  {"x.Z", 3},
    {"x.zz", 3},     {"x.zip", 3},    {"x.ixa", 1},       {"x", 1},       {"x.g", 1},
    {"", 1},         {"x.GZ,1,5", 2}, {"dir.gz/file", 2}, {"a.z.ixa", 1},
};

// Each name is run through cmpr_checkfiletype. The expected codes are 2 for gzip-style endings, 3
// for Z-style endings and 1 otherwise. The cases show that case is ignored, that text after a
// comma in "x.GZ,1,5" is skipped, that a ".gz" directory in the path still counts, and that only
// the last extension matters ("a.z.ixa" gives 1).
TEST(CmprNames, FileTypeFromExtension) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.type, cmpr_checkfiletype(c.name));
  }
  EXPECT_EQ(1, cmpr_checkfiletype(nullptr));
  EXPECT_EQ(3, cmpr_checkextension(".z"));
  EXPECT_EQ(2, cmpr_checkextension(".Gz"));
  EXPECT_EQ(1, cmpr_checkextension(".g"));
  EXPECT_EQ(1, cmpr_checkextension(nullptr));
}

TEST(CmprNames, FileNameWithExtension) {
  char buf[16];
  // buf holds 16 bytes, so "img.ixa.gz" (10 characters plus the terminator) fits. Each name made
  // is fed back to cmpr_checkfiletype to show the appended extension is recognised.
  EXPECT_STREQ("img.ixa.gz", cmpr_filename(buf, sizeof buf, "img.ixa", kGzip));
  EXPECT_EQ(2, cmpr_checkfiletype(buf));
  EXPECT_STREQ("img.ixa.Z", cmpr_filename(buf, sizeof buf, "img.ixa", kZ));
  EXPECT_EQ(3, cmpr_checkfiletype(buf));
  EXPECT_STREQ("img.ixa", cmpr_filename(buf, sizeof buf, "img.ixa", 1));
  // "a_rather_long_name" has 18 characters, but only 15 fit before the terminator in 16 bytes. The
  // result is cut to "a_rather_long_n" with no extension added.
  EXPECT_STREQ("a_rather_long_n", cmpr_filename(buf, sizeof buf, "a_rather_long_name", kGzip));
  // A zero-length buffer or a null base name yields nullptr rather than a string.
  EXPECT_EQ(nullptr, cmpr_filename(buf, 0, "x", kGzip));
  EXPECT_EQ(nullptr, cmpr_filename(buf, sizeof buf, nullptr, kGzip));
}

TEST(CmprNames, ErrorTextsAndVersion) {
  // Codes -5, 0 and 1 have no message and map to the empty string. Every other listed code has its
  // own fixed text.
  const std::pair<int, const char*> texts[] = {{-1, "error reading or writing data buffer"},
                                               {-2, "invalid compression level"},
                                               {-3, "invalid or incomplete deflate data"},
                                               {-4, "out of memory"},
                                               {-6, "zlib version mismatch!"},
                                               {-5, ""},
                                               {0, ""},
                                               {1, ""}};
  for (const auto& [errval, text] : texts) {
    SCOPED_TRACE(errval);
    EXPECT_STREQ(text, cmpr_errval2string(errval));
  }
  // The version text joins the module's own version with the version string reported by the linked
  // zlib.
  EXPECT_EQ(std::string("cmpr : V1.10 2016-01-12 -- zlib : ") + zlibVersion(), cmpr_version());
}

// ---- Binary parts in memory and from files -----------------------------------------

class CmprPart : public ::testing::Test {
 protected:
  // Every test needs the scratch directory, so a failed creation stops the test here.
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // Writes `prefix` junk bytes and then `bytes` into a file, and leaves it open at
  // the start of `bytes`, so that reading from the current position is checked.
  File file_with(const std::vector<unsigned char>& bytes, std::size_t prefix = 5) {
    const std::string name = dir_.file("part.bin");
    std::vector<unsigned char> all(prefix, 0xAB);
    all.insert(all.end(), bytes.begin(), bytes.end());
    write_all(name, all);
    File f = open_file(name, "rb");
    // The seek skips the prefix bytes, so the decoder must start at the current position and not
    // at offset 0. When the open fails the empty File is returned, and callers assert on it.
    if (f) std::fseek(f.get(), static_cast<long>(prefix), SEEK_SET);
    return f;
  }

  ScopedTempDir dir_;
};

TEST_F(CmprPart, RoundTripManySizes) {
  // The sizes sit just below, at and just above multiples of kChunk. This puts chunk boundaries at
  // every edge. The largest (4 MiB) spans many chunks.
  const std::size_t sizes[] = {1,          2,          kChunk - 1,     kChunk,
                               kChunk + 1, 2 * kChunk, 3 * kChunk + 7, 4 << 20};
  for (int method : {kGzip, kZ}) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(testing::Message() << "method " << method << " size " << size);
      // Seeding with the size gives each size its own noise pattern.
      const std::vector<unsigned char> data = pattern_bytes(size, static_cast<unsigned>(size));
      const std::vector<unsigned char> packed = deflate_memory(data, method);
      ASSERT_FALSE(packed.empty());
      // Each wrapper has its own magic: gzip 1f 8b, zlib 78 xx.
      if (method == kGzip) {
        EXPECT_EQ(0x1f, packed[0]);
        EXPECT_EQ(0x8b, packed[1]);
      } else {
        EXPECT_EQ(0x78, packed[0]);
      }

      // From a file, allowance exactly the compressed size; buffer exactly the size.
      File f = file_with(packed);
      ASSERT_TRUE(f);
      // The output buffer is exactly the uncompressed size. Success therefore also shows the
      // decoder needs no spare room.
      std::vector<unsigned char> back(size);
      std::size_t n = 0;
      // -99 is not a code the library uses, so the check on errval proves the call set it.
      int errval = -99;
      EXPECT_EQ(
          0, cmpr_frinflate(back.data(), back.size(), f.get(), packed.size(), method, &n, &errval));
      EXPECT_EQ(0, errval);
      EXPECT_EQ(size, n);
      EXPECT_TRUE(back == data);

      // From memory.
      std::vector<unsigned char> back2(size);
      EXPECT_EQ(0, cmpr_inflate(back2.data(), back2.size(), packed.data(), packed.size(), method,
                                &n, &errval));
      EXPECT_EQ(size, n);
      EXPECT_TRUE(back2 == data);
    }
  }
}

TEST_F(CmprPart, AllowanceLargerThanStreamStopsAtStreamEnd) {
  // The binary part of a block is padded; reading stops at the end of the stream.
  const auto data = pattern_bytes(3 * kChunk);
  auto packed = deflate_memory(data, kGzip);
  const std::size_t packed_len = packed.size();
  // Spaces are appended after the stream, and the allowance passed below includes them. The call
  // must stop at the stream's end and not treat the padding as a second member or as an error.
  packed.resize(packed_len + 3 * kChunk, ' ');
  File f = file_with(packed);
  ASSERT_TRUE(f);
  std::vector<unsigned char> back(data.size());
  std::size_t n = 0;
  int errval = -99;
  EXPECT_EQ(0,
            cmpr_frinflate(back.data(), back.size(), f.get(), packed.size(), kGzip, &n, &errval));
  EXPECT_EQ(data.size(), n);
  EXPECT_TRUE(back == data);
}

TEST_F(CmprPart, EmptyInputDoesNothing) {
  std::size_t n = 99;
  int errval = -99;
  unsigned char out[4] = {1, 2, 3, 4};
  // A null input is treated as empty even with a nonzero length. Both calls report zero bytes and
  // error code 0.
  EXPECT_EQ(0, cmpr_deflate(out, sizeof out, nullptr, 10, kGzip, &n, &errval));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(0, errval);
  EXPECT_EQ(0, cmpr_deflate(out, sizeof out, out, 0, kGzip, &n, &errval));
  EXPECT_EQ(0u, n);
  // A null file or a zero allowance likewise reads nothing. The check on out[0] shows the buffer
  // was not touched.
  EXPECT_EQ(0, cmpr_frinflate(out, sizeof out, nullptr, 100, kGzip, &n, &errval));
  EXPECT_EQ(0u, n);
  File f = file_with({1, 2, 3});
  EXPECT_EQ(0, cmpr_frinflate(out, sizeof out, f.get(), 0, kGzip, &n, &errval));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(1, out[0]);
}

TEST_F(CmprPart, IncompressibleDataDoNotFitTheirOwnSize) {
  // The library stores a part compressed only when it fits into the uncompressed
  // size; random bytes never do. Nothing may be written past the buffer.
  const auto data = random_bytes(3 * kChunk + 11);
  for (int method : {kGzip, kZ}) {
    SCOPED_TRACE(method);
    // The vector has 64 extra guard bytes of 0xEE, but only data.size() is passed as capacity. Any
    // write past the stated capacity would change a guard byte.
    std::vector<unsigned char> out(data.size() + 64, 0xEE);
    std::size_t n = 0;
    int errval = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1,
              cmpr_deflate(out.data(), data.size(), data.data(), data.size(), method, &n, &errval));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(-1, errval);
    // On this failure the count reported equals the full capacity, not zero.
    EXPECT_EQ(data.size(), n);
    for (std::size_t i = data.size(); i < out.size(); ++i) ASSERT_EQ(0xEE, out[i]) << i;
    // The library reports errors on stderr as "function: message (version)" followed by a newline.
    // The captured text is compared whole.
    EXPECT_EQ(std::string("cmpr_deflate: error reading or writing data buffer (") + cmpr_version() +
                  ")\n",
              err);
  }
}

// Writing to a file gives the bytes cmpr_deflate gives (a stream of several pieces here), and
// never more than its limit: a stream that would be longer fails with what was written
// counted.
TEST_F(CmprPart, DeflateToFileWritesWhatDeflateMakes) {
  std::vector<unsigned char> data(3 * (1u << 20) + 5);
  // i % 251 / 7 gives values 0 to 35 repeating every 251 bytes, so the data compress well. At just
  // over 3 MiB the result is long.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i % 251 / 7);
  const auto noise = random_bytes(200000);
  ScopedTempDir dir;
  for (int method : {kGzip, kZ}) {
    SCOPED_TRACE(method);
    std::vector<unsigned char> expected(data.size());
    std::size_t n = 0;
    int errval = 0;
    // The in-memory result is the reference; it is cut to the n bytes produced before the
    // comparison.
    ASSERT_EQ(0, cmpr_deflate(expected.data(), expected.size(), data.data(), data.size(), method,
                              &n, &errval));
    expected.resize(n);
    const std::string name = dir.file("part");
    {
      File f = open_file(name, "wb");
      ASSERT_EQ(0, cmpr_deflate_to_file(f.get(), data.data(), data.size(), method, data.size(), &n,
                                        &errval));
    }
    EXPECT_EQ(expected.size(), n);
    EXPECT_EQ(expected, read_all(name));

    // Reopening with "wb" truncates the file. The size check below then counts only what this
    // failing call wrote.
    File f = open_file(name, "wb");
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, cmpr_deflate_to_file(f.get(), noise.data(), noise.size(), method, noise.size(),
                                       &n, &errval));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(-1, errval);
    // The limit is the input size, so random data must overrun it. The call writes no more than
    // the limit and reports what it wrote in n.
    EXPECT_LE(n, noise.size());
    // The stream is flushed so that fs::file_size sees every byte counted in n.
    std::fflush(f.get());
    EXPECT_EQ(n, fs::file_size(name));
  }
}

TEST_F(CmprPart, InflatesNoFurtherThanTheBuffer) {
  // A decompression bomb: 64 MB of zeros pack into about 64 kB; the part claims far
  // less. Decoding must stop at the buffer and leave the guard bytes alone.
  const std::vector<unsigned char> zeros(64u << 20, 0);
  const auto packed = deflate_memory(zeros, kGzip);
  // This bound checks the premise: the packed form is at least several hundred times smaller than
  // what it expands to.
  ASSERT_LT(packed.size(), 100000u);
  // The rooms include zero, one byte, a small buffer and one just past a chunk. Each case must
  // fill exactly room bytes, fail, and leave the 32 guard bytes alone.
  for (std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, kChunk + 1}) {
    SCOPED_TRACE(room);
    std::vector<unsigned char> out(room + 32, 0xEE);
    File f = file_with(packed);
    std::size_t n = 0;
    int errval = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, cmpr_frinflate(out.data(), room, f.get(), packed.size(), kGzip, &n, &errval));
    EXPECT_EQ(-1, errval);
    EXPECT_EQ(room, n);
    for (std::size_t i = room; i < out.size(); ++i) ASSERT_EQ(0xEE, out[i]) << i;
    // A call with null buffers and zero sizes is the empty case and returns 0. It sits between the
    // two overflow checks so that n and errval are freshly set by the call that follows.
    EXPECT_EQ(0, cmpr_inflate(nullptr, 0, nullptr, 0, kGzip, &n, &errval));
    EXPECT_EQ(-1, cmpr_inflate(out.data(), room, packed.data(), packed.size(), kGzip, &n, &errval));
    EXPECT_EQ(-1, errval);
    EXPECT_EQ(room, n);
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(CmprPart, StreamShorterThanBufferReportsWhatItHolds) {
  // A part whose header states more bytes than its stream holds: the stream ends
  // early, and the caller sees the short count.
  const auto data = pattern_bytes(1000);
  // Only 1000 bytes are packed, but a 4000-byte buffer is offered. The short result is success,
  // not an error.
  const auto packed = deflate_memory(data, kZ);
  File f = file_with(packed);
  std::vector<unsigned char> out(4000);
  std::size_t n = 0;
  int errval = -99;
  EXPECT_EQ(0, cmpr_frinflate(out.data(), out.size(), f.get(), packed.size(), kZ, &n, &errval));
  EXPECT_EQ(1000u, n);
}

struct BadCase {
  const char* what;
  int method_written;
  int method_read;
  // A negative value instead keeps only the first -cut bytes.
  int cut;      // bytes removed from the end of the stream
  // -2 is a further sentinel handled in the loop; it corrupts a byte counted from the end.
  int flip_at;  // byte index to corrupt, -1 none
  int errval;
};
// Every damaged case is expected to fail with -3, the "invalid or incomplete deflate data" code.
// Reading a stream with the other method's wrapper fails the same way.
const BadCase kBadParts[] = {
    {"truncated gzip", kGzip, kGzip, 9, -1, -3},     {"truncated Z", kZ, kZ, 3, -1, -3},
    {"header only", kGzip, kGzip, -10, -1, -3},  // keep only the 10-byte gzip header
    {"corrupt gzip header", kGzip, kGzip, 0, 0, -3}, {"corrupt body", kGzip, kGzip, 0, 200, -3},
    {"corrupt crc", kGzip, kGzip, 0, -2, -3},  // -2: inside the trailer
    {"Z read as gzip", kZ, kGzip, 0, -1, -3},        {"gzip read as Z", kGzip, kZ, 0, -1, -3},
};

TEST_F(CmprPart, DamagedStreamsFail) {
  const auto data = pattern_bytes(5 * kChunk);
  for (const BadCase& c : kBadParts) {
    SCOPED_TRACE(c.what);
    auto packed = deflate_memory(data, c.method_written);
    // The three adjustments are applied in order: cut from the end, keep a prefix, flip a byte at
    // an index. The -2 sentinel then flips a byte six from the end.
    if (c.cut > 0) packed.resize(packed.size() - static_cast<std::size_t>(c.cut));
    if (c.cut < 0) packed.resize(static_cast<std::size_t>(-c.cut));
    if (c.flip_at >= 0) packed[static_cast<std::size_t>(c.flip_at)] ^= 0x55;
    // In a gzip member the last 8 bytes are the CRC-32 and the length. Counting six back from the
    // end lands in the CRC.
    if (c.flip_at == -2) packed[packed.size() - 6] ^= 0x55;
    File f = file_with(packed);
    std::vector<unsigned char> out(data.size());
    std::size_t n = 0;
    int errval = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, cmpr_frinflate(out.data(), out.size(), f.get(), packed.size(), c.method_read, &n,
                                 &errval));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.errval, errval);
    // After a failure, n never exceeds the buffer, whatever was decoded before the damage.
    EXPECT_LE(n, out.size());
  }
}

TEST_F(CmprPart, AllowanceUsedUpBeforeStreamEnd) {
  // The part is complete on disk but the header allows fewer compressed bytes.
  const auto data = pattern_bytes(2 * kChunk);
  const auto packed = deflate_memory(data, kGzip);
  File f = file_with(packed);
  std::vector<unsigned char> out(data.size());
  std::size_t n = 0;
  int errval = 0;
  testing::internal::CaptureStderr();
  // Halving the allowance cuts the input mid-stream. The decoder runs out of input before the
  // stream ends.
  EXPECT_EQ(-1,
            cmpr_frinflate(out.data(), out.size(), f.get(), packed.size() / 2, kGzip, &n, &errval));
  // Two lines are expected: a diagnostic from inside the decoder, then the usual error line with
  // the version.
  EXPECT_EQ(std::string("inflate should report Z_STREAM_END\ncmpr_frinflate: invalid or "
                        "incomplete deflate data (") +
                cmpr_version() + ")\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(-3, errval);
  EXPECT_LT(n, data.size());
  // The file position moved by at most the allowance.
  EXPECT_LE(std::ftell(f.get()), static_cast<long>(5 + packed.size() / 2));
}

TEST_F(CmprPart, BadMethodFailsAtOnce) {
  const auto data = pattern_bytes(100);
  std::vector<unsigned char> out(200);
  File f = file_with(data);
  File o = open_file(dir_.file("o"), "wb+");
  // 0, 1, 4 and -1 are not gzip (2) or Z (3). 1 is the code cmpr_checkfiletype gives uncompressed
  // names. Each of the four entry points must reject them with -1 before doing any work. For
  // cmpr_deflate, n is also reset to 0.
  for (int method : {0, 1, 4, -1}) {
    SCOPED_TRACE(method);
    std::size_t n = 7;
    int errval = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1,
              cmpr_deflate(out.data(), out.size(), data.data(), data.size(), method, &n, &errval));
    EXPECT_EQ(-1, errval);
    EXPECT_EQ(0u, n);
    errval = 0;
    EXPECT_EQ(-1, cmpr_frinflate(out.data(), out.size(), f.get(), 100, method, &n, &errval));
    EXPECT_EQ(-1, errval);
    errval = 0;
    EXPECT_EQ(-1, cmpr_deflatefile(o.get(), f.get(), method, &n, &errval));
    EXPECT_EQ(-1, errval);
    errval = 0;
    EXPECT_EQ(-1, cmpr_inflatefile(o.get(), f.get(), method, &n, &errval));
    EXPECT_EQ(-1, errval);
    testing::internal::GetCapturedStderr();
  }
  // Null out-arguments are allowed.
  testing::internal::CaptureStderr();
  // Method 9 is also rejected. With null n and errval the call still returns its code, and the
  // next call shows the same holds on success.
  EXPECT_EQ(-1,
            cmpr_deflate(out.data(), out.size(), data.data(), data.size(), 9, nullptr, nullptr));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(0,
            cmpr_deflate(out.data(), out.size(), data.data(), data.size(), kZ, nullptr, nullptr));
}

// ---- Whole files ---------------------------------------------------------------

class CmprFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // Compresses the file `in` into `out` with cmpr_deflatefile.
  void deflate_file(const std::string& in, const std::string& out, int method,
                    const char* out_mode = "wb+") {
    File i = open_file(in, "rb");
    File o = open_file(out, out_mode);
    ASSERT_TRUE(i && o);
    std::size_t n = 0;
    int errval = -99;
    // errval starts at -99, so the check on it proves cmpr_deflatefile wrote 0 on success.
    ASSERT_EQ(0, cmpr_deflatefile(o.get(), i.get(), method, &n, &errval));
    EXPECT_EQ(0, errval);
    // Closing the output flushes it before its size is read.
    o.reset();
    // The size check holds only for a fresh file. In append mode earlier members stay in the file,
    // so its size exceeds the count n for this call.
    if (std::string(out_mode) == "wb+") {
      EXPECT_EQ(fs::file_size(out), n);
    }
  }

  // Decompresses `in` into `out` with cmpr_inflatefile; returns its result.
  int inflate_file(const std::string& in, const std::string& out, int method, int* errval,
                   std::size_t* n = nullptr) {
    File i = open_file(in, "rb");
    File o = open_file(out, "wb+");
    // -99 marks a failed open. It cannot be mistaken for the library's 0 or -1.
    if (!i || !o) return -99;
    testing::internal::CaptureStderr();
    // Its stderr is kept in last_stderr_, so tests can check warnings and errors after the call.
    const int rc = cmpr_inflatefile(o.get(), i.get(), method, n, errval);
    last_stderr_ = testing::internal::GetCapturedStderr();
    return rc;
  }

  ScopedTempDir dir_;
  std::string last_stderr_;
};

TEST_F(CmprFile, GzipToolReadsWhatWeWrite) {
  // Size 0 checks that an empty input still yields a member the gzip tool accepts. The 3 MiB case
  // spans many chunks.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, kChunk, kChunk + 1, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    const auto data = pattern_bytes(size, 3);
    write_all(dir_.file("plain"), data);
    deflate_file(dir_.file("plain"), dir_.file("packed.gz"), kGzip);
    // "-dc" makes the gzip tool decompress to standard output, which run_gzip sends to the named
    // file.
    ASSERT_EQ(0, run_gzip({"-dc"}, dir_.file("packed.gz"), dir_.file("unpacked")));
    EXPECT_TRUE(read_all(dir_.file("unpacked")) == data);
  }
}

TEST_F(CmprFile, WeReadWhatGzipToolWrites) {
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, kChunk - 1, std::size_t{2} << 20}) {
    SCOPED_TRACE(size);
    const auto data = pattern_bytes(size, 5);
    write_all(dir_.file("plain"), data);
    // "-c" writes to standard output; "-n" leaves the original name and timestamp out of the
    // header. The library must read the tool's header as it comes.
    ASSERT_EQ(0, run_gzip({"-c", "-n"}, dir_.file("plain"), dir_.file("packed.gz")));
    int errval = -99;
    std::size_t n = 0;
    ASSERT_EQ(0, inflate_file(dir_.file("packed.gz"), dir_.file("back"), kGzip, &errval, &n));
    EXPECT_EQ(0, errval);
    EXPECT_EQ(size, n);
    EXPECT_TRUE(read_all(dir_.file("back")) == data);
  }
}

TEST_F(CmprFile, ZStreamRoundTrip) {
  const auto data = pattern_bytes(3 * kChunk + 5, 9);
  write_all(dir_.file("plain"), data);
  deflate_file(dir_.file("plain"), dir_.file("packed.Z"), kZ);
  const auto packed = read_all(dir_.file("packed.Z"));
  ASSERT_FALSE(packed.empty());
  // A Z stream here has the zlib wrapper, so it starts with 0x78 like the in-memory parts.
  EXPECT_EQ(0x78, packed[0]);
  int errval = -99;
  ASSERT_EQ(0, inflate_file(dir_.file("packed.Z"), dir_.file("back"), kZ, &errval));
  EXPECT_TRUE(read_all(dir_.file("back")) == data);
  // The independent check: zlib's one-shot decoder agrees.
  std::vector<unsigned char> check(data.size());
  // len is in-out: on input the room in check, on output the bytes zlib's uncompress produced.
  uLongf len = check.size();
  ASSERT_EQ(Z_OK, uncompress(check.data(), &len, packed.data(), packed.size()));
  EXPECT_EQ(data.size(), len);
  EXPECT_TRUE(check == data);
}

TEST_F(CmprFile, ConcatenatedMembersInflateToConcatenation) {
  // Append mode adds one member per write; a member boundary may fall anywhere in a
  // read chunk, so the first member is sized to end near a chunk edge too.
  for (int method : {kGzip, kZ}) {
    for (std::size_t first : {std::size_t{10}, std::size_t{300000}}) {
      SCOPED_TRACE(testing::Message() << method << " " << first);
      const auto a = pattern_bytes(first, 11);
      // The second member is random and just over one chunk, so its packed bytes do not line up
      // with chunk edges either.
      const auto b = random_bytes(kChunk + 3, 12);
      write_all(dir_.file("a"), a);
      write_all(dir_.file("b"), b);
      // The file is removed before appending. Members from the previous loop round are then not in
      // the result.
      fs::remove(dir_.file("both"));
      // Each append-mode call adds a whole member of its own. The decoder must carry on past the
      // end of the first member into the second.
      deflate_file(dir_.file("a"), dir_.file("both"), method, "ab+");
      deflate_file(dir_.file("b"), dir_.file("both"), method, "ab+");
      int errval = -99;
      ASSERT_EQ(0, inflate_file(dir_.file("both"), dir_.file("back"), method, &errval));
      auto want = a;
      want.insert(want.end(), b.begin(), b.end());
      EXPECT_TRUE(read_all(dir_.file("back")) == want);
      if (method == kGzip) {
        // The gzip tool reads the same file the same way.
        ASSERT_EQ(0, run_gzip({"-dc"}, dir_.file("both"), dir_.file("tool")));
        EXPECT_TRUE(read_all(dir_.file("tool")) == want);
      }
    }
  }
}

TEST_F(CmprFile, EmptyInputGivesValidEmptyStream) {
  write_all(dir_.file("empty"), {});
  deflate_file(dir_.file("empty"), dir_.file("empty.gz"), kGzip);
  // An empty input still gives a member with header and trailer, never an empty file.
  EXPECT_GT(fs::file_size(dir_.file("empty.gz")), 0u);
  int errval = -99;
  std::size_t n = 99;
  ASSERT_EQ(0, inflate_file(dir_.file("empty.gz"), dir_.file("back"), kGzip, &errval, &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(0u, fs::file_size(dir_.file("back")));
  // A file of no bytes at all holds no member and decompresses to nothing.
  ASSERT_EQ(0, inflate_file(dir_.file("empty"), dir_.file("back"), kGzip, &errval, &n));
  EXPECT_EQ(0u, n);
}

TEST_F(CmprFile, ReadsFromAndWritesAtCurrentPositions) {
  const auto data = pattern_bytes(5000, 2);
  std::vector<unsigned char> with_prefix(100, 'P');
  with_prefix.insert(with_prefix.end(), data.begin(), data.end());
  write_all(dir_.file("in"), with_prefix);
  File i = open_file(dir_.file("in"), "rb");
  File o = open_file(dir_.file("out"), "wb+");
  ASSERT_TRUE(i && o);
  // Compression reads from offset 100, after the 'P' prefix. The output is written after the four
  // "HEAD" bytes already in the file.
  std::fseek(i.get(), 100, SEEK_SET);
  std::fputs("HEAD", o.get());
  int errval = -99;
  ASSERT_EQ(0, cmpr_deflatefile(o.get(), i.get(), kZ, nullptr, &errval));
  // The same update stream is switched from writing to reading. The C library requires a seek
  // between the two, and offset 4 is where the Z stream starts.
  std::fseek(o.get(), 4, SEEK_SET);
  File back = open_file(dir_.file("back"), "wb+");
  ASSERT_EQ(0, cmpr_inflatefile(back.get(), o.get(), kZ, nullptr, &errval));
  back.reset();
  EXPECT_TRUE(read_all(dir_.file("back")) == data);
  o.reset();
  // The bytes written before the stream must survive, so the library wrote at the position it was
  // given and did not rewind.
  EXPECT_EQ("HEAD",
            std::string(reinterpret_cast<const char*>(read_all(dir_.file("out")).data()), 4));
}

TEST_F(CmprFile, DamagedFilesFailAndCutFilesKeepWhatTheyHold) {
  const auto data = pattern_bytes(200000, 4);
  write_all(dir_.file("plain"), data);
  ASSERT_EQ(0, run_gzip({"-c", "-n"}, dir_.file("plain"), dir_.file("good.gz")));
  const auto good = read_all(dir_.file("good.gz"));
  ASSERT_GT(good.size(), 1000u);

  struct Damage {
    const char* what;
    std::vector<unsigned char> bytes;
    // Truncated members succeed with errval 0 and a WARNING line giving the decoded count. The
    // other kinds of damage return -1 with errval -3.
    bool cut_short;      // ends inside the stream: what was decoded is kept, with a warning
    // A flipped body byte can make the decoder emit wrong bytes before it notices. That case only
    // checks counts, not content.
    bool prefix_intact;  // whether all bytes decoded before the failure are right
  };
  std::vector<Damage> cases;
  cases.push_back(
      {"truncated", {good.begin(), good.begin() + static_cast<long>(good.size() / 2)}, true, true});
  // Dropping the 8 trailer bytes leaves all the data decodable but no CRC and length to check.
  cases.push_back({"trailer missing", {good.begin(), good.end() - 8}, true, true});
  auto flipped = good;
  flipped[good.size() / 3] ^= 0xFF;
  cases.push_back({"corrupt body", flipped, false, false});
  auto bad_crc = good;
  // good.size() - 7 is the second byte of the CRC-32. The data decode right, but the check fails
  // at the end.
  bad_crc[good.size() - 7] ^= 0x01;
  cases.push_back({"wrong crc", bad_crc, false, true});
  auto garbage = good;
  // Six bytes after a complete member are not a valid second header, so the whole call fails,
  // although the first member decoded fully.
  garbage.insert(garbage.end(), {'j', 'u', 'n', 'k', '!', '!'});
  cases.push_back({"trailing garbage", garbage, false, true});
  // Plain bytes without any gzip header must be rejected, not copied through.
  cases.push_back({"not compressed", data, false, true});

  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    write_all(dir_.file("bad.gz"), d.bytes);
    // errval starts at 99, so both paths show the call wrote a value.
    int errval = 99;
    std::size_t n = 0;
    const int rc = inflate_file(dir_.file("bad.gz"), dir_.file("back"), kGzip, &errval, &n);
    if (d.cut_short) {
      EXPECT_EQ(0, rc);
      EXPECT_EQ(0, errval);
      EXPECT_GT(n, 0u);
      EXPECT_LE(n, data.size());
      EXPECT_EQ(
          std::string("WARNING: cmpr_inflatefile: the compressed data end inside a stream; ") +
              std::to_string(n) + " bytes decoded\n",
          last_stderr_);
    } else {
      EXPECT_EQ(-1, rc);
      EXPECT_EQ(-3, errval);
      EXPECT_EQ(std::string("cmpr_inflatefile: invalid or incomplete deflate data (") +
                    cmpr_version() + ")\n",
                last_stderr_);
    }
    // What was decoded before the damage is correct and was written out.
    const auto back = read_all(dir_.file("back"));
    // n matches the bytes written to the output file, on failure as well as on success. Decoded
    // data are never held back.
    EXPECT_EQ(n, back.size());
    if (d.prefix_intact) {
      ASSERT_LE(back.size(), data.size());
      EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
    }
  }
}

}  // namespace
