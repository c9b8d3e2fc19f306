// Conditioning of image data: clipping, gnawing, binning, value and variance programs,
// factor and constant. Shared by input images (after reading) and output images (before
// writing).
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "kivo_image_internal.h"
#include "numio.h"

namespace {

using kivo_image_internal::dummy_defined;
using kivo_image_internal::is_dummy;

// Size of an array of dim_1 x dim_2 pixels; 0 for empty or nonsensical sizes, so that the
// loops below never run past an array.
std::size_t size_of(long dim_1, long dim_2) {
  // pixel_count gives -1 for a negative size or a product too large for a float array; mapping
  // that to 0 makes every loop over n run zero times instead of overrunning.
  const long n = kivo_image_internal::pixel_count(dim_1, dim_2);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool is_valid(float v, float dummy, float ddummy) { return !is_dummy(v, dummy, ddummy); }

// Stage names are printed only from TestBit 2 upward, matching the other traces of the module.
void trace(int TestBit, const char* stage) {
  if (TestBit > 1) std::printf("%s\n", stage);
}

// Binning of both arrays (vin/vout may be null). Reads every input block before it writes
// the output pixel, and the output pixel index never exceeds the index of the block's first
// input pixel, so in place is safe.
void rebin(float* in, float* out, float* vin, float* vout, long* dim_1, long* dim_2, float dummy,
           float ddummy, long bin_1, long bin_2, long ave) {
  if (!in || !out || !dim_1 || !dim_2) return;
  const long b1 = bin_1 < 1 ? 1 : bin_1;
  const long b2 = bin_2 < 1 ? 1 : bin_2;
  // Without binning, and with the data and variance each staying in their own array, there is
  // nothing to copy; a differing variance target still gets the copy through the loops.
  if (b1 < 2 && b2 < 2 && in == out && (vin == vout || !vout)) return;
  const long d1 = *dim_1, d2 = *dim_2;
  // With no pixels the sizes are still divided, so the header matches a binned image; negative
  // sizes are kept as they are.
  if (size_of(d1, d2) == 0) {
    *dim_1 = d1 < 0 ? d1 : d1 / b1;
    *dim_2 = d2 < 0 ? d2 : d2 / b2;
    return;
  }
  const bool with_var = vin && vout;
  // Integer division drops a trailing part block: 5 x 3 pixels binned 2 x 2 give n1 = 2, n2 = 1,
  // and column 4 and row 2 are lost.
  const long n1 = d1 / b1, n2 = d2 / b2;
  for (long r = 0; r < n2; ++r) {
    for (long c = 0; c < n1; ++c) {
      double sum = 0.0, varsum = 0.0;
      long count = 0;
      for (long j = r * b2; j < r * b2 + b2; ++j) {
        for (long i = c * b1; i < c * b1 + b1; ++i) {
          const long k = j * d1 + i;
          if (!is_valid(in[k], dummy, ddummy)) continue;
          sum += in[k];
          // A non-positive variance adds nothing, yet its pixel still counts in count.
          if (with_var && vin[k] > 0.0f) varsum += vin[k];
          ++count;
        }
      }
      const long o = r * n1 + c;
      // A block with no valid pixel becomes the dummy, and its variance VarDummy.
      if (count == 0) {
        out[o] = dummy;
        if (with_var) vout[o] = VarDummy;
        continue;
      }
      // Averaging divides the sum by count and the variance sum by count squared: four valid
      // pixels of variance 1 give varsum 4 / 16 = 0.25. Without ave both sums stay as they are.
      if (ave) {
        sum /= static_cast<double>(count);
        varsum /= static_cast<double>(count) * static_cast<double>(count);
      }
      out[o] = static_cast<float>(sum);
      if (with_var) vout[o] = static_cast<float>(varsum);
    }
  }
  *dim_1 = n1;
  *dim_2 = n2;
}

}  // namespace

void clip_data_2d(float* data, float* vardat, long dim_1, long dim_2, float dummy, float ddummy,
                  float minclip, int minclipI, float maxclip, int maxclipI) {
  if (!data) return;
  const std::size_t n = size_of(dim_1, dim_2);
  // With no dummy defined every pixel is clipped, and none is skipped as invalid.
  const bool defined = dummy_defined(dummy, ddummy);
  for (std::size_t k = 0; k < n; ++k) {
    if (defined && is_dummy(data[k], dummy, ddummy)) continue;
    bool changed = false;
    if (minclipI && data[k] < minclip) {
      // Clipped pixels become invalid when a dummy exists; otherwise they are held at the limit.
      data[k] = defined ? dummy : minclip;
      changed = true;
    }
    // A pixel just made invalid is not looked at again.
    if (maxclipI && !(defined && changed) && data[k] > maxclip) {
      data[k] = defined ? dummy : maxclip;
      changed = true;
    }
    // A clipped pixel's old variance no longer belongs to its value.
    if (changed && vardat) vardat[k] = VarDummy;
  }
}

void gnaw_data_2d(float* data, float* vardat, long dim_1, long dim_2, float dummy, float ddummy,
                  long gnaw_1, long gnaw_2, int* pstatus) {
  *pstatus = Success;
  const long g1 = gnaw_1 > 0 ? gnaw_1 : 0;
  const long g2 = gnaw_2 > 0 ? gnaw_2 : 0;
  const std::size_t n = size_of(dim_1, dim_2);
  // Both widths zero or no pixels means nothing to gnaw; pstatus stays Success.
  if (!data || (g1 == 0 && g2 == 0) || n == 0) return;
  // The marks are collected first and applied afterwards, so only pixels that were invalid at the
  // start spread; writing the dummy in place would let newly invalid pixels spread again within
  // the same pass.
  std::vector<unsigned char> mark;
  try {
    mark.assign(n, 0);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
    return;
  }
  // The ellipse test in integers of doubles: widths are small, products stay exact.
  const double a = static_cast<double>(g1) * g1 + 1.0;
  const double b = static_cast<double>(g2) * g2 + 1.0;
  for (long r = 0; r < dim_2; ++r) {
    for (long c = 0; c < dim_1; ++c) {
      if (!is_dummy(data[r * dim_1 + c], dummy, ddummy)) continue;
      for (long d2 = -g2; d2 <= g2; ++d2) {
        const long rr = r + d2;
        if (rr < 0 || rr >= dim_2) continue;
        for (long d1 = -g1; d1 <= g1; ++d1) {
          const long cc = c + d1;
          if (cc < 0 || cc >= dim_1) continue;
          // The test is d1²/a + d2²/b <= 1 multiplied out: for g1 = 2 and g2 = 1, a = 5 and b = 2;
          // (2,0) gives 8 <= 10 and is marked, (1,1) gives 7 and is marked, the corner (2,1) gives
          // 13 and is not.
          if (static_cast<double>(d1) * d1 * b + static_cast<double>(d2) * d2 * a <= a * b) {
            mark[rr * dim_1 + cc] = 1;
          }
        }
      }
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (!mark[k]) continue;
    data[k] = dummy;
    if (vardat) vardat[k] = VarDummy;
  }
}

void rebin_data_2d(float* dataIn, float* dataOut, float* vardatIn, float* vardatOut, long* dim_1,
                   long* dim_2, float dummy, float ddummy, long bin_1, long bin_2, long ave) {
  rebin(dataIn, dataOut, vardatIn, vardatOut, dim_1, dim_2, dummy, ddummy, bin_1, bin_2, ave);
}

void rebin_float_2d(float* dataIn, float* dataOut, long* dim_1, long* dim_2, float dummy,
                    float ddummy, long bin_1, long bin_2, long ave) {
  rebin(dataIn, dataOut, nullptr, nullptr, dim_1, dim_2, dummy, ddummy, bin_1, bin_2, ave);
}

void prog_data_2d(float* data, float* vardat, long dim_1, long dim_2, float dummy, float ddummy,
                  NumProg* prog, int* pstatus) {
  *pstatus = Success;
  if (!prog || !data) return;
  const std::size_t n = size_of(dim_1, dim_2);
  const bool defined = dummy_defined(dummy, ddummy);
  int errval = 0;
  // num_chkvar is asked about the program's variable 1; a positive result means the result depends
  // on the pixel value.
  const bool uses_value = num_chkvar(prog, 1, &errval) > 0;
  for (std::size_t k = 0; k < n; ++k) {
    // Invalid pixels keep their value, but their variance is set to VarDummy.
    if (defined && is_dummy(data[k], dummy, ddummy)) {
      if (vardat) vardat[k] = VarDummy;
      continue;
    }
    const double v = data[k];
    errval = 0;
    const double f = num_runprog(prog, &errval, v);
    // If the program fails on a pixel, that pixel and its variance stay as they were.
    if (errval != 0) continue;
    data[k] = static_cast<float>(f);
    if (!vardat) continue;
    // A result that does not depend on the value is a constant, and a constant has variance 0.
    if (!uses_value) {
      vardat[k] = 0.0f;
    } else if (vardat[k] > 0.0f) {
      errval = 0;
      // The variance is carried through the program by one standard deviation: for f(x) = 2x, v =
      // 3 and variance 4, f = 6 and g = f(5) = 10, so the variance becomes 16 = 2² · 4.
      const double g = num_runprog(prog, &errval, v + std::sqrt(static_cast<double>(vardat[k])));
      if (errval == 0) vardat[k] = static_cast<float>((g - f) * (g - f));
    } else if (!defined) {
      vardat[k] = 0.0f;
    }
  }
}

void prog_vardat_2d(float* data, float* vardat, long dim_1, long dim_2, float dummy, float ddummy,
                    NumProg* prog, int* pstatus) {
  *pstatus = Success;
  if (!vardat || !data || !prog) return;
  const std::size_t n = size_of(dim_1, dim_2);
  const bool defined = dummy_defined(dummy, ddummy);
  for (std::size_t k = 0; k < n; ++k) {
    if (defined && is_dummy(data[k], dummy, ddummy)) {
      vardat[k] = VarDummy;
      continue;
    }
    // A negative variance reaches the program as 0, so the program never sees a negative variance
    // as its second variable.
    const double var = vardat[k] < 0.0f ? 0.0 : vardat[k];
    int errval = 0;
    const double f = num_runprog(prog, &errval, static_cast<double>(data[k]), var);
    if (errval == 0) vardat[k] = static_cast<float>(f);
  }
}

void transform_float_2d(float* data, long dim_1, long dim_2, float dummy, float ddummy,
                        float factor, float constant) {
  if (!data) return;
  // A factor within 1e-9 of 1 together with a negligible constant leaves the data as they are, so
  // the loop is skipped.
  if (std::fabs(factor - 1.0f) <= 1e-9f && std::fabs(constant) <= 1e-30f) return;
  const std::size_t n = size_of(dim_1, dim_2);
  const bool defined = dummy_defined(dummy, ddummy);
  for (std::size_t k = 0; k < n; ++k) {
    if (defined && is_dummy(data[k], dummy, ddummy)) continue;
    data[k] = data[k] * factor + constant;
  }
}

void condition_2d(ImageHeaderBlock* pihb, IO_float MinClip, IO_float MaxClip, IO_long Gnaw_1,
                  IO_long Gnaw_2, IO_long Bin_1, IO_long Bin_2, IO_prog Val, IO_prog ErrVal,
                  IO_float Factor, IO_float Const, IO_long Ave, int Simulate, int TestBit,
                  int* pstatus) {
  *pstatus = Success;
  if (!pihb) return;
  ImageHeaderBlock& h = *pihb;
  const float dummy = h.Dummy.V, ddummy = h.DDummy.V;

  // Clipping, gnawing and the value programs change pixel values only; in a simulation they are
  // skipped, while binning below still adjusts sizes and geometry.
  if ((MinClip.I || MaxClip.I) && !Simulate) {
    trace(TestBit, " --- clip_data_2d");
    clip_data_2d(h.Data, h.VarDat, h.Dim[1], h.Dim[2], dummy, ddummy, MinClip.V, MinClip.I,
                 MaxClip.V, MaxClip.I);
  }

  if ((Gnaw_1.I || Gnaw_2.I) && !Simulate) {
    trace(TestBit, " --- gnaw_data_2d");
    gnaw_data_2d(h.Data, h.VarDat, h.Dim[1], h.Dim[2], dummy, ddummy, Gnaw_1.V, Gnaw_2.V, pstatus);
    if (*pstatus != Success) return;
  }

  if (Bin_1.I || Bin_2.I) {
    // Index 0 is unused, so b[j] lines up with Dim[j]; an axis whose bin is not set counts as 1.
    long b[3] = {0, Bin_1.I ? Bin_1.V : 1, Bin_2.I ? Bin_2.V : 1};
    for (int j = 1; j <= 2; ++j) b[j] = b[j] < 1 ? 1 : b[j];
    if (b[1] > 1 || b[2] > 1) {
      // Without data only the sizes are divided, the same way rebin divides them.
      if (Simulate || !h.Data) {
        for (int j = 1; j <= 2; ++j) h.Dim[j] /= b[j];
      } else if (h.VarDat) {
        trace(TestBit, " --- rebin_data_2d");
        rebin_data_2d(h.Data, h.Data, h.VarDat, h.VarDat, &h.Dim[1], &h.Dim[2], dummy, ddummy, b[1],
                      b[2], Ave.V);
      } else {
        trace(TestBit, " --- rebin_float_2d");
        rebin_float_2d(h.Data, h.Data, &h.Dim[1], &h.Dim[2], dummy, ddummy, b[1], b[2], Ave.V);
      }
      // Geometry follows the coarser grid: binning by 2 turns a pixel size of 0.1 into 0.2 and a
      // center of 100 into 50, and halves the offset.
      for (int j = 1; j <= 2; ++j) {
        const float f = static_cast<float>(b[j]);
        h.Offset[j].V /= f;
        h.BinSiz[j].V *= f;
        h.PixSiz[j].V *= f;
        h.Center[j].V /= f;
        h.BinSiz[j].I = 1;
      }
      // The byte length follows the array that is now in use.
      const long n = kivo_image_internal::pixel_count(h.Dim[1], h.Dim[2]);
      // The binned data stay in the original buffer, and the byte length now covers only the
      // pixels that are in use.
      if (h.Data && n >= 0) h.ImgByteLen = static_cast<std::size_t>(n) * sizeof(float);
    }
  }

  if (Val.I && !Simulate) {
    trace(TestBit, " --- prog_data_2d");
    prog_data_2d(h.Data, h.VarDat, h.Dim[1], h.Dim[2], dummy, ddummy, Val.V, pstatus);
    if (*pstatus != Success) return;
  }

  if (h.VarDat && ErrVal.I && !Simulate) {
    trace(TestBit, " --- prog_vardat_2d");
    prog_vardat_2d(h.Data, h.VarDat, h.Dim[1], h.Dim[2], dummy, ddummy, ErrVal.V, pstatus);
    if (*pstatus != Success) return;
  }

  if ((Factor.I || Const.I) && !Simulate) {
    trace(TestBit, " --- transform_float_2d");
    transform_float_2d(h.Data, h.Dim[1], h.Dim[2], dummy, ddummy, Factor.V, Const.V);
    if (h.VarDat) {
      trace(TestBit, " --- transform_float_2d variance array");
      // A variance scales with the square of the factor and is not shifted by the constant;
      // VarDummy with tolerance 0.1 keeps invalid variances untouched.
      transform_float_2d(h.VarDat, h.Dim[1], h.Dim[2], VarDummy, 0.1f, Factor.V * Factor.V, 0.0f);
    }
  }
}

const char* KivoImageShow() {
  // This is the usage text for the value and variance expression options of input and output
  // blocks.
  return "        image values (input block N): -i<N>val <expression(_i<N>val)>\n"
         "     variance values (input block N): -i<N>err <expression(_i<N>val, _i<N>err)>\n"
         "         image values (output block): -oval <expression(_oval)>\n"
         "      variance values (output block): -oerr <expression(_oval, _oerr)>\n"
         "\n"
         "     EX:  -i1err \"max(0,_i1val+1)";
}
