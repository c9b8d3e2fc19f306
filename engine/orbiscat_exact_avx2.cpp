// The AVX2 route of exact mode: 4 pixels at a time. This file alone is compiled for AVX2
// (src/CMakeLists.txt); the program calls it only where the processor has AVX2.
#include "orbiscat_exact_simd.h"

#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

// GCC 12's AVX2 gathers start from an undefined vector, which its optimizer reports as maybe
// used uninitialized; the instruction never reads it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

struct V4 {
  __m256d v;
};
struct M4 {
  __m256d m;
};

inline V4 operator+(V4 a, V4 b) { return {_mm256_add_pd(a.v, b.v)}; }
inline V4 operator-(V4 a, V4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline V4 operator*(V4 a, V4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline V4 operator/(V4 a, V4 b) { return {_mm256_div_pd(a.v, b.v)}; }
inline V4 vsqrt(V4 a) { return {_mm256_sqrt_pd(a.v)}; }
inline V4 vfloor(V4 a) { return {_mm256_floor_pd(a.v)}; }
inline M4 lt(V4 a, V4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
inline M4 gt(V4 a, V4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
inline M4 le(V4 a, V4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)}; }
inline M4 ge(V4 a, V4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)}; }
inline M4 eq(V4 a, V4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)}; }
inline M4 mand(M4 a, M4 b) { return {_mm256_and_pd(a.m, b.m)}; }
inline M4 mor(M4 a, M4 b) { return {_mm256_or_pd(a.m, b.m)}; }
inline M4 mnot(M4 a) { return {_mm256_xor_pd(a.m, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)))}; }
inline V4 sel(M4 m, V4 a, V4 b) { return {_mm256_blendv_pd(b.v, a.v, m.m)}; }
// The entries i - 1 .. i + 2 of each pixel are neighbours: one load per pixel and a transpose
// cost less than four gathers.
inline void gather4(const double* base, V4 i, V4* a, V4* b, V4* c, V4* d) {
  alignas(16) int idx[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm256_cvttpd_epi32(i.v));
  const __m256d r0 = _mm256_loadu_pd(base + idx[0] - 1), r1 = _mm256_loadu_pd(base + idx[1] - 1);
  const __m256d r2 = _mm256_loadu_pd(base + idx[2] - 1), r3 = _mm256_loadu_pd(base + idx[3] - 1);
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  *a = {_mm256_permute2f128_pd(t0, t2, 0x20)};
  *b = {_mm256_permute2f128_pd(t1, t3, 0x20)};
  *c = {_mm256_permute2f128_pd(t0, t2, 0x31)};
  *d = {_mm256_permute2f128_pd(t1, t3, 0x31)};
}
template <>
inline V4 load<V4>(const double* p) {
  return {_mm256_loadu_pd(p)};
}
inline void store(double* p, V4 v) { _mm256_storeu_pd(p, v.v); }
template <>
inline V4 splat<V4>(double a) {
  return {_mm256_set1_pd(a)};
}

}  // namespace

namespace orbiscat_internal {

long exact_row_avx2(const ExactKernel& kernel, const double* w_1, long n, double w_2, double* out) {
  return exact_row_body<V4, 4>(kernel, w_1, n, w_2, out);
}

}  // namespace orbiscat_internal

#else

namespace orbiscat_internal {

long exact_row_avx2(const ExactKernel&, const double*, long, double, double*) { return 0; }

}  // namespace orbiscat_internal

#endif
