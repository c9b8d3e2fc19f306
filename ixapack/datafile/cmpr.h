// cmpr: gzip and zlib-stream compression for the data-file library.
//
// Two wrappers around zlib's deflate format are handled:
//   method 2 (gzip): RFC 1952 stream, gzip header and CRC-32/size trailer;
//   method 3 (Z):    RFC 1950 zlib stream, zlib header and Adler-32 trailer
//                    (not the LZW format of the old Unix compress tool).
// The method numbers are those of the data-file library's compression names:
// 1 uncompressed, 2 gzip, 3 Z. Any other method makes the (de)compressing
// routines fail at once with errval -1.
//
// Streamed work (inflating, deflating a Z file) reads and writes 16384-byte chunks
// through zlib. Compression uses the fastest level (1), deflate (method 8), memory level 8
// and the default strategy; a buffer held whole in memory is compressed by libdeflate,
// which writes the same formats about three times faster. Every stream written is one gzip
// member or one zlib stream, however long: its input is cut into pieces of 1 MiB that are
// compressed side by side on the processors this process may run on (at most
// ORBISCAT_THREADS of them when that is set to a positive number), each ending on a byte
// boundary, and joined under one header with one trailer. The piece size is fixed, so the
// bytes written do not depend on the number of threads; an input of one piece gives the
// bytes a whole-buffer compressor gives. Older versions wrote a gzip member per MiB: the
// readers still take such streams (see cmpr_frinflate and cmpr_inflatefile).
//
// Error values (errval) are zlib's return codes: 0 success, -1 read/write
// failure or unusable arguments, -2 stream error, -3 invalid or incomplete data,
// -4 out of memory, -5 output limit reached (cmpr_inflatefile_bounded), -6 version
// mismatch. Each failing routine ends its zlib stream, prints "<routine>: <errval text>
// (<cmpr_version()>)\n" on standard error and returns -1. No routine allocates more than a
// few chunks of memory of its own (about two pieces in and out per thread): output never
// grows beyond the caller's buffer or file.
//
// Common out-arguments (each may be null):
//   *pconverted  number of bytes written to the output, also on failure (the
//                bytes written so far);
//   *perrval     the error value, 0 on success.
#ifndef ORBIS_CMPR_H
#define ORBIS_CMPR_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>

// Largest expansion of deflate data (the format's limit is about 1032:1): a binary part
// claiming more bytes than its compressed size times this cannot be real, and a whole
// compressed file is never inflated beyond it.
inline constexpr std::uint64_t CmprMaxInflateRatio = 1100;

// ---- File type from the name -------------------------------------------------

// Compression of a file from its name extension (the text from the last "."):
// an extension whose first two characters are ".Z" (any case, so also ".zip",
// ".zz") gives 3; else one whose first six are ".ixagz" gives 2; else one whose
// first three are ".gz" (also ".gzip") gives 2; else 1 (uncompressed).
// A null or empty name gives 1.
int cmpr_checkfiletype(const char* filename);

// The same rule applied to an extension given directly (with its leading ".").
int cmpr_checkextension(const char* extension);

// Writes into buffer (buflen bytes, result cut to buflen-1 characters and
// terminated) the name `filename` followed by the extension of the method:
// ".gz" for 2, ".Z" for 3, nothing for any other method. Returns buffer, or
// null for a null buffer, zero buflen or null name.
char* cmpr_filename(char* buffer, std::size_t buflen, const char* filename, int cmpr_method);

// ---- Whole files ---------------------------------------------------------------

// Reads `inp` from its current position to its end and writes one compressed
// stream of method cmpr_method to `outp` at its current position (an empty input
// gives a valid empty stream). Returns 0 or -1.
// errval: -1 read or write error or bad method, -2 stream error, -3 the stream
// did not end ("deflate should report Z_STREAM_END\n" is printed), -4 memory.
int cmpr_deflatefile(std::FILE* outp, std::FILE* inp, int cmpr_method, std::size_t* pconverted,
                     int* perrval);

// Reads compressed data of method cmpr_method from `inp` (current position to end
// of file) and writes the decompressed bytes to `outp`. A file of several
// compressed members one after the other (as written in append mode) decompresses
// into the concatenation of their contents. An input that ends inside a member is
// no error: the output holds what could be decoded, and "WARNING: cmpr_inflatefile: the
// compressed data end inside a stream; %llu bytes decoded\n" is printed on standard error.
// Returns 0 or -1.
// errval: -1 read or write error or bad method, -2 stream error, -3 corrupt data or
// bytes after a member that do not start a new member, -4 memory.
int cmpr_inflatefile(std::FILE* outp, std::FILE* inp, int cmpr_method, std::size_t* pconverted,
                     int* perrval);

// cmpr_inflatefile that writes at most `maxout` bytes: data that would inflate further
// are refused with errval -5 ("cmpr_inflatefile: the data inflate beyond %llu bytes:
// refused\n" on standard error) before more than maxout bytes reach `outp`.
int cmpr_inflatefile_bounded(std::FILE* outp, std::FILE* inp, int cmpr_method, std::uint64_t maxout,
                             std::size_t* pconverted, int* perrval);

// Says, from all the bytes inflated so far (from the start of the data), whether they are
// enough for the caller.
using CmprEnough = std::function<bool(std::span<const unsigned char> head)>;

// cmpr_inflatefile_bounded that stops as soon as `enough` says that the bytes written so far
// suffice (it is asked after every chunk of output), so that the start of a large file, such
// as its first header, is read without inflating the rest. The bytes written are also kept in
// memory for `enough`: maxout bounds them. Ends with success when `enough` is satisfied or
// the data end (no warning when stopped on purpose); errval as cmpr_inflatefile_bounded.
int cmpr_inflatefile_head(std::FILE* outp, std::FILE* inp, int cmpr_method, std::uint64_t maxout,
                          const CmprEnough& enough, std::size_t* pconverted, int* perrval);

// ---- Binary parts --------------------------------------------------------------

// Decompresses one stream of method cmpr_method, reading at most `inplen`
// compressed bytes from the open file `inp` (from its current position), into the
// memory buffer `out` of `outlen` bytes. Decoding stops at the end of the stream,
// when the input allowance is used up, or when `out` is full: nothing is ever
// written beyond outlen bytes, however far the data would inflate. A gzip stream
// that ends before `out` is full goes on with the member that follows it (parts written by
// older versions hold a member per MiB); bytes that do not start a member (the padding of a
// binary part) end the data without error.
// No input file or inplen 0: success with 0 bytes. Returns 0 or -1.
// errval: -1 read error, bad method, null `out` with outlen > 0, or `out` full
// while the stream goes on; -3 corrupt data or the allowance used up before the
// stream ended ("inflate should report Z_STREAM_END\n" is printed); -2, -4 as
// above.
int cmpr_frinflate(void* out, std::size_t outlen, std::FILE* inp, std::size_t inplen,
                   int cmpr_method, std::size_t* pconverted, int* perrval);

// Compresses `inlen` bytes at `in` into one stream of method cmpr_method in the
// buffer `out` of `outlen` bytes, made in pieces side by side (one gzip member or one zlib
// stream whose pieces end on byte boundaries). Only the bytes of the result are written
// into `out`, so an untouched buffer sized for the worst case costs memory only for what the stream
// really holds. No input or inlen 0: success with 0 bytes. Returns 0 or -1. errval: -1 `out` full
// before the stream ended (data that do not shrink enough cannot be stored; *pconverted is then
// outlen) or bad method; -4 memory.
int cmpr_deflate(void* out, std::size_t outlen, const void* in, std::size_t inlen, int cmpr_method,
                 std::size_t* pconverted, int* perrval);

// cmpr_deflate that writes the stream to the open file `outp` at its current position
// instead of into a buffer, never more than `maxout` bytes: the pieces go out one by one as
// they are made, so the compressed copy of the data is never held whole. On failure the bytes
// written so far stay in the file (*pconverted counts them); the caller cuts them off. Returns 0 or
// -1. errval: -1 write error, a stream longer than maxout, or bad method; -4 memory.
int cmpr_deflate_to_file(std::FILE* outp, const void* in, std::size_t inlen, int cmpr_method,
                         std::size_t maxout, std::size_t* pconverted, int* perrval);

// Makes bytes [pos, pos + n) of data to be compressed into `out`; false when it cannot.
using CmprFill = std::function<bool(std::size_t pos, std::size_t n, unsigned char* out)>;

// cmpr_deflate_to_file for `inlen` bytes that `fill` makes piece by piece, in order, as they
// are compressed (pieces of 1 MiB but the last), instead of one buffer that holds them all.
// A fill that fails ends the work with errval -1.
int cmpr_deflate_fill_to_file(std::FILE* outp, std::size_t inlen, const CmprFill& fill,
                              int cmpr_method, std::size_t maxout, std::size_t* pconverted,
                              int* perrval);

// Decompresses one stream of method cmpr_method held in memory (`in`, `inlen`
// bytes) into `out` of `outlen` bytes, with the same limits and error values as
// cmpr_frinflate. No input or inlen 0: success with 0 bytes. Returns 0 or -1.
int cmpr_inflate(void* out, std::size_t outlen, const void* in, std::size_t inlen, int cmpr_method,
                 std::size_t* pconverted, int* perrval);

// ---- Progress ------------------------------------------------------------------------------

// Told how far a long compression is: the input bytes compressed and written so far and the
// input's total (0 when it is not known), once per piece of 1 MiB, from the thread that
// writes the stream. It must be cheap; it must not call this module.
using CmprProgress = void (*)(std::uint64_t done, std::uint64_t total);

// Sets the progress routine of every compression that follows (process-wide); null: none.
void cmpr_set_progress(CmprProgress progress);

// ---- Identification ------------------------------------------------------------

// Text of an error value: -1 "error reading or writing data buffer", -2 "invalid
// compression level", -3 "invalid or incomplete deflate data", -4 "out of
// memory", -6 "zlib version mismatch!", any other "". Static text.
const char* cmpr_errval2string(int errval);

// "cmpr : V1.10 2016-01-12 -- zlib : " followed by the version of the zlib in use.
const char* cmpr_version(void);

// Switches developer trace lines on standard output on (non-zero) or off.
void cmpr_debug(int flag);

#endif
