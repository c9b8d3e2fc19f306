// Tests of gzip members and zlib streams written in pieces side by side: one stream at any
// length, the same bytes at any number of threads, read by the system's gzip, by zlib and by
// this module's readers (binary parts and whole files); the parts of several members that
// older versions wrote; and the bound on inflating whole files.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "cmpr.h"
#include "cmpr_test_support.h"
#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::run_gzip;
using test_support::ScopedTempDir;
using test_support::write_file;

constexpr int kGzip = 2;
constexpr int kZ = 3;
constexpr std::size_t kMember = std::size_t{1} << 20;  // input bytes per piece

using Bytes = std::vector<unsigned char>;
using test_support::deflate_memory;

using test_support::File;
using test_support::open_file;

Bytes read_bytes(const std::string& name) {
  const std::string s = read_file(name);
  return {s.begin(), s.end()};
}

// Float image data: a smooth falling pattern with noise in the low bits, which deflate
// packs only a little, like a real pattern.
Bytes image_bytes(std::size_t n) {
  Bytes v(n);
  std::mt19937 rng(static_cast<unsigned>(n));
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    const float f = 1e4f / (1.0f + static_cast<float>(i % 40000) * 1e-3f) +
                    static_cast<float>(rng() % 1000) * 1e-3f;
    std::memcpy(&v[i], &f, 4);
  }
  return v;
}

// Sets ORBISCAT_THREADS for the life of the object.
class ThreadLimit {
 public:
  explicit ThreadLimit(int n) { setenv("ORBISCAT_THREADS", std::to_string(n).c_str(), 1); }
  ~ThreadLimit() { unsetenv("ORBISCAT_THREADS"); }
};

// Compresses `data` as a whole file ("packed.gz", or "packed.Z" for kZ) and returns its bytes.
Bytes deflate_file(const ScopedTempDir& dir, const Bytes& data, int method = kGzip) {
  const std::string packed = dir.file(method == kZ ? "packed.Z" : "packed.gz");
  write_file(dir.file("plain"), data.data(), data.size());
  {
    File in = open_file(dir.file("plain"), "rb");
    File out = open_file(packed, "wb");
    std::size_t n = 0;
    int errval = -99;
    EXPECT_EQ(0, cmpr_deflatefile(out.get(), in.get(), method, &n, &errval));
    EXPECT_EQ(0, errval);
  }
  return read_bytes(packed);
}

// The independent reader: zlib's own inflate, one member after the other. Returns the
// decoded bytes and counts the members; fails the test on any damage.
Bytes zlib_members(const Bytes& packed, int* members) {
  Bytes out;
  *members = 0;
  std::size_t pos = 0;
  while (pos < packed.size()) {
    z_stream s{};
    EXPECT_EQ(Z_OK, inflateInit2(&s, 15 + 16));
    s.next_in = const_cast<Bytef*>(packed.data() + pos);
    s.avail_in = static_cast<uInt>(packed.size() - pos);
    int ret = Z_OK;
    unsigned char buf[65536];
    while (ret == Z_OK) {
      s.next_out = buf;
      s.avail_out = sizeof buf;
      ret = inflate(&s, Z_NO_FLUSH);
      out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
    }
    EXPECT_EQ(Z_STREAM_END, ret);
    pos += s.total_in;
    inflateEnd(&s);
    ++*members;
    if (ret != Z_STREAM_END) break;
  }
  return out;
}

// A gzip part of older versions: a member of its own for each MiB of the data.
Bytes old_members(const Bytes& data) {
  Bytes packed;
  for (std::size_t pos = 0; pos < data.size(); pos += kMember) {
    const Bytes piece(data.begin() + static_cast<long>(pos),
                      data.begin() + static_cast<long>(std::min(data.size(), pos + kMember)));
    const Bytes member = deflate_memory(piece, kGzip);
    packed.insert(packed.end(), member.begin(), member.end());
  }
  return packed;
}

// One gzip member at any length (the binary part is one stream, as the format reads it),
// made in pieces side by side: the lengths around a piece's end, and whole batches of pieces
// for one thread (two pieces a batch) and three (six), where only the piece read ahead shows
// that the input has ended. A part of one piece is what a whole-buffer compressor writes, as
// it always was.
TEST(CmprMembers, SameBytesAtAnyThreadCountAndReadByEveryone) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::size_t sizes[] = {1, kMember - 1, kMember, kMember + 1, 4 * kMember, 6 * kMember + 7};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const Bytes data = image_bytes(size);
    Bytes one_thread_memory, one_thread_file;
    {
      ThreadLimit limit(1);
      one_thread_memory = deflate_memory(data, kGzip);
      one_thread_file = deflate_file(dir, data);
    }
    for (int threads : {2, 3}) {
      SCOPED_TRACE(threads);
      ThreadLimit limit(threads);
      EXPECT_TRUE(deflate_memory(data, kGzip) == one_thread_memory);
      EXPECT_TRUE(deflate_file(dir, data) == one_thread_file);
    }
    // A part in memory and a whole file are written alike.
    EXPECT_TRUE(one_thread_memory == one_thread_file);

    int members = 0;
    EXPECT_TRUE(zlib_members(one_thread_memory, &members) == data);
    EXPECT_EQ(1, members);
    if (size <= kMember) {
      libdeflate_compressor* c = libdeflate_alloc_compressor(1);
      ASSERT_NE(nullptr, c);
      Bytes whole(libdeflate_gzip_compress_bound(c, size));
      whole.resize(libdeflate_gzip_compress(c, data.data(), size, whole.data(), whole.size()));
      libdeflate_free_compressor(c);
      EXPECT_TRUE(whole == one_thread_memory);
    }

    write_file(dir.file("packed.gz"), one_thread_memory.data(), one_thread_memory.size());
    ASSERT_EQ(0, run_gzip({"-dc"}, dir.file("packed.gz"), dir.file("tool")));
    EXPECT_TRUE(read_bytes(dir.file("tool")) == data);

    // The binary-part reader, with the padding a block puts behind the stream.
    Bytes padded = one_thread_memory;
    padded.resize(padded.size() + 300, 0);
    Bytes back(size);
    std::size_t n = 0;
    int errval = -99;
    ASSERT_EQ(0, cmpr_inflate(back.data(), back.size(), padded.data(), padded.size(), kGzip, &n,
                              &errval));
    EXPECT_EQ(size, n);
    EXPECT_TRUE(back == data);

    // The whole-file reader.
    {
      File in = open_file(dir.file("packed.gz"), "rb");
      File out = open_file(dir.file("back"), "wb");
      ASSERT_EQ(0, cmpr_inflatefile(out.get(), in.get(), kGzip, &n, &errval));
    }
    EXPECT_TRUE(read_bytes(dir.file("back")) == data);
  }
}

// A Z part is one zlib stream, made of pieces that end on byte boundaries, whatever its
// content and length: packed image data, noise (stored blocks) and zeros (few short blocks),
// ending inside a piece and on a piece's boundary. zlib's own reader decodes it and checks its
// trailer; one thread and two give the same bytes, and so does the whole-file writer.
TEST(CmprMembers, ZPartIsOneZlibStream) {
  struct Content {
    const char* name;
    Bytes (*make)(std::size_t);
  };
  const Content contents[] = {
      {"image", image_bytes},
      {"noise",
       [](std::size_t n) {
         Bytes v(n);
         std::mt19937 rng(7);
         for (unsigned char& b : v) b = static_cast<unsigned char>(rng());
         return v;
       }},
      {"zeros", [](std::size_t n) { return Bytes(n, 0); }},
  };
  ScopedTempDir dir;
  for (const Content& c : contents) {
    for (std::size_t size :
         {std::size_t{1}, std::size_t{100}, kMember, 2 * kMember, 3 * kMember + 5}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
      const Bytes data = c.make(size);
      Bytes packed;
      {
        ThreadLimit one(1);
        packed = deflate_memory(data, kZ);
      }
      ASSERT_GE(packed.size(), 2u);
      EXPECT_EQ(0x78, packed[0]);
      Bytes check(data.size());
      uLongf len = check.size();
      ASSERT_EQ(Z_OK, uncompress(check.data(), &len, packed.data(), packed.size()));
      EXPECT_EQ(data.size(), len);
      EXPECT_TRUE(check == data);
      {
        ThreadLimit two(2);
        EXPECT_TRUE(deflate_memory(data, kZ) == packed);
      }
      EXPECT_TRUE(deflate_file(dir, data, kZ) == packed);
    }
  }
}

// A part of several gzip members, as older versions wrote them, reads whole; when the members
// end before the array is full, padding after the last member is the end of the data (a short
// count for the caller), a member cut after its magic is damage.
TEST(CmprMembers, PartEndingBetweenAndInsideMembers) {
  const Bytes data = image_bytes(2 * kMember + 100);
  const Bytes packed = old_members(data);
  int members = 0;
  zlib_members(packed, &members);
  ASSERT_EQ(3, members);
  std::size_t n = 0;
  int errval = -99;
  {
    // As a block holds it: the array's own size, padding behind the last member.
    Bytes padded = packed;
    padded.resize(packed.size() + 300, ' ');
    Bytes exact(data.size());
    ASSERT_EQ(0, cmpr_inflate(exact.data(), exact.size(), padded.data(), padded.size(), kGzip, &n,
                              &errval));
    EXPECT_EQ(data.size(), n);
    EXPECT_TRUE(exact == data);
  }
  Bytes back(data.size() + 4096);  // the header claims more than the stream holds
  for (unsigned char pad : {0x00, 0x20}) {
    Bytes padded = packed;
    padded.resize(packed.size() + 512, pad);
    EXPECT_EQ(0, cmpr_inflate(back.data(), back.size(), padded.data(), padded.size(), kGzip, &n,
                              &errval));
    EXPECT_EQ(data.size(), n);
    EXPECT_EQ(0, std::memcmp(back.data(), data.data(), data.size()));
  }
  // The stream itself ends with the last member's trailer: no padding at all.
  EXPECT_EQ(
      0, cmpr_inflate(back.data(), back.size(), packed.data(), packed.size(), kGzip, &n, &errval));
  EXPECT_EQ(data.size(), n);
  // A fourth member cut short after its header.
  Bytes cut = packed;
  const Bytes small = deflate_memory(image_bytes(1000), kGzip);
  cut.insert(cut.end(), small.begin(), small.begin() + 20);
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, cmpr_inflate(back.data(), back.size(), cut.data(), cut.size(), kGzip, &n, &errval));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(-3, errval);
}

TEST(CmprMembers, WholeFileInflationIsBounded) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const Bytes zeros(8u << 20, 0);
  const Bytes packed = deflate_memory(zeros, kGzip);
  write_file(dir.file("bomb.gz"), packed.data(), packed.size());
  struct Case {
    std::uint64_t limit;
    bool refused;
  };
  for (const Case& c : {Case{1u << 20, true}, Case{(8u << 20) - 1, true}, Case{8u << 20, false}}) {
    SCOPED_TRACE(c.limit);
    File in = open_file(dir.file("bomb.gz"), "rb");
    File out = open_file(dir.file("out"), "wb+");
    std::size_t n = 0;
    int errval = -99;
    testing::internal::CaptureStderr();
    const int rc = cmpr_inflatefile_bounded(out.get(), in.get(), kGzip, c.limit, &n, &errval);
    const std::string err = testing::internal::GetCapturedStderr();
    std::fflush(out.get());
    EXPECT_LE(std::filesystem::file_size(dir.file("out")), c.limit);
    if (c.refused) {
      EXPECT_EQ(-1, rc);
      EXPECT_EQ(-5, errval);
      EXPECT_EQ(std::string("cmpr_inflatefile: the data inflate beyond ") +
                    std::to_string(c.limit) + " bytes: refused\n",
                err);
    } else {
      EXPECT_EQ(0, rc);
      EXPECT_EQ(zeros.size(), n);
      EXPECT_EQ("", err);
    }
  }
}

// The head of a whole file: inflating stops at the first chunk after which the caller's test
// is satisfied, its bytes are what the file starts with, and the rest is never decoded (no
// warning of a stream left open); a test never satisfied inflates everything.
TEST(CmprMembers, TheHeadOfAFileIsInflatedUntilItSuffices) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  Bytes data(8u << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 / 3);
  const Bytes packed = deflate_memory(data, kGzip);
  write_file(dir.file("big.gz"), packed.data(), packed.size());
  struct Case {
    std::size_t enough_at;  // the test is satisfied from this many bytes on
    std::uint64_t limit;
  };
  for (const Case& c :
       {Case{100, 1u << 30}, Case{70000, 1u << 30}, Case{~std::size_t{0}, 1u << 30}}) {
    SCOPED_TRACE(c.enough_at);
    File in = open_file(dir.file("big.gz"), "rb");
    File out = open_file(dir.file("head"), "wb+");
    std::size_t asked = 0, n = 0;
    int errval = -99;
    const CmprEnough enough = [&](std::span<const unsigned char> head) {
      ++asked;
      EXPECT_TRUE(std::equal(head.begin(), head.end(), data.begin()));
      return head.size() >= c.enough_at;
    };
    testing::internal::CaptureStderr();
    const int rc = cmpr_inflatefile_head(out.get(), in.get(), kGzip, c.limit, enough, &n, &errval);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(0, rc);
    EXPECT_EQ(0, errval);
    std::fflush(out.get());
    const std::string head = read_file(dir.file("head"));
    EXPECT_EQ(n, head.size());
    EXPECT_EQ(0, std::memcmp(head.data(), data.data(), head.size()));
    if (c.enough_at <= data.size()) {
      EXPECT_GE(n, c.enough_at);
      EXPECT_LT(n, c.enough_at + 2 * 16384);  // within a chunk of output
    } else {
      EXPECT_EQ(data.size(), n);
    }
    EXPECT_GT(asked, 0u);
  }
  // The head is bounded as a whole file is.
  File in = open_file(dir.file("big.gz"), "rb");
  File out = open_file(dir.file("head"), "wb+");
  int errval = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, cmpr_inflatefile_head(
                    out.get(), in.get(), kGzip, 1u << 20,
                    [](std::span<const unsigned char>) { return false; }, nullptr, &errval));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(-5, errval);
}

}  // namespace
