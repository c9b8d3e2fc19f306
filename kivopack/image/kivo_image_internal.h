// Helpers shared by the sources of the image module (input and output images).
#ifndef ORBIS_KIVO_IMAGE_INTERNAL_H
#define ORBIS_KIVO_IMAGE_INTERNAL_H

#include <cstddef>
#include <cstdio>

#include "kivo_image.h"
#include "kivo_image_pixel.h"

namespace kivo_image_internal {

constexpr const char* ModuleName = "KivoImage";

// Registers routine as error context and, with TestBit set, prints " %s (blkno = %d)\n".
void enter(const CommandBlock* pcb, const char* routine, int blkno, const char* extra = nullptr);

// Hands a data-file library error value to the error block with the module's reporter.
void library_error(int error_value);

// A failed data-file library call: its error value goes to the report, and the status is
// the library's, or ExternalErrorReport when the call failed without one.
inline void library_failure(int error_value, int library_status, int* pstatus) {
  library_error(error_value);
  *pstatus = library_status != 0 ? library_status : ExternalErrorReport;
}

// With TestBit above 1: " -- <step> (blkno=%d)" and the listing of the header block, after
// each step of making an image's header block.
inline void trace_block(const CommandBlock* pcb, const char* step, const ImageHeaderBlock& h) {
  if (pcb->TestBit <= 1) return;
  std::printf(" -- %s (blkno=%d)\n", step, h.blkno);
  PrintImageHeaderBlock(&h);
}

// Composes message in KivoImageMessage (cut to its size) and registers it.
void set_message(const char* message);

// True when the block's stream mode says the file is never read or written.
inline bool never_touched(long stream_mode) {
  return (stream_mode & (IO_Dummy | IO_DontReadWrite)) != 0;
}

// Number of pixels of dim_1 x dim_2, or -1 when a size is negative or the product (in
// bytes of floats) does not fit.
long pixel_count(long dim_1, long dim_2);

// Uninitialized memory for bytes of pixels, released with std::free; null when there is none.
// Large images get huge pages where the system grants them on request.
float* alloc_pixels(std::size_t bytes);

}  // namespace kivo_image_internal

#endif
