// Exact mode: the curve, its table, the pixel loop with its sub-pixel rays, the solid angles
// and the options. The portable route of the pixel arithmetic is instantiated here.
#include "orbiscat_exact.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_input.h"
#include "kivo_parameter.h"
#include "kivo_replacekey.h"
#include "kivo_schulz.h"
#include "orbiscat_exact_simd.h"
#include "orbiscat_image.h"
#include "orbiscat_models.h"
#include "orbiscat_options.h"
#include "orbiscat_pixel.h"
#include "orbiscat_progress.h"
#include "orbiscat_threads.h"
#include "polarization.h"
#include "waxs.h"

namespace orbiscat_internal {

long exact_row_portable(const ExactKernel& kernel, const double* w_1, long n, double w_2,
                        double* out) {
  return exact_row_body<double, 1>(kernel, w_1, n, w_2, out);
}

}  // namespace orbiscat_internal

namespace {

using orbiscat_internal::ExactKernel;
using orbiscat_internal::ExactModel;

constexpr const char* kModule = "orbiscat";
constexpr double kFourPiThird = 4.1887902047863905;
constexpr double kTwoPi = 6.283185307179586;
// The sine of the closed form is exact up to this argument (see orbiscat_exact_simd.h).
constexpr double kMaxSineArgument = 1.6e6;
// Interpolation may add this much of the value; the table is built for a tenth of it.
constexpr double kTableTolerance = 1e-7;

void refuse(const char* routine, const char* message, int status, int* pstatus) {
  SetKivoError(kModule, routine, message);
  *pstatus = status;
}

// ---- The Schulz average ------------------------------------------------------------------

// Coefficients of F^2(x) = sum_n c_n x^(2n), the square of the series of F.
constexpr int kSeriesTerms = 60;
const double* f2_coefficients() {
  static const std::vector<double> c = [] {
    std::vector<double> a(kSeriesTerms), sq(kSeriesTerms, 0.0);
    double fact = 6.0;  // (2k + 3)!
    for (int k = 0; k < kSeriesTerms; ++k) {
      if (k > 0) fact *= (2.0 * k + 2.0) * (2.0 * k + 3.0);
      a[k] = ((k % 2) ? -3.0 : 3.0) * (2.0 * k + 2.0) / fact;
    }
    for (int n = 0; n < kSeriesTerms; ++n)
      for (int i = 0; i <= n; ++i) sq[n] += a[i] * a[n - i];
    return sq;
  }();
  return c.data();
}

// The series in x of the average: sum_n c_n <R^(6+2n)>/Rm^(6+2n) x^(2n), where the Schulz
// moments are <R^m>/Rm^m = prod_{j<m} (Z + 1 + j) / (Z + 1).
double schulz_series(double Z, double x) {
  const double* c = f2_coefficients();
  const double zp1 = Z + 1.0;
  double moment = 1.0;
  for (int j = 0; j < 6; ++j) moment *= (zp1 + j) / zp1;
  double sum = c[0] * moment;
  for (int n = 1; n < kSeriesTerms; ++n) {
    moment *= x * x * ((zp1 + 4.0 + 2.0 * n) / zp1) * ((zp1 + 5.0 + 2.0 * n) / zp1);
    const double term = c[n] * moment;
    sum += term;
    if (n > 2 && std::fabs(term) < 1e-18 * std::fabs(sum)) break;
  }
  return sum;
}

// The closed form, written without the approximations that keep the default profile's
// small-angle branches in single precision: 1 - A through expm1, the powers of (1 + 4/a^2)
// through log1p.
double schulz_closed(double Z, double x) {
  const double zp1 = Z + 1.0, zp2 = Z + 2.0, zp3 = Z + 3.0;
  const double alpha = std::atan(2.0 * x / zp1);
  const double beta = zp1 * alpha;
  const double C = (zp2 / zp1) * x * x;
  const double T = std::log1p(4.0 * x * x / (zp1 * zp1));
  const double lnA = -0.5 * zp1 * T;
  const double A = std::exp(lnA);
  const double D = C * std::exp(-0.5 * zp3 * T);
  const double E = -2.0 * x * std::exp(-0.5 * zp2 * T);
  const double sh = std::sin(0.5 * beta);
  const double G = -std::expm1(lnA) + 2.0 * A * sh * sh;
  const double x3 = x * x * x;
  return 4.5 * (((G + C) + D * std::cos(zp3 * alpha)) + E * std::sin(zp2 * alpha)) / (x3 * x3);
}

// ---- The curve and its table -------------------------------------------------------------

// Cubic interpolation of four values at t in [0, 1) between the second and the third.
double cubic(const double* v, double t) {
  const double tp1 = t + 1.0, tm1 = t - 1.0, tm2 = t - 2.0;
  const double sixth = 1.0 / 6.0;
  return ((((0.0 - t * tm1 * tm2) * sixth) * v[0] + ((tp1 * tm1 * tm2) * 0.5) * v[1]) +
          ((0.0 - tp1 * t * tm2) * 0.5) * v[2]) +
         ((tp1 * t * tm1) * sixth) * v[3];
}

// The curve I(s) of the model (s in 1/nm), smeared when a spread or a divergence is given.
struct Curve {
  bool schulz;
  double Z, scale, two_pi_R;
  double R_nm;
  double dlam, div, k;
  double dz;  // node spacing of the smearing, in standard deviations
  int half_nodes;
  std::vector<double> weights;  // normalized Gaussian weights of the nodes -half .. half

  // The unsmeared Schulz curve as a table, when smearing reads it many times per value.
  const std::vector<double>* inner = nullptr;
  double inner_inv_step = 0;

  double plain(double s) const {
    if (inner != nullptr) {
      const double u =
          std::min(std::fabs(s) * inner_inv_step + 1.0, static_cast<double>(inner->size()) - 3.0);
      const double i = std::floor(u);
      return cubic(&(*inner)[static_cast<size_t>(i) - 1], u - i);
    }
    const double x = std::fabs(s) * two_pi_R;
    if (!schulz) {
      const double f = sphere_amplitude<double>(x);
      return scale * (f * f);
    }
    return scale *
           (x < std::min(1.0, 0.25 * (Z + 1.0)) ? schulz_series(Z, x) : schulz_closed(Z, x));
  }
  bool smeared() const { return dlam > 0.0 || div > 0.0; }
  double sigma(double s) const {
    const double r = std::min(1.0, s / (2.0 * k));
    const double cos_theta = std::sqrt(std::max(0.0, 1.0 - r * r));
    return std::hypot(s * dlam, k * cos_theta * div);
  }
  double operator()(double s) const {
    if (!smeared()) return plain(s);
    const double sg = sigma(s);
    double sum = 0.0;
    for (int j = -half_nodes; j <= half_nodes; ++j)
      sum += weights[static_cast<size_t>(j + half_nodes)] * plain(s + sg * dz * j);
    return sum;
  }
};

// Sets up the smearing nodes for a table that reaches s_end.
void set_smearing(Curve* c, double s_end) {
  if (!c->smeared()) return;
  const double sigma_max = std::max(c->sigma(s_end), c->sigma(0.0));
  c->dz = std::min(0.25, 1.0 / (32.0 * c->R_nm * sigma_max));
  c->half_nodes = static_cast<int>(std::ceil(7.0 / c->dz));
  c->weights.resize(static_cast<size_t>(2 * c->half_nodes + 1));
  double total = 0.0;
  for (int j = -c->half_nodes; j <= c->half_nodes; ++j) {
    const double z = c->dz * j;
    total += c->weights[static_cast<size_t>(j + c->half_nodes)] = std::exp(-0.5 * z * z);
  }
  for (double& w : c->weights) w /= total;
}

void fill_table(const Curve& curve, double step, std::vector<double>& table, int threads) {
  const long n = static_cast<long>(table.size());
  parallel_rows(n, threads, [&](long begin, long end) {
    for (long j = begin; j < end; ++j) table[static_cast<size_t>(j)] = curve((j - 1) * step);
  });
}

// The largest error of the table against the curve at the midpoints, relative to the curve.
double table_error(const Curve& curve, double step, const std::vector<double>& table, int threads) {
  const long n = static_cast<long>(table.size()) - 3;
  std::vector<double> worst(static_cast<size_t>(std::max(1L, n)), 0.0);
  parallel_rows(n, threads, [&](long begin, long end) {
    for (long i = std::max(1L, begin); i < end; ++i) {
      const double exact = curve((i - 0.5) * step);
      const double read = cubic(&table[static_cast<size_t>(i - 1)], 0.5);
      worst[static_cast<size_t>(i)] = std::fabs(read - exact) / std::fabs(exact);
    }
  });
  double w = 0.0;
  for (double e : worst) w = std::max(w, std::isnan(e) ? 1.0 : e);
  return w;
}

// The step from the curve's fourth derivative on a pilot grid: the cubic rule's error is at
// most (9/16)/24 h^4 |I''''|, held to a tenth of the tolerance of the smallest value near
// each node (at a local minimum, the value at the vertex of the parabola through it).
double step_from_curvature(const Curve& curve, double s_end, double pilot, int threads) {
  const long n = static_cast<long>(std::ceil(s_end / pilot)) + 5;
  std::vector<double> v(static_cast<size_t>(n));
  parallel_rows(n, threads, [&](long begin, long end) {
    for (long j = begin; j < end; ++j) v[static_cast<size_t>(j)] = curve((j - 2) * pilot);
  });
  double step = 4.0 * pilot;
  for (long j = 2; j + 2 < n; ++j) {
    const double* p = &v[static_cast<size_t>(j - 2)];
    const double d4 = std::fabs(p[0] - 4.0 * p[1] + 6.0 * p[2] - 4.0 * p[3] + p[4]);
    double mag = std::min({std::fabs(p[1]), std::fabs(p[2]), std::fabs(p[3])});
    if (p[2] < p[1] && p[2] <= p[3]) {
      const double den = p[1] - 2.0 * p[2] + p[3];
      const double off = den > 0.0 ? 0.5 * (p[1] - p[3]) / den : 0.0;
      mag = std::min(mag, std::fabs(curve((j - 2 + off) * pilot)));
    }
    if (d4 <= 0.0) continue;
    const double h = pilot * std::pow(0.1 * kTableTolerance * mag * (24.0 * 16.0 / 9.0) / d4, 0.25);
    step = std::min(step, h);
  }
  return step;
}

// Tabulates the curve from s = -step to past s_end; false when it needs more than
// kMaxExactTable entries.
bool build_table(const Curve& curve, double s_end, std::vector<double>* table, double* pstep,
                 int threads) {
  const double pilot = 1.0 / (16.0 * curve.two_pi_R);
  double step = step_from_curvature(curve, s_end, pilot, threads);
  for (int attempt = 0; attempt < 6; ++attempt, step *= 0.5) {
    const double entries = std::ceil(s_end / step) + 5.0;
    if (!(entries <= static_cast<double>(kMaxExactTable))) return false;
    table->assign(static_cast<size_t>(entries), 0.0);
    fill_table(curve, step, *table, threads);
    if (table_error(curve, step, *table, threads) <= kTableTolerance) {
      *pstep = step;
      return true;
    }
  }
  return false;
}

// ---- Geometry ----------------------------------------------------------------------------

// The largest modulus of the image: the angle from the beam is largest at a corner of the
// detector rectangle (its sets below an angle under 90 degrees are convex), and the modulus
// grows with it; past 80 degrees, or where a corner does not project, 2/lambda.
double largest_modulus(const orbiscat_internal::ExactGrid& g, const WParams* wp, double k) {
  const double two_k = 2.0 * k;
  double m = 0.0;
  for (const double i_1 : {g.imin_1 - 0.5, g.imax_1 + 0.5}) {
    for (const double i_2 : {g.imin_2 - 0.5, g.imax_2 + 0.5}) {
      WaxsCoord w = {0, (i_1 + g.off_1) * g.ps_1, (i_2 + g.off_2) * g.ps_2};
      if (wp != nullptr) {
        w = waxs_S2Sp(wp, nullptr, w);
        if (w.status != 0) return two_k;
      }
      m = std::max(m, std::hypot(w.s_1, w.s_2));
    }
  }
  if (wp != nullptr && m > two_k * std::sin(0.5 * 80.0 * M_PI / 180.0)) return two_k;
  return std::min(two_k, m * 1.001);
}

ExactKernel make_kernel(const WParams* wp, const PParams* pp) {
  ExactKernel K{};
  if (wp != nullptr) {
    K.kivo = true;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) K.rot[i][j] = wp->Rot[j][i];
  }
  if (pp != nullptr) {
    K.pol = true;
    K.invert = pp->Invert != 0;
    K.halfdk2 = pp->wparams.halfdk2;
    K.factor = pp->Factor;
    K.p = pp->P;
    K.one_minus_p = 1.0 - pp->P;
    K.pa = pp->halfOnePlusCos2ChiCos2Psi;
    K.pb = pp->halfOneMinusCos2ChiCos2Psi;
    K.pc = pp->Cos2ChiSin2Psi;
  }
  return K;
}

using RowRoutine = long (*)(const ExactKernel&, const double*, long, double, double*);

RowRoutine select_route(orbiscat_internal::FastIsa isa) {
  using orbiscat_internal::FastIsa;
  if (isa == FastIsa::Best) {
    isa = orbiscat_internal::fast_isa_available(FastIsa::Avx512) ? FastIsa::Avx512
          : orbiscat_internal::fast_isa_available(FastIsa::Avx2) ? FastIsa::Avx2
                                                                 : FastIsa::Portable;
  }
  if (!orbiscat_internal::fast_isa_available(isa)) isa = FastIsa::Portable;
  if (isa == FastIsa::Avx512) return orbiscat_internal::exact_row_avx512;
  if (isa == FastIsa::Avx2) return orbiscat_internal::exact_row_avx2;
  return orbiscat_internal::exact_row_portable;
}

// Pixels of a row computed at a time: the buffers live on the stack.
constexpr long kSegment = 256;

// The curve of model with the options' smearing, at k = 1/lambda.
Curve model_curve(const ExactModel& model, const ExactOptions& options, double k) {
  Curve curve{};
  curve.schulz = model.schulz;
  curve.Z = model.Z;
  curve.R_nm = model.R * 1e9;
  curve.two_pi_R = kTwoPi * curve.R_nm;
  const double V = kFourPiThird * model.R * model.R * model.R;
  const double re = kElectronRadius;
  const double n =
      model.schulz ? model.vfr * (1.0 - model.vfr) / (kFourPiThird * R3_schulz(model.R, model.Z))
                   : model.vfr * (1.0 - model.vfr) / V;
  curve.scale = n * re * re * model.dre * model.dre * V * V * model.d;
  curve.dlam = options.dlam;
  curve.div = options.div;
  curve.k = k;
  return curve;
}

// The tables a kernel reads; they must outlive it.
struct CurveTables {
  std::vector<double> table;  // the curve, read by the kernel
  std::vector<double> inner;  // the unsmeared Schulz curve, read while the table is made
};

// Sets up how the kernel reads the curve out to s_end: a table for Schulz or a smeared curve,
// else the sphere's closed form. OutOfRange with a message when neither can be had.
void set_curve(Curve curve, double s_end, int threads, ExactKernel* K, CurveTables* tables,
               int* pstatus) {
  static constexpr const char* kRoutine = "exact mode";
  if (curve.schulz || curve.smeared()) {
    set_smearing(&curve, s_end);
    double step = 0.0;
    bool ok = true;
    if (curve.schulz && curve.smeared()) {
      // Each smeared value reads the curve at 2 * 7 / dz + 1 nodes: a table of the Schulz
      // curve out to the last node costs less than its closed form at every node.
      Curve sharp = curve;
      sharp.dlam = sharp.div = 0.0;
      const double reach = s_end + 7.0 * std::max(curve.sigma(s_end), curve.sigma(0.0));
      double inner_step = 0.0;
      ok = build_table(sharp, reach * 1.01, &tables->inner, &inner_step, threads);
      curve.inner = &tables->inner;
      curve.inner_inv_step = 1.0 / inner_step;
    }
    if (!ok || !build_table(curve, s_end, &tables->table, &step, threads)) {
      fprintf(stderr,
              "ERROR: Exact mode: the curve needs more than %ld table entries to be read within "
              "%g of its value over this image\n",
              kMaxExactTable, kTableTolerance);
      refuse(kRoutine, "curve table too long", OutOfRange, pstatus);
      return;
    }
    K->table = true;
    K->tab = tables->table.data();
    K->inv_step = 1.0 / step;
    K->last_u = static_cast<double>(tables->table.size()) - 3.0;
    return;
  }
  if (!(s_end * curve.two_pi_R < kMaxSineArgument)) {
    fprintf(stderr,
            "ERROR: Exact mode: q R reaches %g on this image, beyond the %g that the sine "
            "handles\n",
            s_end * curve.two_pi_R, kMaxSineArgument);
    refuse(kRoutine, "q R too large", OutOfRange, pstatus);
    return;
  }
  K->scale = curve.scale;
  K->two_pi_R = curve.two_pi_R;
}

// The rays of an image's pixels, sub x sub per pixel: the ray of sub-pixel a of column i_1 at
// i_1 + off_1 + (a + 1/2)/sub - 1/2, and of sub-pixel b of row i_2 likewise.
struct SubPixels {
  const orbiscat_internal::ExactGrid& grid;
  long sub;
  long n_1;                 // columns
  std::vector<double> w_1;  // w_1[a * n_1 + j]: the coordinate of column j's sub-pixel a

  SubPixels(const orbiscat_internal::ExactGrid& g, long sub_per_axis)
      : grid(g),
        sub(sub_per_axis),
        n_1(static_cast<long>(g.imax_1) - g.imin_1 + 1),
        w_1(static_cast<size_t>(sub_per_axis * n_1)) {
    for (long a = 0; a < sub; ++a)
      for (long j = 0; j < n_1; ++j)
        w_1[static_cast<size_t>(a * n_1 + j)] =
            ((grid.imin_1 + j) + grid.off_1 + shift(a)) * grid.ps_1;
  }
  double shift(long a) const { return (a + 0.5) / static_cast<double>(sub) - 0.5; }
  double w_2(long i_2, long b) const { return (i_2 + grid.off_2 + shift(b)) * grid.ps_2; }
};

// Puts a pixel's value into the image by the accumulation rule, in double as the default
// route applies it.
struct Accumulate {
  bool has_dummy;
  float dummy, ddummy;
  void operator()(float& out, double v) const {
    const double cur = out;
    const bool is_dummy = has_dummy && std::fabs(cur - dummy) <= ddummy;
    out = static_cast<float>(is_dummy ? v : cur + v);
  }
};

// The values of len pixels from column j0 of a row at w_2 on the route, its tail portable.
void segment_values(RowRoutine route, const ExactKernel& K, const double* w, long len, double w_2,
                    double* value) {
  const long done = route(K, w, len, w_2, value);
  orbiscat_internal::exact_row_portable(K, w + done, len - done, w_2, value + done);
}

// One ray per pixel: len pixels of row i_2 from column j0 into row.
void fill_segment(RowRoutine route, const ExactKernel& K, const SubPixels& rays, long i_2, long j0,
                  long len, const Accumulate& update, float* row) {
  double value[kSegment];
  const double w_2 = (i_2 + rays.grid.off_2) * rays.grid.ps_2;
  segment_values(route, K, &rays.w_1[static_cast<size_t>(j0)], len, w_2, value);
  for (long j = 0; j < len; ++j) {
    if (!std::isnan(value[j])) update(row[j0 + j], value[j]);
  }
}

// sub x sub rays per pixel, each weighted by its share of the pixel's solid angle.
void fill_segment_rays(RowRoutine route, const ExactKernel& K, const SubPixels& rays, long i_2,
                       long j0, long len, const Accumulate& update, float* row) {
  double value[kSegment], sum[kSegment], weight[kSegment];
  const double kk = K.k * K.k;
  std::fill(sum, sum + len, 0.0);
  std::fill(weight, weight + len, 0.0);
  for (long b = 0; b < rays.sub; ++b) {
    const double w_2 = rays.w_2(i_2, b);
    for (long a = 0; a < rays.sub; ++a) {
      const double* w = &rays.w_1[static_cast<size_t>(a * rays.n_1 + j0)];
      segment_values(route, K, w, len, w_2, value);
      for (long j = 0; j < len; ++j) {
        if (std::isnan(value[j])) continue;
        // The sub-ray's share of the pixel's solid angle.
        double omega = 1.0;
        if (K.kivo) {
          const double l2 = 1.0 + (w[j] * w[j] + w_2 * w_2) / kk;
          omega = 1.0 / (l2 * std::sqrt(l2));
        }
        sum[j] += omega * value[j];
        weight[j] += omega;
      }
    }
  }
  for (long j = 0; j < len; ++j) {
    if (weight[j] > 0.0) update(row[j0 + j], sum[j] / weight[j]);
  }
}

}  // namespace

namespace orbiscat_internal {

double exact_schulz_f2(double Z, double x) {
  x = std::fabs(x);
  return x < std::min(1.0, 0.25 * (Z + 1.0)) ? schulz_series(Z, x) : schulz_closed(Z, x);
}

void fill_pixels_exact(float* data, const ExactGrid& grid, const ExactModel& model,
                       const ExactOptions& options, const WParams* wparams, const PParams* pparams,
                       float dummy, float ddummy, int threads, FastIsa isa, int* pstatus) {
  *pstatus = Success;
  if (grid.imax_1 < grid.imin_1 || grid.imax_2 < grid.imin_2) return;
  ExactKernel K = make_kernel(wparams, pparams);
  K.k = grid.k;
  const double s_end = largest_modulus(grid, wparams, grid.k);
  K.s_max = s_end;
  CurveTables tables;
  set_curve(model_curve(model, options, grid.k), s_end, threads, &K, &tables, pstatus);
  if (*pstatus != Success) return;

  const SubPixels rays(grid, options.sub);
  const long n_2 = static_cast<long>(grid.imax_2) - grid.imin_2 + 1;
  const RowRoutine route = select_route(isa);
  const Accumulate update{DUMMYDEFINED(dummy, ddummy), dummy, ddummy};
  orbiscat_progress_rows_begin(n_2);  // a long sub-pixel run shows how far it is
  parallel_rows(n_2, threads, [&](long begin, long end) {
    for (long r = begin; r < end; ++r) {
      const long i_2 = grid.imin_2 + r;
      float* row = data + i_2 * grid.dim_1 + grid.imin_1;
      for (long j0 = 0; j0 < rays.n_1; j0 += kSegment) {
        const long len = std::min(kSegment, rays.n_1 - j0);
        if (rays.sub == 1)
          fill_segment(route, K, rays, i_2, j0, len, update, row);
        else
          fill_segment_rays(route, K, rays, i_2, j0, len, update, row);
      }
    }
  });
  orbiscat_progress_rows_end();
}

double rectangle_solid_angle(double x_1, double x_2, double y_1, double y_2, double dis) {
  const double size = std::max(std::fabs(x_2 - x_1), std::fabs(y_2 - y_1));
  if (size > 0.2 * dis) {
    auto corner = [dis](double x, double y) {
      return std::atan(x * y / (dis * std::sqrt(x * x + y * y + dis * dis)));
    };
    return (corner(x_2, y_2) - corner(x_1, y_2)) - (corner(x_2, y_1) - corner(x_1, y_1));
  }
  // The integrand dis / L^3 is analytic within dis of the rectangle: 8 Gauss-Legendre nodes
  // per axis leave an error below (dis / size)^-16.
  static constexpr double kNode[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                      0.9602898564975363};
  static constexpr double kWeight[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                        0.1012285362903763};
  const double cx = 0.5 * (x_1 + x_2), hx = 0.5 * (x_2 - x_1);
  const double cy = 0.5 * (y_1 + y_2), hy = 0.5 * (y_2 - y_1);
  double total = 0.0;
  for (int a = 0; a < 8; ++a) {
    const double x = cx + hx * (a < 4 ? -kNode[a] : kNode[a - 4]);
    const double wx = kWeight[a < 4 ? a : a - 4];
    for (int b = 0; b < 8; ++b) {
      const double y = cy + hy * (b < 4 ? -kNode[b] : kNode[b - 4]);
      const double l2 = x * x + y * y + dis * dis;
      total += wx * kWeight[b < 4 ? b : b - 4] * dis / (l2 * std::sqrt(l2));
    }
  }
  return total * hx * hy;
}

void exact_photons(float* data, long dim_1, long dim_2, double off_1, double off_2, double pix_1,
                   double pix_2, double dis, double I1, float dummy, float ddummy, int threads) {
  if (data == nullptr || dim_1 <= 0 || dim_2 <= 0) return;
  parallel_rows(dim_2, threads, [&](long begin, long end) {
    for (long i_2 = begin; i_2 < end; ++i_2) {
      const double y = (i_2 + off_2) * pix_2;
      float* row = data + i_2 * dim_1;
      for (long i_1 = 0; i_1 < dim_1; ++i_1) {
        if (!NODUMMY(row[i_1], dummy, ddummy)) continue;
        const double x = (i_1 + off_1) * pix_1;
        const double omega = rectangle_solid_angle(x - 0.5 * pix_1, x + 0.5 * pix_1,
                                                   y - 0.5 * pix_2, y + 0.5 * pix_2, dis);
        row[i_1] = static_cast<float>(row[i_1] * (I1 * omega));
      }
    }
  });
}

void exact_model_from_text(const char* rad, ExactModel* pm, int* pstatus) {
  *pstatus = Success;
  char first[IO_len], field[IO_len];
  const char* rest = LeftFL(rad, ",", first, IO_len);
  const int type = string2distributiontype(first);
  if (type == MonoDisperse) {
    pm->schulz = false;
    pm->R = floatexpr(first, pstatus);
    return;
  }
  if (type == Schulz && rest != nullptr) {
    pm->schulz = true;
    rest = LeftFL(rest + 1, ",", field, IO_len);
    pm->R = floatexpr(field, pstatus);
    if (*pstatus != Success) return;
    pm->Z = floatexpr(rest != nullptr ? rest + 1 : "", pstatus);
    return;
  }
  fprintf(stderr,
          "ERROR: Exact mode (+exa, -sub, -dlam, -div) needs a sphere model (a radius or "
          "Schulz,R,Z), not \"%s\": a table is known only at its own points and a user "
          "function only through its evaluator; leave exact mode out for them\n",
          rad);
  refuse("exact mode", "exact mode needs a sphere model", Failed, pstatus);
}

}  // namespace orbiscat_internal

void exact_read_options(CommandBlock* pcb, long num[], ExactOptions* po, int* pstatus) {
  static constexpr const char* kRoutine = "exact mode";
  *po = ExactOptions{};
  *pstatus = Success;
  po->on = option_flag("exa", pcb, pstatus).V != 0;
  if (*pstatus != Success) return;
  const IO_lvexp* sub = static_cast<const IO_lvexp*>(option_parameter_search("sub", pcb, pstatus));
  if (*pstatus != Success) return;
  if (sub->I && !orbiscat_option_deferred(num, sub->V)) {
    po->sub = longkeyvalue(sub->V, pcb, pcb->ib, num, 1, pstatus);
    if (*pstatus != Success) {
      fprintf(stderr, "ERROR: The value of -sub is no whole number: %s\n", sub->V);
      return refuse(kRoutine, "sub", *pstatus, pstatus);
    }
    if (po->sub < 1 || po->sub > kMaxSubPixels) {
      fprintf(stderr, "ERROR: The sub-pixels per axis (-sub) must be 1 to %ld, not %ld\n",
              kMaxSubPixels, po->sub);
      return refuse(kRoutine, "sub", OutOfRange, pstatus);
    }
  }
  struct Spread {
    const char* name;
    const char* what;
    double limit;
    double* value;
  };
  const Spread spreads[] = {
      {"dlam", "relative wavelength spread (-dlam)", kMaxWavelengthSpread, &po->dlam},
      {"div", "beam divergence (-div, rad)", kMaxDivergence, &po->div}};
  for (const Spread& s : spreads) {
    if (orbiscat_read_float_option(pcb, num, s.name, s.value, pstatus) &&
        !(*s.value >= 0.0 && *s.value <= s.limit)) {
      fprintf(stderr, "ERROR: The %s must be 0 to %g, not %g\n", s.what, s.limit, *s.value);
      return refuse(kRoutine, s.name, OutOfRange, pstatus);
    }
    if (*pstatus != Success) return refuse(kRoutine, s.name, *pstatus, pstatus);
  }
  po->on = po->on || po->sub > 1 || po->dlam > 0.0 || po->div > 0.0;
}

void orbiscat_check_exact(CommandBlock* pcb, ImageBlock /*ib*/[], int* pstatus) {
  ExactOptions o;
  exact_read_options(pcb, nullptr, &o, pstatus);
  if (*pstatus != Success || !o.on) return;
  const IO_line rad = option_line("rad", pcb, pcb->ib, nullptr, 1, pstatus);
  if (*pstatus != Success) return;
  char first[IO_len];
  LeftFL(rad.V, ",", first, IO_len);
  const int type = string2distributiontype(first);
  if (type == MonoDisperse || type == Schulz) return;
  orbiscat_internal::ExactModel m;
  orbiscat_internal::exact_model_from_text(rad.V, &m, pstatus);
}

void orbiscat_exact_fill(const ExactOptions& o, const char* rad, float dre, float vfr, float d,
                         ImageHeaderBlock* pihb, const WParams* wparams, const PParams* pparams,
                         int threads, int* pstatus) {
  orbiscat_internal::ExactModel model;
  orbiscat_internal::exact_model_from_text(rad, &model, pstatus);
  if (*pstatus != Success) return;
  model.dre = dre;
  model.vfr = vfr;
  model.d = d;
  const ImageHeaderBlock& h = *pihb;
  using namespace orbiscat_pixel;
  const orbiscat_internal::ExactGrid grid{
      0,
      static_cast<int>(h.Dim[1] - 1),
      0,
      static_cast<int>(h.Dim[2] - 1),
      h.Dim[1],
      offset_double(h.Offset[1].V, h.Center[1].V),
      step_double(h.PixSiz[1].V, h.SampleDistance.V, h.WaveLength.V),
      offset_double(h.Offset[2].V, h.Center[2].V),
      step_double(h.PixSiz[2].V, h.SampleDistance.V, h.WaveLength.V),
      1e-9 / static_cast<double>(h.WaveLength.V)};
  orbiscat_internal::fill_pixels_exact(h.Data, grid, model, o, wparams, pparams, h.Dummy.V,
                                       h.DDummy.V, threads, orbiscat_internal::FastIsa::Best,
                                       pstatus);
}

void orbiscat_exact_photons(ImageHeaderBlock* pihb, float I1, int threads) {
  const ImageHeaderBlock& h = *pihb;
  orbiscat_internal::exact_photons(
      h.Data, h.Dim[1], h.Dim[2], orbiscat_pixel::offset_double(h.Offset[1].V, h.Center[1].V),
      orbiscat_pixel::offset_double(h.Offset[2].V, h.Center[2].V), h.PixSiz[1].V, h.PixSiz[2].V,
      h.SampleDistance.V, I1, h.Dummy.V, h.DDummy.V, threads);
}
