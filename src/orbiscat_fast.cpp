// The fast pixel loop of the per-image computation.
//
// This file is compiled without contraction of multiplications and additions (see
// src/CMakeLists.txt): the portable and the vector route then round every operation alike
// and give the same bits.
#include "orbiscat_fast.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ipol.h"
#include "orbiscat_threads.h"
#include "polarization.h"
#include "waxs.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORBIS_FAST_X86 1
#include <immintrin.h>
#else
#define ORBIS_FAST_X86 0
#endif

namespace orbiscat_internal {

namespace {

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

RowRay row_ray(const FastImage& im, double w_2) {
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

// ---- AVX2 route: 8 pixels at a time ---------------------------------------------------------

#if ORBIS_FAST_X86
#define ORBIS_AVX2 __attribute__((target("avx2")))

struct Geometry4 {
  __m256d m, x, y, c, bad;
};

template <bool kKivo, bool kPol>
ORBIS_AVX2 inline Geometry4 geometry4(const FastImage& im, const RowRay& row, __m256d w_1,
                                      __m256d w_2) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d one = _mm256_set1_pd(1.0);
  Geometry4 g{zero, zero, zero, zero, zero};
  if constexpr (kKivo) {
    const __m256d a1 =
        _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(im.rot[0][0]), w_1), _mm256_set1_pd(row.b[0]));
    const __m256d a2 =
        _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(im.rot[1][0]), w_1), _mm256_set1_pd(row.b[1]));
    const __m256d a3 =
        _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(im.rot[2][0]), w_1), _mm256_set1_pd(row.b[2]));
    const __m256d l2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a1, a1), _mm256_mul_pd(a2, a2)),
                                     _mm256_mul_pd(a3, a3));
    const __m256d inv_l = _mm256_div_pd(one, _mm256_sqrt_pd(l2));
    const __m256d u1 = _mm256_mul_pd(a1, inv_l);
    const __m256d u2 = _mm256_mul_pd(a2, inv_l);
    const __m256d c = _mm256_sub_pd(zero, _mm256_mul_pd(a3, inv_l));
    const __m256d st2 = _mm256_add_pd(_mm256_mul_pd(u1, u1), _mm256_mul_pd(u2, u2));
    const __m256d forward = _mm256_cmp_pd(c, zero, _CMP_GT_OQ);
    const __m256d omc =
        _mm256_blendv_pd(_mm256_sub_pd(one, c), _mm256_div_pd(st2, _mm256_add_pd(one, c)), forward);
    const __m256d m = _mm256_mul_pd(_mm256_sqrt_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), omc)),
                                    _mm256_set1_pd(im.k));
    g.m = _mm256_and_pd(m, _mm256_cmp_pd(st2, _mm256_set1_pd(kTinySquared), _CMP_GT_OQ));
    g.x = u1;
    g.y = u2;
    g.c = c;
  } else {
    const __m256d s2 = _mm256_add_pd(_mm256_mul_pd(w_1, w_1), _mm256_mul_pd(w_2, w_2));
    const __m256d s = _mm256_sqrt_pd(s2);
    g.m = s;
    if constexpr (kPol) {
      const __m256d h = _mm256_mul_pd(s2, _mm256_set1_pd(im.halfdk2));
      const __m256d t = _mm256_mul_pd(h, _mm256_sub_pd(_mm256_set1_pd(2.0), h));
      const __m256d t_ok = _mm256_cmp_pd(t, zero, _CMP_GE_OQ);
      const __m256d t_near = _mm256_cmp_pd(t, _mm256_set1_pd(-kBackScatterTolerance), _CMP_GT_OQ);
      g.bad =
          _mm256_andnot_pd(_mm256_or_pd(t_ok, t_near), _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
      const __m256d tt = _mm256_and_pd(t, t_ok);
      const __m256d back =
          _mm256_and_pd(_mm256_cmp_pd(tt, zero, _CMP_EQ_OQ), _mm256_cmp_pd(h, one, _CMP_GT_OQ));
      g.c = _mm256_blendv_pd(_mm256_sub_pd(one, h), _mm256_set1_pd(-1.0), back);
      const __m256d st = _mm256_sqrt_pd(tt);
      const __m256d inv_s = _mm256_div_pd(one, s);
      const __m256d has_azimuth = _mm256_cmp_pd(s, _mm256_set1_pd(1e-30), _CMP_GT_OQ);
      g.x = _mm256_and_pd(_mm256_mul_pd(st, _mm256_mul_pd(w_1, inv_s)), has_azimuth);
      g.y = _mm256_and_pd(_mm256_mul_pd(st, _mm256_mul_pd(w_2, inv_s)), has_azimuth);
    }
  }
  return g;
}

ORBIS_AVX2 inline __m256d polarization4(const FastImage& im, const Geometry4& g) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d unpolarized =
      _mm256_mul_pd(_mm256_set1_pd(0.5), _mm256_add_pd(one, _mm256_mul_pd(g.c, g.c)));
  const __m256d polarized = _mm256_add_pd(
      _mm256_add_pd(
          _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(g.x, g.x)), _mm256_set1_pd(im.pa)),
          _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(g.y, g.y)), _mm256_set1_pd(im.pb))),
      _mm256_mul_pd(_mm256_mul_pd(g.x, g.y), _mm256_set1_pd(im.pc)));
  return _mm256_mul_pd(_mm256_set1_pd(im.factor),
                       _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(im.one_minus_p), unpolarized),
                                     _mm256_mul_pd(_mm256_set1_pd(im.p), polarized)));
}

ORBIS_AVX2 inline __m256 join(__m128 lo, __m128 hi) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

// The single-precision index into the profile: the modulus rounded to single, divided by
// the step in double, rounded again.
ORBIS_AVX2 inline __m128 profile_index4(const FastImage& im, __m256d m) {
  const __m256d r = _mm256_cvtps_pd(_mm256_cvtpd_ps(m));
  return _mm256_cvtpd_ps(_mm256_mul_pd(r, _mm256_set1_pd(im.inv_f_r)));
}

// The accumulation rule on 4 pixels: cur where keep is false, else value replaces a dummy
// or is added, in double as the rule does.
ORBIS_AVX2 inline __m128 update4(const FastImage& im, __m128 cur, __m128 value, __m128 keep) {
  const __m256d c = _mm256_cvtps_pd(cur);
  const __m256d v = _mm256_cvtps_pd(value);
  const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d dist = _mm256_and_pd(_mm256_sub_pd(c, _mm256_set1_pd(im.dummy)), abs_mask);
  const __m256d is_dummy = _mm256_cmp_pd(dist, _mm256_set1_pd(im.ddummy), _CMP_LE_OQ);
  const __m128 updated = _mm256_cvtpd_ps(_mm256_blendv_pd(_mm256_add_pd(c, v), v, is_dummy));
  return _mm_blendv_ps(cur, updated, keep);
}

// Pixels per tile of a row: the geometry of a tile is computed first, into two small arrays
// on the stack, and the profile is then read for the whole tile. Each of the two loops has a
// short chain of dependent operations, so the processor overlaps many steps of it; the one
// loop doing both waited on its long chain of square roots, divisions and table reads.
constexpr long kTile = 256;

// The geometry of 8 pixels from column j: the profile index and (with polarization) the
// factor, -1 where the direction has no scattering vector, so such pixels count as
// negative factors do.
template <bool kKivo, bool kPol>
ORBIS_AVX2 inline void geometry8(const FastImage& im, const RowRay& row, __m256d w_2, long j,
                                 float* x, float* f) {
  const Geometry4 lo = geometry4<kKivo, kPol>(im, row, _mm256_loadu_pd(im.w_1 + j), w_2);
  const Geometry4 hi = geometry4<kKivo, kPol>(im, row, _mm256_loadu_pd(im.w_1 + j + 4), w_2);
  _mm256_store_ps(x, join(profile_index4(im, lo.m), profile_index4(im, hi.m)));
  if constexpr (kPol) {
    __m256 factor =
        join(_mm256_cvtpd_ps(polarization4(im, lo)), _mm256_cvtpd_ps(polarization4(im, hi)));
    if constexpr (!kKivo) {
      const __m256 bad = join(_mm256_cvtpd_ps(lo.bad), _mm256_cvtpd_ps(hi.bad));
      factor = _mm256_blendv_ps(factor, _mm256_set1_ps(-1.0f), bad);
    }
    _mm256_store_ps(f, factor);
  }
}

// The profile entries i0 and i0 + 1 of 8 pixels, read as 4-byte pairs: 8 reads instead of
// 16. The padded copy of the profile has one entry more, so that the pair of the last entry
// can be read (its second value is not used).
ORBIS_AVX2 inline void profile_pairs(const FastImage& im, __m256i i0, __m256* v0, __m256* v1) {
  const auto* base = reinterpret_cast<const long long*>(im.padded_profile);
  const __m256 a = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_castsi256_si128(i0), 4));
  const __m256 b =
      _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_extracti128_si256(i0, 1), 4));
  // Per 128-bit lane the shuffles give pixels 0 1 4 5 and 2 3 6 7; the permutation puts
  // them in order.
  constexpr int kOrder = _MM_SHUFFLE(3, 1, 2, 0);
  *v0 = _mm256_castpd_ps(_mm256_permute4x64_pd(
      _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), kOrder));
  *v1 = _mm256_castpd_ps(_mm256_permute4x64_pd(
      _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), kOrder));
}

template <bool kKivo, bool kPol>
ORBIS_AVX2 void row_avx2(const FastImage& im, float* out, double w_2_scalar) {
  const RowRay row = row_ray(im, w_2_scalar);
  const __m256d w_2 = _mm256_set1_pd(w_2_scalar);
  const __m256 dim_f = _mm256_set1_ps(im.profile_dim_f);
  const __m256i last = _mm256_set1_epi32(im.profile_dim - 1);
  const __m256i one_i = _mm256_set1_epi32(1);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 pd = _mm256_set1_ps(kProfileDummy);
  const __m256 pdd = _mm256_set1_ps(kProfileDDummy);
  const __m256 whole_limit = _mm256_set1_ps(kWholeFraction);
  alignas(32) float xs[kTile];
  alignas(32) float fs[kTile];
  const long n8 = im.n_1 - im.n_1 % 8;
  for (long tile = 0; tile < n8; tile += kTile) {
    const long count = std::min(kTile, n8 - tile);
    for (long k = 0; k < count; k += 8)
      geometry8<kKivo, kPol>(im, row, w_2, tile + k, xs + k, fs + k);
    for (long k = 0; k < count; k += 8) {
      const long j = tile + k;
      const __m256 x = _mm256_load_ps(xs + k);
      const __m256 inside = _mm256_cmp_ps(x, dim_f, _CMP_LT_OQ);
      const __m256 xc = _mm256_and_ps(x, inside);
      const __m256 fl = _mm256_floor_ps(xc);
      const __m256i i0 = _mm256_cvttps_epi32(fl);
      const __m256 frac = _mm256_sub_ps(xc, fl);
      const __m256 whole = _mm256_cmp_ps(frac, whole_limit, _CMP_LT_OQ);
      const __m256i next = _mm256_add_epi32(i0, one_i);
      const __m256 has1 =
          _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_add_epi32(last, one_i), next));
      __m256 v0, v1;
      profile_pairs(im, i0, &v0, &v1);
      const __m256 valid0 =
          _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(v0, pd), abs_mask), pdd, _CMP_NLE_UQ);
      const __m256 valid1 =
          _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(v1, pd), abs_mask), pdd, _CMP_NLE_UQ);
      const __m256 ok0 = _mm256_and_ps(inside, valid0);
      const __m256 ok1 =
          _mm256_andnot_ps(whole, _mm256_and_ps(_mm256_and_ps(inside, has1), valid1));
      const __m256 w0 = _mm256_blendv_ps(_mm256_sub_ps(one, frac), one, whole);
      const __m256 sum = _mm256_add_ps(_mm256_and_ps(_mm256_mul_ps(w0, v0), ok0),
                                       _mm256_and_ps(_mm256_mul_ps(frac, v1), ok1));
      const __m256 weight = _mm256_add_ps(_mm256_and_ps(w0, ok0), _mm256_and_ps(frac, ok1));
      __m256 value = _mm256_div_ps(sum, weight);
      __m256 ok = _mm256_or_ps(ok0, ok1);
      if constexpr (kPol) {
        const __m256 f = _mm256_load_ps(fs + k);
        ok = _mm256_and_ps(ok, _mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_GE_OQ));
        value = _mm256_mul_ps(value, f);
      }
      const __m256 cur = _mm256_loadu_ps(out + j);
      const __m128 new_lo = update4(im, _mm256_castps256_ps128(cur), _mm256_castps256_ps128(value),
                                    _mm256_castps256_ps128(ok));
      const __m128 new_hi = update4(im, _mm256_extractf128_ps(cur, 1),
                                    _mm256_extractf128_ps(value, 1), _mm256_extractf128_ps(ok, 1));
      _mm256_storeu_ps(out + j, join(new_lo, new_hi));
    }
  }
  for (long j = n8; j < im.n_1; ++j) pixel<kKivo, kPol>(im, row, im.w_1[j], w_2_scalar, out + j);
}

bool cpu_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// ---- AVX-512 route: 16 pixels at a time -----------------------------------------------------
//
// The same operations as the AVX2 route on vectors twice as wide, with masks instead of
// blends; only AVX-512 Foundation instructions, so every processor with AVX-512 runs it.
// Where the processor executes the wide square roots and divisions at full width, as this
// project's machines do, the geometry costs half as much per pixel.

#define ORBIS_AVX512 __attribute__((target("avx512f")))

// GCC 12's AVX-512 intrinsics start from an undefined vector, which its optimizer reports as
// maybe used uninitialized; the instructions never read it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct Geometry8 {
  __m512d m, x, y, c;
  __mmask8 bad;
};

template <bool kKivo, bool kPol>
ORBIS_AVX512 inline Geometry8 geometry8d(const FastImage& im, const RowRay& row, __m512d w_1,
                                         __m512d w_2) {
  const __m512d zero = _mm512_setzero_pd();
  const __m512d one = _mm512_set1_pd(1.0);
  Geometry8 g{zero, zero, zero, zero, 0};
  if constexpr (kKivo) {
    const __m512d a1 =
        _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(im.rot[0][0]), w_1), _mm512_set1_pd(row.b[0]));
    const __m512d a2 =
        _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(im.rot[1][0]), w_1), _mm512_set1_pd(row.b[1]));
    const __m512d a3 =
        _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(im.rot[2][0]), w_1), _mm512_set1_pd(row.b[2]));
    const __m512d l2 = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(a1, a1), _mm512_mul_pd(a2, a2)),
                                     _mm512_mul_pd(a3, a3));
    const __m512d inv_l = _mm512_div_pd(one, _mm512_sqrt_pd(l2));
    const __m512d u1 = _mm512_mul_pd(a1, inv_l);
    const __m512d u2 = _mm512_mul_pd(a2, inv_l);
    const __m512d c = _mm512_sub_pd(zero, _mm512_mul_pd(a3, inv_l));
    const __m512d st2 = _mm512_add_pd(_mm512_mul_pd(u1, u1), _mm512_mul_pd(u2, u2));
    const __mmask8 forward = _mm512_cmp_pd_mask(c, zero, _CMP_GT_OQ);
    const __m512d omc = _mm512_mask_blend_pd(forward, _mm512_sub_pd(one, c),
                                             _mm512_div_pd(st2, _mm512_add_pd(one, c)));
    const __m512d m = _mm512_mul_pd(_mm512_sqrt_pd(_mm512_mul_pd(_mm512_set1_pd(2.0), omc)),
                                    _mm512_set1_pd(im.k));
    g.m = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(st2, _mm512_set1_pd(kTinySquared), _CMP_GT_OQ), m);
    g.x = u1;
    g.y = u2;
    g.c = c;
  } else {
    const __m512d s2 = _mm512_add_pd(_mm512_mul_pd(w_1, w_1), _mm512_mul_pd(w_2, w_2));
    const __m512d s = _mm512_sqrt_pd(s2);
    g.m = s;
    if constexpr (kPol) {
      const __m512d h = _mm512_mul_pd(s2, _mm512_set1_pd(im.halfdk2));
      const __m512d t = _mm512_mul_pd(h, _mm512_sub_pd(_mm512_set1_pd(2.0), h));
      const __mmask8 t_ok = _mm512_cmp_pd_mask(t, zero, _CMP_GE_OQ);
      const __mmask8 t_near =
          _mm512_cmp_pd_mask(t, _mm512_set1_pd(-kBackScatterTolerance), _CMP_GT_OQ);
      g.bad = static_cast<__mmask8>(~(t_ok | t_near));
      const __m512d tt = _mm512_maskz_mov_pd(t_ok, t);
      const __mmask8 back =
          _mm512_cmp_pd_mask(tt, zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(h, one, _CMP_GT_OQ);
      g.c = _mm512_mask_blend_pd(back, _mm512_sub_pd(one, h), _mm512_set1_pd(-1.0));
      const __m512d st = _mm512_sqrt_pd(tt);
      const __m512d inv_s = _mm512_div_pd(one, s);
      const __mmask8 has_azimuth = _mm512_cmp_pd_mask(s, _mm512_set1_pd(1e-30), _CMP_GT_OQ);
      g.x = _mm512_maskz_mov_pd(has_azimuth, _mm512_mul_pd(st, _mm512_mul_pd(w_1, inv_s)));
      g.y = _mm512_maskz_mov_pd(has_azimuth, _mm512_mul_pd(st, _mm512_mul_pd(w_2, inv_s)));
    }
  }
  return g;
}

ORBIS_AVX512 inline __m512d polarization8(const FastImage& im, const Geometry8& g) {
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d unpolarized =
      _mm512_mul_pd(_mm512_set1_pd(0.5), _mm512_add_pd(one, _mm512_mul_pd(g.c, g.c)));
  const __m512d polarized = _mm512_add_pd(
      _mm512_add_pd(
          _mm512_mul_pd(_mm512_sub_pd(one, _mm512_mul_pd(g.x, g.x)), _mm512_set1_pd(im.pa)),
          _mm512_mul_pd(_mm512_sub_pd(one, _mm512_mul_pd(g.y, g.y)), _mm512_set1_pd(im.pb))),
      _mm512_mul_pd(_mm512_mul_pd(g.x, g.y), _mm512_set1_pd(im.pc)));
  return _mm512_mul_pd(_mm512_set1_pd(im.factor),
                       _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(im.one_minus_p), unpolarized),
                                     _mm512_mul_pd(_mm512_set1_pd(im.p), polarized)));
}

ORBIS_AVX512 inline __m256 profile_index8(const FastImage& im, __m512d m) {
  const __m512d r = _mm512_cvtps_pd(_mm512_cvtpd_ps(m));
  return _mm512_cvtpd_ps(_mm512_mul_pd(r, _mm512_set1_pd(im.inv_f_r)));
}

// Profile index and factor of the 8 pixels from column j.
template <bool kKivo, bool kPol>
ORBIS_AVX512 inline void geometry8w(const FastImage& im, const RowRay& row, __m512d w_2, long j,
                                    float* x, float* f) {
  const Geometry8 g = geometry8d<kKivo, kPol>(im, row, _mm512_loadu_pd(im.w_1 + j), w_2);
  _mm256_store_ps(x, profile_index8(im, g.m));
  if constexpr (kPol) {
    __m512d factor = polarization8(im, g);
    if constexpr (!kKivo) factor = _mm512_mask_blend_pd(g.bad, factor, _mm512_set1_pd(-1.0));
    _mm256_store_ps(f, _mm512_cvtpd_ps(factor));
  }
}

ORBIS_AVX512 inline __m256 upper_half(__m512 v) {
  return _mm256_castsi256_ps(_mm512_extracti64x4_epi64(_mm512_castps_si512(v), 1));
}

// The accumulation rule on 8 pixels, in double as the rule does.
ORBIS_AVX512 inline __m256 update8(const FastImage& im, __m256 cur, __m256 value) {
  const __m512d c = _mm512_cvtps_pd(cur);
  const __m512d v = _mm512_cvtps_pd(value);
  const __m512d dist = _mm512_abs_pd(_mm512_sub_pd(c, _mm512_set1_pd(im.dummy)));
  const __mmask8 is_dummy = _mm512_cmp_pd_mask(dist, _mm512_set1_pd(im.ddummy), _CMP_LE_OQ);
  return _mm512_cvtpd_ps(_mm512_mask_blend_pd(is_dummy, _mm512_add_pd(c, v), v));
}

template <bool kKivo, bool kPol>
ORBIS_AVX512 void row_avx512(const FastImage& im, float* out, double w_2_scalar) {
  const RowRay row = row_ray(im, w_2_scalar);
  const __m512d w_2 = _mm512_set1_pd(w_2_scalar);
  const __m512 dim_f = _mm512_set1_ps(im.profile_dim_f);
  const __m512i last = _mm512_set1_epi32(im.profile_dim - 1);
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 pd = _mm512_set1_ps(kProfileDummy);
  const __m512 pdd = _mm512_set1_ps(kProfileDDummy);
  const __m512 whole_limit = _mm512_set1_ps(kWholeFraction);
  // The gathered pairs hold pixels 0-7 in one vector and 8-15 in the other, the entry i0 at
  // even and i0 + 1 at odd places.
  const __m512i evens =
      _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const auto* pairs = reinterpret_cast<const long long*>(im.padded_profile);
  alignas(64) float xs[kTile];
  alignas(64) float fs[kTile];
  const long n16 = im.n_1 - im.n_1 % 16;
  for (long tile = 0; tile < n16; tile += kTile) {
    const long count = std::min(kTile, n16 - tile);
    for (long k = 0; k < count; k += 8)
      geometry8w<kKivo, kPol>(im, row, w_2, tile + k, xs + k, fs + k);
    for (long k = 0; k < count; k += 16) {
      const long j = tile + k;
      const __m512 x = _mm512_load_ps(xs + k);
      const __mmask16 inside = _mm512_cmp_ps_mask(x, dim_f, _CMP_LT_OQ);
      const __m512 xc = _mm512_maskz_mov_ps(inside, x);
      const __m512 fl = _mm512_roundscale_ps(xc, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
      const __m512i i0 = _mm512_cvttps_epi32(fl);
      const __m512 frac = _mm512_sub_ps(xc, fl);
      const __mmask16 whole = _mm512_cmp_ps_mask(frac, whole_limit, _CMP_LT_OQ);
      const __mmask16 has1 = _mm512_cmplt_epi32_mask(i0, last);
      const __m512 a =
          _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_castsi512_si256(i0), pairs, 4));
      const __m512 b =
          _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_extracti64x4_epi64(i0, 1), pairs, 4));
      const __m512 v0 = _mm512_permutex2var_ps(a, evens, b);
      const __m512 v1 = _mm512_permutex2var_ps(a, odds, b);
      const __mmask16 valid0 =
          _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(v0, pd)), pdd, _CMP_NLE_UQ);
      const __mmask16 valid1 =
          _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(v1, pd)), pdd, _CMP_NLE_UQ);
      const __mmask16 ok0 = inside & valid0;
      const __mmask16 ok1 = static_cast<__mmask16>(inside & has1 & valid1 & ~whole);
      const __m512 w0 = _mm512_mask_blend_ps(whole, _mm512_sub_ps(one, frac), one);
      const __m512 sum =
          _mm512_add_ps(_mm512_maskz_mul_ps(ok0, w0, v0), _mm512_maskz_mul_ps(ok1, frac, v1));
      const __m512 weight =
          _mm512_add_ps(_mm512_maskz_mov_ps(ok0, w0), _mm512_maskz_mov_ps(ok1, frac));
      __m512 value = _mm512_div_ps(sum, weight);
      __mmask16 ok = ok0 | ok1;
      if constexpr (kPol) {
        const __m512 f = _mm512_load_ps(fs + k);
        ok &= _mm512_cmp_ps_mask(f, _mm512_setzero_ps(), _CMP_GE_OQ);
        value = _mm512_mul_ps(value, f);
      }
      const __m512 cur = _mm512_loadu_ps(out + j);
      const __m256 lo = update8(im, _mm512_castps512_ps256(cur), _mm512_castps512_ps256(value));
      const __m256 hi = update8(im, upper_half(cur), upper_half(value));
      const __m512d both =
          _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lo)), _mm256_castps_pd(hi), 1);
      _mm512_mask_storeu_ps(out + j, ok, _mm512_castpd_ps(both));
    }
  }
  for (long j = n16; j < im.n_1; ++j) pixel<kKivo, kPol>(im, row, im.w_1[j], w_2_scalar, out + j);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool cpu_has_avx512() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}
#endif  // ORBIS_FAST_X86

using RowRoutine = void (*)(const FastImage&, float*, double);

template <bool kKivo, bool kPol>
void row_portable_all(const FastImage& im, float* out, double w_2) {
  row_portable<kKivo, kPol>(im, out, w_2, 0);
}

RowRoutine select_row(bool kivo, bool pol, FastIsa isa) {
#if ORBIS_FAST_X86
  if (isa == FastIsa::Avx512) {
    if (kivo) return pol ? row_avx512<true, true> : row_avx512<true, false>;
    return pol ? row_avx512<false, true> : row_avx512<false, false>;
  }
  if (isa == FastIsa::Avx2) {
    if (kivo) return pol ? row_avx2<true, true> : row_avx2<true, false>;
    return pol ? row_avx2<false, true> : row_avx2<false, false>;
  }
#else
  (void)isa;
#endif
  if (kivo) return pol ? row_portable_all<true, true> : row_portable_all<true, false>;
  return pol ? row_portable_all<false, true> : row_portable_all<false, false>;
}

}  // namespace

bool fast_isa_available(FastIsa isa) {
  switch (isa) {
    case FastIsa::Portable:
    case FastIsa::Best:
      return true;
    case FastIsa::Avx2:
#if ORBIS_FAST_X86
      return cpu_has_avx2();
#else
      return false;
#endif
    case FastIsa::Avx512:
#if ORBIS_FAST_X86
      return cpu_has_avx512();
#else
      return false;
#endif
  }
  return false;
}

void fill_pixels_fast(float* data, const PixelGrid& grid, const float* profile, long radial_dim,
                      double f_r, const WParams* wparams, const PParams* pparams, float dummy,
                      float ddummy, int threads, FastIsa isa) {
  if (grid.imax_1 < grid.imin_1 || grid.imax_2 < grid.imin_2 || radial_dim < 1) return;
  if ((pparams != nullptr && (pparams->Invert || !pparams->Init)) ||
      (wparams != nullptr && !wparams->Init)) {
    // Outside what the fast route covers: the step-by-step route decides.
    fill_pixels(data, grid, profile, radial_dim, f_r, wparams, pparams, dummy, ddummy);
    return;
  }
  const long n_1 = static_cast<long>(grid.imax_1) - grid.imin_1 + 1;
  const long n_2 = static_cast<long>(grid.imax_2) - grid.imin_2 + 1;
  // The coordinates grow by adding the step, as in the step-by-step route.
  std::vector<double> w_1(static_cast<size_t>(n_1)), w_2(static_cast<size_t>(n_2));
  double w = grid.wmin_1;
  for (double& v : w_1) {
    v = w;
    w += grid.dw_1;
  }
  w = grid.wmin_2;
  for (double& v : w_2) {
    v = w;
    w += grid.dw_2;
  }

  std::vector<float> padded(profile, profile + radial_dim);
  padded.push_back(0.0f);

  FastImage im{};
  im.profile = profile;
  im.padded_profile = padded.data();
  im.profile_dim = static_cast<int>(radial_dim);
  im.profile_dim_f = static_cast<float>(im.profile_dim);
  im.inv_f_r = 1.0 / f_r;
  if (wparams != nullptr) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) im.rot[i][j] = wparams->Rot[j][i];
    im.k = wparams->k;
  }
  if (pparams != nullptr) {
    im.halfdk2 = pparams->wparams.halfdk2;
    im.factor = pparams->Factor;
    im.p = pparams->P;
    im.one_minus_p = 1.0 - pparams->P;
    im.pa = pparams->halfOnePlusCos2ChiCos2Psi;
    im.pb = pparams->halfOneMinusCos2ChiCos2Psi;
    im.pc = pparams->Cos2ChiSin2Psi;
  }
  im.dummy = dummy;
  im.ddummy = DUMMYDEFINED(dummy, ddummy) ? static_cast<double>(ddummy) : -1.0;
  im.w_1 = w_1.data();
  im.n_1 = n_1;

  if (isa == FastIsa::Best) {
    isa = fast_isa_available(FastIsa::Avx512) ? FastIsa::Avx512
          : fast_isa_available(FastIsa::Avx2) ? FastIsa::Avx2
                                              : FastIsa::Portable;
  } else if (!fast_isa_available(isa)) {
    isa = FastIsa::Portable;
  }
  const RowRoutine row = select_row(wparams != nullptr, pparams != nullptr, isa);
  float* first = data + grid.imin_1;
  parallel_rows(n_2, threads, [&](long begin, long end) {
    for (long r = begin; r < end; ++r) {
      row(im, first + (static_cast<long>(grid.imin_2) + r) * grid.dim_1,
          w_2[static_cast<size_t>(r)]);
    }
  });
}

}  // namespace orbiscat_internal
