// One file step of the image loop: opening the files, reading the inputs, the image loop.
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_file.h"
#include "kivo_image.h"
#include "kivo_loop.h"
#include "kivo_loop_internal.h"
#include "kivo_replacekey.h"
#include "raster.h"
#include "sx.h"

namespace {

using kivo_loop_internal::enter;
using kivo_loop_internal::kNoReadWrite;
using kivo_loop_internal::NumberRange;
using kivo_loop_internal::report_name_replacement;

void print_open_file(const CommandBlock* pcb, const ImageBlock ib[], int k) {
  if (pcb->TestBit)
    std::printf("ib[%d].FileName = %s (stream = %d) open\n", k, ib[k].FileName, ib[k].Stream);
}

// Replaces the header-key references of block k's name into name. On failure prints the
// error line and returns false with the status.
bool replaced_name(CommandBlock* pcb, ImageBlock ib[], int k, const long* num, char* name,
                   int* pstatus) {
  linekeyvalue(name, IO_len, ib[k].Name.V, 1, pcb, ib, num, 1, pstatus);
  if (*pstatus != Success) {
    report_name_replacement(k, ib[k].Name.V);
    return false;
  }
  return true;
}

// Makes block k's open file the one that name and FileNumber designate: unless it already
// is, closes the old file, releases the block's image and opens the new one. A missing file
// is no failure: the block stays closed and *pmissing tells. Returns false with the status
// of any other failure.
bool switch_file(CommandBlock* pcb, ImageBlock ib[], int k, ImageHeaderBlock ihb[],
                 const char* name, long FileNumber, bool* pmissing, int* pstatus) {
  *pmissing = false;
  if (AlreadyOpen(pcb, ib, k, name, FileNumber, pstatus)) return true;
  if (*pstatus != Success) return false;
  CloseImageFile(pcb, ib, k, pstatus);
  if (*pstatus != Success) return false;
  FreeImage(pcb, k, ihb);
  OpenImageFile(pcb, ib, k, name, FileNumber, ib[k].OpenMode.V, pstatus);
  if (*pstatus == FileNotFound) {
    *pstatus = Success;
    *pmissing = true;
  }
  return *pstatus == Success;
}

// The image number of block 1 that names of later blocks may refer to: its first image, or
// the first image of its open file in the direction of its increment.
bool block1_image_number(CommandBlock* pcb, ImageBlock ib[], long* pnumber, int* pstatus) {
  *pnumber = ib[1].First.V;
  if (ib[1].First.I || ib[1].Stream < 0) return true;
  long min_image = 1, max_image = 0;
  if (!SearchMinMaxImage(pcb, ib, 1, &min_image, &max_image, pstatus)) return false;
  *pnumber = ib[1].Inc.V > 0 ? min_image : max_image;
  return true;
}

// Whether the block's open file holds image `number` in chain `chain`: 1 yes, 0 no, -1 the
// library cannot tell.
int header_test(const ImageBlock& b, long number, long chain) {
  if (b.Stream < 0 || (b.StreamOpenMode & kNoReadWrite)) return 0;
  int error_value = RoutineSucceeded;
  int status = Success;
  const int found =
      ixa_test_header(b.Stream, number, static_cast<int>(chain), &error_value, &status);
  if (status != Success) return -1;
  return found ? 1 : 0;
}

// The orientation that all images of the current output image share (see the loop).
bool common_orientation(CommandBlock* pcb, ImageBlock ib[], const long Num[],
                        ImageHeaderBlock ihb[], int firstblock, int* pstatus) {
  if (pcb->CommonOrientation.I <= 0) {
    pcb->CommonOrientation.V = 0;
    return true;
  }
  if (pcb->CommonOrientation.V != 0) return true;
  char text[IO_len];
  linekeyvalue(text, sizeof text, ib[0].Orientation.V, 1, pcb, ib, Num, 0, pstatus);
  if (*pstatus != Success) return false;
  int errval = 0;
  long ori = raster_str2number(3, text, nullptr, &errval);
  if (errval) {
    // Evaluation errors of a number arrive offset by 1000; anything else is a text that
    // names no orientation.
    *pstatus = errval >= 1000 ? errval2status(errval - 1000) : InvalidOrientation;
    if (*pstatus == Success) *pstatus = InvalidOrientation;
    SetKivoErrorMessage(text);
    return false;
  }
  if (!(ib[0].Orientation.I && ori != 0)) {
    ori = firstblock ? ihb[firstblock].Orientation.V : 0;
    if (ori == 0) ori = 1;
  }
  pcb->CommonOrientation.V = ori;
  if (pcb->TestBit) std::printf("Common orientation is %ld\n", ori);
  return true;
}

// Starts a new output image: the output file for this image's name, then NewImage. Returns
// false when the step must end (a failure, or a missing file with allneeded).
bool start_output_image(CommandBlock* pcb, ImageBlock ib[], long FNum[], long Num[],
                        KivoImageFunction InitFunction, int allneeded, ImageHeaderBlock ihb[],
                        int firstblock, long loopmax, int* pstatus) {
  char name[IO_len];
  if (!replaced_name(pcb, ib, 0, Num, name, pstatus)) return false;
  if (!AlreadyOpen(pcb, ib, 0, name, FNum[0], pstatus)) {
    if (*pstatus != Success) return false;
    if (pcb->TestBit) {
      std::printf("Output file (%s, stream = %d) will be reopen\n", ib[0].FileName, ib[0].Stream);
      std::printf("All unsaved data will be lost.\n");
    }
    bool missing = false;
    if (!switch_file(pcb, ib, 0, ihb, name, FNum[0], &missing, pstatus)) return false;
    if (missing && allneeded) return false;
  }
  print_open_file(pcb, ib, 0);
  pcb->Cycles = ib[0].Inc.V != 0 ? 1 : loopmax;
  NewImage(pcb, ib, 0, Num, ihb, firstblock ? &ihb[firstblock] : nullptr, InitFunction, pstatus);
  return *pstatus == Success;
}

// Writes the output image when it is due and releases it. Returns false on failure.
bool write_output_image(CommandBlock* pcb, ImageBlock ib[], long Num[],
                        KivoImageFunction TermFunction, ImageHeaderBlock ihb[], long floop,
                        long floopmax, long loop, long loopmax, int* pstatus) {
  if (ImageIsNew(0, ihb) || !image_to_write(pcb, ib, 0, ihb, floop, floopmax, loop, loopmax))
    return true;
  if (TermFunction) {
    SetKivoError(pcb->MainName, "TermFunction", nullptr);
    TermFunction(pcb, Num, ihb, pstatus);
    if (*pstatus != Success) return false;
  }
  if (!(ib[0].StreamOpenMode & kNoReadWrite))
    std::printf("Writing : %s, Image : %ld\n", ib[0].FileName, ihb[0].ImNum);
  WriteImage(pcb, ib, 0, ihb, pstatus);
  if (pcb->TestBit) PrintImageHeaderBlock(&ihb[0]);
  if (*pstatus != Success) return false;
  std::printf("\n");
  std::fflush(stdout);
  pcb->CommonOrientation.V = 0;  // the next output image fixes its own orientation
  FreeImage(pcb, 0, ihb);
  pcb->Cycles = 0;
  return true;
}

// Switches the detector-parameter tracing on for the duration of an image loop.
class SxTrace {
 public:
  explicit SxTrace(int test_bit) : on_(test_bit > 1) {
    if (test_bit > 3) {
      sx_debug_set(104);
    } else if (test_bit > 2) {
      sx_debug_set(72);
    } else if (on_) {
      sx_debug_set(8);
    }
  }
  ~SxTrace() {
    if (on_) sx_debug_set(0);
  }
  SxTrace(const SxTrace&) = delete;
  SxTrace& operator=(const SxTrace&) = delete;

 private:
  bool on_;
};

// The image-number range of every block: the output's alone, or the output's and the other
// inputs' following block 1's (its range from the file when not given). Those of the output
// and of block 1 are stored back into their blocks. False when block 1's file cannot be
// searched (status set).
bool number_ranges(CommandBlock* pcb, ImageBlock ib[], int allneeded,
                   std::vector<NumberRange>* pranges, int* pstatus) {
  const int n = pcb->ImgBlkLen;
  std::vector<NumberRange>& ranges = *pranges;
  ranges.assign(n, NumberRange{});
  ImageBlock& out = ib[0];
  if (n == 1) {
    ranges[0].first = out.First.I ? out.First.V : 1;
    ranges[0].last = out.Last.I ? out.Last.V : ranges[0].first;
    ranges[0].inc = out.Inc.I ? out.Inc.V : 1;
  } else {
    ImageBlock& in = ib[1];
    long min_image = 1, max_image = 0;
    if (in.Stream >= 0 && !SearchMinMaxImage(pcb, ib, 1, &min_image, &max_image, pstatus))
      return false;
    NumberRange& r1 = ranges[1];
    r1.inc = in.Inc.I ? in.Inc.V : 1;
    const long natural_first = r1.inc < 0 ? max_image : min_image;
    const long natural_last = r1.inc < 0 ? min_image : max_image;
    r1.first = in.First.I ? in.First.V : natural_first;
    r1.last = in.Last.I ? in.Last.V : natural_last;
    in.First.V = r1.first;
    in.Last.V = r1.last;
    if (allneeded) {
      r1.last = r1.inc >= 1 ? std::min(r1.last, natural_last) : std::max(r1.last, natural_last);
      if (!in.Last.I) in.Last.V = r1.last;
    }
    ranges[0] = kivo_loop_internal::output_from_block1(out.First, out.Last, out.Inc, r1);
    if (!out.Memory.I) out.Memory.V = in.Memory.V;
    for (int k = 2; k < n; ++k)
      ranges[k] = kivo_loop_internal::follow_block1(ib[k].First, ib[k].Last, ib[k].Inc, r1);
  }
  out.First.V = ranges[0].first;
  out.Last.V = ranges[0].last;
  out.Inc.V = ranges[0].inc;
  return true;
}

// Variances are kept when some block computes them or the first input file has them.
void decide_variances(CommandBlock* pcb, const ImageBlock ib[], const long Num[],
                      bool errval_given) {
  if (pcb->CreateVariance.I) return;
  if (errval_given) {
    pcb->CreateVariance.V = 1;
  } else if (pcb->ImgBlkLen > 1 && ib[1].Memory.V > 0) {
    pcb->CreateVariance.V = header_test(ib[1], Num[1], -ib[1].Memory.V) == 1 ? 1 : 0;
  }
}

// Whether every input block found its image; *pfirst: the first block that did (0: none).
bool all_inputs_found(const ImageHeaderBlock ihb[], int n, int* pfirst) {
  bool allfound = true;
  *pfirst = 0;
  for (int k = 1; k < n; ++k) {
    if (!ihb[k].I) {
      allfound = false;
    } else if (*pfirst == 0) {
      *pfirst = k;
    }
  }
  return allfound;
}

// The loop numbers the blocks' images are known by in this step (s2m, m2s: the loop's
// single-to-multi and multi-to-single settings).
void set_loop_numbers(ImageBlock ib[], int n, const long Num[], bool s2m, bool m2s) {
  if (s2m) {
    for (int k = 1; k < n; ++k) ib[k].LoopNumber = Num[k];
  } else if (m2s) {
    ib[0].LoopNumber = Num[0];
  } else {
    for (int k = 0; k < n; ++k) ib[k].LoopNumber = Num[k];
  }
}

void image_loop(CommandBlock* pcb, ImageBlock ib[], long FNum[], KivoImageFunction Function,
                KivoImageFunction InitFunction, KivoImageFunction TermFunction, int allneeded,
                ImageHeaderBlock ihb[], long floop, long floopmax, int* pstatus) {
  const int n = pcb->ImgBlkLen;
  const SxTrace trace(pcb->TestBit);

  bool errval_given = false;
  for (int k = 0; k < n; ++k) errval_given = errval_given || ib[k].ErrVal.I;

  std::vector<NumberRange> ranges;
  if (!number_ranges(pcb, ib, allneeded, &ranges, pstatus)) return;
  std::vector<long> maxloop(n), Num(n), Inc(n);
  for (int k = 0; k < n; ++k) {
    Inc[k] = ranges[k].inc;
    maxloop[k] = kivo_loop_internal::loop_count(ranges[k]);
    Num[k] = ranges[k].first;
  }
  const long loopmax = kivo_loop_internal::loop_max(maxloop);
  const bool s2m = Single2Multi() != 0;
  const bool m2s = Multi2Single() != 0;

  for (long loop = 1; loop <= loopmax; ++loop) {
    decide_variances(pcb, ib, Num.data(), errval_given);
    kivo_read_all_images(pcb, ib, FNum, Num.data(), ihb, allneeded, pstatus);
    if (*pstatus != Success) return;

    int firstblock = 0;
    const bool allfound = all_inputs_found(ihb, n, &firstblock);
    if (!common_orientation(pcb, ib, Num.data(), ihb, firstblock, pstatus)) return;
    kivo_tf_all_images(pcb, ib, ihb, pcb->CommonOrientation.V, pstatus);
    if (*pstatus != Success) return;

    set_loop_numbers(ib, n, Num.data(), s2m, m2s);
    if (pcb->TestBit)
      for (int k = 1; k < n; ++k) PrintImageHeaderBlock(&ihb[k]);

    if (allfound || (firstblock != 0 && !allneeded)) {
      if (!ihb[0].I && !ihb[0].Data &&
          !start_output_image(pcb, ib, FNum, Num.data(), InitFunction, allneeded, ihb, firstblock,
                              loopmax, pstatus))
        return;  // a missing output file with allneeded ends the step with Success
      if (pcb->TestBit) PrintImageHeaderBlock(&ihb[0]);
      SetKivoError(pcb->MainName, "Function", nullptr);
      Function(pcb, Num.data(), ihb, pstatus);
      if (*pstatus != Success) return;
      if (pcb->TestBit) PrintImageHeaderBlock(&ihb[0]);
      for (int k = 0; k < n; ++k) {
        ++ihb[k].ActualLoopCount;
        ++ihb[k].LoopCount;
      }
    } else {
      for (int k = 0; k < n; ++k) ++ihb[k].LoopCount;
    }

    if (!write_output_image(pcb, ib, Num.data(), TermFunction, ihb, floop, floopmax, loop, loopmax,
                            pstatus))
      return;
    for (int k = 0; k < n; ++k) Num[k] += Inc[k];
  }
}

}  // namespace

void kivo_image_loop(CommandBlock* pcb, ImageBlock ib[], long FNum[], KivoImageFunction Function,
                     KivoImageFunction InitFunction, KivoImageFunction TermFunction, int allneeded,
                     ImageHeaderBlock ihb[], long floop, long floopmax, int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  enter(pcb, "kivo_image_loop");
  if (!pcb || !ib || !FNum || !ihb || !Function || pcb->ImgBlkLen < 1) {
    *pstatus = Failed;
    return;
  }
  try {
    image_loop(pcb, ib, FNum, Function, InitFunction, TermFunction, allneeded, ihb, floop, floopmax,
               pstatus);
  } catch (const std::bad_alloc&) {
    SetKivoError(kivo_loop_internal::ModuleName, "kivo_image_loop", nullptr);
    *pstatus = NotEnoughMemoryAvailable;
  }
}

int kivo_open_all_images(CommandBlock* pcb, ImageBlock ib[], long FNum[], ImageHeaderBlock ihb[],
                         int allneeded, int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  enter(pcb, "kivo_open_all_images");
  if (!pcb || !ib || !FNum || !ihb) {
    *pstatus = Failed;
    return 0;
  }
  const int n = pcb->ImgBlkLen;
  std::vector<long> num;  // image numbers for names of later blocks, once block 1 is open
  try {
    for (int step = 1; step <= n; ++step) {
      const int k = step < n ? step : 0;  // the inputs first, the output last
      ImageBlock& b = ib[k];
      if (!b.OpenMode.I) std::printf("WARNING (ImgBlk[% d]) : opening mode missing\n", k);
      if (pcb->TestBit && !b.Name.I)
        std::printf("INFO (ImgBlk[% d]) : using default file name >>%s<<\n", k, b.Name.V);
      char name[IO_len];
      if (!replaced_name(pcb, ib, k, num.empty() ? nullptr : num.data(), name, pstatus)) return 0;
      if (!AlreadyOpen(pcb, ib, k, name, FNum[k], pstatus) && (k != 0 || !ihb[0].I)) {
        if (*pstatus != Success) return 0;
        bool missing = false;
        if (!switch_file(pcb, ib, k, ihb, name, FNum[k], &missing, pstatus)) return 0;
        if (missing && allneeded) return 0;
      }
      if (*pstatus != Success) return 0;
      print_open_file(pcb, ib, k);
      if (k == 1) {
        num.assign(static_cast<std::size_t>(n), 0);
        for (int j = 0; j < n; ++j) num[j] = ib[j].First.V;
        if (!block1_image_number(pcb, ib, &num[1], pstatus)) return 0;
      }
    }
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
    return 0;
  }
  *pstatus = Success;
  return 1;
}

int kivo_read_all_images(CommandBlock* pcb, ImageBlock ib[], long FNum[], long Num[],
                         ImageHeaderBlock ihb[], int allneeded, int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  enter(pcb, "kivo_read_all_images");
  if (!pcb || !ib || !FNum || !Num || !ihb) {
    *pstatus = Failed;
    return 0;
  }
  for (int k = 1; k < pcb->ImgBlkLen; ++k) {
    ImageBlock& b = ib[k];
    char name[IO_len];
    if (!replaced_name(pcb, ib, k, Num, name, pstatus)) return 0;
    if (!AlreadyOpen(pcb, ib, k, name, FNum[k], pstatus)) {
      if (*pstatus != Success) return 0;
      bool missing = false;
      if (!switch_file(pcb, ib, k, ihb, name, FNum[k], &missing, pstatus)) return 0;
      if (missing && allneeded) return 0;
      print_open_file(pcb, ib, k);
    }
    if (*pstatus != Success) return 0;

    if (ihb[k].I && ihb[k].ImNum != Num[k]) FreeImage(pcb, k, ihb);
    if (ihb[k].I) continue;  // held with the right number: not read again

    const bool quiet = (b.StreamOpenMode & kNoReadWrite) != 0;
    if (!quiet) {
      std::printf((b.StreamOpenMode & IO_DontReadData) ? "Reading header: %s, Image : %ld"
                                                       : "Reading image: %s, Image : %ld",
                  b.FileName, Num[k]);
      if (b.Memory.V != 1) std::printf(", Memory : %ld", b.Memory.V);
    }
    const int read = ReadImage(pcb, ib, k, Num, ihb, pstatus);
    // An image that is in the file but could not be read is a failure, not a gap.
    if (read || (*pstatus != Success && header_test(b, Num[k], b.Memory.V) != 0)) {
      if (*pstatus != Success) {
        std::printf("\n");
        return 1;
      }
      if (!quiet) std::printf(" done\n");
      continue;
    }
    std::printf(" missing\n");
    *pstatus = Success;
    if (allneeded) return 0;
  }
  return 1;
}
