// Reference systems and the coordinate ranges of sets of images.
#include "kivo_routine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "kivo_error.h"

namespace {

constexpr const char* kModule = "KivoRoutine";
constexpr const char* kVersion = "KivoRoutine : V1.54 2016-04-01";

// Header values a reference system may need.
enum Need : unsigned {
  // Each bit names one header value. ReferenceRow::needs ORs the bits of a system, and
  // has_needed_values checks only the bits that are set.
  kNeedOffset = 1u << 0,
  kNeedCenter = 1u << 1,
  kNeedPixSiz = 1u << 2,
  kNeedDistance = 1u << 3,
  kNeedWaveLength = 1u << 4,
};

// reference_offset and reference_step turn these choices into Off and Ps, and extent maps an index
// i to the world value (Off + i) * Ps. For example, kCenter with Offset 10 and Center 100 gives
// Off = -90 + ARRAYSTART.
enum class Origin { kArray, kOffset, kCenter };               // Off: 0.5, O + 0.5, O - C + 0.5
// kKivo is computed in double and only then cast to float, so a result beyond single precision
// becomes inf and is rejected by usable_reference in GetReferenceC.
enum class Step { kOne, kBinSize, kPixel, kTangens, kKivo };  // Ps: 1, B, P, P/S, P/(S W)

// One reference system: rsys is its identifier, origin and step select the formulas, and needs
// holds the header values that must be set and usable first.
struct ReferenceRow {
  long rsys;
  Origin origin;
  Step step;
  unsigned needs;
};

// The one definition of the eight systems.
constexpr ReferenceRow kReferenceSystems[] = {
    {IO_Array, Origin::kArray, Step::kOne, 0},
    {IO_Image, Origin::kOffset, Step::kOne, kNeedOffset},
    {IO_Center, Origin::kCenter, Step::kOne, kNeedOffset | kNeedCenter},
    {IO_Region, Origin::kOffset, Step::kBinSize, kNeedOffset},
    {IO_Real, Origin::kOffset, Step::kPixel, kNeedOffset | kNeedPixSiz},
    {IO_Normal, Origin::kCenter, Step::kPixel, kNeedOffset | kNeedPixSiz | kNeedCenter},
    {IO_Tangens, Origin::kCenter, Step::kTangens,
     kNeedOffset | kNeedPixSiz | kNeedCenter | kNeedDistance},
    {IO_Kivo, Origin::kCenter, Step::kKivo,
     kNeedOffset | kNeedPixSiz | kNeedCenter | kNeedDistance | kNeedWaveLength},
};

// Together with rows_in_order, this fixes IO_Array at 1 and IO_Kivo at the row count. That lets
// find_system index the table with rsys - 1 without searching.
static_assert(std::size(kReferenceSystems) == IO_Kivo, "one row per reference system");
// Evaluated at compile time, so a reordered or missing row fails the build.
constexpr bool rows_in_order() {
  for (std::size_t k = 0; k < std::size(kReferenceSystems); ++k)
    if (kReferenceSystems[k].rsys != static_cast<long>(k) + 1) return false;
  return true;
}
static_assert(rows_in_order(), "row k describes system k+1");

// Identifiers outside IO_Array..IO_Kivo give nullptr. By the asserts, IO_Real is 5 and maps to
// kReferenceSystems[4].
const ReferenceRow* find_system(long rsys) {
  if (rsys < IO_Array || rsys > IO_Kivo) return nullptr;
  return &kReferenceSystems[rsys - 1];
}

// A header value with the name under which it is reported, and whether it can be used as a
// divisor-like physical quantity.
struct NeededValue {
  unsigned need;
  const char* name;
  const IO_float* value;
  bool positive;  // must be > 0 (distance, wavelength)
  bool nonzero;   // must be != 0 (pixel size)
};

// Messages carry the GetReferenceC name. A null detail_name prints only the general line;
// otherwise the named value and its number follow.
void missing_parameters(long rsys, const char* detail_name, float detail_value) {
  fprintf(stderr, "%s : Missing parameters for the chosen reference system (%s)\n", "GetReferenceC",
          reftostr(rsys));
  if (detail_name)
    fprintf(stderr, "%s : %s = %g cannot be used\n", "GetReferenceC", detail_name,
            static_cast<double>(detail_value));
}

// Ends the whole process with -1. Because it never returns, select_arrays needs no return after
// its last call.
[[noreturn]] void programming_error(const char* format, int value, const char* routine) {
  fprintf(stderr, format, value, routine);
  exit(-1);
}

// The offset and step arrays of a coordinate, or a programming error.
struct Arrays {
  // Both arrays are indexed by image block number.
  const float* Off;
  const float* Ps;
};

// Only coordinates 1 and 2 are defined; any other value ends the process. The first character of
// kind, 'i' or not, picks the input or the output message.
Arrays select_arrays(int coordinate, const float Off_1[], const float Ps_1[], const float Off_2[],
                     const float Ps_2[], const char* kind, const char* routine) {
  if (coordinate == 1) return {Off_1, Ps_1};
  if (coordinate == 2) return {Off_2, Ps_2};
  if (kind[0] == 'i')
    programming_error("ERROR: Undefined input coordinate %d in %s\n", coordinate, routine);
  programming_error("ERROR: Undefined output coordinate %d in %s\n", coordinate, routine);
}

// Number of header blocks that a range may look at.
int block_count(const CommandBlock* pcb, const ImageHeaderBlock ihb[], const char* routine) {
  // A null command or header block ends the process, so callers may dereference pcb afterwards.
  if (!pcb || !ihb) {
    fprintf(stderr, "ERROR: Missing command or header blocks in %s\n", routine);
    exit(-1);
  }
  // Callers clamp MaxImage to this count minus 1 before indexing.
  return pcb->ImgBlkLen;
}

// Rejects NaN, inf and a zero step, since the index W / ps - off would become inf or NaN.
bool usable_reference(float off, float ps) {
  return std::isfinite(off) && std::isfinite(ps) && ps != 0.0f;
}

// Extent of image k along its coordinate j (lower border of the first pixel to upper border
// of the last), ordered.
void extent(const ImageHeaderBlock& ihb, int j, float off, float ps, float* lo, float* hi) {
  // a and b are the world borders of the first and last pixel. A negative ps makes a > b, so both
  // are ordered. For example, off 2, Dim 10 and ps -1 give lo = -(12 + LOWERBORDER).
  const float a = (off + LOWERBORDER) * ps;
  const float b = (off + static_cast<float>(ihb.Dim[j]) + LOWERBORDER) * ps;
  *lo = std::min(a, b);
  *hi = std::max(a, b);
}

// The output image and blocks flagged DoNotScale are excluded from the rectangles and receive no
// f1, f3 or Df.
bool takes_part(const ImageHeaderBlock ihb[], int k, int out_image) {
  return k != out_image && !ihb[k].DoNotScale;
}

// Seeds the extent from the output image when one is given and usable, otherwise from the first
// block of the range. It then merges the extent of each input that takes part: as a union when
// large, as an intersection otherwise. With nothing usable, both borders stay 0.
void rectangle(const CommandBlock* pcb, const ImageHeaderBlock ihb[], int OutCoordinate,
               int InCoordinate, int OutImage, int MinImage, int MaxImage, const float Off_1[],
               const float Ps_1[], const float Off_2[], const float Ps_2[], float* W1, float* W3,
               bool large, const char* routine) {
  const int blocks = block_count(pcb, ihb, routine);
  // Chosen before the loop, so an undefined InCoordinate ends the process even when no block takes
  // part.
  const Arrays in = select_arrays(InCoordinate, Off_1, Ps_1, Off_2, Ps_2, "input", routine);
  // After clamping, MinImage > MaxImage leaves the loop empty.
  const int first = std::max(MinImage, 0);
  const int last = std::min(MaxImage, blocks - 1);
  // A negative OutImage means no output image; one at or beyond the block count ends the process.
  if (OutImage >= blocks)
    programming_error("ERROR: Undefined output image %d in %s\n", OutImage, routine);

  float lo = 0.0f, hi = 0.0f;
  bool started = false;
  if (OutImage >= 0) {
    const Arrays out = select_arrays(OutCoordinate, Off_1, Ps_1, Off_2, Ps_2, "output", routine);
    if (usable_reference(out.Off[OutImage], out.Ps[OutImage])) {
      extent(ihb[OutImage], OutCoordinate, out.Off[OutImage], out.Ps[OutImage], &lo, &hi);
      started = true;
    }
  } else if (first < blocks && usable_reference(in.Off[first], in.Ps[first])) {
    extent(ihb[first], InCoordinate, in.Off[first], in.Ps[first], &lo, &hi);
    started = true;
  }
  for (int k = first; k <= last; ++k) {
    if (!takes_part(ihb, k, OutImage)) continue;
    // An unusable input reference is reported and skipped rather than ending the call.
    if (!usable_reference(in.Off[k], in.Ps[k])) {
      fprintf(stderr, "ERROR: Unusable reference of image %d in %s (Off = %g, Ps = %g)\n", k,
              routine, static_cast<double>(in.Off[k]), static_cast<double>(in.Ps[k]));
      continue;
    }
    float klo, khi;
    extent(ihb[k], InCoordinate, in.Off[k], in.Ps[k], &klo, &khi);
    if (!started) {
      lo = klo;
      hi = khi;
      started = true;
    } else if (large) {
      lo = std::min(lo, klo);
      hi = std::max(hi, khi);
    } else {
      lo = std::max(lo, klo);
      hi = std::min(hi, khi);
    }
  }
  *W1 = lo;
  *W3 = hi;
}

// Prints only the blocks that take part, matching the blocks GetLinearRange filled.
void trace_input_images(const ImageHeaderBlock ihb[], int OutImage, int first, int last,
                        const float f1[], const float f3[], const float Df[]) {
  printf(" Input images\n");
  for (int k = first; k <= last; ++k)
    if (takes_part(ihb, k, OutImage))
      printf("  f1[%d] = %g, f3[%d] = %g, Df[%d] = %g\n", k, static_cast<double>(f1[k]), k,
             static_cast<double>(f3[k]), k, static_cast<double>(Df[k]));
}

}  // namespace

namespace {

// Whether header block h holds every value that system row needs along coordinate j; the
// first value missing or unusable is named on standard error.
bool has_needed_values(const ReferenceRow& row, long RSys, const ImageHeaderBlock& h, int j) {
  // Checked in this order; the first needed value that is unset or unusable is reported and ends
  // the check. An unset value is reported without its name.
  const NeededValue values[] = {
      {kNeedOffset, j == 1 ? "Offset_1" : "Offset_2", &h.Offset[j], false, false},
      {kNeedCenter, j == 1 ? "Center_1" : "Center_2", &h.Center[j], false, false},
      {kNeedPixSiz, j == 1 ? "PSize_1" : "PSize_2", &h.PixSiz[j], false, true},
      {kNeedDistance, "SampleDistance", &h.SampleDistance, true, true},
      {kNeedWaveLength, "WaveLength", &h.WaveLength, true, true},
  };
  for (const NeededValue& v : values) {
    if (!(row.needs & v.need)) continue;
    const float x = v.value->V;
    if (!v.value->I) {
      missing_parameters(RSys, nullptr, 0.0f);
    } else if (!std::isfinite(x) || (v.nonzero && x == 0.0f) || (v.positive && x < 0.0f)) {
      missing_parameters(RSys, v.name, x);
    } else {
      continue;
    }
    return false;
  }
  return true;
}

// The offset of coordinate j for a system whose origin is origin.
float reference_offset(Origin origin, const ImageHeaderBlock& h, int j) {
  // Both values are read whatever the origin; only kOffset and kCenter use them.
  const float O = h.Offset[j].V, C = h.Center[j].V;
  switch (origin) {
    case Origin::kArray:
      return ARRAYSTART;
    case Origin::kOffset:
      return O + ARRAYSTART;
    case Origin::kCenter:
      return O - C + ARRAYSTART;
  }
  // Reached only for a value outside the enumeration.
  return ARRAYSTART;
}

// The step of coordinate j for a system whose step is step.
float reference_step(Step step, const ImageHeaderBlock& h, int j) {
  const float B = h.BinSiz[j].V, P = h.PixSiz[j].V;
  const float S = h.SampleDistance.V, W = h.WaveLength.V;
  switch (step) {
    case Step::kOne:
      return 1.0f;
    case Step::kBinSize:
      return B;
    case Step::kPixel:
      return P;
    case Step::kTangens:
      // S is never zero here, because every row with this step needs SampleDistance, which is then
      // nonzero.
      return P / S;
    case Step::kKivo:
      // With P 1e-4 and S 0.1, P / S is 1e-3; a wavelength of twice WaveLength0 halves that to
      // 5e-4.
      return static_cast<float>(WaveLength0 / static_cast<double>(W) * static_cast<double>(P / S));
  }
  return 1.0f;
}

}  // namespace

// Checks the arguments, looks up the system, checks its header values and computes the pair. Off
// and Ps are written only on success; every failure leaves them untouched and sets Failed. A null
// pstatus is allowed.
void GetReferenceC(long RSys, const ImageHeaderBlock ihb[], int coordinate, int blockno, float* Off,
                   float* Ps, int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  *pstatus = Success;
  SetKivoError(kModule, "GetReferenceC", nullptr);
  // blockno must be a valid index of ihb; only negative values are rejected here.
  if (!ihb || !Off || !Ps || blockno < 0 || (coordinate != 1 && coordinate != 2)) {
    fprintf(stderr, "%s : Undefined coordinate %d or image block %d\n", "GetReferenceC", coordinate,
            blockno);
    *pstatus = Failed;
    return;
  }
  const ReferenceRow* row = find_system(RSys);
  if (!row) {
    fprintf(stderr, "%s : Unknown reference system %ld\n", "GetReferenceC", RSys);
    *pstatus = Failed;
    return;
  }

  const ImageHeaderBlock& h = ihb[blockno];
  const int j = coordinate;
  // Failure here has already been reported on standard error by has_needed_values.
  if (!has_needed_values(*row, RSys, h, j)) {
    *pstatus = Failed;
    return;
  }
  const float off = reference_offset(row->origin, h, j);
  const float ps = reference_step(row->step, h, j);
  // A step of 0 or beyond single precision would turn every index into inf or NaN.
  if (!usable_reference(off, ps)) {
    // For the bin-size step, the bin size of the coordinate is named; every other step is reported
    // as "step".
    missing_parameters(RSys,
                       row->step == Step::kBinSize ? (j == 1 ? "BSize_1" : "BSize_2") : "step", ps);
    *pstatus = Failed;
    return;
  }
  *Off = off;
  *Ps = ps;
}

// Note the parameter order Off_1, Off_2, Ps_1, Ps_2. A failure on coordinate 1 stops the call and
// leaves Off_2 and Ps_2 unwritten.
void GetReference(long RSys, int blockno, const ImageHeaderBlock ihb[], float* Off_1, float* Off_2,
                  float* Ps_1, float* Ps_2, int* pstatus) {
  int local_status;
  if (!pstatus) pstatus = &local_status;
  GetReferenceC(RSys, ihb, 1, blockno, Off_1, Ps_1, pstatus);
  if (*pstatus != Success) return;
  GetReferenceC(RSys, ihb, 2, blockno, Off_2, Ps_2, pstatus);
}

// The union of the extents: the range that some image covers.
void GetLargeRectangle(const CommandBlock* pcb, const ImageHeaderBlock ihb[], int OutCoordinate,
                       int InCoordinate, int OutImage, int MinImage, int MaxImage,
                       const float Off_1[], const float Ps_1[], const float Off_2[],
                       const float Ps_2[], float* W1, float* W3) {
  rectangle(pcb, ihb, OutCoordinate, InCoordinate, OutImage, MinImage, MaxImage, Off_1, Ps_1, Off_2,
            Ps_2, W1, W3, true, "GetLargeRectangle");
}

// The intersection of the extents: the range that every image covers, possibly empty with W1 > W3.
void GetSmallRectangle(const CommandBlock* pcb, const ImageHeaderBlock ihb[], int OutCoordinate,
                       int InCoordinate, int OutImage, int MinImage, int MaxImage,
                       const float Off_1[], const float Ps_1[], const float Off_2[],
                       const float Ps_2[], float* W1, float* W3) {
  rectangle(pcb, ihb, OutCoordinate, InCoordinate, OutImage, MinImage, MaxImage, Off_1, Ps_1, Off_2,
            Ps_2, W1, W3, false, "GetSmallRectangle");
}

namespace {

// Traces the limits given to GetLinearRange.
void trace_limits(int W1InI, float W1In, int W3InI, float W3In) {
  // Unset limits print as "(none)".
  printf("W1In = ");
  if (W1InI)
    printf("%g, ", static_cast<double>(W1In));
  else
    printf("(none), ");
  printf("W3In = ");
  if (W3InI)
    printf("%g, ", static_cast<double>(W3In));
  else
    printf("(none), ");
  printf("\n");
}

// What GetLinearRange gives for its output image (see there).
struct OutputRange {
  // Output pixel indices of the range; Imax < Imin when it is empty.
  int Imin, Imax;
  // Wmin and Wmax are the world values at the index positions Imin and Imax, while W1 and W3 lie
  // at the outer borders. DW is the world width per output pixel.
  float Wmin, Wmax, DW;
  // The output's own fractional border indices, and their difference per pixel.
  float f1, f3, Df;
  long n;  // output pixels in the range
};

// The output pixels of image o (dim pixels along the axis, offset off, step ps) that the range
// [*W1, *W3] touches; the range becomes the outer borders of those pixels. False, with a
// message on standard error, for a reference that gives no usable index.
bool output_range(int o, float off, float ps, long dim, bool trace, float* W1, float* W3,
                  OutputRange* r) {
  // The world borders as fractional output indices, the inverse of extent's (off + i) * ps.
  const float a = *W1 / ps - off, b = *W3 / ps - off;
  if (!usable_reference(off, ps) || !std::isfinite(a) || !std::isfinite(b)) {
    fprintf(stderr, "ERROR: Unusable reference of output image %d in %s (Off = %g, Ps = %g)\n", o,
            "GetLinearRange", static_cast<double>(off), static_cast<double>(ps));
    return false;
  }
  const float last_index = static_cast<float>(dim) - 1.0f;
  // Rounds the range to whole pixels and clamps it to the array. For example, a 2.3, b 7.8 and dim
  // 6 give fmin 2, fmax min(8, 5) = 5 and n = 4.
  float fmin = std::max(std::floor(std::min(a, b) + 0.5f), INDEXSTART);
  float fmax = std::min(std::ceil(std::max(a, b) - 0.5f), last_index);
  // Only an empty range is affected: keeps both within the range of int.
  fmin = std::min(fmin, last_index + 1.0f);
  fmax = std::max(fmax, INDEXSTART - 1.0f);
  // The borders move outward by LOWERBORDER, and W1 and W3 are snapped to them, so the inputs
  // later get exactly this range.
  r->f1 = fmin + LOWERBORDER;
  r->f3 = fmax - LOWERBORDER;
  *W1 = (off + r->f1) * ps;
  *W3 = (off + r->f3) * ps;
  r->Imin = static_cast<int>(fmin);
  r->Imax = static_cast<int>(fmax);
  r->Wmin = (fmin + off) * ps;
  r->Wmax = (fmax + off) * ps;
  // Computed in long; an empty range gives n <= 0.
  r->n = static_cast<long>(r->Imax) - static_cast<long>(r->Imin) + 1;
  const float count = static_cast<float>(r->n);
  // For more than one pixel this is the mean width per pixel; otherwise it is the whole width.
  r->DW = r->n > 1 ? (*W3 - *W1) / count : *W3 - *W1;
  r->Df = r->n > 1 ? (r->f3 - r->f1) / count : r->f3 - r->f1;
  if (trace) {
    printf(" Output image\n");
    printf("  a = %g, b = %g, fmin = %g, fmax = %g\n", static_cast<double>(a),
           static_cast<double>(b), static_cast<double>(fmin), static_cast<double>(fmax));
    printf(" Begin intermediate results\n");
    printf("  W1 = %g, W3 = %g, n = %ld\n", static_cast<double>(*W1), static_cast<double>(*W3),
           r->n);
    printf("  Imin = %d, Imax = %d, Wmin = %g, Wmax = %g, DW = %g\n", r->Imin, r->Imax,
           static_cast<double>(r->Wmin), static_cast<double>(r->Wmax), static_cast<double>(r->DW));
    printf("  f1[%d] = %g, f3[%d] = %g, Df[%d] = %g\n", o, static_cast<double>(r->f1), o,
           static_cast<double>(r->f3), o, static_cast<double>(r->Df));
  }
  return true;
}

}  // namespace

// Takes the small (mode 1) or large (mode 2) rectangle and adjusts it by the given limits. It
// snaps the range to whole output pixels, then gives every input that takes part the fractional
// indices of the snapped borders. Imin 0 and Imax -1 mark an empty result.
void GetLinearRange(const CommandBlock* pcb, const ImageHeaderBlock ihb[], int OutCoordinate,
                    int InCoordinate, int OutImage, int MinImage, int MaxImage, int W1InI,
                    float W1In, int W3InI, float W3In, const float Off_1[], const float Ps_1[],
                    const float Off_2[], const float Ps_2[], float f1[], float f3[], float Df[],
                    int* Imin, int* Imax, float* Wmin, float* Wmax, float* DW, int mode) {
  constexpr const char* kRoutine = "GetLinearRange";
  const int blocks = block_count(pcb, ihb, kRoutine);
  // pcb is known to be non-null here, because block_count returned.
  const bool trace = pcb->TestBit != 0;
  if (trace)
    printf("%s : mode=%d (OutCoordinate %d, InCoordinate %d)\n", kRoutine, mode, OutCoordinate,
           InCoordinate);
  // Chosen before the outputs are reset; an undefined mode or coordinate ends the process.
  const Arrays in = select_arrays(InCoordinate, Off_1, Ps_1, Off_2, Ps_2, "input", kRoutine);
  *Imin = 0;
  *Imax = -1;
  *Wmin = *Wmax = *DW = 0.0f;

  float W1 = 0.0f, W3 = 0.0f;
  if (mode == 1)
    GetSmallRectangle(pcb, ihb, OutCoordinate, InCoordinate, OutImage, MinImage, MaxImage, Off_1,
                      Ps_1, Off_2, Ps_2, &W1, &W3);
  else if (mode == 2)
    GetLargeRectangle(pcb, ihb, OutCoordinate, InCoordinate, OutImage, MinImage, MaxImage, Off_1,
                      Ps_1, Off_2, Ps_2, &W1, &W3);
  else {
    fprintf(stderr, "%s : undefined mode %d\n", kRoutine, mode);
    exit(-1);
  }

  // An unset limit takes the rectangle's own border, so it changes nothing.
  const float lim1 = W1InI ? W1In : W1;
  const float lim3 = W3InI ? W3In : W3;
  // The limits are ordered first, so swapped values still work. With rectangle [0, 100] and limits
  // 80 and 20, mode 1 gives [20, 80] and mode 2 keeps [0, 100].
  if (mode == 1) {
    W1 = std::max(W1, std::min(lim1, lim3));
    W3 = std::min(W3, std::max(lim1, lim3));
  } else {
    W1 = std::min(W1, std::min(lim1, lim3));
    W3 = std::max(W3, std::max(lim1, lim3));
  }
  if (trace && (W1InI || W3InI)) trace_limits(W1InI, W1In, W3InI, W3In);

  const int first = std::max(MinImage, 0);
  const int last = std::min(MaxImage, blocks - 1);
  // Images that do not overlap leave nothing: the index ends below would be swapped into a
  // range that no image covers.
  if (W1 > W3) {
    if (trace)
      printf(" Empty range: W1 = %g > W3 = %g\n", static_cast<double>(W1), static_cast<double>(W3));
    // Zeros the output and every input that takes part; Imin, Imax, Wmin, Wmax and DW keep their
    // empty defaults.
    for (int k = std::max(first, 0); k <= last; ++k)
      if (k == OutImage || takes_part(ihb, k, OutImage)) f1[k] = f3[k] = Df[k] = 0.0f;
    if (OutImage >= 0 && OutImage < blocks) f1[OutImage] = f3[OutImage] = Df[OutImage] = 0.0f;
    return;
  }
  // Without an output image, n stays 0 and each Df is the whole width of the input range.
  long n = 0;
  const bool have_output = OutImage >= 0;
  if (have_output) {
    const Arrays out = select_arrays(OutCoordinate, Off_1, Ps_1, Off_2, Ps_2, "output", kRoutine);
    const int o = OutImage;
    OutputRange r;
    // On failure the call returns with the defaults set above and the input arrays unwritten.
    if (!output_range(o, out.Off[o], out.Ps[o], ihb[o].Dim[OutCoordinate], trace, &W1, &W3, &r))
      return;
    *Imin = r.Imin;
    *Imax = r.Imax;
    *Wmin = r.Wmin;
    *Wmax = r.Wmax;
    *DW = r.DW;
    f1[o] = r.f1;
    f3[o] = r.f3;
    Df[o] = r.Df;
    n = r.n;
  }

  for (int k = first; k <= last; ++k) {
    if (!takes_part(ihb, k, OutImage)) continue;
    if (!usable_reference(in.Off[k], in.Ps[k])) {
      f1[k] = f3[k] = Df[k] = 0.0f;
      continue;
    }
    // For example, W1 2, W3 8, ps 0.5, off 1 and n 6 give f1 3, f3 15 and Df 2.
    f1[k] = W1 / in.Ps[k] - in.Off[k];
    f3[k] = W3 / in.Ps[k] - in.Off[k];
    Df[k] = have_output && n > 1 ? (f3[k] - f1[k]) / static_cast<float>(n) : f3[k] - f1[k];
  }
  if (trace) trace_input_images(ihb, OutImage, first, last, f1, f3, Df);
}

// Computes both coordinates with block 0 as the output and no extra limits. Off_1, Off_2, Ps_1,
// Ps_2 are ordered differently from GetLinearRange.
void GetImageRange(const CommandBlock* pcb, const ImageHeaderBlock ihb[], int MinImage,
                   int MaxImage, const float Off_1[], const float Off_2[], const float Ps_1[],
                   const float Ps_2[], float f1_1[], float f3_1[], float Df_1[], float f1_2[],
                   float f3_2[], float Df_2[], int* Imin_1, int* Imax_1, int* Imin_2, int* Imax_2,
                   float* Wmin_1, float* Wmax_1, float* DW_1, float* Wmin_2, float* Wmax_2,
                   float* DW_2, int mode) {
  // Only the null check matters here; the count is not used.
  block_count(pcb, ihb, "GetImageRange");
  // With no input in the range, block 0 alone gives the range: all of its pixels in its own
  // reference.
  if (MaxImage < MinImage) {
    struct Coordinate {
      int j;
      const float* Off;
      const float* Ps;
      float *f1, *f3, *Df;
      int *Imin, *Imax;
      float *Wmin, *Wmax, *DW;
    };
    const Coordinate coordinates[] = {
        {1, Off_1, Ps_1, f1_1, f3_1, Df_1, Imin_1, Imax_1, Wmin_1, Wmax_1, DW_1},
        {2, Off_2, Ps_2, f1_2, f3_2, Df_2, Imin_2, Imax_2, Wmin_2, Wmax_2, DW_2},
    };
    for (const Coordinate& c : coordinates) {
      const float dim = static_cast<float>(ihb[0].Dim[c.j]);
      *c.Imin = 0;
      *c.Imax = static_cast<int>(ihb[0].Dim[c.j] - 1);
      *c.Wmin = c.Off[0] * c.Ps[0];
      *c.Wmax = (dim - 1.0f + c.Off[0]) * c.Ps[0];
      *c.DW = c.Ps[0];
      c.f1[0] = LOWERBORDER;
      c.f3[0] = dim + LOWERBORDER;
      c.Df[0] = 1.0f;
    }
    return;
  }
  // Coordinate 1 of every block, then coordinate 2. OutImage 0 keeps block 0 out of the inputs.
  GetLinearRange(pcb, ihb, 1, 1, 0, MinImage, MaxImage, 0, 0.0f, 0, 0.0f, Off_1, Ps_1, Off_2, Ps_2,
                 f1_1, f3_1, Df_1, Imin_1, Imax_1, Wmin_1, Wmax_1, DW_1, mode);
  GetLinearRange(pcb, ihb, 2, 2, 0, MinImage, MaxImage, 0, 0.0f, 0, 0.0f, Off_1, Ps_1, Off_2, Ps_2,
                 f1_2, f3_2, Df_2, Imin_2, Imax_2, Wmin_2, Wmax_2, DW_2, mode);
}

// Returns a string literal; callers must not free it.
const char* KivoRoutineVersion() { return kVersion; }
