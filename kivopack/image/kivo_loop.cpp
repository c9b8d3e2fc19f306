// The file loop of the image loop, the loop's decisions and its shared helpers.
#include "kivo_loop.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "filename.h"
#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_file.h"
#include "kivo_image.h"
#include "kivo_loop_internal.h"

namespace kivo_loop_internal {

void enter(const CommandBlock* pcb, const char* routine) {
  SetKivoError(ModuleName, routine, nullptr);
  if (pcb && pcb->TestBit) std::printf(" %s\n", routine);
}

NumberRange follow_block1(const IO_long& first, const IO_long& last, const IO_long& inc,
                          const NumberRange& block1) {
  NumberRange r;
  r.first = first.I ? first.V : block1.first;
  if (last.I) {
    r.last = last.V;
    r.inc = inc.I ? inc.V : block1.inc;
  } else {
    r.last = block1.last;
    r.inc = inc.I ? inc.V : 0;
  }
  return r;
}

NumberRange output_from_block1(const IO_long& first, const IO_long& last, const IO_long& inc,
                               const NumberRange& block1) {
  NumberRange r;
  r.first = first.I ? first.V : block1.first;
  r.last = last.I ? last.V : block1.last - block1.first + r.first;
  r.inc = inc.I ? inc.V : block1.inc;
  return r;
}

long loop_count(const NumberRange& r) {
  if (r.inc == 0) return -1;
  // Ranges near the ends of long must not overflow: such a range simply runs long.
  long span = 0;
  if (__builtin_sub_overflow(r.last, r.first, &span)) return LONG_MAX;
  if (r.inc == -1 && span == LONG_MIN) return LONG_MAX;
  const long steps = span / r.inc;
  if (steps < 0) return 1;
  return steps == LONG_MAX ? LONG_MAX : steps + 1;
}

long loop_max(std::span<const long> counts) {
  long smallest = 0;
  for (const long c : counts)
    if (c > 0 && (smallest == 0 || c < smallest)) smallest = c;
  return smallest > 0 ? smallest : 1;
}

void report_name_replacement(int blkno, const char* name) {
  std::printf("ERROR (ImgBlk[% d]): key replacement failed in >>%s<<.\n", blkno, name);
}

}  // namespace kivo_loop_internal

namespace {

using kivo_loop_internal::enter;
using kivo_loop_internal::loop_count;
using kivo_loop_internal::loop_max;
using kivo_loop_internal::NumberRange;

// The file modes found by the last ImageLoop.
int& single2multi_flag() {
  static int flag = 0;
  return flag;
}
int& multi2single_flag() {
  static int flag = 0;
  return flag;
}

std::string& version_text() {
  static std::string text;
  return text;
}

// Given value of an option, or the fallback.
long given_or(const IO_long& option, long fallback) { return option.I ? option.V : fallback; }

// Closes every open file of the blocks without touching the error report, so that the
// report of the failure that ended the loop survives. A stream shared by several blocks is
// closed once. The failure changes no file: the image it cut short is dropped, a file that
// was to be replaced keeps its old contents, a new file without a complete image is removed;
// the images completed before stay (a compressed output is compressed with them).
void close_after_failure(CommandBlock* pcb, ImageBlock ib[]) {
  for (int k = 0; k < pcb->ImgBlkLen; ++k) {
    ImageBlock& b = ib[k];
    if (!(b.StreamOpenMode & (IO_DontOpen | IO_Dummy)) && StreamCanBeClosed(pcb, ib, k, nullptr)) {
      int error_value = RoutineSucceeded;
      int status = Success;
      if (kivo_format_output(b.Stream)) {
        kivo_format_abandon(b.Stream);
      } else {
        ixa_abandon_data_file(b.Stream, &error_value, &status);
      }
    }
    b.Stream = -1;
    b.FileName[0] = '\0';
  }
}

// The images of the single input file become the file steps of a run whose output name
// holds a number pattern. Returns false with the status of a failure.
bool spread_single_input(CommandBlock* pcb, ImageBlock ib[], int* pstatus) {
  ImageBlock& in = ib[1];
  if (!in.First.I || !in.Last.I) {
    OpenImageFile(pcb, ib, 1, in.Name.V, in.FFirst.V, in.OpenMode.V | IO_Old | IO_FileProtect,
                  pstatus);
    if (*pstatus != Success) return false;
    long min_image = 1, max_image = 0;
    if (in.Stream >= 0 && !SearchMinMaxImage(pcb, ib, 1, &min_image, &max_image, pstatus))
      return false;
    if (!in.First.I) in.First = {min_image, 1};
    if (!in.Last.I) in.Last = {max_image, 1};
    CloseImageFile(pcb, ib, 1, pstatus);
    if (*pstatus != Success) return false;
  }
  for (int k = 1; k < pcb->ImgBlkLen; ++k) {
    ImageBlock& b = ib[k];
    if (b.FFirst.I) b.First = {b.FFirst.V, 1};
    if (b.FLast.I) b.Last = {b.FLast.V, 1};
    if (b.FInc.I) b.Inc = {b.FInc.V, 1};
    b.FFirst = b.First;
    b.FLast = b.Last;
    b.FInc = b.Inc;
  }
  if (!ib[0].First.I) ib[0].First = {1, 1};
  return true;
}

// The file loop proper. The caller closes the files and releases the header blocks.
void file_loop(CommandBlock* pcb, ImageBlock ib[], KivoImageFunction Function,
               KivoImageFunction InitFunction, KivoImageFunction TermFunction, int allneeded,
               ImageHeaderBlock ihb[], int* pstatus) {
  const int n = pcb->ImgBlkLen;
  std::vector<long> FNum(n), FFirst(n), FLast(n), FInc(n), fmaxloop(n);

  single2multi_flag() = single2multi(pcb, ib);
  multi2single_flag() = multi2single(pcb, ib);
  const bool s2m = single2multi_flag() != 0;
  const bool m2s = multi2single_flag() != 0;

  if (s2m && !spread_single_input(pcb, ib, pstatus)) return;

  // File-number ranges; the output's are stored back so that its name can use them.
  ImageBlock& out = ib[0];
  NumberRange block1{1, 1, 1};
  NumberRange output;
  if (n >= 2) {
    block1.first = given_or(ib[1].FFirst, 1);
    block1.last = given_or(ib[1].FLast, block1.first);
    block1.inc = given_or(ib[1].FInc, 1);
    output = kivo_loop_internal::output_from_block1(out.FFirst, out.FLast, out.FInc, block1);
  } else {
    output.first = given_or(out.FFirst, 1);
    output.last = given_or(out.FLast, output.first);
    output.inc = given_or(out.FInc, 1);
  }
  out.FFirst.V = output.first;
  out.FLast.V = output.last;
  out.FInc.V = output.inc;

  std::vector<NumberRange> ranges(n);
  ranges[0] = output;
  if (n >= 2) ranges[1] = block1;
  for (int k = 2; k < n; ++k)
    ranges[k] = kivo_loop_internal::follow_block1(ib[k].FFirst, ib[k].FLast, ib[k].FInc, block1);
  for (int k = 0; k < n; ++k) {
    FFirst[k] = ranges[k].first;
    FLast[k] = ranges[k].last;
    FInc[k] = ranges[k].inc;
    fmaxloop[k] = loop_count(ranges[k]);
    FNum[k] = FFirst[k];
  }
  const long floopmax = loop_max(fmaxloop);

  // Without the cori option the images share an orientation only when the output asks for
  // one; the number itself is fixed per output image by the image loop.
  if (!pcb->CommonOrientation.I) pcb->CommonOrientation.I = out.Orientation.I ? 1 : 0;
  pcb->CommonOrientation.V = 0;

  for (long floop = 1; floop <= floopmax; ++floop) {
    for (int k = 0; k < n; ++k) ib[k].LoopNumber = FNum[k];
    if (m2s) {
      out.First = {FNum[0], 1};
      out.Last = {FNum[0], 1};
    }
    if (s2m) {
      for (int k = 1; k < n; ++k) {
        ib[k].First = {FNum[k], 1};
        ib[k].Inc = {0, 1};
      }
    }
    kivo_open_all_images(pcb, ib, FNum.data(), ihb, allneeded, pstatus);
    if (*pstatus != Success) return;
    kivo_image_loop(pcb, ib, FNum.data(), Function, InitFunction, TermFunction, allneeded, ihb,
                    floop, floopmax, pstatus);
    if (*pstatus != Success) return;
    for (int k = 0; k < n; ++k) FNum[k] += FInc[k];
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The file loop
// ---------------------------------------------------------------------------------------

void ImageLoop(CommandBlock* pcb, ImageBlock ib[], KivoImageFunction Function,
               KivoImageFunction InitFunction, KivoImageFunction TermFunction, int allneeded,
               int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  enter(pcb, "ImageLoop");
  if (!pcb || !ib || !Function) {
    SetKivoErrorMessage("no command block, image blocks or per-image function");
    *pstatus = Failed;
    return;
  }
  if (pcb->ImgBlkLen < 1) {
    SetKivoErrorMessage("the output image block is missing");
    *pstatus = NotEnoughBlocks;
    return;
  }

  // The command line as every output header will carry it.
  ixa_history_argv_shorten(KivoHistoryKey);
  ixa_history_take(KivoHistoryKey);
  ixa_history_argv_noquotes(KivoHistoryKey, kivo_version(pcb));

  std::unique_ptr<ImageHeaderBlock[]> ihb(kivo_new_all_images(pcb->ImgBlkLen));
  if (!ihb) {
    *pstatus = NotEnoughMemoryAvailable;
    return;
  }
  int status = Success;
  try {
    file_loop(pcb, ib, Function, InitFunction, TermFunction, allneeded, ihb.get(), &status);
  } catch (const std::bad_alloc&) {
    SetKivoError(kivo_loop_internal::ModuleName, "ImageLoop", nullptr);
    status = NotEnoughMemoryAvailable;
  }

  // Close the files on every way out: a compressed output only becomes its file when it is
  // closed, and the images written before a failure must stay readable.
  if (status == Success) {
    kivo_close_all_images(pcb, ib, &status);
    if (status != Success) close_after_failure(pcb, ib);
  } else {
    close_after_failure(pcb, ib);
  }
  kivo_free_all_images(pcb, ihb.get());
  *pstatus = status;
}

// ---------------------------------------------------------------------------------------
// Header blocks and files of all blocks
// ---------------------------------------------------------------------------------------

ImageHeaderBlock* kivo_new_all_images(int imax) {
  if (imax < 0) return nullptr;
  ImageHeaderBlock* ihb = new (std::nothrow) ImageHeaderBlock[imax > 0 ? imax : 1];
  if (!ihb) return nullptr;
  for (int k = 0; k < imax; ++k) init_header_block(ihb, k);
  return ihb;
}

void kivo_close_all_images(CommandBlock* pcb, ImageBlock ib[], int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  enter(pcb, "kivo_close_all_images");
  if (!pcb || !ib) return;
  for (int k = 0; k < pcb->ImgBlkLen; ++k) {
    CloseImageFile(pcb, ib, k, pstatus);
    if (*pstatus != Success) return;
  }
}

void kivo_free_all_images(CommandBlock* pcb, ImageHeaderBlock ihb[]) {
  if (!pcb || !ihb) return;
  for (int k = 0; k < pcb->ImgBlkLen; ++k) free_image_memory(&ihb[k]);
}

// ---------------------------------------------------------------------------------------
// Decisions
// ---------------------------------------------------------------------------------------

int single2multi(CommandBlock* pcb, ImageBlock ib[]) {
  if (!pcb || !ib || pcb->ImgBlkLen < 2) return 0;
  if (!filename_has_pattern(ib[0].Name.V)) return 0;
  for (int k = 1; k < pcb->ImgBlkLen; ++k)
    if (filename_has_pattern(ib[k].Name.V)) return 0;
  return 1;
}

int multi2single(CommandBlock* pcb, ImageBlock ib[]) {
  if (!pcb || !ib || pcb->ImgBlkLen < 2) return 0;
  if (filename_has_pattern(ib[0].Name.V)) return 0;
  for (int k = 1; k < pcb->ImgBlkLen; ++k)
    if (filename_has_pattern(ib[k].Name.V)) return 1;
  return 0;
}

int Single2Multi() { return single2multi_flag(); }
int Multi2Single() { return multi2single_flag(); }

int ImageIsNew(int blkno, ImageHeaderBlock ihb[]) {
  if (!ihb || blkno < 0) return 1;
  return ihb[blkno].ActualLoopCount <= 0 ? 1 : 0;
}

int image_to_write(CommandBlock* pcb, ImageBlock ib[], int blkno, ImageHeaderBlock ihb[],
                   long floop, long floopmax, long loop, long loopmax) {
  if (blkno != 0 || !pcb || !ib || !ihb) return 0;
  const bool last_of_file_step = loop == loopmax;
  const bool last_of_run = last_of_file_step && floop == floopmax;
  if (pcb->Add.I) {
    if (pcb->Add.V != 0 && pcb->Add.V <= ihb[0].LoopCount) return 1;
    return last_of_run ? 1 : 0;
  }
  if (ib[0].Inc.V != 0) return 1;
  if (ib[0].FInc.V != 0) return last_of_file_step ? 1 : 0;
  return last_of_run ? 1 : 0;
}

const char* KivoImageVersion() {
  std::string& text = version_text();
  char buffer[IO_len];
  std::snprintf(buffer, sizeof buffer, "%s (SDV = %s, GDV = %s)", "KivoImage V2.60 2016-01-11",
                KIVODATAVERSION, ixa_dataformat_version());
  try {
    text = buffer;
  } catch (const std::bad_alloc&) {
    return "KivoImage V2.60 2016-01-11";
  }
  return text.c_str();
}
