// bslio: reading BSL data sets.
//
// A BSL data set is a small text header file that names one or more binary files,
// each holding frames of 4-byte floating-point images. The header file, line by line
// (line ends CR, LF or CR LF; every line trimmed of white space at both ends):
//   1. a title;
//   2. a subtitle;
//   3. then one pair of lines per memory, memories numbered 1, 2, ... in file order:
//      a. the indicator line: at least BslIndicNumber decimal integers separated by
//         white space, the first three being Dim_1, Dim_2 and the number of frames
//         (the others are not used);
//      b. the name of the binary file of the memory, relative to the directory of the
//         header file (an absolute name is taken as it stands).
//   An incomplete last pair is ignored.
// Frame k (from 1) of a memory starts at byte (k-1) * Dim_1 * Dim_2 * 4 of its binary
// file. Only the first BslBufferSize-1 characters of a line are kept; the rest of a
// longer line is skipped.
//
// The data-file library opens a file that does not start with "{" through
// ixaio::open_as_bsl_file (defined with this module, see ixaio_internal.h), which shows
// every memory as a chain and every frame as a block of a read-only stream. The
// routines below are the reader underneath; they keep up to MaxBslFiles header files
// open in a table of their own, numbered 0 .. MaxBslFiles-1. Single-threaded.
#ifndef ORBIS_BSLIO_H
#define ORBIS_BSLIO_H

#include <cstdint>
#include <string>

constexpr int MaxBslFiles = 20;     // BSL header files open at the same time
constexpr int BslIndicNumber = 10;  // integers an indicator line must hold at least
constexpr int BslBufferSize = 512;  // line buffer and stream buffer, bytes
// Frames of one data set at most, over all its memories. Every frame becomes a block
// held in memory (about a kilobyte each), so a header of a few bytes claiming an absurd
// frame count is refused instead of taking memory and time: at this limit a set opens in
// a few hundredths of a second and 16 MB.
constexpr long BslMaxFrames = 1L << 14;

// Where and how the data of one frame are stored.
struct BslDataSpec {
  std::string BinaryFileName;       // directory of the header file + binary file name
  long BinaryFilePos = 0;           // byte offset of the frame in the binary file
  std::uint64_t BinaryFileLen = 0;  // Dim_1 * Dim_2 * 4
  void* Data = nullptr;             // not used by the reader
  long Dim[3] = {2, 0, 0};          // dimension array: count 2, Dim_1, Dim_2
  long DataType = 0;                // FloatIEEE32
  long ByteOrder = 0;               // the machine's byte order
  long RasterConfiguration = 1;
  long Compression = 0;  // UnCompressed
};

// Opens and parses a BSL header file. mode "read" or "old" (the file must exist;
// "old" also needs it writable) or "any" (the same as "old": a BSL header file that
// does not exist cannot be parsed, so none is created); "new" is refused, so that an
// existing file is never truncated by a reader. Returns the BSL stream or -1 (no free
// stream, file not opened, a title line missing, an indicator line with fewer than
// BslIndicNumber integers, a negative dimension or frame count, sizes beyond the file
// offsets or more than BslMaxFrames frames, a read error). A failed open leaves
// nothing open.
int open_bsl_file(const char* FileName, const char* mode);

// The two trimmed title lines; the texts stay valid until the stream is closed.
// 0, or -1 for a stream that is not open (the pointers are then untouched).
int read_bsl_file_headers(int stream, const char** first_header, const char** second_header);

// Smallest and largest memory number: 0, or -1 when the stream is not open or holds
// no memory.
int bsl_memory_range(int stream, long* minmem, long* maxmem);

// Smallest and largest frame number of memory memnum: 0, or -1 when the stream is
// not open, the memory does not exist or has no frame.
int bsl_frame_range(int stream, long memnum, long* minfra, long* maxfra);

// Where and how the data of frame franum of memory memnum are stored, or null when
// there is no such frame. The record belongs to the stream and is overwritten by the
// next call.
const BslDataSpec* read_bsl_data_spec(int stream, long memnum, long franum);

// Closes the header file and frees the stream: 0, or -1 when the stream is not open
// or closing the file failed (the stream is freed in both cases when it was open).
int close_bsl_file(int stream);

#endif
