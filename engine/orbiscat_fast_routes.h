// The routes of the fast pixel loop (orbiscat_fast.h): what they share, and their entries.
//
// The portable route is here, inline, because the vector routes finish each row with it;
// each vector route lives in a file of its own (orbiscat_fast_avx2.cpp,
// orbiscat_fast_avx512.cpp) whose functions carry their instruction set as a target
// attribute, so that nothing else is compiled for it. Every file of the loop is compiled
// without contraction of multiplications and additions (src/CMakeLists.txt): all routes
// round every operation alike and give the same bits.
#ifndef ORBIS_ORBISCAT_FAST_ROUTES_H
#define ORBIS_ORBISCAT_FAST_ROUTES_H

#include <algorithm>
#include <cmath>

#include "ipol.h"
#include "orbiscat_fast.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORBIS_FAST_X86 1
#else
#define ORBIS_FAST_X86 0
#endif

namespace orbiscat_internal::fast_route {

// Below this sin 2theta a direction has no azimuth: its projected vector is 0 (the
// projection's own limit, squared).
constexpr double kTinySquared = 1e-60;
// A squared sin 2theta above -this is rounding of back-scattering (the projection's own
// tolerance), below it the direction lies past 2/lambda.
constexpr double kBackScatterTolerance = 1e-14;
// Fractions of a profile step below this read one entry only (the interpolation's rule).
constexpr float kWholeFraction = 1e-4f;

// Everything the loop needs that does not change within an image.
struct FastImage {
  const float* profile;
  const float* padded_profile;  // the profile and one entry more (0)
  int profile_dim;
  float profile_dim_f;
  double inv_f_r;
  // Laboratory ray of detector coordinate (w_1, w_2, -k): column j of the rotation is
  // rot[0..2][j] (row-major here).
  double rot[3][3];
  double k;
  double halfdk2;
  // Polarization factor = unpol * (1 + c^2) + pol * ((1 - x^2) a + (1 - y^2) b + x y c),
  // the terms of polarization_factor with its factor and degree folded in as it folds them.
  double factor, one_minus_p, p, pa, pb, pc;
  // The image's dummy; without one in use the tolerance is -1, so no pixel counts as dummy.
  double dummy, ddummy;
  const double* w_1;  // column coordinates, accumulated as the step-by-step route does
  long n_1;
};

// The per-row part of the ray: rot * (0, w_2, -k).
struct RowRay {
  double b[3];
};

inline RowRay row_ray(const FastImage& im, double w_2) {
  RowRay r;
  for (int i = 0; i < 3; ++i) r.b[i] = im.rot[i][1] * w_2 + im.rot[i][2] * -im.k;
  return r;
}

// ---- Portable route: one pixel --------------------------------------------------------------

// The geometry of one pixel: the projected modulus m and, for the polarization, the
// in-plane components x, y of the unit ray and cos 2theta; bad when the direction has no
// scattering vector.
struct PixelGeometry {
  double m, x, y, c;
  bool bad;
};

template <bool kKivo, bool kPol>
inline PixelGeometry geometry(const FastImage& im, const RowRay& row, double w_1, double w_2) {
  PixelGeometry g{0.0, 0.0, 0.0, 0.0, false};
  if constexpr (kKivo) {
    const double a1 = im.rot[0][0] * w_1 + row.b[0];
    const double a2 = im.rot[1][0] * w_1 + row.b[1];
    const double a3 = im.rot[2][0] * w_1 + row.b[2];
    const double l2 = a1 * a1 + a2 * a2 + a3 * a3;
    const double inv_l = 1.0 / std::sqrt(l2);
    const double u1 = a1 * inv_l, u2 = a2 * inv_l, c = -(a3 * inv_l);
    const double st2 = u1 * u1 + u2 * u2;  // sin^2 2theta
    // 1 - cos 2theta without cancellation for small angles.
    const double omc = c > 0.0 ? st2 / (1.0 + c) : 1.0 - c;
    const double m = std::sqrt(2.0 * omc) * im.k;
    g.m = st2 > kTinySquared ? m : 0.0;
    g.x = u1;
    g.y = u2;
    g.c = c;
  } else {
    const double s2 = w_1 * w_1 + w_2 * w_2;
    const double s = std::sqrt(s2);
    g.m = s;
    if constexpr (kPol) {
      const double h = s2 * im.halfdk2;
      const double t = h * (2.0 - h);
      g.bad = !(t >= 0.0) && !(t > -kBackScatterTolerance);
      const double tt = t >= 0.0 ? t : 0.0;
      g.c = tt == 0.0 && h > 1.0 ? -1.0 : 1.0 - h;
      const double st = std::sqrt(tt);
      const double inv_s = 1.0 / s;
      g.x = s > 1e-30 ? st * (w_1 * inv_s) : 0.0;
      g.y = s > 1e-30 ? st * (w_2 * inv_s) : 0.0;
    }
  }
  return g;
}

inline double polarization(const FastImage& im, double x, double y, double c) {
  const double unpolarized = 0.5 * (1.0 + c * c);
  const double polarized = (1.0 - x * x) * im.pa + (1.0 - y * y) * im.pb + x * y * im.pc;
  return im.factor * (im.one_minus_p * unpolarized + im.p * polarized);
}

template <bool kKivo, bool kPol>
inline void pixel(const FastImage& im, const RowRay& row, double w_1, double w_2, float* out) {
  const PixelGeometry g = geometry<kKivo, kPol>(im, row, w_1, w_2);
  const float r = static_cast<float>(g.m);
  const float x = static_cast<float>(static_cast<double>(r) * im.inv_f_r);
  const bool inside = x < im.profile_dim_f;
  const float xc = inside ? x : 0.0f;
  const float fl = std::floor(xc);
  const int i = static_cast<int>(fl);
  const float frac = xc - fl;
  const bool whole = frac < kWholeFraction;
  const int i1 = std::min(i + 1, im.profile_dim - 1);
  const float v0 = im.profile[i], v1 = im.profile[i1];
  const bool ok0 = inside && !(std::fabs(v0 - kProfileDummy) <= kProfileDDummy);
  const bool ok1 = inside && !whole && i + 1 < im.profile_dim &&
                   !(std::fabs(v1 - kProfileDummy) <= kProfileDDummy);
  const float w0 = whole ? 1.0f : 1.0f - frac;
  const float sum = (ok0 ? w0 * v0 : 0.0f) + (ok1 ? frac * v1 : 0.0f);
  const float weight = (ok0 ? w0 : 0.0f) + (ok1 ? frac : 0.0f);
  float value = sum / weight;
  bool ok = (ok0 || ok1) && !g.bad;
  if constexpr (kPol) {
    const float f = static_cast<float>(polarization(im, g.x, g.y, g.c));
    ok = ok && f >= 0.0f;
    value *= f;
  }
  if (!ok) return;
  const double cur = *out;
  const bool is_dummy = std::fabs(cur - im.dummy) <= im.ddummy;
  *out = static_cast<float>(is_dummy ? static_cast<double>(value) : cur + value);
}

template <bool kKivo, bool kPol>
void row_portable(const FastImage& im, float* out, double w_2, long begin) {
  const RowRay row = row_ray(im, w_2);
  for (long j = begin; j < im.n_1; ++j) pixel<kKivo, kPol>(im, row, im.w_1[j], w_2, out + j);
}

// Pixels per tile of a row: the geometry of a tile is computed first, into two small arrays
// on the stack, and the profile is then read for the whole tile. Each of the two loops has a
// short chain of dependent operations, so the processor overlaps many steps of it; the one
// loop doing both waited on its long chain of square roots, divisions and table reads.
constexpr long kTile = 256;

// A route's routine for one row: the pixels of the row at w_2 into out.
using RowRoutine = void (*)(const FastImage&, float*, double);

// The vector routes for a flat-detector image or not, with polarization or not; each only
// where ORBIS_FAST_X86 is 1 and the processor has its instructions (cpu_has_...).
RowRoutine select_row_avx2(bool kivo, bool pol);
RowRoutine select_row_avx512(bool kivo, bool pol);
bool cpu_has_avx2();
bool cpu_has_avx512();

}  // namespace orbiscat_internal::fast_route

#endif
