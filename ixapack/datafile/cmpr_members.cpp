// cmpr members: the pieces of one gzip member or one zlib stream, compressed side by side.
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
  bool last = false;  // the last piece of the input
  Bytes packed;       // room for the worst case of a piece
  std::size_t packed_len = 0;
  std::uint32_t check = 0;  // the piece's Adler-32 (Z) or CRC-32 (gzip)
};

// Room a piece needs beyond deflate's bound: the empty stored block that closes it.
constexpr std::size_t kCloseBytes = 5;

// The start of a zlib stream: deflate with a 32 KiB window, the fastest level (FLEVEL 0), no
// dictionary; the two bytes form a multiple of 31 as the format asks.
constexpr std::array<unsigned char, 2> kZlibHeader = {0x78, 0x01};
// The start of a gzip member: deflate, no flags, no name or time, extra flags "fastest", system
// unknown. These are the bytes libdeflate's whole-buffer gzip writer puts there, so that a part of
// one piece is written exactly as it was when every piece was a member of its own.
constexpr std::array<unsigned char, 10> kGzipHeader = {0x1f, 0x8b, 0x08, 0x00, 0x00,
                                                       0x00, 0x00, 0x00, 0x04, 0xff};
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

namespace {

// One stream made of pieces compressed side by side: the pieces are read a batch at a time
// (two per thread, and one read ahead, so that the input's last piece is known before it is
// compressed), compressed on the workers, and handed to the sink in order.
class PieceWriter {
 public:
  PieceWriter(int method, const MemberSource& source, const MemberSink& sink,
              std::size_t input_bytes, std::uint64_t progress_total)
      : z_(method == kMethodZ),
        progress_total_(progress_total),
        source_(source),
        sink_(sink),
        cap_(std::clamp<std::size_t>(input_bytes, 1, kMemberBytes)),  // small inputs, small buffers
        workers_(static_cast<std::size_t>(worker_count())) {
    for (std::size_t w = 0; w < workers_; ++w) {
      compressors_.push_back(new_compressor());
      inflaters_.push_back(std::make_unique<Inflater>());
      decoded_.push_back(new_bytes(cap_));
    }
    room_ = libdeflate_deflate_compress_bound(compressors_[0].get(), cap_) + kCloseBytes;
    members_.resize(2 * workers_ + 1);
    for (Member& m : members_) {
      m.scratch = new_bytes(cap_);
      m.packed = new_bytes(room_);
    }
  }

  MemberResult run() {
    const bool head_written = z_ ? sink_(kZlibHeader.data(), kZlibHeader.size())
                                 : sink_(kGzipHeader.data(), kGzipHeader.size());
    if (!head_written) return MemberResult::kWriteError;
    for (;;) {
      const long filled = read_batch();
      if (filled < 0) return MemberResult::kReadError;
      if (filled == 0) break;
      compress(static_cast<std::size_t>(filled));
      const MemberResult written = write(static_cast<std::size_t>(filled));
      if (written != MemberResult::kOk) return written;
    }
    return write_tail() ? MemberResult::kOk : MemberResult::kWriteError;
  }

 private:
  // Reads the next piece into m: 1, or 0 at the end of the input, or -1 on a read error.
  int next_piece(Member& m) {
    m.data = m.scratch.get();
    const long got = source_(m.scratch.get(), &m.data);
    if (got < 0) return -1;
    // An empty input still makes one (empty) gzip member: a valid gzip file. A zlib stream
    // needs no piece for it.
    if (got == 0 && (!first_ || z_)) {
      input_done_ = true;
      return 0;
    }
    first_ = false;
    m.len = static_cast<std::size_t>(got);
    m.last = false;
    if (m.len < kMemberBytes) input_done_ = true;
    return 1;
  }

  // Fills members_[0, n) with the next pieces (the one read ahead first) and reads one more
  // ahead into members_[n]. Returns n, or -1 on a read error.
  long read_batch() {
    std::size_t filled = carried_;
    while (filled + 1 < members_.size() && !input_done_) {
      const int got = next_piece(members_[filled]);
      if (got < 0) return -1;
      if (got == 0) break;
      ++filled;
    }
    if (filled == 0) return 0;
    carried_ = 0;
    if (!input_done_) {
      const int got = next_piece(members_[filled]);
      if (got < 0) return -1;
      carried_ = static_cast<std::size_t>(got);
    }
    members_[filled - 1].last = carried_ == 0;
    return static_cast<long>(filled);
  }

  // Compresses members_[0, filled) on up to workers_ threads.
  void compress(std::size_t filled) {
    std::atomic<std::size_t> next{0};
    auto work = [&](std::size_t w) {
      for (std::size_t i; (i = next.fetch_add(1)) < filled;) {
        Member& m = members_[i];
        m.check = z_ ? libdeflate_adler32(1, m.data, m.len) : libdeflate_crc32(0, m.data, m.len);
        const std::size_t n = libdeflate_deflate_compress(compressors_[w].get(), m.data, m.len,
                                                          m.packed.get(), room_ - kCloseBytes);
        // The last piece of a gzip member keeps its final block: it ends the deflate data. A
        // zlib stream ends with a final empty block of its own.
        m.packed_len = n == 0 || (m.last && !z_) ? n
                                                 : open_piece(inflaters_[w]->get(), m.packed.get(),
                                                              n, decoded_[w].get(), cap_, m.len);
      }
    };
    std::vector<std::thread> threads;
    const std::size_t n_threads = std::min(workers_, filled);
    for (std::size_t w = 1; w < n_threads; ++w) {
      try {
        threads.emplace_back(work, w);
      } catch (const std::system_error&) {
        break;  // fewer helpers: the pieces are the same, only slower
      }
    }
    work(0);
    for (std::thread& t : threads) t.join();
  }

  // Hands members_[0, filled) to the sink and folds their checks into the stream's; the piece
  // read ahead moves to the front.
  MemberResult write(std::size_t filled) {
    for (std::size_t i = 0; i < filled; ++i) {
      const Member& m = members_[i];
      // Cannot happen within room_, nor for a piece libdeflate wrote.
      if (m.packed_len == 0) return MemberResult::kNoMemory;
      if (!sink_(m.packed.get(), m.packed_len)) return MemberResult::kWriteError;
      const auto len = static_cast<z_off_t>(m.len);
      check_ = static_cast<std::uint32_t>(z_ ? adler32_combine(check_, m.check, len)
                                             : crc32_combine(check_, m.check, len));
      total_ += m.len;
      if (progress_) progress_(total_, progress_total_);
    }
    if (carried_ != 0) std::swap(members_[0], members_[filled]);
    return MemberResult::kOk;
  }

  // Z: the end of the deflate data, then the Adler-32 of all input, high byte first. gzip: the
  // CRC-32 of all input and its length modulo 2^32, low byte first.
  bool write_tail() {
    std::array<unsigned char, kFinalEmptyBlock.size() + 4> tail{};
    std::size_t at = 0;
    auto put32 = [&](std::uint32_t v, bool high_first) {
      for (int i = 0; i < 4; ++i)
        tail[at++] = static_cast<unsigned char>(v >> (high_first ? 24 - 8 * i : 8 * i));
    };
    if (z_) {
      std::copy(kFinalEmptyBlock.begin(), kFinalEmptyBlock.end(), tail.begin());
      at = kFinalEmptyBlock.size();
      put32(check_, true);
    } else {
      put32(check_, false);
      put32(static_cast<std::uint32_t>(total_), false);
    }
    return sink_(tail.data(), at);
  }

  const bool z_;
  const std::uint64_t progress_total_;
  const CmprProgress progress_ = progress_routine();
  const MemberSource& source_;
  const MemberSink& sink_;
  const std::size_t cap_;
  const std::size_t workers_;
  std::size_t room_ = 0;  // a piece's worst case, and the stored block that may close it
  std::vector<Compressor> compressors_;
  std::vector<std::unique_ptr<Inflater>> inflaters_;
  std::vector<Bytes> decoded_;
  std::vector<Member> members_;
  bool first_ = true;
  bool input_done_ = false;
  std::size_t carried_ = 0;           // a piece read ahead, in members_[0] at a batch's start
  std::uint32_t check_ = z_ ? 1 : 0;  // Adler-32 or CRC-32 of the input so far
  std::uint64_t total_ = 0;
};

}  // namespace

namespace {

std::atomic<CmprProgress>& progress_setting() {
  static std::atomic<CmprProgress> routine{nullptr};
  return routine;
}

}  // namespace

CmprProgress progress_routine() { return progress_setting().load(std::memory_order_relaxed); }

MemberResult deflate_members(int method, const MemberSource& source, const MemberSink& sink,
                             std::size_t input_bytes, std::uint64_t progress_total) {
  try {
    return PieceWriter(method, source, sink, input_bytes, progress_total).run();
  } catch (const std::bad_alloc&) {
    return MemberResult::kNoMemory;
  }
}

}  // namespace cmpr_internal

void cmpr_set_progress(CmprProgress progress) {
  cmpr_internal::progress_setting().store(progress, std::memory_order_relaxed);
}
