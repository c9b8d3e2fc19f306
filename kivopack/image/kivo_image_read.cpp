// Reading input images: header keys, header copy, history, data and variance arrays.
#include <cstdio>
#include <cstring>
#include <new>

#include "ixaio.h"
#include "kivo_header_internal.h"
#include "kivo_image_internal.h"
#include "raster.h"

namespace {

using kivo_image_internal::library_error;
using kivo_image_internal::library_failure;
using kivo_image_internal::set_message;

using kivo_header_internal::HeaderField;
using kivo_header_internal::KeyRead;

// The status of a raster text that does not convert: an evaluator error e comes back as
// 1000 + e, anything else is a malformed orientation.
int orientation_status(int errval) {
  return errval >= 1000 ? static_cast<int>(errval2status(errval - 1000)) : InvalidOrientation;
}

// Reads one key. Returns false with *pstatus set when it is present but unusable; an absent
// key leaves the field alone.
bool read_key(int stream, long num, int chain, const HeaderField& k, ImageHeaderBlock& h,
              int* pstatus) {
  using kivo_header_internal::float_field;
  using kivo_header_internal::long_field;
  // found, errval and st come back from the library; an absent key is recognised by errval alone.
  int errval = 0, st = 0, found = 0;
  float fvalue = 0.0f;
  char text[IO_len];
  text[0] = '\0';
  if (k.read == KeyRead::Float) {
    found = ixa_read_header_float(stream, num, chain, k.key, &fvalue, &errval, &st);
  } else {
    found = ixa_read_header_line(stream, num, chain, k.key, text, &errval, &st);
  }
  if (!found) {
    // A key that is simply not in the header keeps the field's default and is not an error.
    if (errval == CouldNotFindSymbol) return true;
  }
  // A missing key with another error value, or any library status, fails the read and names the
  // key in the message.
  if (!found || st != 0) {
    library_failure(errval, st, pstatus);
    set_message(k.key);
    return false;
  }
  switch (k.read) {
    case KeyRead::Float:
      float_field(h, k) = {fvalue, 1};
      break;
    case KeyRead::Line: {
      IO_line& line = h.*k.line;
      // snprintf cuts an over-long text to the field's size and always terminates it.
      std::snprintf(line.V, sizeof line.V, "%s", text);
      line.I = 1;
      break;
    }
    case KeyRead::Orientation: {
      int rerr = 0;
      const long ori = raster_str2number(3, text, nullptr, &rerr);
      // An orientation text that fails to convert stops reading; its status comes from
      // orientation_status.
      if (rerr != 0) {
        *pstatus = orientation_status(rerr);
        set_message(k.key);
        return false;
      }
      long_field(h, k) = {ori, 1};
      break;
    }
    case KeyRead::Projection:
      long_field(h, k) = {strtopro(text), 1};
      break;
    case KeyRead::Axis:
      long_field(h, k) = {strtoaxis(text), 1};
      break;
    case KeyRead::None:
      break;
  }
  return true;
}

// Reads chain's array of image num as floats into buffer (count floats). The library may
// hand back its own array when the buffer is too small: that is a size mismatch here.
bool read_floats(int stream, long num, int chain, long dim_1, long dim_2, float* buffer,
                 std::size_t count, int* pstatus) {
  // Index 0 holds the rank, 2 here; pdim may be pointed at the library's own dimensions after the
  // call.
  long dim[3] = {2, dim_1, dim_2};
  long* pdim = dim;
  std::size_t size = count * sizeof(float);
  void* pdata = buffer;
  int errval = 0, st = 0;
  if (!ixa_read_data(stream, num, chain, &pdim, &size, &pdata, MFloat, &errval, &st) || st != 0) {
    library_failure(errval, st, pstatus);
    return false;
  }
  // The array in the file must have exactly the sizes the header reported; a different size is
  // never read partly.
  if (pdim[1] != dim_1 || pdim[2] != dim_2) {
    *pstatus = SizeMismatch;
    return false;
  }
  if (pdata != buffer) std::memcpy(buffer, pdata, count * sizeof(float));
  return true;
}

// d[0] is the rank: a 1d array prints its second size as 1, and null prints all zeros.
void print_dims(const char* what, const long* d) {
  const long n = d ? d[0] : 0;
  std::fprintf(stderr, what, n, n >= 1 ? d[1] : 0L, n >= 2 ? d[2] : (n >= 1 ? 1L : 0L));
}

// Steps 1 to 3 of reading: the header of the image in the file. Returns 0 when the image
// is missing (or cannot be reached), 1 when the header was read or had failed past that.
int read_header_from_file(CommandBlock* pcb, ImageBlock& b, int blkno, long num,
                          ImageHeaderBlock& h, int* pstatus) {
  const int stream = b.Stream;
  const int chain = static_cast<int>(b.Memory.V);
  // A return of 0 tells the caller that no image was read, here because the file is not open.
  if (stream < 0) {
    *pstatus = FileMustBeOpen;
    return 0;
  }
  int errval = 0, st = 0;
  if (pcb->PassHeader.V) {
    // The copied header is named after the block: block 2 gives "i2".
    std::snprintf(h.Header.V, sizeof h.Header.V, "i%u", static_cast<unsigned>(blkno));
    ixa_new_header(h.Header.V);
    h.Header.I = 1;
    if (!ixa_read_header(stream, num, chain, h.Header.V, &errval, &st) || st != 0) {
      library_failure(errval, st, pstatus);
      set_message(h.Header.V);
      return 0;
    }
  }
  long dim[3] = {2, 0, 0};
  long* pdim = dim;
  std::size_t bytes = 0;
  // found == 0 is returned as is, which marks the image as missing.
  const int found = ixa_read_data_dimension(stream, num, chain, &pdim, &bytes, &errval, &st);
  if (!found || st != 0) {
    // Zero sizes keep later steps from using the sizes of an image that was not found.
    h.Dim[0] = h.Dim[1] = h.Dim[2] = 0;
    library_failure(errval, st, pstatus);
    return found;
  }
  h.Dim[0] = pdim[0];
  h.Dim[1] = pdim[1];
  h.Dim[2] = pdim[2];
  h.ImgByteLen = bytes;

  // From here on the image exists: a failure is a fault of the image, not a missing one.
  for (const HeaderField& k : kivo_header_internal::header_fields()) {
    // A failing key stops reading; the keys before it stay set in h.
    if (k.read != KeyRead::None && !read_key(stream, num, chain, k, h, pstatus)) return 1;
  }
  // The file's history is taken only from input block 1.
  if (blkno == 1) {
    errval = 0;
    st = 0;
    if (!ixa_read_header_history(stream, num, chain, KivoHistoryKey, &errval, &st) || st != 0) {
      library_failure(errval, st, pstatus);
      return 1;
    }
  }
  return 1;
}

// Step 6: the data and variance arrays of the image from the file.
void read_arrays(CommandBlock* pcb, ImageBlock& b, int blkno, long num, ImageHeaderBlock& h,
                 int* pstatus) {
  const int stream = b.Stream;
  const int chain = static_cast<int>(b.Memory.V);
  int errval = 0, st = 0;
  bool has_variance = false;
  // A variance array is looked for only when variances are requested and the chain is positive; it
  // lives in chain -chain.
  if (pcb->CreateVariance.V && chain > 0) {
    if (pcb->TestBit > 1) {
      std::printf(" -- check for variance block (blkno=%d,img=%ld,mem=%d)\n", blkno, num, chain);
    }
    has_variance = ixa_test_header(stream, num, -chain, &errval, &st) != 0;
    if (st != 0) {
      library_error(errval);
      *pstatus = st;
      return;
    }
  }
  if (has_variance) {
    long* vdim = nullptr;
    std::size_t vbytes = 0;
    if (!ixa_read_data_dimension(stream, num, -chain, &vdim, &vbytes, &errval, &st) || st != 0) {
      library_failure(errval, st, pstatus);
      return;
    }
    // A variance array of a different rank or size fails the read instead of being cut to fit.
    if (!vdim || vdim[0] != 2 || vdim[1] != h.Dim[1] || vdim[2] != h.Dim[2]) {
      std::fprintf(stderr, "ERROR: Dimensions of data array and variance array are different\n");
      print_dims("           %ldd data array[ %ld, %ld]\n", h.Dim);
      print_dims("       %ldd variance array[ %ld, %ld]\n", vdim);
      *pstatus = Failed;
      return;
    }
  }
  if (pcb->TestBit > 1) std::printf(" -- allocate image (blkno=%d)\n", blkno);
  // Memory is allocated for the data, and for a variance when CreateVariance is set; whether the
  // file has its own variance array is passed as !has_variance.
  alloc_image_memory(pcb, h.Dim, &h, 0.0f, 0, pcb->CreateVariance.V != 0, 0.0f, !has_variance,
                     pstatus);
  if (*pstatus != Success) return;
  const std::size_t count = h.ImgByteLen / sizeof(float);
  // An image with no pixels has nothing to read, and the status stays Success.
  if (count == 0) return;
  if (pcb->TestBit > 1) {
    std::printf(" -- ixa_read_data (blkno=%d): Dim_1=%ld, Dim_2=%ld\n", blkno, h.Dim[1], h.Dim[2]);
  }
  if (!read_floats(stream, num, chain, h.Dim[1], h.Dim[2], h.Data, count, pstatus)) return;
  if (pcb->TestBit > 2) {
    std::printf("    dimension of read array:  Dim_1=%ld, Dim_2=%ld\n", h.Dim[1], h.Dim[2]);
  }
  if (has_variance && h.VarDat) {
    if (pcb->TestBit > 1) {
      std::printf(" -- ixa_read_data variance array (blkno=%d): Dim_1=%ld, Dim_2=%ld\n", blkno,
                  h.Dim[1], h.Dim[2]);
    }
    // A failure here is left in pstatus after the data array has already been read.
    read_floats(stream, num, -chain, h.Dim[1], h.Dim[2], h.VarDat, count, pstatus);
  }
}

int read_image(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[], ImageHeaderBlock ihb[],
               int DontRead, int* pstatus) {
  ImageBlock& b = ib[blkno];
  ImageHeaderBlock& h = ihb[blkno];
  const long imnum = num[blkno];
  const long mode = b.StreamOpenMode;

  // An image the block still held would be lost by the initialisation.
  free_image_memory(&h);
  // The block starts from its defaults each time, so nothing of the previous image carries over.
  init_header_block(ihb, blkno);
  kivo_image_internal::trace_block(pcb, "init_header_block", h);
  h.ImNum = imnum;
  h.ImgByteLen = 0;
  h.Data = nullptr;

  kivo_image_internal::set_interpolation_mode(pcb);

  // Streams that are never read skip the file, and their header comes from balancing alone.
  if (!kivo_image_internal::never_touched(mode)) {
    const int result = read_header_from_file(pcb, b, blkno, imnum, h, pstatus);
    // result 0 means a missing image; any failure after the sizes were read returns 1 with the
    // status.
    if (result == 0 || *pstatus != Success) return result;
  }

  kivo_image_internal::trace_block(pcb, "ixa_read_header_...", h);
  balance_header_block(pcb, blkno, num, ib, ihb, pstatus);
  if (*pstatus != Success) return 1;
  kivo_image_internal::trace_block(pcb, "balance_header_block", h);

  // Only orientations 1 to 16 are accepted, whether read or balanced.
  if (h.Orientation.V < 1 || h.Orientation.V > 16) {
    *pstatus = InvalidOrientation;
    return 1;
  }

  const bool no_data = DontRead || (mode & (IO_DontReadData | IO_DontReadWrite)) != 0;
  if (!no_data) {
    // A dummy stream gets an array filled with the dummy value instead of file data.
    if (mode & IO_Dummy) {
      if (pcb->TestBit > 1) std::printf(" -- allocate dummy image (blkno=%d)\n", blkno);
      alloc_image_memory(pcb, h.Dim, &h, h.Dummy.V, 1, pcb->CreateVariance.V != 0, 0.0f, 1,
                         pstatus);
    } else {
      read_arrays(pcb, b, blkno, imnum, h, pstatus);
    }
    if (*pstatus != Success) return 1;
  }

  if (pcb->TestBit > 1) std::printf(" --  read_kivo_image/condition_2d (blkno=%d)\n", blkno);
  // Without data condition_2d only simulates, so binning still divides sizes and geometry and the
  // header describes the binned image.
  condition_2d(&h, h.MinClip, h.MaxClip, h.Gnaw[1], h.Gnaw[2], h.Bin[1], h.Bin[2], h.Val, h.ErrVal,
               h.Factor, h.Const, b.Ave, no_data ? 1 : 0, pcb->TestBit, pstatus);
  if (*pstatus != Success) return 1;
  // The block is marked initialised only when every step has succeeded.
  h.I = 1;
  return 1;
}

int read_checked(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[], ImageHeaderBlock ihb[],
                 int DontRead, int* pstatus) {
  // Missing arrays or a block number out of range return 0, the same as a missing image.
  if (!pcb || !ib || !num || !ihb) {
    *pstatus = Failed;
    return 0;
  }
  if (blkno < 0 || blkno >= pcb->ImgBlkLen) {
    *pstatus = NotEnoughBlocks;
    return 0;
  }
  try {
    return read_image(pcb, ib, blkno, num, ihb, DontRead, pstatus);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
    // An allocation failure happens after the image was found, so 1 is returned with the memory
    // status.
    return 1;
  }
}

}  // namespace

int read_kivo_image(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[],
                    ImageHeaderBlock ihb[], int DontRead, int* pstatus) {
  *pstatus = Success;
  // Unlike ReadImage, this entry registers no error context of its own.
  return read_checked(pcb, ib, blkno, num, ihb, DontRead, pstatus);
}

int ReadImage(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[], ImageHeaderBlock ihb[],
              int* pstatus) {
  *pstatus = Success;
  kivo_image_internal::enter(pcb, "ReadImage", blkno);
  return read_checked(pcb, ib, blkno, num, ihb, 0, pstatus);
}

int ReadImageHeader(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[],
                    ImageHeaderBlock ihb[], int* pstatus) {
  *pstatus = Success;
  kivo_image_internal::enter(pcb, "ReadImageHeader", blkno);
  // DontRead 1 reads the header and leaves the data alone, yet binning still scales the sizes.
  return read_checked(pcb, ib, blkno, num, ihb, 1, pstatus);
}
