// cmpr internals shared by its sources: the parallel writer of gzip members and zlib
// streams.
#ifndef ORBIS_CMPR_INTERNAL_H
#define ORBIS_CMPR_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "cmpr.h"

namespace cmpr_internal {

constexpr int kMethodGzip = 2;
constexpr int kMethodZ = 3;

// Uncompressed bytes per piece of a gzip member or a zlib stream. Fixed, so that the output is the
// same bytes whatever the number of threads; large enough that the per-piece cost (up to 5 bytes
// of framing, a fresh dictionary) is lost in the noise, small enough that a few per thread stay
// cheap.
constexpr std::size_t kMemberBytes = std::size_t{1} << 20;

// The level of every compression: the fastest. On image data it packs within about one
// percent of the default level at a third of its time.
constexpr int kLevel = 1;

// Threads the compressors may use: the processors this process may run on, limited by a
// positive ORBISCAT_THREADS.
int worker_count();

// Where the stream's input comes from: hands out the next piece of at most kMemberBytes
// bytes, either pointing *pdata into memory that stays valid until the piece is written,
// or filling `scratch` (kMemberBytes bytes, or the input's length when it is given and
// shorter) and pointing *pdata at it. Returns the bytes (0 at the end; a piece shorter than
// kMemberBytes also ends the input), or -1 on a read error.
using MemberSource = std::function<long(unsigned char* scratch, const unsigned char** pdata)>;
// Takes the next bytes of the compressed stream, in order; false when they cannot be stored.
using MemberSink = std::function<bool(const unsigned char* data, std::size_t len)>;

enum class MemberResult { kOk, kReadError, kWriteError, kNoMemory };

// Compresses the source into one stream of `method`, in pieces of kMemberBytes input each,
// several at a time on worker_count() threads, and hands the stream to the sink in order:
// the header (gzip or zlib), then each piece as deflate blocks ending on a byte boundary (as
// zlib's sync flush ends them), then the end of the deflate data and the trailer, whose
// check (gzip: CRC-32, Z: Adler-32) is combined from the pieces' own. The last piece of a
// gzip member keeps its final block (so a member of one piece is what a whole-buffer
// compressor writes); a zlib stream ends with a final empty block. An empty source gives an
// empty stream. `input_bytes`, the input's length when it is known, sizes the buffers of a
// short input. Memory: two input and two output pieces per thread, one more of each read
// ahead, and one decoded piece per thread.
// Each piece written is told to the progress routine (cmpr_set_progress) with
// `progress_total`, the input's length when it is known (else 0).
MemberResult deflate_members(int method, const MemberSource& source, const MemberSink& sink,
                             std::size_t input_bytes = kMemberBytes,
                             std::uint64_t progress_total = 0);

// The progress routine set by cmpr_set_progress, or null.
CmprProgress progress_routine();

}  // namespace cmpr_internal

#endif
