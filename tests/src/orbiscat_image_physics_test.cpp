// The pattern that the program writes, checked against an independent double-precision model
// written from the physics: the ray from the sample to each pixel of the rotated detector,
// the sphere form factor (averaged over Schulz radii by quadrature), the Thomson
// polarization factor from the Stokes parameters and the solid angle of each pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orbiscat_run.h"
#include "test_support.h"

namespace {

using orbiscat_test::Image;
using test_support::Mat;

constexpr double kRe = 2.8179403262e-15;  // classical electron radius, m
constexpr int kDim1 = 128, kDim2 = 96;
constexpr double kPix = 50e-6, kDis = 2.0, kWvl = 0.1e-9;
constexpr double kCen1 = 40.3, kCen2 = 61.7;  // point of normal incidence, pixel coordinates
constexpr double kRot[3] = {0.1, -0.05, 0.3};
constexpr double kP = 0.9, kChi = 10.0 * M_PI / 180.0, kPsi = 30.0 * M_PI / 180.0;
// The monodisperse radius puts the detector near a maximum of the form factor (2 pi s R
// about 12.5 at s = 1.1/nm); the Schulz average has no zeros.
constexpr double kRMono = 1.8e-9, kR = 2e-9, kZ = 10.0, kDre = 1e28, kVfr = 0.01, kD = 1e-3;
constexpr double kI0 = 1e13, kTrm = 0.5;

struct Ray {
  double s;      // 2 sin(theta) / lambda, 1/nm
  double pol;    // polarization factor
  double omega;  // solid angle of the pixel, sr
};

// The ray to the centre of pixel (i1, i2) of the detector turned by the rotations: the
// detector point (x1, x2, -dis) in its own frame is turned into the laboratory; the primary
// beam runs along -x3.
Ray ray(int i1, int i2) {
  const Mat D = test_support::rotation(kRot[0], kRot[1], kRot[2]);
  const double p[3] = {(i1 + 0.5 - kCen1) * kPix, (i2 + 0.5 - kCen2) * kPix, -kDis};
  double v[3] = {0, 0, 0};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) v[r] += D[r][c] * p[c];
  const double L = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double u[3] = {v[0] / L, v[1] / L, v[2] / L};
  const double cos2theta = -u[2];
  const double sin_theta = std::sqrt((1.0 - cos2theta) / 2.0);
  Ray r;
  r.s = 2.0 * sin_theta / (kWvl * 1e9);
  // Stokes parameters of the primary beam; the ellipse axis at psi from x1 towards x2.
  const double S1 = kP * std::cos(2 * kChi) * std::cos(2 * kPsi);
  const double S2 = kP * std::cos(2 * kChi) * std::sin(2 * kPsi);
  // Scattered fraction: 1 - <|E . u|^2> for a unit field with the coherency matrix of S.
  r.pol = 1.0 - 0.5 * ((1 + S1) * u[0] * u[0] + 2 * S2 * u[0] * u[1] + (1 - S1) * u[1] * u[1]);
  // A pixel of area A seen at distance L under the angle between ray and normal (cos = dis/L).
  r.omega = kPix * kPix * (kDis / L) / (L * L);
  return r;
}

double sphere_f2(double x) {
  if (std::fabs(x) < 1e-6) return 1.0;
  const double f = 3.0 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
  return f * f;
}

double volume(double R) { return 4.0 / 3.0 * M_PI * R * R * R; }

// Scattered fraction per solid angle of monodisperse spheres of a dilute suspension.
double mono(double s) {
  const double q = 2 * M_PI * s * 1e9;  // 1/m
  return kVfr * (1 - kVfr) * volume(kRMono) * kRe * kRe * kDre * kDre * kD * sphere_f2(q * kRMono);
}

// The same for radii with the Schulz density R^Z exp(-(Z+1) R / Rmean): the number density
// is vfr (1 - vfr) / <V>, each sphere scatters V^2 F^2. Simpson's rule over 0 .. 5 Rmean.
struct SchulzQuadrature {
  static constexpr int n = 2000;
  std::vector<double> R, w;  // nodes and weights of the density
  double mean_v = 0;
  SchulzQuadrature() {
    const double h = 5 * kR / n;
    double w_sum = 0, v_sum = 0;
    for (int i = 0; i <= n; ++i) {
      R.push_back(i * h);
      const double simpson = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
      w.push_back(simpson * std::pow(R[i] / kR, kZ) * std::exp(-(kZ + 1) * R[i] / kR));
      w_sum += w[i];
      v_sum += w[i] * volume(R[i]);
    }
    for (double& x : w) x /= w_sum;
    mean_v = v_sum / w_sum;
  }
};

double schulz(double s) {
  static const SchulzQuadrature quad;
  const double q = 2 * M_PI * s * 1e9;
  double v2f2 = 0;
  for (int i = 0; i <= SchulzQuadrature::n; ++i) {
    const double v = volume(quad.R[i]);
    v2f2 += quad.w[i] * v * v * sphere_f2(q * quad.R[i]);
  }
  return kVfr * (1 - kVfr) * kRe * kRe * kDre * kDre * kD * v2f2 / quad.mean_v;
}

struct Case {
  const char* name;
  std::string rad;
  bool norm;
  double (*model)(double);
};

TEST(OrbiscatPattern, MatchesIndependentPhysics) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const Case cases[] = {{"mono normalized", "1.8e-9", true, mono},
                        {"mono absolute", "1.8_nm", false, mono},
                        {"schulz normalized", "Schulz,2e-9,10", true, schulz},
                        {"schulz absolute", "Schulz, 2_nm, 10", false, schulz}};
  // The profile step (1/nm per entry), for the bound on the linear interpolation.
  const double f_r = kPix / kDis * (1e-9 / kWvl);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file("p.ixa");
    std::vector<std::string> args = {"-omod", "n",    "-orot", "0.1",    "-0.05", "0.3",
                                     out,     "-1",   "128",   "96",     "50e-6", "50e-6",
                                     "40.3",  "61.7", "2.0",   "0.1e-9", c.rad,   "1e28",
                                     "0.01",  "1e-3", "0.9",   "10_deg", "30_deg"};
    if (c.norm) {
      args.push_back("yes");
    } else {
      for (const char* a : {"no", "1e13", "0.5"}) args.push_back(a);
    }
    const orbiscat_test::Result r = orbiscat_test::run(args, dir.path().string());
    ASSERT_EQ(0, r.exit_code) << r.err;
    const Image im = orbiscat_test::read_image(out);
    ASSERT_TRUE(im.ok);
    ASSERT_EQ(kDim1, im.dim_1);
    ASSERT_EQ(kDim2, im.dim_2);

    double max_rel = 0, max_rel_all = 0;
    long compared = 0;
    for (int i2 = 0; i2 < kDim2; ++i2) {
      for (int i1 = 0; i1 < kDim1; ++i1) {
        const Ray rr = ray(i1, i2);
        double gold = c.model(rr.s) * rr.pol;
        if (!c.norm) gold *= kI0 * kTrm * rr.omega;
        const double got = im.data[i1 + kDim1 * i2];
        const double rel = std::fabs(got - gold) / gold;
        max_rel_all = std::fmax(max_rel_all, rel);
        // Linear interpolation of the profile errs by about f_r^2 / 8 |I''| / I: compare
        // only where that is small, i.e. away from the zeros of the form factor.
        const double I0 = c.model(rr.s), Ip = c.model(rr.s + f_r), Im = c.model(rr.s - f_r);
        const double interp_err = std::fabs(Ip - 2 * I0 + Im) / 8 / I0;
        if (interp_err > 2e-5) continue;
        ++compared;
        max_rel = std::fmax(max_rel, rel);
      }
    }
    std::printf("%s: max relative deviation %.3g over %ld of %d pixels (%.3g over all)\n", c.name,
                max_rel, compared, kDim1 * kDim2, max_rel_all);
    EXPECT_GT(compared, kDim1 * kDim2 * 8 / 10);
    EXPECT_LT(max_rel, 1e-4);
    if (c.norm) {
      EXPECT_TRUE(std::isnan(im.key("Intensity0")));
    } else {
      EXPECT_FLOAT_EQ(1e13f, im.key("Intensity0"));
      EXPECT_FLOAT_EQ(5e12f, im.key("Intensity1"));
      EXPECT_FLOAT_EQ(1.0f, im.key("ExposureTime"));
    }
  }
}

}  // namespace
