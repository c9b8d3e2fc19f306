// Completion and raster transformation of detector parameter sets and images.
#include <cmath>
#include <cstdio>

#include "r2t.h"
#include "raster.h"
#include "rot3d.h"
#include "sx.h"
#include "sx_internal.h"
#include "tilt3d.h"

namespace {

using sx_internal::debug_flags;

constexpr double kMatrixTolerance = 1e-8;
constexpr double kPixelTolerance = 1e-16;

enum Error {
  kSuccess = 0,
  kNullPointer = 1,
  kInvalidProjection = 2,
  kInvalidOrientation = 3,
  kInvalidAxisType = 4,
  kMemory = 5,
  kOrder = 6,
  kMatrix = 7,
  kAngle = 8,
  kBeamCenter = 9,
  kBeamDistance = 10,
  kCenter = 11,
  kDistance = 12,
  kCopy = 13,
  kArrayTooSmall = 14,
  kRaster = 15,
};

// The orientation that a user value stands for: 0 the fallback, -m the inverse of m.
// Returns 0 for a value that is not an orientation of this module.
long resolve_orientation(long ori, long fallback) {
  if (ori == 0) return fallback;
  // Orientations 1 ... 16 are closed under inversion, so every larger magnitude fails; the
  // test also keeps -ori from overflowing.
  if (ori < -RASTER_PLANE_ORIENTATIONS || ori > RASTER_PLANE_ORIENTATIONS) return 0;
  if (ori < 0) ori = raster_inversion(-ori);
  return ori >= 1 && ori <= RASTER_PLANE_ORIENTATIONS ? ori : 0;
}

// Brings an angle that is at most -pi up by one turn.
double above_minus_pi(double x) { return x <= -M_PI ? x + 2.0 * M_PI : x; }

// The detector matrix of the input set: from the rotations, overridden by given tilts,
// overridden again by given rotations.
int detector_matrix(const SXParams& p, double sign_in, double R[3][3]) {
  double rot[3] = {p.rot1.V, p.rot2.V, sign_in * p.rot3.V};
  if (rot3d_matrix(rot, R)) return kMatrix;
  double tilt[3];
  if (tilt3d_angles(tilt, R)) return kAngle;
  if (p.tilt1.I) tilt[0] = sign_in * p.tilt1.V;
  if (p.tilt2.I) tilt[1] = p.tilt2.V;
  if (p.tilt3.I) tilt[2] = sign_in * p.tilt3.V;
  if (tilt3d_matrix(tilt, R)) return kMatrix;
  if (rot3d_angles(rot, R)) return kAngle;
  if (p.rot1.I) rot[0] = p.rot1.V;
  if (p.rot2.I) rot[1] = p.rot2.V;
  if (p.rot3.I) rot[2] = sign_in * p.rot3.V;
  if (rot3d_matrix(rot, R)) return kMatrix;
  return kSuccess;
}

// Completes the beam description from the PONI description and the reverse. given: whether
// the geometry counts as given, which decides whether computed values are flagged.
int complete_input(SXParams& p, const double R[3][3], int rot, bool& given) {
  if (p.pro.V == 1) {
    if (!p.bdis.I && r2t_bdis(&p.bdis.V, R, p.dis.V)) return kBeamDistance;
    if (!p.bcen1.I && r2t_bcen1(&p.bcen1.V, R, p.pix1.V, p.cen1.V, p.dis.V)) return kBeamCenter;
    if (!p.bcen2.I && r2t_bcen2(&p.bcen2.V, R, p.pix2.V, p.cen2.V, p.dis.V)) return kBeamCenter;
    if (rot && p.bdis.I) given = true;
    if (!p.dis.I) {
      if (r2t_dis(&p.dis.V, R, p.bdis.V)) return kDistance;
      p.dis.I = given && p.bdis.I;
    }
    if (rot && p.bcen1.I && p.pix1.I && (p.bdis.I || p.dis.I)) given = true;
    if (!p.cen1.I) {
      if (r2t_cen1(&p.cen1.V, R, p.pix1.V, p.bcen1.V, p.bdis.V)) return kCenter;
      p.cen1.I = given && p.bcen1.I && p.pix1.I && p.bdis.I;
    }
    if (rot && p.bcen2.I && p.pix2.I && (p.bdis.I || p.dis.I)) given = true;
    if (!p.cen2.I) {
      if (r2t_cen2(&p.cen2.V, R, p.pix2.V, p.bcen2.V, p.bdis.V)) return kCenter;
      p.cen2.I = given && p.bcen2.I && p.pix2.I && p.bdis.I;
    }
  } else {
    // A projected image has no detector tilt: beam centre and PONI coincide.
    if (!p.bcen1.I) p.bcen1.V = p.cen1.V;
    if (!p.bcen2.I) p.bcen2.V = p.cen2.V;
    if (!p.bdis.I) p.bdis.V = p.dis.V;
    if (!p.dis.I) p.dis = p.bdis;
    if (!p.cen1.I) p.cen1 = p.bcen1;
    if (!p.cen2.I) p.cen2 = p.bcen2;
  }
  return kSuccess;
}

// Reverses one array axis: the array coordinate x becomes dim + off_out + off_in - x.
void reverse_axis(const SXL& dim, const SXD& off_in, const SXD& bis, const SXD& ras,
                  const SXD& cen_in, SXD& off_out, SXD& cen_out) {
  if (ras.I && bis.V != 0.0) off_out = {ras.V / bis.V - (static_cast<double>(dim.V) + off_in.V), 1};
  cen_out = {static_cast<double>(dim.V) + (off_out.V + off_in.V) - cen_in.V, cen_in.I};
}

template <typename T>
void swap_values(T& a, T& b) {
  const T tmp = a;
  a = b;
  b = tmp;
}

// The trace of the transformation on standard output, as the debug flags ask for it:
// parameter sets with showdata, intermediate values and matrices with showtemp.
class Trace {
 public:
  Trace() : flags_(debug_flags()) {}

  void params(const char* which, const SXParams& p) const {
    if (!flags_.showdata) return;
    std::printf("sx_tf_params: %s parameters\n", which);
    sx_pr_params(stdout, &p);
  }
  void output_orientation(long ori) const {
    if (flags_.showdata) std::printf("sx_tf_params: output orientation = %ld\n", ori);
  }
  void input_matrix(double sign_in, const double R[3][3]) const {
    if (!flags_.showtemp) return;
    std::printf("  sign_in = %lg\n", sign_in);
    print_matrix(R, "R");
  }
  void completed(const SXParams& p) const {
    if (!flags_.showtemp) return;
    print_value("cen1", p.cen1.V, p.cen1.I);
    print_value("cen2", p.cen2.V, p.cen2.I);
    print_value("dis", p.dis.V, p.dis.I);
    print_value("bcen1", p.bcen1.V, p.bcen1.I);
    print_value("bcen2", p.bcen2.V, p.bcen2.I);
    print_value("bdis", p.bdis.V, p.bdis.I);
  }
  void relative(long t, double sign_out, const double T[3][3], const double Tinv[3][3],
                const double TRT[3][3]) const {
    if (!flags_.showtemp) return;
    std::printf("  t = %ld, sign_out = %lg\n", t, sign_out);
    print_matrix(T, "T");
    print_matrix(Tinv, "Tinv");
    print_matrix(TRT, "TRT");
  }

 private:
  static void print_matrix(const double M[3][3], const char* label) {
    raster_fprint_matrix(stdout, 3, 3, &M[0][0], label);
  }
  static void print_value(const char* name, double value, int flag) {
    std::printf("  %-6s = %lg (I=%d)\n", name, value, flag);
  }

  sx_internal::DebugFlags flags_;
};

// The relative orientation t that takes in_ori to out_ori, and the signed permutation
// matrices of t and of its inverse. The third axis is kept: its reversal is carried by the
// sign factors.
int relative_orientation(long in_ori, long out_ori, long* t, double T[3][3], double Tinv[3][3]) {
  *t = raster_multiplication(out_ori, raster_inversion(in_ori));
  long order[4], inverse[4];
  if (!raster_number2order(order, 4, 3, *t) || !raster_order_inversion(inverse, 4, order))
    return kOrder;
  if (!raster_order2matrix(&T[0][0], 9, order) || !raster_order2matrix(&Tinv[0][0], 9, inverse))
    return kOrder;
  T[2][2] = 1.0;
  Tinv[2][2] = 1.0;
  return kSuccess;
}

// Reverses and swaps the image axes of out (a copy of inp) as orientation t does.
void reorient_axes(long t, const SXParams& inp, SXParams& out) {
  if (raster_reverses_axis1(t))
    reverse_axis(inp.dim1, inp.off1, inp.bis1, inp.ras1, inp.cen1, out.off1, out.cen1);
  if (raster_reverses_axis2(t))
    reverse_axis(inp.dim2, inp.off2, inp.bis2, inp.ras2, inp.cen2, out.off2, out.cen2);
  if (raster_swaps_axes(t)) {
    swap_values(out.axis1, out.axis2);
    swap_values(out.dim1, out.dim2);
    swap_values(out.off1, out.off2);
    swap_values(out.cen1, out.cen2);
    swap_values(out.bis1, out.bis2);
    swap_values(out.pix1, out.pix2);
    swap_values(out.ras1, out.ras2);
  }
}

// The rotations, tilts and beam description of the output from its detector matrix TRT.
// f: the flag of the angles (whether the geometry counts as given).
int output_geometry(const double TRT[3][3], double sign_out, bool given, SXParams& out) {
  double angles[3];
  if (rot3d_angles(angles, TRT)) return kAngle;
  const int f = given ? 1 : 0;
  out.rot1 = {angles[0], f};
  out.rot2 = {angles[1], f};
  out.rot3 = {above_minus_pi(sign_out * angles[2]), f};
  if (tilt3d_angles(angles, TRT)) return kAngle;
  out.tilt1 = {above_minus_pi(sign_out * angles[0]), f};
  out.tilt2 = {angles[1], f};
  out.tilt3 = {above_minus_pi(sign_out * angles[2]), f};

  if (std::fabs(TRT[2][2]) > kMatrixTolerance && std::fabs(out.pix1.V) > kPixelTolerance) {
    if (out.pro.V == 1) {
      double v;
      if (r2t_bdis(&v, TRT, out.dis.V)) return kBeamDistance;
      out.bdis = {v, out.dis.I && given};
      if (r2t_bcen1(&v, TRT, out.pix1.V, out.cen1.V, out.dis.V)) return kBeamCenter;
      out.bcen1 = {v, out.cen1.I && given && out.pix1.I};
      if (r2t_bcen2(&v, TRT, out.pix2.V, out.cen2.V, out.dis.V)) return kBeamCenter;
      out.bcen2 = {v, out.cen2.I && given && out.pix2.I};
    } else {
      out.bdis = {out.dis.V, out.dis.I && given};
      out.bcen1 = {out.cen1.V, out.cen1.I && given};
      out.bcen2 = {out.cen2.V, out.cen2.I && given};
    }
  }
  return kSuccess;
}

// Steps of the transformation; inp is the caller's set (a copy), out receives the result.
int transform(SXParams inp, long ori, int rot, SXParams& out) {
  const Trace trace;
  if (inp.pro.V == 0) inp.pro.V = 1;
  const long in_ori = resolve_orientation(inp.ori.V, 1);
  if (in_ori) inp.ori.V = in_ori;
  if (inp.axis1.V == 0) inp.axis1.V = 1;
  if (inp.axis2.V == 0) inp.axis2.V = 1;
  trace.params("input", inp);

  if (inp.pro.V != 1 && inp.pro.V != 2) return kInvalidProjection;
  if (!in_ori) return kInvalidOrientation;
  if (inp.axis1.V < 1 || inp.axis1.V > 3 || inp.axis2.V < 1 || inp.axis2.V > 3)
    return kInvalidAxisType;

  const long out_ori = resolve_orientation(ori, in_ori);
  if (!out_ori) return kInvalidOrientation;
  trace.output_orientation(out_ori);

  // Detector matrix of the input.
  const double sign_in = raster_axis3_sign(in_ori);
  double R[3][3];
  if (const int err = detector_matrix(inp, sign_in, R)) return err;
  bool given = inp.rot1.I || inp.rot2.I || inp.rot3.I || inp.tilt1.I || inp.tilt2.I || inp.tilt3.I;
  trace.input_matrix(sign_in, R);

  if (std::fabs(R[2][2]) > kMatrixTolerance && std::fabs(inp.pix1.V) > kPixelTolerance) {
    if (const int err = complete_input(inp, R, rot, given)) return err;
    trace.completed(inp);
  }

  out = inp;
  out.ori = {out_ori, 1};

  long t = 0;
  double T[3][3], Tinv[3][3];
  if (const int err = relative_orientation(in_ori, out_ori, &t, T, Tinv)) return err;
  reorient_axes(t, inp, out);

  const double sign_out = raster_axis3_sign(out_ori);
  double RT[3][3], TRT[3][3];
  if (!raster_matrix_product(&RT[0][0], 9, &R[0][0], &T[0][0], 3, 3, 3) ||
      !raster_matrix_product(&TRT[0][0], 9, &Tinv[0][0], &RT[0][0], 3, 3, 3))
    return kMatrix;
  trace.relative(t, sign_out, T, Tinv, TRT);

  if (const int err = output_geometry(TRT, sign_out, given, out)) return err;
  trace.params("output", out);
  return kSuccess;
}

int end_routine(const char* routine, int errval) {
  if (debug_flags().sxdebug) {
    if (errval)
      std::printf("%s END (errval=%d)\n", routine, errval);
    else
      std::printf("%s END\n", routine);
  }
  return errval;
}

// Switches the raster listings on for the lifetime of the object when asked to.
class RasterDebugScope {
 public:
  explicit RasterDebugScope(bool on) : saved_(raster_debug_get()), on_(on) {
    if (on_) raster_debug(1);
  }
  ~RasterDebugScope() {
    if (on_) raster_debug(saved_);
  }
  RasterDebugScope(const RasterDebugScope&) = delete;
  RasterDebugScope& operator=(const RasterDebugScope&) = delete;

 private:
  int saved_;
  bool on_;
};

}  // namespace

SXParams* sx_tf_params(SXParams* params_out, const SXParams* params_in, long ori, int rot,
                       int* perrval) {
  static constexpr const char* kName = "sx_tf_params";
  int ignored;
  if (!perrval) perrval = &ignored;
  if (debug_flags().sxdebug) std::printf("%s BEGIN\n", kName);
  if (!params_in) {
    *perrval = end_routine(kName, kNullPointer);
    return nullptr;
  }
  const RasterDebugScope raster_scope(debug_flags().sxraster);
  SXParams result;
  if (const int err = transform(*params_in, ori, rot, result)) {
    *perrval = end_routine(kName, err);
    return nullptr;
  }
  SXParams* out = params_out ? params_out : sx_new(nullptr);
  if (!out) {
    *perrval = end_routine(kName, kMemory);
    return nullptr;
  }
  sx_cp_params(out, &result);
  *perrval = end_routine(kName, kSuccess);
  return out;
}

int sx_tf_img(SXParams* params_out, void* data_out, void* variance_out, long item_number,
              const SXParams* params_in, const void* data_in, const void* variance_in,
              long item_size, long ori, int rot, int* perrval) {
  static constexpr const char* kName = "sx_tf_img";
  int ignored;
  if (!perrval) perrval = &ignored;
  const sx_internal::DebugFlags dbg = debug_flags();
  if (dbg.sxdebug) std::printf("%s BEGIN\n", kName);
  auto fail = [&](int err) {
    *perrval = end_routine(kName, err);
    return -1;
  };
  if (!params_out) return fail(kNullPointer);
  if (!params_in) return fail(kCopy);
  // params_out may be params_in: keep the input.
  const SXParams in = *params_in;
  if (!sx_tf_params(params_out, &in, ori, rot, perrval)) return fail(*perrval);

  const bool with_data = data_in && data_out;
  const bool with_variance = variance_in && variance_out;
  if (!with_data && !with_variance) {
    *perrval = end_routine(kName, kSuccess);
    return 0;
  }

  // The arrays are stored in the input orientation; reorder them into the output
  // orientation by treating the output orientation as the normal one: stored axis j of the
  // input is the output axis that holds the same normal axis.
  long in_order[4], out_order[4], out_inverse[4], order[4];
  if (!raster_number2order(in_order, 4, 3, resolve_orientation(in.ori.V, 1)) ||
      !raster_number2order(out_order, 4, 3, params_out->ori.V) ||
      !raster_order_inversion(out_inverse, 4, out_order) ||
      !raster_order_multiplication(order, 4, in_order, out_inverse))
    return fail(kInvalidOrientation);
  const long dims[4] = {3, params_out->dim1.V, params_out->dim2.V, 1};
  long needed = 0;
  if (__builtin_mul_overflow(dims[1], dims[2], &needed) || item_number < needed)
    return fail(kArrayTooSmall);

  const RasterDebugScope raster_scope(dbg.sxraster);
  int raster_err = 0;
  if (with_data) {
    if (dbg.sxdebug) std::printf("  reordering data\n");
    if (raster_order_normalization(data_out, data_in, dims, order, item_size, &raster_err))
      return fail(kRaster + raster_err);
  }
  if (with_variance) {
    if (dbg.sxdebug) std::printf("  reordering variance\n");
    if (raster_order_normalization(variance_out, variance_in, dims, order, item_size, &raster_err))
      return fail(kRaster + raster_err);
  }
  *perrval = end_routine(kName, kSuccess);
  return 0;
}
