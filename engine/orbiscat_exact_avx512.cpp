// The AVX-512 route of exact mode: 8 pixels at a time, only AVX-512 Foundation instructions.
// This file alone is compiled for AVX-512 (src/CMakeLists.txt); the program calls it only
// where the processor has it.
#include "orbiscat_exact_simd.h"

#if defined(__x86_64__) && defined(__AVX512F__)
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics start from an undefined vector, which its optimizer reports as
// maybe used uninitialized; the instructions never read it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

struct V8 {
  __m512d v;
};
struct M8 {
  __mmask8 m;
};

inline V8 operator+(V8 a, V8 b) { return {_mm512_add_pd(a.v, b.v)}; }
inline V8 operator-(V8 a, V8 b) { return {_mm512_sub_pd(a.v, b.v)}; }
inline V8 operator*(V8 a, V8 b) { return {_mm512_mul_pd(a.v, b.v)}; }
inline V8 operator/(V8 a, V8 b) { return {_mm512_div_pd(a.v, b.v)}; }
inline V8 vsqrt(V8 a) { return {_mm512_sqrt_pd(a.v)}; }
inline V8 vfloor(V8 a) {
  return {_mm512_roundscale_pd(a.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)};
}
inline M8 lt(V8 a, V8 b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ)}; }
inline M8 gt(V8 a, V8 b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ)}; }
inline M8 le(V8 a, V8 b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_LE_OQ)}; }
inline M8 ge(V8 a, V8 b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_GE_OQ)}; }
inline M8 eq(V8 a, V8 b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ)}; }
inline M8 mand(M8 a, M8 b) { return {static_cast<__mmask8>(a.m & b.m)}; }
inline M8 mor(M8 a, M8 b) { return {static_cast<__mmask8>(a.m | b.m)}; }
inline M8 mnot(M8 a) { return {static_cast<__mmask8>(~a.m)}; }
inline V8 sel(M8 m, V8 a, V8 b) { return {_mm512_mask_blend_pd(m.m, b.v, a.v)}; }
// The entries i - 1 .. i + 2 of each pixel are neighbours: one load per pixel and a transpose
// cost less than four gathers.
inline void gather4(const double* base, V8 i, V8* a, V8* b, V8* c, V8* d) {
  alignas(32) int idx[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(idx), _mm512_cvttpd_epi32(i.v));
  auto pair = [base, &idx](int k) {
    return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(base + idx[k] - 1)),
                              _mm256_loadu_pd(base + idx[k + 1] - 1), 1);
  };
  // Each vector holds two pixels' four entries: p0 = [a0 b0 c0 d0 a1 b1 c1 d1], ...
  const __m512d p0 = pair(0), p1 = pair(2), p2 = pair(4), p3 = pair(6);
  // Per 128-bit lane: lo01 = [a0 a2 c0 c2 a1 a3 c1 c3], hi01 = [b0 b2 d0 d2 b1 b3 d1 d3].
  const __m512d lo01 = _mm512_unpacklo_pd(p0, p1), hi01 = _mm512_unpackhi_pd(p0, p1);
  const __m512d lo23 = _mm512_unpacklo_pd(p2, p3), hi23 = _mm512_unpackhi_pd(p2, p3);
  const __m512i first = _mm512_setr_epi64(0, 4, 1, 5, 8, 12, 9, 13);
  const __m512i second = _mm512_setr_epi64(2, 6, 3, 7, 10, 14, 11, 15);
  *a = {_mm512_permutex2var_pd(lo01, first, lo23)};
  *b = {_mm512_permutex2var_pd(hi01, first, hi23)};
  *c = {_mm512_permutex2var_pd(lo01, second, lo23)};
  *d = {_mm512_permutex2var_pd(hi01, second, hi23)};
}
template <>
inline V8 load<V8>(const double* p) {
  return {_mm512_loadu_pd(p)};
}
inline void store(double* p, V8 v) { _mm512_storeu_pd(p, v.v); }
template <>
inline V8 splat<V8>(double a) {
  return {_mm512_set1_pd(a)};
}

}  // namespace

namespace orbiscat_internal {

long exact_row_avx512(const ExactKernel& kernel, const double* w_1, long n, double w_2,
                      double* out) {
  return exact_row_body<V8, 8>(kernel, w_1, n, w_2, out);
}

}  // namespace orbiscat_internal

#else

namespace orbiscat_internal {

long exact_row_avx512(const ExactKernel&, const double*, long, double, double*) { return 0; }

}  // namespace orbiscat_internal

#endif
