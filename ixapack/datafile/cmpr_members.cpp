// cmpr members: gzip members and the pieces of a zlib stream, compressed side by side.
#include <libdeflate.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "cmpr_internal.h"

namespace cmpr_internal {

namespace {

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

Compressor new_compressor() {
  Compressor c(libdeflate_alloc_compressor(kLevel));
  if (!c) throw std::bad_alloc();
  return c;
}

// A byte array whose pages are not touched before they are written: a member's room is its
// worst case, but only the bytes deflate produces count against the process's memory.
using Bytes = std::unique_ptr<unsigned char[]>;
Bytes new_bytes(std::size_t n) { return Bytes(new unsigned char[n]); }

struct Member {
  Bytes scratch;  // a piece of input read from a file
  const unsigned char* data = nullptr;
  std::size_t len = 0;
  Bytes packed;  // room for the worst case of a piece
  std::size_t packed_len = 0;
  std::uint32_t adler = 1;  // Z: the Adler-32 of the piece's input
};

// Room a piece needs beyond deflate's bound: the empty stored block that closes it.
constexpr std::size_t kCloseBytes = 5;

// The start of a zlib stream: deflate with a 32 KiB window, the fastest level (FLEVEL 0), no
// dictionary; the two bytes form a multiple of 31 as the format asks.
constexpr std::array<unsigned char, 2> kZlibHeader = {0x78, 0x01};
// A final empty stored block: the end of the deflate data after byte-aligned pieces.
constexpr std::array<unsigned char, 5> kFinalEmptyBlock = {0x01, 0x00, 0x00, 0xff, 0xff};

// Owns a raw inflater, used to find the blocks of a piece.
class Inflater {
 public:
  Inflater() {
    if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&zs_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream* get() { return &zs_; }

 private:
  z_stream zs_{};
};

// Turns the complete raw deflate stream piece[0, n) into a piece that another can follow, as
// zlib's sync flush ends one: the last block loses its final mark, and an empty stored block
// brings the data to a byte boundary. libdeflate writes whole streams only, so the last
// block's header is found by decoding the piece block by block into `out` (`out_len` bytes).
// piece has room for kCloseBytes more. Returns the new length, or 0 when the piece does not
// decode to exactly `expected` bytes or its last block carries no final mark.
std::size_t open_piece(z_stream* zs, unsigned char* piece, std::size_t n, unsigned char* out,
                       std::size_t out_len, std::size_t expected) {
  if (inflateReset(zs) != Z_OK) return 0;
  zs->next_in = piece;
  zs->avail_in = static_cast<uInt>(n);
  zs->next_out = out;
  zs->avail_out = static_cast<uInt>(out_len);
  // Bit positions, counted from the first bit of piece[0]; data_type holds the bits of the
  // last byte taken that are not used yet.
  auto position = [&] { return std::uint64_t{zs->total_in} * 8 - (zs->data_type & 7); };
  std::uint64_t last_header = 0;  // the first block's, until another begins
  std::uint64_t end = 0;
  bool ended = false;
  for (;;) {
    const int rc = inflate(zs, Z_BLOCK);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) return 0;
    // Stopped at the boundary after a block: the end of the data after the final block
    // (flag 64), else the start of the next block's header.
    if ((zs->data_type & 128) != 0) {
      if ((zs->data_type & 64) != 0) {
        end = position();
        ended = true;
      } else {
        last_header = position();
      }
    }
  }
  if (!ended) return 0;
  if (zs->total_out != expected || (end + 7) / 8 != n) return 0;
  unsigned char& head = piece[last_header / 8];
  const unsigned final_mark = 1u << (last_header % 8);
  if ((head & final_mark) == 0) return 0;
  head = static_cast<unsigned char>(head & ~final_mark);
  // The stored block: BFINAL 0 and BTYPE 00 (three zero bits), zeros to the byte boundary,
  // then LEN 0 and NLEN 0xffff.
  const std::size_t at = static_cast<std::size_t>(end / 8);
  const unsigned used = static_cast<unsigned>(end % 8);
  if (used != 0) piece[at] = static_cast<unsigned char>(piece[at] & ((1u << used) - 1));
  std::size_t len = static_cast<std::size_t>((end + 3 + 7) / 8);
  for (std::size_t i = used != 0 ? at + 1 : at; i < len; ++i) piece[i] = 0;
  for (unsigned char b : {0x00, 0x00, 0xff, 0xff}) piece[len++] = b;
  return len;
}

}  // namespace

int worker_count() {
  int n = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = std::max(1, CPU_COUNT(&set));
  if (const char* limit = std::getenv("ORBISCAT_THREADS")) {
    char* end = nullptr;
    const long v = std::strtol(limit, &end, 10);
    if (end != limit && *end == '\0' && v > 0) n = static_cast<int>(std::min<long>(n, v));
  }
  return n;
}

MemberResult deflate_members(int method, const MemberSource& source, const MemberSink& sink,
                             std::size_t input_bytes) {
  try {
    const bool z = method == kMethodZ;
    // Small inputs take small buffers.
    const std::size_t cap = std::clamp<std::size_t>(input_bytes, 1, kMemberBytes);
    const std::size_t workers = static_cast<std::size_t>(worker_count());
    std::vector<Compressor> compressors;
    std::vector<std::unique_ptr<Inflater>> inflaters;
    std::vector<Bytes> decoded;
    for (std::size_t w = 0; w < workers; ++w) {
      compressors.push_back(new_compressor());
      if (z) {
        inflaters.push_back(std::make_unique<Inflater>());
        decoded.push_back(new_bytes(cap));
      }
    }
    const std::size_t room =
        z ? libdeflate_deflate_compress_bound(compressors[0].get(), cap) + kCloseBytes
          : libdeflate_gzip_compress_bound(compressors[0].get(), cap);
    std::vector<Member> members(2 * workers);
    for (Member& m : members) {
      m.scratch = new_bytes(cap);
      m.packed = new_bytes(room);
    }
    if (z && !sink(kZlibHeader.data(), kZlibHeader.size())) return MemberResult::kWriteError;
    uLong adler = adler32(0L, Z_NULL, 0);
    bool first = true;
    bool at_end = false;
    while (!at_end) {
      std::size_t filled = 0;
      while (filled < members.size() && !at_end) {
        Member& m = members[filled];
        m.data = m.scratch.get();
        const long got = source(m.scratch.get(), &m.data);
        if (got < 0) return MemberResult::kReadError;
        // An empty input still makes one (empty) gzip member: a valid gzip file. A zlib
        // stream needs no piece for it.
        if (got == 0 && (!first || z)) break;
        first = false;
        m.len = static_cast<std::size_t>(got);
        ++filled;
        if (m.len < kMemberBytes) at_end = true;
      }
      if (filled == 0) break;
      std::atomic<std::size_t> next{0};
      auto work = [&](std::size_t w) {
        for (std::size_t i; (i = next.fetch_add(1)) < filled;) {
          Member& m = members[i];
          if (!z) {
            m.packed_len =
                libdeflate_gzip_compress(compressors[w].get(), m.data, m.len, m.packed.get(), room);
            continue;
          }
          m.adler = libdeflate_adler32(1, m.data, m.len);
          const std::size_t n = libdeflate_deflate_compress(compressors[w].get(), m.data, m.len,
                                                            m.packed.get(), room - kCloseBytes);
          m.packed_len = n == 0 ? 0
                                : open_piece(inflaters[w]->get(), m.packed.get(), n,
                                             decoded[w].get(), cap, m.len);
        }
      };
      std::vector<std::thread> threads;
      const std::size_t n_threads = std::min(workers, filled);
      for (std::size_t w = 1; w < n_threads; ++w) {
        try {
          threads.emplace_back(work, w);
        } catch (const std::system_error&) {
          break;  // fewer helpers: the members are the same, only slower
        }
      }
      work(0);
      for (std::thread& t : threads) t.join();
      for (std::size_t i = 0; i < filled; ++i) {
        const Member& m = members[i];
        // Cannot happen within room, nor for a piece libdeflate wrote.
        if (m.packed_len == 0) return MemberResult::kNoMemory;
        if (!sink(m.packed.get(), m.packed_len)) return MemberResult::kWriteError;
        if (z) adler = adler32_combine(adler, m.adler, static_cast<z_off_t>(m.len));
      }
    }
    if (z) {
      // The end of the deflate data, then the Adler-32 of all input, high byte first.
      std::array<unsigned char, kFinalEmptyBlock.size() + 4> tail{};
      std::copy(kFinalEmptyBlock.begin(), kFinalEmptyBlock.end(), tail.begin());
      for (int i = 0; i < 4; ++i)
        tail[kFinalEmptyBlock.size() + static_cast<std::size_t>(i)] =
            static_cast<unsigned char>(adler >> (24 - 8 * i));
      if (!sink(tail.data(), tail.size())) return MemberResult::kWriteError;
    }
    return MemberResult::kOk;
  } catch (const std::bad_alloc&) {
    return MemberResult::kNoMemory;
  }
}

}  // namespace cmpr_internal
