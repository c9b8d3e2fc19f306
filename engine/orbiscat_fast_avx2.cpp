// The AVX2 route of the fast pixel loop: 8 pixels at a time.
#include "orbiscat_fast_routes.h"

#if ORBIS_FAST_X86
#include <immintrin.h>

namespace orbiscat_internal::fast_route {

namespace {

// ---- AVX2 route: 8 pixels at a time ---------------------------------------------------------

#define ORBIS_AVX2 __attribute__((target("avx2")))

// Holds four pixels' geometry in double lanes: m feeds the profile index, and x, y and c feed
// polarization4. bad is an all-ones lane mask where the direction has no scattering vector.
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
    // The ray of each pixel is the first column of im.rot times w_1, plus the row's ray row.b.
    const __m256d a1 =
        _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(im.rot[0][0]), w_1), _mm256_set1_pd(row.b[0]));
    const __m256d a2 =
        _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(im.rot[1][0]), w_1), _mm256_set1_pd(row.b[1]));
    const __m256d a3 =
        _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(im.rot[2][0]), w_1), _mm256_set1_pd(row.b[2]));
    const __m256d l2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a1, a1), _mm256_mul_pd(a2, a2)),
                                     _mm256_mul_pd(a3, a3));
    // Normalizing gives the unit direction. c is minus its third component, and st2 is the squared
    // length of its first two.
    const __m256d inv_l = _mm256_div_pd(one, _mm256_sqrt_pd(l2));
    const __m256d u1 = _mm256_mul_pd(a1, inv_l);
    const __m256d u2 = _mm256_mul_pd(a2, inv_l);
    const __m256d c = _mm256_sub_pd(zero, _mm256_mul_pd(a3, inv_l));
    const __m256d st2 = _mm256_add_pd(_mm256_mul_pd(u1, u1), _mm256_mul_pd(u2, u2));
    const __m256d forward = _mm256_cmp_pd(c, zero, _CMP_GT_OQ);
    // For c > 0, 1 - c is taken as st2 / (1 + c). This is equal for a unit vector and avoids the
    // cancellation of 1 - c near c = 1.
    const __m256d omc =
        _mm256_blendv_pd(_mm256_sub_pd(one, c), _mm256_div_pd(st2, _mm256_add_pd(one, c)), forward);
    const __m256d m = _mm256_mul_pd(_mm256_sqrt_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), omc)),
                                    _mm256_set1_pd(im.k));
    // The comparison mask is all ones or all zeros per lane, so lanes with st2 at or below
    // kTinySquared get modulus 0.
    g.m = _mm256_and_pd(m, _mm256_cmp_pd(st2, _mm256_set1_pd(kTinySquared), _CMP_GT_OQ));
    g.x = u1;
    g.y = u2;
    g.c = c;
  } else {
    // Without rotation, the modulus is the plain length of (w_1, w_2).
    const __m256d s2 = _mm256_add_pd(_mm256_mul_pd(w_1, w_1), _mm256_mul_pd(w_2, w_2));
    const __m256d s = _mm256_sqrt_pd(s2);
    g.m = s;
    if constexpr (kPol) {
      const __m256d h = _mm256_mul_pd(s2, _mm256_set1_pd(im.halfdk2));
      // t = h * (2 - h) = 1 - (1 - h)^2, which pairs with c = 1 - h. For example, h = 0.5 gives c
      // = 0.5 and t = 0.75.
      const __m256d t = _mm256_mul_pd(h, _mm256_sub_pd(_mm256_set1_pd(2.0), h));
      const __m256d t_ok = _mm256_cmp_pd(t, zero, _CMP_GE_OQ);
      const __m256d t_near = _mm256_cmp_pd(t, _mm256_set1_pd(-kBackScatterTolerance), _CMP_GT_OQ);
      // bad marks t at or below -kBackScatterTolerance, and NaN t. A t between that and 0 is taken
      // as rounding and is clamped to 0 in tt.
      g.bad =
          _mm256_andnot_pd(_mm256_or_pd(t_ok, t_near), _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
      const __m256d tt = _mm256_and_pd(t, t_ok);
      // A clamped t with h > 1 is taken as exact back-scattering, so c becomes -1 instead of 1 -
      // h.
      const __m256d back =
          _mm256_and_pd(_mm256_cmp_pd(tt, zero, _CMP_EQ_OQ), _mm256_cmp_pd(h, one, _CMP_GT_OQ));
      g.c = _mm256_blendv_pd(_mm256_sub_pd(one, h), _mm256_set1_pd(-1.0), back);
      const __m256d st = _mm256_sqrt_pd(tt);
      const __m256d inv_s = _mm256_div_pd(one, s);
      // At s = 0, inv_s is infinite and 0 * inf would give NaN, so the mask sets x and y to 0
      // where s is at or below 1e-30.
      const __m256d has_azimuth = _mm256_cmp_pd(s, _mm256_set1_pd(1e-30), _CMP_GT_OQ);
      g.x = _mm256_and_pd(_mm256_mul_pd(st, _mm256_mul_pd(w_1, inv_s)), has_azimuth);
      g.y = _mm256_and_pd(_mm256_mul_pd(st, _mm256_mul_pd(w_2, inv_s)), has_azimuth);
    }
  }
  return g;
}

// Returns factor * ((1 - p) * 0.5 * (1 + c^2) + p * ((1 - x^2) * pa + (1 - y^2) * pb + x * y *
// pc)) per lane, in double.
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
  // For example, a modulus of 0.5 with f_r 0.01 gives index 50.
  const __m256d r = _mm256_cvtps_pd(_mm256_cvtpd_ps(m));
  return _mm256_cvtpd_ps(_mm256_mul_pd(r, _mm256_set1_pd(im.inv_f_r)));
}

// The accumulation rule on 4 pixels: cur where keep is false, else value replaces a dummy
// or is added, in double as the rule does.
ORBIS_AVX2 inline __m128 update4(const FastImage& im, __m128 cur, __m128 value, __m128 keep) {
  const __m256d c = _mm256_cvtps_pd(cur);
  const __m256d v = _mm256_cvtps_pd(value);
  const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  // Clearing the sign bit gives |cur - dummy| without a branch.
  const __m256d dist = _mm256_and_pd(_mm256_sub_pd(c, _mm256_set1_pd(im.dummy)), abs_mask);
  const __m256d is_dummy = _mm256_cmp_pd(dist, _mm256_set1_pd(im.ddummy), _CMP_LE_OQ);
  // For example, with dummy -1 and ddummy 0.1: cur -1 and value 3 give 3, while cur 2 and value 3
  // give 5.
  const __m128 updated = _mm256_cvtpd_ps(_mm256_blendv_pd(_mm256_add_pd(c, v), v, is_dummy));
  // Lanes where keep is clear return cur unchanged, so the full-width store writes back what it
  // read.
  return _mm_blendv_ps(cur, updated, keep);
}

// The geometry of 8 pixels from column j: the profile index and (with polarization) the
// factor, -1 where the direction has no scattering vector, so such pixels count as
// negative factors do.
template <bool kKivo, bool kPol>
ORBIS_AVX2 inline void geometry8(const FastImage& im, const RowRay& row, __m256d w_2, long j,
                                 float* x, float* f) {
  // Two 4-lane halves cover columns j to j + 7. x and f must be 32-byte aligned for the aligned
  // stores.
  const Geometry4 lo = geometry4<kKivo, kPol>(im, row, _mm256_loadu_pd(im.w_1 + j), w_2);
  const Geometry4 hi = geometry4<kKivo, kPol>(im, row, _mm256_loadu_pd(im.w_1 + j + 4), w_2);
  _mm256_store_ps(x, join(profile_index4(im, lo.m), profile_index4(im, hi.m)));
  if constexpr (kPol) {
    __m256 factor =
        join(_mm256_cvtpd_ps(polarization4(im, lo)), _mm256_cvtpd_ps(polarization4(im, hi)));
    if constexpr (!kKivo) {
      const __m256 bad = join(_mm256_cvtpd_ps(lo.bad), _mm256_cvtpd_ps(hi.bad));
      // Lanes marked bad get factor -1, which the row's f >= 0 test rejects.
      factor = _mm256_blendv_ps(factor, _mm256_set1_ps(-1.0f), bad);
    }
    _mm256_store_ps(f, factor);
  }
}

// The profile entries i0 and i0 + 1 of 8 pixels, read as 4-byte pairs: 8 reads instead of
// 16. The padded copy of the profile has one entry more, so that the pair of the last entry
// can be read (its second value is not used).
ORBIS_AVX2 inline void profile_pairs(const FastImage& im, __m256i i0, __m256* v0, __m256* v1) {
  // A 64-bit gather with scale 4 on float indices reads from byte 4 * i0, which is the pair
  // profile[i0], profile[i0 + 1]. i0 must lie in 0 to profile_dim - 1 so the pair stays inside the
  // padded copy.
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

// The square roots and divisions are first done for a whole tile into xs and fs. A second pass
// then interpolates and updates the output.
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
  // Columns past the last multiple of 8 go to the scalar pixel. For example, n_1 1027 gives n8
  // 1024 and 3 scalar columns.
  const long n8 = im.n_1 - im.n_1 % 8;
  for (long tile = 0; tile < n8; tile += kTile) {
    const long count = std::min(kTile, n8 - tile);
    for (long k = 0; k < count; k += 8)
      geometry8<kKivo, kPol>(im, row, w_2, tile + k, xs + k, fs + k);
    for (long k = 0; k < count; k += 8) {
      const long j = tile + k;
      const __m256 x = _mm256_load_ps(xs + k);
      // x below profile_dim_f lies inside; a NaN compares false and is outside. Outside lanes get
      // index 0, so the gather still reads inside the buffer.
      const __m256 inside = _mm256_cmp_ps(x, dim_f, _CMP_LT_OQ);
      const __m256 xc = _mm256_and_ps(x, inside);
      const __m256 fl = _mm256_floor_ps(xc);
      const __m256i i0 = _mm256_cvttps_epi32(fl);
      const __m256 frac = _mm256_sub_ps(xc, fl);
      // A fraction below kWholeFraction is taken as an exact entry: weight 1 goes to i0 and the
      // neighbour is unused.
      const __m256 whole = _mm256_cmp_ps(frac, whole_limit, _CMP_LT_OQ);
      const __m256i next = _mm256_add_epi32(i0, one_i);
      // has1 holds where i0 + 1 < profile_dim, written as (last + 1) > next with the signed
      // comparison.
      const __m256 has1 =
          _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_add_epi32(last, one_i), next));
      __m256 v0, v1;
      profile_pairs(im, i0, &v0, &v1);
      // An entry is valid unless it lies within kProfileDDummy of kProfileDummy. The unordered
      // test counts a NaN distance as valid.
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
      // This is the weighted mean of the valid neighbours. At x = 10.25 it gives 0.75 * p[10] +
      // 0.25 * p[11], or p[10] alone when p[11] is a dummy. A lane with neither valid divides 0 by
      // 0, but ok is clear there.
      __m256 value = _mm256_div_ps(sum, weight);
      __m256 ok = _mm256_or_ps(ok0, ok1);
      if constexpr (kPol) {
        const __m256 f = _mm256_load_ps(fs + k);
        // A factor of -1 or NaN clears ok.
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

}  // namespace

RowRoutine select_row_avx2(bool kivo, bool pol) {
  if (kivo) return pol ? row_avx2<true, true> : row_avx2<true, false>;
  return pol ? row_avx2<false, true> : row_avx2<false, false>;
}

// The processor is queried once, at the first call, and later calls return the cached answer.
bool cpu_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace orbiscat_internal::fast_route

#endif  // ORBIS_FAST_X86
