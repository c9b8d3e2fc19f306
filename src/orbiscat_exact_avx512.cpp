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
inline V8 gather(const double* base, V8 i) {
  return {_mm512_i32gather_pd(_mm512_cvttpd_epi32(i.v), base, 8)};
}
template <>
inline V8 splat<V8>(double a) {
  return {_mm512_set1_pd(a)};
}

}  // namespace

namespace orbiscat_internal {

long exact_row_avx512(const ExactKernel& kernel, const double* w_1, long n, double w_2,
                      double* out) {
  double b[3];
  exact_row_ray(kernel, w_2, b);
  const V8 w2 = splat<V8>(w_2);
  long j = 0;
  for (; j + 8 <= n; j += 8) {
    const V8 v = exact_pixel<V8>(kernel, b, V8{_mm512_loadu_pd(w_1 + j)}, w2);
    _mm512_storeu_pd(out + j, v.v);
  }
  return j;
}

}  // namespace orbiscat_internal

#else

namespace orbiscat_internal {

long exact_row_avx512(const ExactKernel&, const double*, long, double, double*) { return 0; }

}  // namespace orbiscat_internal

#endif
