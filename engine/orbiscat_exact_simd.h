// The per-pixel arithmetic of exact mode, written once for every route.
//
// The routes (portable, AVX2, AVX-512) instantiate the same templates with their own number
// type: a double, or a vector of 4 or 8 doubles with the same operators. Every operation is
// an IEEE addition, subtraction, multiplication, division, square root or floor, in the same
// order for every lane, and nothing is contracted (the route files are compiled without
// fused multiply-add), so every route gives the same bits. The sine and cosine are computed
// here for that reason: a library's own vector sine may round differently from its scalar one.
//
// Each route file includes this header once; everything in it but ExactKernel and the route
// entry points has internal linkage, so that code compiled for a wider instruction set is
// never shared with the portable route.
#ifndef ORBIS_ORBISCAT_EXACT_SIMD_H
#define ORBIS_ORBISCAT_EXACT_SIMD_H

namespace orbiscat_internal {

// Everything the exact pixel loop needs that does not change within an image.
struct ExactKernel {
  bool kivo;    // flat-detector image: project the ray; else the coordinates are s
  bool pol;     // multiply by the polarization factor
  bool invert;  // ... or divide by it
  bool table;   // the curve is a table (else a sphere evaluated in closed form)
  // Laboratory ray of detector coordinate (w_1, w_2, -k): rot[i][j] is row i, column j.
  double rot[3][3];
  double k, halfdk2;
  // Polarization: factor * ((1 - P) (1 + c^2) / 2 + P ((1 - x^2) pa + (1 - y^2) pb + x y pc)).
  double factor, one_minus_p, p, pa, pb, pc;
  // Sphere: I(s) = scale * F(s * two_pi_R)^2, F(x) = 3 (sin x - x cos x) / x^3.
  double scale, two_pi_R;
  // Table: entry j holds I((j - 1) * step), j = 0 .. n - 1; read by cubic interpolation.
  const double* tab;
  double inv_step, last_u;  // last_u = n - 3: the last node with three neighbours
  double s_max;             // no value beyond this modulus
};

// The vector routes: fill out[0 .. m) for the pixels at w_1[0 .. m) of a row at w_2, where m
// is n rounded down to the route's width, and return m (NaN where a pixel has no value). The
// portable route does every pixel and returns n.
long exact_row_portable(const ExactKernel& kernel, const double* w_1, long n, double w_2,
                        double* out);
long exact_row_avx2(const ExactKernel& kernel, const double* w_1, long n, double w_2, double* out);
long exact_row_avx512(const ExactKernel& kernel, const double* w_1, long n, double w_2,
                      double* out);

}  // namespace orbiscat_internal

namespace {

// ---- The number types: double, and the same operations on a vector -------------------------

inline double vsqrt(double a) { return __builtin_sqrt(a); }
inline double vfloor(double a) { return __builtin_floor(a); }
inline bool lt(double a, double b) { return a < b; }
inline bool gt(double a, double b) { return a > b; }
inline bool le(double a, double b) { return a <= b; }
inline bool ge(double a, double b) { return a >= b; }
inline bool eq(double a, double b) { return a == b; }
inline bool mand(bool a, bool b) { return a && b; }
inline bool mor(bool a, bool b) { return a || b; }
inline bool mnot(bool a) { return !a; }
inline double sel(bool m, double a, double b) { return m ? a : b; }
// The four table entries i - 1 .. i + 2 around the (whole, positive) positions i.
inline void gather4(const double* base, double i, double* a, double* b, double* c, double* d) {
  const double* p = base + static_cast<long>(i) - 1;
  *a = p[0];
  *b = p[1];
  *c = p[2];
  *d = p[3];
}
template <class V>
inline V splat(double a);
template <>
inline double splat<double>(double a) {
  return a;
}
template <class V>
inline V load(const double* p);
template <>
inline double load<double>(const double* p) {
  return *p;
}
inline void store(double* p, double v) { *p = v; }

// ---- The curve ---------------------------------------------------------------------------

constexpr double kTwoOverPi = 0.6366197723675814;
// pi/2 in three parts, the first two of 33 bits: n * part is exact for n < 2^20, so the
// reduced argument keeps its accuracy up to x = 2^20 pi/2.
constexpr double kHalfPi1 = 1.5707963267341256;
constexpr double kHalfPi2 = 6.077100506303966e-11;
constexpr double kHalfPi3 = 2.0222662487959506e-21;

// sin x and cos x for 0 <= x < 2^20 pi / 2, within a few units of the last place: the
// argument reduced to |r| <= pi/4, then Taylor polynomials to r^17 and r^18 (their first
// left-out terms are below 1e-19).
template <class V>
inline void sincos(V x, V* ps, V* pc) {
  const V n = vfloor(x * splat<V>(kTwoOverPi) + splat<V>(0.5));
  const V r = ((x - n * splat<V>(kHalfPi1)) - n * splat<V>(kHalfPi2)) - n * splat<V>(kHalfPi3);
  const V z = r * r;
  // sin r = r (1 - z/3! + z^2/5! - ... + z^8/17!)
  V ps_ = splat<V>(1.0 / 355687428096000.0);         // 1/17!
  ps_ = splat<V>(-1.0 / 1307674368000.0) + z * ps_;  // 1/15!
  ps_ = splat<V>(1.0 / 6227020800.0) + z * ps_;
  ps_ = splat<V>(-1.0 / 39916800.0) + z * ps_;
  ps_ = splat<V>(1.0 / 362880.0) + z * ps_;
  ps_ = splat<V>(-1.0 / 5040.0) + z * ps_;
  ps_ = splat<V>(1.0 / 120.0) + z * ps_;
  ps_ = splat<V>(-1.0 / 6.0) + z * ps_;
  const V sr = r + r * (z * ps_);
  // cos r = 1 - z/2 + z^2 (1/4! - z/6! + ... + z^7/18!)
  V pc_ = splat<V>(1.0 / 6402373705728000.0);         // 1/18!
  pc_ = splat<V>(-1.0 / 20922789888000.0) + z * pc_;  // 1/16!
  pc_ = splat<V>(1.0 / 87178291200.0) + z * pc_;
  pc_ = splat<V>(-1.0 / 479001600.0) + z * pc_;
  pc_ = splat<V>(1.0 / 3628800.0) + z * pc_;
  pc_ = splat<V>(-1.0 / 40320.0) + z * pc_;
  pc_ = splat<V>(1.0 / 720.0) + z * pc_;
  pc_ = splat<V>(-1.0 / 24.0) + z * pc_;
  const V cr = (splat<V>(1.0) - splat<V>(0.5) * z) - (z * z) * pc_;
  // Quadrant q = n mod 4: sin x is sr, cr, -sr, -cr and cos x is cr, -sr, -cr, sr.
  const V q = n - splat<V>(4.0) * vfloor(n * splat<V>(0.25));
  const auto odd = mor(eq(q, splat<V>(1.0)), eq(q, splat<V>(3.0)));
  const V a = sel(odd, cr, sr);
  const V b = sel(odd, sr, cr);
  const V zero = splat<V>(0.0);
  *ps = sel(ge(q, splat<V>(2.0)), zero - a, a);
  *pc = sel(mor(eq(q, splat<V>(1.0)), eq(q, splat<V>(2.0))), zero - b, b);
}

// The form factor amplitude F(x) = 3 (sin x - x cos x) / x^3 of a sphere, x >= 0: below 1 its
// Taylor series to x^24 (the closed form would cancel there), above it the closed form.
template <class V>
inline V sphere_amplitude(V x) {
  const V x2 = x * x;
  // F = sum_k 3 (-1)^k (2k + 2) / (2k + 3)! x^(2k), k = 0 .. 12.
  constexpr double kCoef[13] = {1.0,
                                -0.10000000000000001,
                                0.0035714285714285713,
                                -6.6137566137566142e-05,
                                7.5156325156325153e-07,
                                -5.7812557812557815e-09,
                                3.2118087673643227e-11,
                                -1.34949948208585e-13,
                                4.439143033177138e-16,
                                -1.1743764638034756e-18,
                                2.5529923126162516e-21,
                                -4.6418042047568209e-24,
                                7.1632780937605254e-27};
  V series = splat<V>(kCoef[12]);
  for (int i = 11; i >= 0; --i) series = splat<V>(kCoef[i]) + x2 * series;
  V s, c;
  sincos(x, &s, &c);
  const V closed = splat<V>(3.0) * (s - x * c) / (x * x2);
  return sel(lt(x, splat<V>(1.0)), series, closed);
}

// The curve at modulus m: the sphere in closed form, or the table by cubic interpolation.
template <class V>
inline V curve(const orbiscat_internal::ExactKernel& K, V m) {
  if (!K.table) {
    const V f = sphere_amplitude(m * splat<V>(K.two_pi_R));
    return splat<V>(K.scale) * (f * f);
  }
  V u = m * splat<V>(K.inv_step) + splat<V>(1.0);
  u = sel(lt(u, splat<V>(K.last_u)), u, splat<V>(K.last_u));
  const V i = vfloor(u);
  const V t = u - i;
  const V one = splat<V>(1.0), two = splat<V>(2.0);
  const V tp1 = t + one, tm1 = t - one, tm2 = t - two;
  // Lagrange weights of the nodes i - 1, i, i + 1, i + 2 (multiplied by 1/6 and 1/2 rather
  // than divided: the same rounding on every route, and no division in the loop).
  const V sixth = splat<V>(1.0 / 6.0), half = splat<V>(0.5);
  const V w_m = (splat<V>(0.0) - t * tm1 * tm2) * sixth;
  const V w_0 = (tp1 * tm1 * tm2) * half;
  const V w_1 = (splat<V>(0.0) - tp1 * t * tm2) * half;
  const V w_2 = (tp1 * t * tm1) * sixth;
  V a, b, c, d;
  gather4(K.tab, i, &a, &b, &c, &d);
  return ((w_m * a + w_0 * b) + w_1 * c) + w_2 * d;
}

// Below this sin^2 2theta a direction has no azimuth (the projection's own limit, squared).
constexpr double kExactTinySquared = 1e-60;
// A squared sin 2theta above -this is rounding of back-scattering, below it the direction
// lies past 2/lambda.
constexpr double kExactBackScatter = 1e-14;

// The value of the pixels at (w_1, w_2): I(|s|) times the polarization factor, NaN where
// there is none. b is the row's part of the ray, rot * (0, w_2, -k).
template <class V>
inline V exact_pixel(const orbiscat_internal::ExactKernel& K, const double b[3], V w_1, V w_2) {
  const V zero = splat<V>(0.0), one = splat<V>(1.0);
  V m, x = zero, y = zero, c = zero;
  auto bad = gt(zero, one);  // false
  if (K.kivo) {
    const V a1 = splat<V>(K.rot[0][0]) * w_1 + splat<V>(b[0]);
    const V a2 = splat<V>(K.rot[1][0]) * w_1 + splat<V>(b[1]);
    const V a3 = splat<V>(K.rot[2][0]) * w_1 + splat<V>(b[2]);
    const V inv_l = one / vsqrt((a1 * a1 + a2 * a2) + a3 * a3);
    const V u1 = a1 * inv_l, u2 = a2 * inv_l;
    c = zero - a3 * inv_l;
    const V st2 = u1 * u1 + u2 * u2;  // sin^2 2theta
    // 1 - cos 2theta without cancellation for small angles.
    const V omc = sel(gt(c, zero), st2 / (one + c), one - c);
    m = sel(gt(st2, splat<V>(kExactTinySquared)), vsqrt(splat<V>(2.0) * omc) * splat<V>(K.k), zero);
    x = u1;
    y = u2;
  } else {
    const V s2 = w_1 * w_1 + w_2 * w_2;
    const V s = vsqrt(s2);
    m = s;
    const V h = s2 * splat<V>(K.halfdk2);
    const V t = h * (splat<V>(2.0) - h);
    bad = mnot(mor(ge(t, zero), gt(t, splat<V>(-kExactBackScatter))));
    const V tt = sel(ge(t, zero), t, zero);
    c = sel(mand(eq(tt, zero), gt(h, one)), splat<V>(-1.0), one - h);
    const V st = vsqrt(tt);
    const auto has_azimuth = gt(s, splat<V>(1e-30));
    x = sel(has_azimuth, st * (w_1 / s), zero);
    y = sel(has_azimuth, st * (w_2 / s), zero);
  }
  auto ok = mand(mnot(bad), le(m, splat<V>(K.s_max)));
  V value = curve(K, sel(ok, m, zero));
  if (K.pol) {
    const V unpolarized = splat<V>(0.5) * (one + c * c);
    const V polarized = ((one - x * x) * splat<V>(K.pa) + (one - y * y) * splat<V>(K.pb)) +
                        (x * y) * splat<V>(K.pc);
    V f = splat<V>(K.factor) * (splat<V>(K.one_minus_p) * unpolarized + splat<V>(K.p) * polarized);
    if (K.invert) {
      ok = mand(ok, gt(f, zero));
      f = one / sel(gt(f, zero), f, one);
    } else {
      ok = mand(ok, ge(f, zero));
    }
    value = value * f;
  }
  return sel(ok, value, splat<V>(__builtin_nan("")));
}

// The row's part of the ray: rot * (0, w_2, -k).
inline void exact_row_ray(const orbiscat_internal::ExactKernel& K, double w_2, double b[3]) {
  for (int i = 0; i < 3; ++i) b[i] = K.rot[i][1] * w_2 + K.rot[i][2] * -K.k;
}

// A route's loop over a row: kWidth pixels at a time, as many as fit in n; returns how many.
template <class V, long kWidth>
inline long exact_row_body(const orbiscat_internal::ExactKernel& K, const double* w_1, long n,
                           double w_2, double* out) {
  double b[3];
  exact_row_ray(K, w_2, b);
  const V w2 = splat<V>(w_2);
  long j = 0;
  for (; j + kWidth <= n; j += kWidth) store(out + j, exact_pixel<V>(K, b, load<V>(w_1 + j), w2));
  return j;
}

}  // namespace

#endif
