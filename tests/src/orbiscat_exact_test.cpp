// Exact mode against an independent double-precision model written from the physics: the ray
// from the sample to each pixel of the rotated detector, the sphere form factor (averaged over
// Schulz radii by quadrature over the density), the Thomson polarization factor from the
// Stokes parameters, the solid angle of the pixel's rectangle; pixel-area integration against
// a Gauss-Legendre rule over each pixel; smearing against a direct convolution of the curve.
// Then the same bits on every route and thread count, and the refusals.
#include "orbiscat_exact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "orbiscat_run.h"
#include "polarization.h"
#include "test_support.h"
#include "waxs.h"

namespace {

using orbiscat_test::Image;
using test_support::Mat;

// The program holds every parameter as the single-precision value of the header and the
// options: the model takes those values, exactly, and computes with them in double.
constexpr double f32(double v) { return static_cast<float>(v); }
constexpr double kRe = 2.8179403262e-15;  // classical electron radius, m
constexpr double kDre = f32(1e28), kVfr = f32(0.01), kD = f32(1e-3);
constexpr double kRot[3] = {f32(0.1), f32(-0.05), f32(0.3)};
constexpr double kP = f32(0.9), kChi = f32(10.0 * M_PI / 180.0), kPsi = f32(30.0 * M_PI / 180.0);

double volume(double R) { return 4.0 / 3.0 * M_PI * R * R * R; }

double sphere_f2(double x) {
  if (std::fabs(x) < 1e-3) {
    const double f = 1.0 - x * x / 10.0 + x * x * x * x / 280.0;
    return f * f;
  }
  const double f = 3.0 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
  return f * f;
}

// <R^6 F^2(x R / Rm)> / Rm^6 over the Schulz density r^Z exp(-(Z+1) r), r = R / Rm, by
// Simpson's rule over 0 .. rmax with n intervals.
double schulz_average(double Z, double x, int n = 20000) {
  // r = t^2 keeps the integrand smooth at r = 0 also for Z < 1.
  const double tmax = std::sqrt(1.0 + 12.0 / std::sqrt(Z + 1.0) + 40.0 / (Z + 1.0));
  const double h = tmax / n;
  double num = 0, den = 0;
  for (int i = 1; i <= n; ++i) {
    const double t = i * h, r = t * t;
    const double w =
        (i == n ? 1 : (i % 2 ? 4 : 2)) * 2 * t * std::exp(Z * std::log(r) - (Z + 1) * r);
    num += w * std::pow(r, 6) * sphere_f2(x * r);
    den += w;
  }
  return num / den;
}

struct Sample {
  double R_m;
  double Z;  // 0: monodisperse
  // Scattered fraction per solid angle at s (1/nm).
  double operator()(double s) const {
    const double R = f32(R_m);
    const double x = 2 * M_PI * s * 1e9 * R;
    if (Z == 0) return kVfr * (1 - kVfr) * volume(R) * kRe * kRe * kDre * kDre * kD * sphere_f2(x);
    // number density vfr (1 - vfr) / <V>, each sphere V^2 F^2: <V^2 F^2> / <V>.
    const double zp1 = Z + 1;
    const double r3 = (zp1 + 1) * (zp1 + 2) / (zp1 * zp1);  // <R^3> / Rm^3
    return kVfr * (1 - kVfr) * kRe * kRe * kDre * kDre * kD * volume(R) * schulz_average(Z, x) / r3;
  }
};

struct Geometry {
  int dim_1, dim_2;
  double pix, dis, wvl, cen_1, cen_2;
};

// The geometry as the program holds it.
Geometry held(const Geometry& g) {
  return {g.dim_1, g.dim_2, f32(g.pix), f32(g.dis), f32(g.wvl), f32(g.cen_1), f32(g.cen_2)};
}
// The incoming photons behind the sample, monv * trm in single precision.
constexpr double kI1 = static_cast<float>(f32(1e13) * f32(0.5));

// Detector point (x1, x2) in m from the point of normal incidence: 2 sin(theta)/lambda in
// 1/nm and the polarization factor of the ray.
void ray(const Geometry& g, double x1, double x2, double* s, double* pol) {
  const Mat D = test_support::rotation(kRot[0], kRot[1], kRot[2]);
  const double p[3] = {x1, x2, -g.dis};
  double v[3] = {0, 0, 0};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) v[r] += D[r][c] * p[c];
  const double L = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double u[3] = {v[0] / L, v[1] / L, v[2] / L};
  // 2 sin(theta) from the chord between the beam direction (0, 0, -1) and u.
  const double chord = std::sqrt(u[0] * u[0] + u[1] * u[1] + (u[2] + 1) * (u[2] + 1));
  *s = chord / (g.wvl * 1e9);
  const double S1 = kP * std::cos(2 * kChi) * std::cos(2 * kPsi);
  const double S2 = kP * std::cos(2 * kChi) * std::sin(2 * kPsi);
  *pol = 1.0 - 0.5 * ((1 + S1) * u[0] * u[0] + 2 * S2 * u[0] * u[1] + (1 - S1) * u[1] * u[1]);
}

// The solid angle of the rectangle [a1, b1] x [a2, b2] at distance d: four arctangents.
double rect_omega(double a1, double b1, double a2, double b2, double d) {
  auto F = [d](double x, double y) { return std::atan(x * y / (d * std::hypot(x, y, d))); };
  return F(b1, b2) - F(a1, b2) - F(b1, a2) + F(a1, a2);
}

std::vector<std::string> command(const Geometry& g, const std::string& out, const std::string& rad,
                                 bool norm) {
  std::vector<std::string> a = {"-omod",
                                "n",
                                "-orot",
                                "0.1",
                                "-0.05",
                                "0.3",
                                out,
                                "-1",
                                std::to_string(g.dim_1),
                                std::to_string(g.dim_2)};
  char buf[64];
  for (double v : {g.pix, g.pix, g.cen_1, g.cen_2, g.dis, g.wvl}) {
    std::snprintf(buf, sizeof buf, "%.17g", v);
    a.push_back(buf);
  }
  a.push_back(rad);
  for (const char* v : {"1e28", "0.01", "1e-3", "0.9", "10_deg", "30_deg"}) a.push_back(v);
  if (norm) {
    a.push_back("yes");
  } else {
    for (const char* v : {"no", "1e13", "0.5"}) a.push_back(v);
  }
  return a;
}

Image run_image(const std::vector<std::string>& args, const std::vector<std::string>& extra,
                const test_support::ScopedTempDir& dir) {
  std::vector<std::string> all = extra;
  all.insert(all.end(), args.begin(), args.end());
  const orbiscat_test::Result r = orbiscat_test::run(all, dir.path().string());
  EXPECT_EQ(0, r.exit_code) << r.err;
  return orbiscat_test::read_image(dir.file("p.ixa"));
}

struct PatternCase {
  const char* name;
  Geometry g;
  Sample sample;
  std::string rad;
  bool norm;
};

// Configurations where the default route errs by more than 1 %: large pixels close to the
// sample (the profile step spans several fringes), and large spheres far away.
const PatternCase kPatterns[] = {
    {"1 mm pixels at 5 cm, spheres of 10 nm",
     {40, 36, 1e-3, 0.05, 0.1e-9, 20.3, 17.6},
     {10e-9, 0},
     "10_nm",
     true},
    {"1 mm pixels at 5 cm, spheres of 10 nm, photons",
     {40, 36, 1e-3, 0.05, 0.1e-9, 20.3, 17.6},
     {10e-9, 0},
     "10_nm",
     false},
    {"172 um pixels at 10 m, spheres of 500 nm",
     {96, 64, 172e-6, 10.0, 0.1e-9, 48.2, 30.9},
     {500e-9, 0},
     "500_nm",
     true},
    {"1 mm pixels at 5 cm, Schulz 8 nm, Z = 40",
     {24, 20, 1e-3, 0.05, 0.1e-9, 12.3, 9.6},
     {8e-9, 40},
     "Schulz,8_nm,40",
     true},
};

TEST(ExactPattern, MatchesIndependentPhysicsWhereTheDefaultDeviates) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  for (const PatternCase& c : kPatterns) {
    SCOPED_TRACE(c.name);
    const Geometry g = held(c.g);
    const std::vector<std::string> args = command(g, "p.ixa", c.rad, c.norm);
    const Image exact = run_image(args, {"+exa"}, dir);
    const Image plain = run_image(args, {}, dir);
    ASSERT_TRUE(exact.ok && plain.ok);
    ASSERT_EQ(g.dim_1 * g.dim_2, static_cast<int>(exact.data.size()));
    double worst_exact = 0, worst_plain = 0, smallest = 1e300, largest = 0;
    for (int i2 = 0; i2 < g.dim_2; ++i2) {
      for (int i1 = 0; i1 < g.dim_1; ++i1) {
        const double x1 = (i1 + 0.5 - g.cen_1) * g.pix, x2 = (i2 + 0.5 - g.cen_2) * g.pix;
        double s, pol;
        ray(g, x1, x2, &s, &pol);
        double gold = c.sample(s) * pol;
        if (!c.norm) {
          const double h = 0.5 * g.pix;
          gold *= kI1 * rect_omega(x1 - h, x1 + h, x2 - h, x2 + h, g.dis);
        }
        const size_t i = static_cast<size_t>(i1 + g.dim_1 * i2);
        // Every pixel relative to its own reference value, zeros of the form factor included.
        worst_exact = std::fmax(worst_exact, std::fabs(exact.data[i] - gold) / gold);
        worst_plain = std::fmax(worst_plain, std::fabs(plain.data[i] - gold) / gold);
        smallest = std::fmin(smallest, gold);
        largest = std::fmax(largest, gold);
      }
    }
    std::printf("%s: exact %.3g, default %.3g; values %.3g .. %.3g\n", c.name, worst_exact,
                worst_plain, smallest, largest);
    EXPECT_GT(worst_plain, 1e-2);  // the configuration is one where exact mode matters
    EXPECT_LT(worst_exact, 1e-6);
  }
}

TEST(ExactSchulz, AgainstQuadratureAndTheMonodisperseLimit) {
  // Below, at and above the switch from the series to the closed form, and far out.
  for (const double Z : {0.5, 3.0, 10.0, 40.0, 500.0}) {
    for (const double x : {0.0, 1e-3, 0.05, 0.3, 0.99, 1.01, 2.0, 4.4934, 7.7, 30.0, 120.0}) {
      SCOPED_TRACE("Z = " + std::to_string(Z) + ", x = " + std::to_string(x));
      const double gold = schulz_average(Z, x, 200000);
      EXPECT_NEAR(gold, orbiscat_internal::exact_schulz_f2(Z, x), 1e-8 * gold);
    }
  }
  // Z -> infinity: the monodisperse sphere (the distribution's width adds about x^2 / Z of
  // the value away from zeros, here below 1e-10).
  for (const double x : {0.0, 0.5, 2.0, 3.0, 6.0, 10.0, 25.0}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(sphere_f2(x), orbiscat_internal::exact_schulz_f2(1e13, x), 1e-8 * sphere_f2(x));
  }
}

TEST(ExactPattern, PixelAreaAgainstGaussLegendreOverEachPixel) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  // Pixels that span a good part of a fringe: 1 mm at 5 cm, spheres of 4 nm.
  const Geometry g = held({20, 16, 1e-3, 0.05, 0.1e-9, 10.3, 7.6});
  const Sample sample{4e-9, 0};
  const std::vector<std::string> args = command(g, "p.ixa", "4_nm", false);
  // The pixel's photons: the intensity times the polarization over its rectangle, 12 x 12
  // Gauss-Legendre nodes weighted with dOmega = dis / L^3 dA.
  static const double kX[6] = {0.1252334085114689, 0.3678314989981802, 0.5873179542866175,
                               0.7699026741943047, 0.9041172563704749, 0.9815606342467192};
  static const double kW[6] = {0.2491470458134028, 0.2334925365383548, 0.2031674267230659,
                               0.1600783285433462, 0.1069393259953184, 0.0471753363865118};
  std::vector<double> gold(static_cast<size_t>(g.dim_1 * g.dim_2));
  for (int i2 = 0; i2 < g.dim_2; ++i2) {
    for (int i1 = 0; i1 < g.dim_1; ++i1) {
      const double c1 = (i1 + 0.5 - g.cen_1) * g.pix, c2 = (i2 + 0.5 - g.cen_2) * g.pix;
      double sum = 0;
      for (int a = 0; a < 12; ++a) {
        for (int b = 0; b < 12; ++b) {
          const double x1 = c1 + 0.5 * g.pix * (a < 6 ? -kX[a] : kX[a - 6]);
          const double x2 = c2 + 0.5 * g.pix * (b < 6 ? -kX[b] : kX[b - 6]);
          const double w = kW[a % 6] * kW[b % 6] * 0.25 * g.pix * g.pix;
          const double l2 = x1 * x1 + x2 * x2 + g.dis * g.dis;
          double s, pol;
          ray(g, x1, x2, &s, &pol);
          sum += w * g.dis / (l2 * std::sqrt(l2)) * sample(s) * pol;
        }
      }
      gold[static_cast<size_t>(i1 + g.dim_1 * i2)] = kI1 * sum;
    }
  }
  auto worst = [&](const Image& im) {
    double w = 0;
    for (size_t i = 0; i < gold.size(); ++i)
      w = std::fmax(w, std::fabs(im.data[i] - gold[i]) / gold[i]);
    return w;
  };
  const Image one = run_image(args, {"+exa"}, dir);
  const Image eight = run_image(args, {"-sub", "8"}, dir);
  const Image sixteen = run_image(args, {"-sub", "16"}, dir);
  ASSERT_TRUE(one.ok && eight.ok && sixteen.ok);
  const double err_1 = worst(one), err_8 = worst(eight), err_16 = worst(sixteen);
  // The midpoint rule's error falls as 1/n^2: removing that term (Richardson) from the 8 x 8
  // and 16 x 16 values leaves far less.
  double err_extrapolated = 0;
  for (size_t i = 0; i < gold.size(); ++i) {
    const double v = sixteen.data[i] + (sixteen.data[i] - eight.data[i]) / 3.0;
    err_extrapolated = std::fmax(err_extrapolated, std::fabs(v - gold[i]) / gold[i]);
  }
  std::printf("pixel area: 1 ray %.3g, 8 x 8 %.3g, 16 x 16 %.3g, extrapolated %.3g\n", err_1, err_8,
              err_16, err_extrapolated);
  EXPECT_GT(err_1, 1e-2);  // a pixel is not its centre here
  EXPECT_LT(err_16, 0.3 * err_8);
  EXPECT_LT(err_16, 0.02);
  EXPECT_LT(err_extrapolated, 0.05 * err_16);
}

TEST(ExactPattern, SmearingAgainstDirectConvolution) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const Geometry g = held({48, 8, 172e-6, 2.0, 0.1e-9, 0.3, 4.2});
  const Sample sample{15e-9, 0};
  const double dlam = f32(0.03), div = f32(2e-5);
  const std::vector<std::string> args = command(g, "p.ixa", "15_nm", true);
  const Image smeared = run_image(args, {"-dlam", "0.03", "-div", "20e-6"}, dir);
  const Image sharp = run_image(args, {"+exa"}, dir);
  ASSERT_TRUE(smeared.ok && sharp.ok);
  const double k = 1.0 / (g.wvl * 1e9);
  double worst = 0, sharp_min = 1e300, smeared_at_min = 0;
  for (int i2 = 0; i2 < g.dim_2; ++i2) {
    for (int i1 = 0; i1 < g.dim_1; ++i1) {
      double s, pol;
      ray(g, (i1 + 0.5 - g.cen_1) * g.pix, (i2 + 0.5 - g.cen_2) * g.pix, &s, &pol);
      const double cos_theta = std::sqrt(1 - (s / (2 * k)) * (s / (2 * k)));
      const double sigma = std::hypot(s * dlam, k * cos_theta * div);
      // Simpson over +-8 sigma of the curve, folded at s = 0, times the normal density.
      const int n = 8000;
      const double h = 16 * sigma / n;
      double sum = 0;
      for (int j = 0; j <= n; ++j) {
        const double z = -8 * sigma + j * h;
        const double w = (j == 0 || j == n) ? 1 : (j % 2 ? 4 : 2);
        sum += w * std::exp(-0.5 * z * z / (sigma * sigma)) * sample(std::fabs(s + z));
      }
      const double gold = sum * h / 3 / (sigma * std::sqrt(2 * M_PI)) * pol;
      const size_t i = static_cast<size_t>(i1 + g.dim_1 * i2);
      worst = std::fmax(worst, std::fabs(smeared.data[i] - gold) / gold);
      if (sharp.data[i] < sharp_min) {
        sharp_min = sharp.data[i];
        smeared_at_min = smeared.data[i];
      }
    }
  }
  std::printf("smearing: worst %.3g; deepest minimum %.3g, smeared %.3g\n", worst, sharp_min,
              smeared_at_min);
  EXPECT_LT(worst, 1e-6);
  EXPECT_GT(smeared_at_min, 10 * sharp_min);  // the minima fill in
}

// ---- Same bits on every route and thread count ----------------------------------------------

TEST(ExactPixelLoop, SameBitsOnEveryRouteAndThreadCount) {
  using orbiscat_internal::FastIsa;
  const double k = 10.0;
  WParams wp{};
  ASSERT_EQ(0, waxs_Init(&wp, 1, k, 0.02, -0.01, 0.03));
  PParams pp{};
  ASSERT_EQ(0, polarization_Init(&pp, 1, k, 0.02, -0.01, 0.03, 0.9, 0.2, -0.5, 1.0, 0));
  const orbiscat_internal::ExactGrid grid{0, 70, 0, 40, 71, -35.2, 0.011, -20.7, 0.012, k};
  struct Run {
    const char* name;
    orbiscat_internal::ExactModel model;
    ExactOptions options;
    bool kivo, pol;
  };
  const orbiscat_internal::ExactModel sphere{false, 12e-9, 0, 1e28, 0.01, 1e-3};
  const orbiscat_internal::ExactModel schulz{true, 5e-9, 30, 1e28, 0.01, 1e-3};
  const Run runs[] = {{"sphere", sphere, {true, 1, 0, 0}, true, true},
                      {"sphere, as is", sphere, {true, 1, 0, 0}, false, false},
                      {"Schulz", schulz, {true, 1, 0, 0}, true, true},
                      {"Schulz, 3 x 3 rays, smeared", schulz, {true, 3, 0.02, 1e-4}, true, true}};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    std::vector<float> first;
    for (FastIsa isa : {FastIsa::Portable, FastIsa::Avx2, FastIsa::Avx512}) {
      if (!orbiscat_internal::fast_isa_available(isa)) continue;
      for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(isa)) + ", " + std::to_string(threads));
        std::vector<float> data(71 * 41, -1.0f);
        int status = -1;
        orbiscat_internal::fill_pixels_exact(data.data(), grid, r.model, r.options,
                                             r.kivo ? &wp : nullptr, r.pol ? &pp : nullptr, -1.0f,
                                             0.1f, threads, isa, &status);
        ASSERT_EQ(Success, status);
        long changed = 0;
        for (float v : data) changed += v != -1.0f;
        ASSERT_EQ(static_cast<long>(data.size()), changed);
        if (first.empty()) {
          first = data;
        } else {
          ASSERT_EQ(0, std::memcmp(first.data(), data.data(), data.size() * sizeof(float)));
        }
      }
    }
  }
}

TEST(ExactPattern, RectangleSolidAngle) {
  // From a pixel far away to one as large as the distance, against the four arctangents.
  struct Case {
    double a1, b1, a2, b2, d;
  };
  for (const Case& c :
       {Case{0.1, 0.100172, -0.2, -0.199828, 10.0}, Case{-5e-4, 5e-4, 0.01, 0.011, 0.05},
        Case{0.0, 0.03, 0.0, 0.04, 0.05}, Case{-0.1, 0.2, 0.05, 0.3, 0.1}}) {
    const double gold = rect_omega(c.a1, c.b1, c.a2, c.b2, c.d);
    EXPECT_NEAR(gold, orbiscat_internal::rectangle_solid_angle(c.a1, c.b1, c.a2, c.b2, c.d),
                1e-9 * gold);
  }
}

// ---- Bad input ------------------------------------------------------------------------------

TEST(ExactProgram, BadInputIsRefusedBeforeAnyOutput) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    std::vector<std::string> options;
    const char* message;
  };
  const Case cases[] = {
      {{"-sub", "0"}, "ERROR: The sub-pixels per axis (-sub) must be 1 to 64, not 0"},
      {{"-sub", "65"}, "ERROR: The sub-pixels per axis (-sub) must be 1 to 64, not 65"},
      {{"-sub", "two"}, "ERROR: The value of -sub is no whole number: two"},
      {{"-dlam", "-0.01"},
       "ERROR: The relative wavelength spread (-dlam) must be 0 to 0.5, not -0.01"},
      {{"-div", "10_deg"}, "ERROR: The beam divergence (-div, rad) must be 0 to 0.1, not 0.174533"},
      {{"-div", "nan"}, "ERROR: The value of -div is no number: nan"},
      {{"+exa", "-rad", "File,curve.txt"},
       "ERROR: Exact mode (+exa, -sub, -dlam, -div) needs a sphere model (a radius or "
       "Schulz,R,Z), not \"File,curve.txt\""},
      {{"-dlam", "0.01", "-rad", "Function,exp(-_q)"},
       "needs a sphere model (a radius or Schulz,R,Z), not \"Function,exp(-_q)\""},
  };
  test_support::write_file(dir.file("curve.txt"), "0.001\t1000\n0.1\t5\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.options;
    for (const char* a : {"out.ixa", "-1", "32", "32"}) args.push_back(a);
    const orbiscat_test::Result r = orbiscat_test::run(args, dir.path().string());
    EXPECT_NE(0, r.exit_code);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_TRUE(test_support::read_file(dir.file("out.ixa")).empty());
  }
}

}  // namespace
