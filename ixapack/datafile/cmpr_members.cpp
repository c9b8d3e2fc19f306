// cmpr members: whole buffers through libdeflate, and gzip members compressed side by side.
#include <libdeflate.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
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
  Bytes scratch;  // kMemberBytes of input read from a file
  const unsigned char* data = nullptr;
  std::size_t len = 0;
  Bytes packed;  // room for the worst case of kMemberBytes
  std::size_t packed_len = 0;
};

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

std::size_t compress_buffer(int method, const unsigned char* in, std::size_t n, unsigned char* out,
                            std::size_t cap) {
  Compressor c = new_compressor();
  return method == kMethodGzip ? libdeflate_gzip_compress(c.get(), in, n, out, cap)
                               : libdeflate_zlib_compress(c.get(), in, n, out, cap);
}

MemberResult deflate_members(const MemberSource& source, const MemberSink& sink) {
  try {
    const std::size_t workers = static_cast<std::size_t>(worker_count());
    std::vector<Compressor> compressors;
    for (std::size_t w = 0; w < workers; ++w) compressors.push_back(new_compressor());
    const std::size_t room = libdeflate_gzip_compress_bound(compressors[0].get(), kMemberBytes);
    std::vector<Member> members(2 * workers);
    for (Member& m : members) {
      m.scratch = new_bytes(kMemberBytes);
      m.packed = new_bytes(room);
    }
    bool first = true;
    bool at_end = false;
    while (!at_end) {
      std::size_t filled = 0;
      while (filled < members.size() && !at_end) {
        Member& m = members[filled];
        m.data = m.scratch.get();
        const long got = source(m.scratch.get(), &m.data);
        if (got < 0) return MemberResult::kReadError;
        // An empty input still makes one (empty) member: a valid gzip file.
        if (got == 0 && !first) break;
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
          m.packed_len =
              libdeflate_gzip_compress(compressors[w].get(), m.data, m.len, m.packed.get(), room);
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
        if (m.packed_len == 0) return MemberResult::kNoMemory;  // cannot happen within room
        if (!sink(m.packed.get(), m.packed_len)) return MemberResult::kWriteError;
      }
    }
    return MemberResult::kOk;
  } catch (const std::bad_alloc&) {
    return MemberResult::kNoMemory;
  }
}

}  // namespace cmpr_internal
