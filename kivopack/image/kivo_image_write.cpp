// Output images: creation, header keys, stamping, writing data and variance.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "fieldmap.h"
#include "filename.h"
#include "ixaio.h"
#include "kivo_file.h"
#include "kivo_header_internal.h"
#include "kivo_image_internal.h"
#include "kivo_replacekey.h"

namespace {

using kivo_image_internal::enter;
using kivo_image_internal::library_failure;
using kivo_image_internal::never_touched;

// ---- Stamp pattern ----------------------------------------------------------------------
//
// 80 rows of 8 bits, bit 7 for column 0. Row 79 is the one laid on the first array row of an
// image with at least one row, so the lower rows of the pattern are the ones that show on
// small images. The pattern spells a short frame and stripes: any fixed design serves.
constexpr int kStampRows = 80;
constexpr int kStampColumns = 8;
constexpr unsigned char kStamp[kStampRows] = {
    0xFF, 0x81, 0xBD, 0xA5, 0xA5, 0xBD, 0x81, 0xFF, 0x00, 0x18, 0x3C, 0x7E, 0xFF, 0x7E, 0x3C, 0x18,
    0x00, 0xC3, 0x66, 0x3C, 0x18, 0x3C, 0x66, 0xC3, 0x00, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA,
    0x55, 0x00, 0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F, 0x00, 0x81, 0x42, 0x24, 0x18, 0x18,
    0x24, 0x42, 0x81, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x3C, 0x42, 0x81, 0x81,
    0x81, 0x81, 0x42, 0x3C, 0x00, 0xE7, 0xE7, 0x00, 0xE7, 0xE7, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
static_assert(sizeof kStamp == kStampRows, "the stamp has 80 rows");

bool stamp_bit(int row, int column) { return (kStamp[row] >> (kStampColumns - 1 - column)) & 1; }

using H = ImageHeaderBlock;
using kivo_header_internal::HeaderField;
using kivo_header_internal::KeyWhen;
using kivo_header_internal::KeyWrite;

// 1 write, 0 skip, -1 delete.
int decide(const H& h, const HeaderField& k, long beam_flag) {
  const bool set = kivo_header_internal::field_flag(h, k) != 0;
  switch (k.when) {
    case KeyWhen::Set:
      return set ? 1 : 0;
    case KeyWhen::BinSize:
      return (set || h.BinSiz[1].V != 1.0f || h.BinSiz[2].V != 1.0f) ? 1 : 0;
    case KeyWhen::Normal:
      if (beam_flag < 0) return -1;
      return set ? 1 : 0;
    case KeyWhen::Beam:
      if (beam_flag == 0) return -1;
      return set ? 1 : 0;
    case KeyWhen::AboveOne:
      return (set && (kivo_header_internal::long_field(h, k).V > 1 || h.Header.I)) ? 1 : 0;
  }
  return 0;
}

int write_key(int stream, long num, int chain, const H& h, const HeaderField& k, int* perr,
              int* pst) {
  using kivo_header_internal::float_field;
  using kivo_header_internal::long_field;
  switch (k.write) {
    case KeyWrite::Float:
      return ixa_write_header_float(stream, num, chain, k.key, float_field(h, k).V, perr, pst);
    case KeyWrite::Degrees:
      return ixa_write_header_unit(stream, num, chain, k.key, float_field(h, k).V, "deg", perr,
                                   pst);
    case KeyWrite::Line:
      return ixa_write_header_line(stream, num, chain, k.key, (h.*k.line).V, perr, pst);
    case KeyWrite::Long:
      return ixa_write_header_long(stream, num, chain, k.key, long_field(h, k).V, perr, pst);
    case KeyWrite::Projection:
      return ixa_write_header_line(stream, num, chain, k.key, protostr(long_field(h, k).V), perr,
                                   pst);
    case KeyWrite::Axis:
      return ixa_write_header_line(stream, num, chain, k.key, axistostr(long_field(h, k).V), perr,
                                   pst);
    case KeyWrite::None:
      break;
  }
  return 0;
}

// Writes one array with the run's compression, which is reset to none afterwards so that a
// later block of another writer is not compressed by accident.
bool write_array(const CommandBlock* pcb, int stream, long num, int chain, const long* dim,
                 const float* data, int* pstatus) {
  int errval = 0, st = 0;
  ixa_set_datacompression(static_cast<int>(pcb->OutputCompression.V));
  const int done = ixa_write_data(stream, num, chain, dim, data, MFloat, &errval, &st);
  ixa_set_datacompression(UnCompressed);
  if (!done || st != 0) {
    library_failure(errval, st, pstatus);
    return false;
  }
  return true;
}

// The data-file library converts written floats into the run's output data type. A type
// that it cannot produce would fail only when the data are written, after the header: it
// is refused before the image touches its file.
bool output_type_writable(const CommandBlock* pcb, int* pstatus) {
  const long type = pcb->OutputDataType.V;
  if (type == InValidDType) return true;  // the library keeps the floats as they are
  if (type > InValidDType && type < EndDType && ixa_datatype_writable(static_cast<DType>(type)))
    return true;
  char message[KivoImageMessageLen];
  std::snprintf(message, sizeof message, "output data type %s cannot be written",
                ixa_datatype2string(static_cast<DType>(type)));
  kivo_image_internal::set_message(message);
  *pstatus = UnsupportedDataType;
  return false;
}

// The protection rule of an output image: the file open on stream holds image imnum of chain
// already and the stream mode protects images. 1 refused, 0 not, -1 the library cannot tell
// (its error value and status in *perrval and *pst).
int image_refused(int stream, long mode, long imnum, int chain, int* perrval, int* pst) {
  const int present = ixa_test_header(stream, imnum, chain, perrval, pst);
  if (*pst != 0) return -1;
  return present && (mode & IO_ImageProtect) ? 1 : 0;
}

// Hands image num of chain to the memory sink as the stream now holds it: the data read
// back (converted as a reader of the file converts them) and the header's pairs.
bool hand_to_sink(int stream, long num, int chain, int* pstatus) {
  const KivoMemorySink* sink = kivo_memory_sink();
  if (!sink) return true;
  long* dim = nullptr;
  void* data = nullptr;
  std::size_t size = 0;
  int errval = 0, st = 0;
  std::vector<HeaderPair> header;
  const auto visit = [](const char* key, const char* value, void* user) {
    static_cast<std::vector<HeaderPair>*>(user)->push_back({key, value});
  };
  if (!ixa_header_keys(stream, num, chain, visit, &header, &errval, &st) || st != 0 ||
      !ixa_read_data(stream, num, chain, &dim, &size, &data, MFloat, &errval, &st) || st != 0) {
    library_failure(errval, st, pstatus);
    return false;
  }
  sink->image(sink->user, chain, dim[1], dim[2], static_cast<const float*>(data), header);
  return true;
}

// The extra images of the output image, each in its own memory; the list is emptied.
void write_extra_images(const CommandBlock* pcb, int stream, long num, const long* dim,
                        int* pstatus) {
  std::vector<KivoExtraImage> extra;
  extra.swap(kivo_output_extra_images());
  const std::size_t pixels = static_cast<std::size_t>(dim[1] * dim[2]);
  for (const KivoExtraImage& e : extra) {
    if (e.data.size() != pixels) continue;  // made for another image
    int errval = 0, st = 0;
    if (!ixa_write_header_line(stream, num, e.memory, "Title", e.title.c_str(), &errval, &st) ||
        st != 0 ||
        !ixa_write_header_line(stream, num, e.memory, "Units", e.units.c_str(), &errval, &st) ||
        st != 0) {
      library_failure(errval, st, pstatus);
      return;
    }
    if (!write_array(pcb, stream, num, e.memory, dim, e.data.data(), pstatus)) return;
    if (!hand_to_sink(stream, num, e.memory, pstatus)) return;
  }
}

bool valid_block(const CommandBlock* pcb, int blkno, int* pstatus) {
  if (blkno < 0 || blkno >= pcb->ImgBlkLen) {
    *pstatus = NotEnoughBlocks;
    return false;
  }
  return true;
}

void write_image(CommandBlock* pcb, ImageBlock ib[], int blkno, ImageHeaderBlock ihb[],
                 int* pstatus) {
  H& h = ihb[blkno];
  if (!h.I) {
    *pstatus = HeaderNotInitialized;
    return;
  }
  const int stream = h.Stream;
  const long num = h.ImNum;
  const int chain = static_cast<int>(ib[blkno].Memory.V);
  if (never_touched(h.StreamOpenMode)) return;

  if (pcb->TestBit > 1) std::printf(" --  WriteImage/condition_2d (blkno=%d)\n", blkno);
  condition_2d(&h, h.MinClip, h.MaxClip, h.Gnaw[1], h.Gnaw[2], h.Bin[1], h.Bin[2], h.Val, h.ErrVal,
               h.Factor, h.Const, ib[blkno].Ave, 0, pcb->TestBit, pstatus);
  if (*pstatus != Success) return;

  if (kivo_image_internal::dummy_defined(h.Dummy.V, h.DDummy.V)) {
    mark_float_2d(h.Data, h.Dim[1], h.Dim[2], h.Dummy.V, h.DDummy.V);
    if (h.VarDat) mark_float_2d(h.VarDat, h.Dim[1], h.Dim[2], VarDummy, 0.1f);
  }

  if (pcb->TestBit > 1) std::printf(" --  write_image_header (blkno=%d)\n", blkno);
  int errval = 0;
  write_image_header(stream, chain, pcb, &h, &errval, pstatus);
  if (*pstatus != Success) return;

  // An output in another format takes the header just written and the data; it keeps no
  // variance.
  if (kivo_format_output(stream)) {
    SetKivoError(kivo_image_internal::ModuleName, "WriteImage", nullptr);
    kivo_output_extra_images().clear();
    kivo_format_write(stream, num, chain, h.Dim, h.Data, pstatus);
    return;
  }

  if (pcb->TestBit > 1) std::printf(" --  ixa_write_data (blkno=%d)\n", blkno);
  SetKivoError(kivo_image_internal::ModuleName, "WriteImage", nullptr);
  if (!write_array(pcb, stream, num, chain, h.Dim, h.Data, pstatus)) return;

  if (h.VarDat && chain > 0) {
    if (pcb->TestBit > 1) {
      std::printf(" --  ixa_write_data variance array (blkno=%d)\n", blkno);
    }
    int st = 0;
    errval = 0;
    if (!ixa_write_header_float(stream, num, -chain, KDummy, VarDummy, &errval, &st) || st != 0) {
      library_failure(errval, st, pstatus);
      return;
    }
    if (!write_array(pcb, stream, num, -chain, h.Dim, h.VarDat, pstatus)) return;
  }
  if (blkno == 0 && !hand_to_sink(stream, num, chain, pstatus)) return;
  write_extra_images(pcb, stream, num, h.Dim, pstatus);
}

}  // namespace

void mark_float_2d(float* array, long d_1, long d_2, float d, float dd) {
  if (!array || d_1 <= 0 || d_2 <= 0) return;
  if (!kivo_image_internal::dummy_defined(d, dd)) return;
  const long m = d_2 < kStampRows ? d_2 : kStampRows;
  const long columns = d_1 < kStampColumns ? d_1 : kStampColumns;
  const float stamped = d + 0.5f * dd;
  for (long j = 0; j < m; ++j) {
    const int row = static_cast<int>(kStampRows - m + j);
    float* line = array + j * d_1;
    for (long c = 0; c < columns; ++c) {
      if (stamp_bit(row, static_cast<int>(c)) && kivo_image_internal::is_dummy(line[c], d, dd)) {
        line[c] = stamped;
      }
    }
  }
}

void write_image_header(int stream, int ImageChain, CommandBlock* pcb, ImageHeaderBlock* pihb,
                        int* pErrorValue, int* pstatus) {
  *pstatus = Success;
  int errval = 0, st = 0;
  if (pErrorValue) *pErrorValue = 0;
  if (!pcb || !pihb) {
    *pstatus = Failed;
    return;
  }
  H& h = *pihb;
  set_output_header_defaults(&h);
  update_beam_params(pcb, &h, pstatus);
  if (*pstatus != Success) return;
  // A failure below is this routine's, not the beam update's, which named itself.
  SetKivoError(kivo_image_internal::ModuleName, "write_image_header", nullptr);
  const long num = h.ImNum;
  const int chain = ImageChain;

  auto failed = [&](int done) {
    if (done && st == 0) return false;
    if (pErrorValue) *pErrorValue = errval;
    library_failure(errval, st, pstatus);
    return true;
  };
  if (failed(ixa_write_header_line(stream, num, chain, KKivoDataVersion, KIVODATAVERSION, &errval,
                                   &st))) {
    return;
  }
  for (const HeaderField& k : kivo_header_internal::header_fields()) {
    if (k.write == KeyWrite::None) continue;
    const int what = decide(h, k, pcb->Beam.I);
    if (what == 0) continue;
    const int done = what > 0 ? write_key(stream, num, chain, h, k, &errval, &st)
                              : ixa_delete_key(stream, num, chain, k.key, &errval, &st);
    if (failed(done)) return;
  }
  // The history is a courtesy to the reader: a failure to add it does not spoil the image.
  ixa_write_header_history(stream, num, chain, KivoHistoryKey, &errval, &st);
  *pstatus = Success;
}

void new_image_header(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[],
                      ImageHeaderBlock ihb[], const ImageHeaderBlock* pTemplate,
                      KivoImageFunction InitFunction, int* pstatus) {
  *pstatus = Success;
  if (!pcb || !ib || !num || !ihb) {
    *pstatus = Failed;
    return;
  }
  if (!valid_block(pcb, blkno, pstatus)) return;
  H& h = ihb[blkno];
  const long imnum = num[blkno];
  const int chain = static_cast<int>(ib[blkno].Memory.V);

  // An image the block still held would be lost by the initialisation.
  free_image_memory(&h);
  init_header_block(ihb, blkno);
  kivo_image_internal::trace_block(pcb, "init_header_block", h);
  if (pTemplate) {
    template_header_block(imnum, 0, 0, 0, pTemplate->Dim, nullptr, pTemplate, &h);
    kivo_image_internal::trace_block(pcb, "template_header_block", h);
  }
  balance_header_block(pcb, blkno, num, ib, ihb, pstatus);
  if (*pstatus != Success) return;
  kivo_image_internal::trace_block(pcb, "balance_header_block", h);
  if (InitFunction) {
    InitFunction(pcb, num, ihb, pstatus);
    if (*pstatus != Success) return;
    kivo_image_internal::trace_block(pcb, "InitFunction", h);
  }
  if (h.Orientation.V < 1 || h.Orientation.V > 16) {
    *pstatus = InvalidOrientation;
    return;
  }
  h.Stream = ib[blkno].Stream;
  h.StreamOpenMode = ib[blkno].StreamOpenMode;
  const long mode = h.StreamOpenMode;
  if (mode & IO_FileProtect) {
    *pstatus = FileProtected;
    return;
  }
  if (never_touched(mode)) {
    h.I = 1;
    return;
  }
  if (h.Stream < 0) return;
  if (!output_type_writable(pcb, pstatus)) return;
  int errval = 0, st = 0;
  const int refused = image_refused(h.Stream, mode, imnum, chain, &errval, &st);
  if (refused < 0) {
    library_failure(errval, st, pstatus);
    return;
  }
  if (refused) {
    char message[2 * IO_len];
    std::snprintf(message, sizeof message,
                  "%s holds image %ld already: -omod n overwrites the file", ib[blkno].FileName,
                  imnum);
    SetKivoError(kivo_image_internal::ModuleName, "NewImage", message);
    *pstatus = ImageProtected;
    return;
  }
  h.I = 1;
  if (pTemplate && pTemplate->Header.I) {
    if (!ixa_write_header(h.Stream, imnum, chain, pTemplate->Header.V, &errval, &st) || st != 0) {
      library_failure(errval, st, pstatus);
    }
  }
}

namespace {

void new_image_entry(const char* routine, bool with_memory, CommandBlock* pcb, ImageBlock ib[],
                     int blkno, long num[], ImageHeaderBlock ihb[],
                     const ImageHeaderBlock* pTemplate, KivoImageFunction InitFunction,
                     int* pstatus) {
  *pstatus = Success;
  if (!pcb || !ib || !num || !ihb) {
    SetKivoError(kivo_image_internal::ModuleName, routine, nullptr);
    *pstatus = Failed;
    return;
  }
  if (!valid_block(pcb, blkno, pstatus)) {
    SetKivoError(kivo_image_internal::ModuleName, routine, nullptr);
    return;
  }
  // The error context names the output file by its full path.
  char full[IO_len];
  const char* where = filename_full(full, sizeof full, ib[blkno].FileName);
  enter(pcb, routine, blkno, where ? where : ib[blkno].FileName);
  try {
    if (with_memory) kivo_image_internal::set_interpolation_mode(pcb);
    const bool variance = pcb->CreateVariance.V != 0 && ib[blkno].Memory.V > 0;
    new_image_header(pcb, ib, blkno, num, ihb, pTemplate, InitFunction, pstatus);
    if (*pstatus != Success || !with_memory) return;
    H& h = ihb[blkno];
    if (h.StreamOpenMode & IO_DontReadData) return;
    if (pcb->TestBit > 1) std::printf(" -- alloc_image_memory (blkno=%d)\n", blkno);
    alloc_image_memory(pcb, h.Dim, &h, h.Dummy.V, 1, variance ? 1 : 0, VarDummy, 1, pstatus);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}

}  // namespace

void NewImage(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[], ImageHeaderBlock ihb[],
              const ImageHeaderBlock* pTemplate, KivoImageFunction InitFunction, int* pstatus) {
  new_image_entry("NewImage", true, pcb, ib, blkno, num, ihb, pTemplate, InitFunction, pstatus);
}

void NewImageHeader(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[],
                    ImageHeaderBlock ihb[], const ImageHeaderBlock* pTemplate,
                    KivoImageFunction InitFunction, int* pstatus) {
  new_image_entry("NewImageHeader", false, pcb, ib, blkno, num, ihb, pTemplate, InitFunction,
                  pstatus);
}

int output_image_protected(CommandBlock* pcb, ImageBlock ib[], int blkno, long FileNumber,
                           long imnum, char* fname, int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  if (fname) fname[0] = '\0';
  if (!pcb || !ib) {
    *pstatus = Failed;
    return 0;
  }
  if (!valid_block(pcb, blkno, pstatus)) return 0;
  const ImageBlock& b = ib[blkno];
  // An output taken in memory touches no file.
  if (blkno == 0 && kivo_memory_sink()) return 0;
  // Header-key references are replaced from the images of the loop: before it, the name
  // designates no file yet.
  if (hasreplacekey(b.Name.V)) return 0;
  char numbered[IO_len], full[IO_len];
  image_file_name(b.Name.V, FileNumber, numbered, full, pstatus);
  if (*pstatus != Success) return 0;
  long mode = b.OpenMode.V;
  if (std::strcmp(full, DUMMYFILENAME) == 0) mode |= IO_Dummy;
  // A file refused as a whole, replaced by a new one or never opened is not asked for images.
  if ((mode & (IO_FileProtect | IO_New | IO_DontOpen)) || never_touched(mode)) return 0;
  if (!filename_exists(full)) return 0;
  // A file in another format is never added to: it is protected whole.
  if (fieldmap_format(full) != FileFormat::kIxa) {
    if (blkno != 0 || !kivo_format_protected(full, mode)) return 0;
    if (fname) std::snprintf(fname, IO_len, "%s", numbered);
    return 1;
  }
  int errval = 0, st = 0;
  const int stream = ixa_open_data_file(full, "read", &errval, &st);
  // A file that cannot be read now is reported by the loop when it opens it.
  if (stream < 0 || st != 0) return 0;
  const int refused =
      image_refused(stream, mode, imnum, static_cast<int>(b.Memory.V), &errval, &st);
  int close_errval = 0, close_st = 0;
  ixa_close_data_file(stream, &close_errval, &close_st);
  if (refused != 1) return 0;
  if (fname) std::snprintf(fname, IO_len, "%s", numbered);
  return 1;
}

void WriteImage(CommandBlock* pcb, ImageBlock ib[], int blkno, ImageHeaderBlock ihb[],
                int* pstatus) {
  *pstatus = Success;
  if (!pcb || !ib || !ihb) {
    SetKivoError(kivo_image_internal::ModuleName, "WriteImage", nullptr);
    *pstatus = Failed;
    return;
  }
  enter(pcb, "WriteImage", blkno);
  if (!valid_block(pcb, blkno, pstatus)) return;
  try {
    write_image(pcb, ib, blkno, ihb, pstatus);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}

void WriteHeaderFloat(CommandBlock* pcb, int blkno, ImageHeaderBlock ihb[], const char* keyword,
                      float Value, int* pstatus) {
  *pstatus = Success;
  if (!pcb || !ihb || !pcb->ib) {
    SetKivoError(kivo_image_internal::ModuleName, "WriteHeaderFloat", keyword);
    *pstatus = Failed;
    return;
  }
  enter(pcb, "WriteHeaderFloat", blkno, keyword);
  if (!valid_block(pcb, blkno, pstatus)) return;
  const H& h = ihb[blkno];
  if (!h.I) {
    *pstatus = HeaderNotInitialized;
    return;
  }
  if (never_touched(h.StreamOpenMode)) return;
  int errval = 0, st = 0;
  const int chain = static_cast<int>(pcb->ib[blkno].Memory.V);
  if (!ixa_write_header_float(h.Stream, h.ImNum, chain, keyword, Value, &errval, &st) || st != 0) {
    library_failure(errval, st, pstatus);
  }
}
