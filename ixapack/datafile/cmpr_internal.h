// cmpr internals shared by its sources: the fast whole-buffer compressor and the parallel
// gzip member writer.
#ifndef ORBIS_CMPR_INTERNAL_H
#define ORBIS_CMPR_INTERNAL_H

#include <cstddef>
#include <functional>

namespace cmpr_internal {

constexpr int kMethodGzip = 2;
constexpr int kMethodZ = 3;

// Uncompressed bytes per gzip member. Fixed, so that the output is the same bytes whatever
// the number of threads; large enough that the per-member cost (18 bytes of framing, a
// fresh dictionary) is lost in the noise, small enough that a few per thread stay cheap.
constexpr std::size_t kMemberBytes = std::size_t{1} << 20;

// The level of every compression: the fastest. On image data it packs within about one
// percent of the default level at a third of its time.
constexpr int kLevel = 1;

// Threads the compressors may use: the processors this process may run on, limited by a
// positive ORBISCAT_THREADS.
int worker_count();

// Compresses in[0, n) into one complete stream of `method` (gzip or Z) in out[0, cap).
// Returns the bytes written, or 0 when the stream does not fit (or memory is short).
std::size_t compress_buffer(int method, const unsigned char* in, std::size_t n, unsigned char* out,
                            std::size_t cap);

// Where the members' input comes from: hands out the next piece of at most kMemberBytes
// bytes, either pointing *pdata into memory that stays valid until the member is written,
// or filling `scratch` (kMemberBytes bytes) and pointing *pdata at it. Returns the bytes
// (0 at the end; a piece shorter than kMemberBytes also ends the input), or -1 on a read
// error.
using MemberSource = std::function<long(unsigned char* scratch, const unsigned char** pdata)>;
// Takes one compressed member, in order; false when it cannot be stored.
using MemberSink = std::function<bool(const unsigned char* data, std::size_t len)>;

enum class MemberResult { kOk, kReadError, kWriteError, kNoMemory };

// Compresses the source into gzip members of kMemberBytes input each (an empty source gives
// one empty member), several at a time on worker_count() threads, and hands them to the
// sink in order. Memory: two input and two output pieces per thread.
MemberResult deflate_members(const MemberSource& source, const MemberSink& sink);

}  // namespace cmpr_internal

#endif
