// The AVX-512 route of the fast pixel loop: 16 pixels at a time.
#include "orbiscat_fast_routes.h"

#if ORBIS_FAST_X86
#include <immintrin.h>

namespace orbiscat_internal::fast_route {

namespace {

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

// Holds eight pixels' geometry in double lanes. bad is one mask bit per lane rather than an
// all-ones vector.
struct Geometry8 {
  __m512d m, x, y, c;
  __mmask8 bad;
};

// Uses the same arithmetic as the AVX2 geometry4 on 8 lanes: the ray from the rotated first axis
// and row.b, then the modulus, the direction and, with polarization, the back-scattering guards.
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
    // For c > 0, 1 - c is computed as st2 / (1 + c) to avoid cancellation near c = 1.
    const __m512d omc = _mm512_mask_blend_pd(forward, _mm512_sub_pd(one, c),
                                             _mm512_div_pd(st2, _mm512_add_pd(one, c)));
    const __m512d m = _mm512_mul_pd(_mm512_sqrt_pd(_mm512_mul_pd(_mm512_set1_pd(2.0), omc)),
                                    _mm512_set1_pd(im.k));
    // Zero-masking clears the modulus of lanes with st2 at or below kTinySquared.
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
      // Marks lanes where t is at or below -kBackScatterTolerance, or NaN. All 8 mask bits are
      // lanes, so the complement marks nothing extra.
      g.bad = static_cast<__mmask8>(~(t_ok | t_near));
      // A t slightly below 0 is clamped to 0, and with h > 1 such lanes get c = -1 on the next
      // step.
      const __m512d tt = _mm512_maskz_mov_pd(t_ok, t);
      const __mmask8 back =
          _mm512_cmp_pd_mask(tt, zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(h, one, _CMP_GT_OQ);
      g.c = _mm512_mask_blend_pd(back, _mm512_sub_pd(one, h), _mm512_set1_pd(-1.0));
      const __m512d st = _mm512_sqrt_pd(tt);
      const __m512d inv_s = _mm512_div_pd(one, s);
      const __mmask8 has_azimuth = _mm512_cmp_pd_mask(s, _mm512_set1_pd(1e-30), _CMP_GT_OQ);
      // Zero-masking keeps x and y at 0 where s is at or below 1e-30, where inv_s would be
      // infinite.
      g.x = _mm512_maskz_mov_pd(has_azimuth, _mm512_mul_pd(st, _mm512_mul_pd(w_1, inv_s)));
      g.y = _mm512_maskz_mov_pd(has_azimuth, _mm512_mul_pd(st, _mm512_mul_pd(w_2, inv_s)));
    }
  }
  return g;
}

// Computes the same factor as the AVX2 route: the unpolarized term 0.5 * (1 + c^2) weighted by 1 -
// p, plus the polarized term weighted by p, all times factor.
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
  // The modulus is rounded to single first and then multiplied by the inverse step. For example, m
  // 0.5 with f_r 0.01 gives index 50.
  const __m512d r = _mm512_cvtps_pd(_mm512_cvtpd_ps(m));
  return _mm512_cvtpd_ps(_mm512_mul_pd(r, _mm512_set1_pd(im.inv_f_r)));
}

// Profile index and factor of the 8 pixels from column j.
template <bool kKivo, bool kPol>
ORBIS_AVX512 inline void geometry8w(const FastImage& im, const RowRay& row, __m512d w_2, long j,
                                    float* x, float* f) {
  // One call covers 8 pixels, since 8 doubles fill a 512-bit vector. The row loop therefore steps
  // by 8 in the geometry pass and by 16 in the interpolation pass.
  const Geometry8 g = geometry8d<kKivo, kPol>(im, row, _mm512_loadu_pd(im.w_1 + j), w_2);
  _mm256_store_ps(x, profile_index8(im, g.m));
  if constexpr (kPol) {
    __m512d factor = polarization8(im, g);
    // Lanes without a scattering vector get factor -1, which the f >= 0 test rejects later.
    if constexpr (!kKivo) factor = _mm512_mask_blend_pd(g.bad, factor, _mm512_set1_pd(-1.0));
    _mm256_store_ps(f, _mm512_cvtpd_ps(factor));
  }
}

// Takes floats 8 to 15 of v through the 64-bit-element extract, which is an AVX-512 Foundation
// instruction.
ORBIS_AVX512 inline __m256 upper_half(__m512 v) {
  return _mm256_castsi256_ps(_mm512_extracti64x4_epi64(_mm512_castps_si512(v), 1));
}

// The accumulation rule on 8 pixels, in double as the rule does.
ORBIS_AVX512 inline __m256 update8(const FastImage& im, __m256 cur, __m256 value) {
  const __m512d c = _mm512_cvtps_pd(cur);
  const __m512d v = _mm512_cvtps_pd(value);
  const __m512d dist = _mm512_abs_pd(_mm512_sub_pd(c, _mm512_set1_pd(im.dummy)));
  const __mmask8 is_dummy = _mm512_cmp_pd_mask(dist, _mm512_set1_pd(im.ddummy), _CMP_LE_OQ);
  // Within ddummy of dummy the value replaces the pixel; otherwise it is added in double and
  // rounded to single.
  return _mm512_cvtpd_ps(_mm512_mask_blend_pd(is_dummy, _mm512_add_pd(c, v), v));
}

// Makes two passes per tile, as in the AVX2 route. n16 rounds n_1 down to a multiple of 16, so n_1
// 1036 leaves 12 columns for the scalar pixel.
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
      // Lanes outside the profile, NaN included, get index 0 so the gathers stay inside the
      // buffer.
      const __m512 xc = _mm512_maskz_mov_ps(inside, x);
      const __m512 fl = _mm512_roundscale_ps(xc, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
      const __m512i i0 = _mm512_cvttps_epi32(fl);
      const __m512 frac = _mm512_sub_ps(xc, fl);
      const __mmask16 whole = _mm512_cmp_ps_mask(frac, whole_limit, _CMP_LT_OQ);
      // Tests i0 < profile_dim - 1, the same test as the AVX2 route's (last + 1) > i0 + 1.
      const __mmask16 has1 = _mm512_cmplt_epi32_mask(i0, last);
      // Scale 4 on the float index reads the 8-byte pair profile[i0], profile[i0 + 1] from the
      // padded copy.
      const __m512 a =
          _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_castsi512_si256(i0), pairs, 4));
      const __m512 b =
          _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_extracti64x4_epi64(i0, 1), pairs, 4));
      // _mm512_permutex2var_ps takes indices 0-15 from a and 16-31 from b. So evens collects entry
      // i0 of pixels 0-15 in order, and odds collects entry i0 + 1.
      const __m512 v0 = _mm512_permutex2var_ps(a, evens, b);
      const __m512 v1 = _mm512_permutex2var_ps(a, odds, b);
      // A NaN distance compares unordered and counts as valid.
      const __mmask16 valid0 =
          _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(v0, pd)), pdd, _CMP_NLE_UQ);
      const __mmask16 valid1 =
          _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(v1, pd)), pdd, _CMP_NLE_UQ);
      const __mmask16 ok0 = inside & valid0;
      // ~ promotes to int, hence the cast back to the 16-bit mask.
      const __mmask16 ok1 = static_cast<__mmask16>(inside & has1 & valid1 & ~whole);
      const __m512 w0 = _mm512_mask_blend_ps(whole, _mm512_sub_ps(one, frac), one);
      // Zero-masked products and weights drop invalid neighbours. For example, x = 10.25 gives
      // 0.75 * p[10] + 0.25 * p[11].
      const __m512 sum =
          _mm512_add_ps(_mm512_maskz_mul_ps(ok0, w0, v0), _mm512_maskz_mul_ps(ok1, frac, v1));
      const __m512 weight =
          _mm512_add_ps(_mm512_maskz_mov_ps(ok0, w0), _mm512_maskz_mov_ps(ok1, frac));
      // A lane with no valid neighbour divides 0 by 0, but it is not ok, so the store skips it.
      __m512 value = _mm512_div_ps(sum, weight);
      __mmask16 ok = ok0 | ok1;
      if constexpr (kPol) {
        const __m512 f = _mm512_load_ps(fs + k);
        // A factor of -1 or NaN fails the f >= 0 test.
        ok &= _mm512_cmp_ps_mask(f, _mm512_setzero_ps(), _CMP_GE_OQ);
        value = _mm512_mul_ps(value, f);
      }
      const __m512 cur = _mm512_loadu_ps(out + j);
      const __m256 lo = update8(im, _mm512_castps512_ps256(cur), _mm512_castps512_ps256(value));
      const __m256 hi = update8(im, upper_half(cur), upper_half(value));
      const __m512d both =
          _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lo)), _mm256_castps_pd(hi), 1);
      // Only ok lanes are written; the others keep the output as it was.
      _mm512_mask_storeu_ps(out + j, ok, _mm512_castpd_ps(both));
    }
  }
  // The remaining columns go through the scalar pixel routine.
  for (long j = n16; j < im.n_1; ++j) pixel<kKivo, kPol>(im, row, im.w_1[j], w_2_scalar, out + j);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

RowRoutine select_row_avx512(bool kivo, bool pol) {
  if (kivo) return pol ? row_avx512<true, true> : row_avx512<true, false>;
  return pol ? row_avx512<false, true> : row_avx512<false, false>;
}

bool cpu_has_avx512() {
  // The answer is queried once and cached in a function-local static, whose initialization C++
  // makes thread-safe.
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}

}  // namespace orbiscat_internal::fast_route

#endif  // ORBIS_FAST_X86
