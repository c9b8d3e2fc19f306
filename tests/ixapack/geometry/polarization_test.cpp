// Polarization factor, checked against the Thomson factor written with Stokes parameters.
#include "polarization.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "test_support.h"

namespace {

using test_support::printed;

using Vec = std::array<double, 3>;

constexpr int kKivo = 1;  // projections of the image coordinates
constexpr int kWaxs = 2;
constexpr double kDeg = M_PI / 180.0;

Vec rotate(const Vec& v, int axis, double a) {
  const double c = std::cos(a), s = std::sin(a);
  Vec r = v;
  const int p = axis % 3, q = (axis + 1) % 3;  // the plane that turns, right-handed
  r[p] = c * v[p] - s * v[q];
  r[q] = s * v[p] + c * v[q];
  return r;
}

// Unit ray of kivo coordinate (s1, s2) on a detector turned about x_1, x_2, then x_3.
Vec unit_ray(double k, double s1, double s2, double r1, double r2, double r3) {
  Vec v = rotate(rotate(rotate(Vec{s1, s2, -k}, 1, r1), 2, r2), 3, r3);
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / n, v[1] / n, v[2] / n};
}

// Thomson factor for a beam along -x_3 with Stokes parameters S1, S2 (relative to S0 = 1)
// whose linear part points at angle phi from x_1 towards x_2:
//   F = 1 - [ (X^2 + Y^2) + S1 (X^2 - Y^2) + 2 S2 X Y ] / 2,
// S1 = P cos 2chi cos 2phi, S2 = P cos 2chi sin 2phi; X, Y the in-plane ray components.
double thomson(const Vec& u, double P, double chi, double phi) {
  const double X = u[0], Y = u[1];
  const double s1 = P * std::cos(2 * chi) * std::cos(2 * phi);
  const double s2 = P * std::cos(2 * chi) * std::sin(2 * phi);
  return 1.0 - 0.5 * ((X * X + Y * Y) + s1 * (X * X - Y * Y) + 2 * s2 * X * Y);
}

struct Geometry {
  double r1, r2, r3;
};
const Geometry kGeometries[] = {{0, 0, 0}, {0.3, -0.2, 0.5}, {-0.5, 0.5, -0.4}};
const double kPixels[][2] = {{0, 0}, {0.05, -0.02}, {3, 4}, {-12, 7}, {40, -60}};

TEST(PolarizationFactor, MatchesThomsonFactorForManyStates) {
  const double k = 10.0;
  struct State {
    double P, chi_deg, psi_deg;
  };
  const State states[] = {{0, 0, 0},     {0, 30, 70},      {1, 0, 0},   {1, 0, 30},   {1, 0, -75},
                          {0.7, 20, 40}, {0.95, -10, 120}, {1, 45, 10}, {1, -45, 80}, {0.5, 45, 0}};
  for (const Geometry& g : kGeometries) {
    for (const State& st : states) {
      PParams pp;
      ASSERT_EQ(0, polarization_Init(&pp, 1, k, g.r1, g.r2, g.r3, st.P, st.chi_deg * kDeg,
                                     st.psi_deg * kDeg, 1.0, 0));
      for (const auto& px : kPixels) {
        SCOPED_TRACE("P " + std::to_string(st.P) + " chi " + std::to_string(st.chi_deg) + " psi " +
                     std::to_string(st.psi_deg) + " rot3 " + std::to_string(g.r3) + " s (" +
                     std::to_string(px[0]) + "," + std::to_string(px[1]) + ")");
        const Vec u = unit_ray(k, px[0], px[1], g.r1, g.r2, g.r3);
        // The routine's psi turns the ellipse clockwise seen from +x_3 (the program passes
        // the user's angle negated), so the linear part points at -psi.
        const double want = thomson(u, st.P, st.chi_deg * kDeg, -st.psi_deg * kDeg);
        EXPECT_NEAR(want, polarization_factor(&pp, WaxsCoord{0, px[0], px[1]}, kKivo), 1e-13);
        // Unpolarized and circular states: the classical (1 + cos^2 2theta)/2.
        if (st.P == 0 || std::fabs(st.chi_deg) == 45) {
          const double cos2t = -u[2];
          EXPECT_NEAR(0.5 * (1 + cos2t * cos2t),
                      polarization_factor(&pp, WaxsCoord{0, px[0], px[1]}, kKivo), 1e-13);
        }
        // Linear along x_1: 1 - sin^2 2theta cos^2 alpha.
        if (st.P == 1 && st.chi_deg == 0 && st.psi_deg == 0) {
          const double sin2t = std::hypot(u[0], u[1]);
          const double cos_alpha = sin2t > 0 ? u[0] / sin2t : 0;
          EXPECT_NEAR(1 - sin2t * sin2t * cos_alpha * cos_alpha,
                      polarization_factor(&pp, WaxsCoord{0, px[0], px[1]}, kKivo), 1e-13);
        }
      }
    }
  }
}

TEST(PolarizationFactor, ProjectedCoordinatesFactorAndInvert) {
  const double k = 8.0;
  PParams plain, scaled, inverted;
  ASSERT_EQ(0, polarization_Init(&plain, 1, k, 0, 0, 0, 1, 0, 0, 1.0, 0));
  ASSERT_EQ(0, polarization_Init(&scaled, 1, k, 0, 0, 0, 1, 0, 0, 2.5, 0));
  ASSERT_EQ(0, polarization_Init(&inverted, 1, k, 0, 0, 0, 1, 0, 0, 2.5, 1));
  // A projected vector of modulus 2k sin(theta) at azimuth alpha.
  const double two_theta = 1.1, alpha = 0.4, m = 2 * k * std::sin(0.5 * two_theta);
  const WaxsCoord sp{0, m * std::cos(alpha), m * std::sin(alpha)};
  const double want = 1 - std::pow(std::sin(two_theta) * std::cos(alpha), 2);
  EXPECT_NEAR(want, polarization_factor(&plain, sp, kWaxs), 1e-13);
  EXPECT_NEAR(2.5 * want, polarization_factor(&scaled, sp, kWaxs), 1e-13);
  EXPECT_NEAR(1 / (2.5 * want), polarization_factor(&inverted, sp, kWaxs), 1e-13);
  // Along the beam the factor is Factor for every state.
  EXPECT_EQ(2.5, polarization_factor(&scaled, WaxsCoord{0, 0, 0}, kWaxs));
  EXPECT_EQ(2.5, polarization_factor(&scaled, WaxsCoord{0, 0, 0}, kKivo));
  // Beyond 2k there is no direction; an unknown projection is refused.
  EXPECT_EQ(-1, polarization_factor(&plain, WaxsCoord{0, 3 * k, 0}, kWaxs));
  EXPECT_EQ(-1, polarization_factor(&plain, sp, 0));
  EXPECT_EQ(-1, polarization_factor(&plain, sp, 3));
  // A ray at 90 degrees along x_1 is not scattered by a beam polarized along x_1: F = 0, and
  // the inverted factor reports -1 rather than dividing by zero.
  EXPECT_EQ(0.0, polarization_factor(&plain, WaxsCoord{0, HUGE_VAL, 0}, kKivo));
  EXPECT_EQ(-1.0, polarization_factor(&inverted, WaxsCoord{0, HUGE_VAL, 0}, kKivo));
}

TEST(PolarizationInit, RejectedValuesLeaveItUninitialized) {
  struct Bad {
    const char* name;
    long ori;
    double rot1, P, chi, psi, factor;
  };
  const Bad cases[] = {
      {"P above 1", 1, 0, 1.0000001, 0, 0, 1},
      {"P negative", 1, 0, -0.1, 0, 0, 1},
      {"P NaN", 1, 0, NAN, 0, 0, 1},
      {"chi 45.001 deg", 1, 0, 1, 45.001 * kDeg, 0, 1},
      {"chi -45.001 deg", 1, 0, 1, -45.001 * kDeg, 0, 1},
      {"chi NaN", 1, 0, 1, NAN, 0, 1},
      {"psi infinite", 1, 0, 1, 0, INFINITY, 1},
      {"factor 0", 1, 0, 1, 0, 0, 0},
      {"factor negative", 1, 0, 1, 0, 0, -2},
      {"factor NaN", 1, 0, 1, 0, 0, NAN},
      {"rotation NaN", 1, NAN, 1, 0, 0, 1},
      {"rotation infinite", 1, -INFINITY, 1, 0, 0, 1},
      {"negative ori beyond the range", -185794561, 0, 1, 0, 0, 1},
      {"most negative ori", -9223372036854775807L - 1, 0, 1, 0, 0, 1},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    PParams pp;
    pp.Init = 1;
    EXPECT_EQ(-1, polarization_Init(&pp, c.ori, 10, c.rot1, 0, 0, c.P, c.chi, c.psi, c.factor, 0));
    EXPECT_EQ(0, pp.Init);
    EXPECT_EQ(-1, polarization_factor(&pp, WaxsCoord{0, 1, 1}, kKivo));
  }
  PParams pp;
  EXPECT_EQ(0, polarization_Init(&pp, 1, 10, 0, 0, 0, 1, 45 * kDeg, 0, 1, 0));  // margin
  EXPECT_EQ(0, polarization_Init(&pp, 1, 10, 0, 0, 0, 1, -45 * kDeg, 0, 1, 0));
  EXPECT_EQ(-2, polarization_Init(nullptr, 1, 10, 0, 0, 0, 1, 0, 0, 1, 0));
  EXPECT_EQ(-2, polarization_factor(nullptr, WaxsCoord{0, 1, 1}, kKivo));
  // A negative orientation is its inverse: -6 is orientation 7.
  ASSERT_EQ(0, polarization_Init(&pp, -6, 10, 0, 0, 0, 1, 0, 0.2, 1, 0));
  EXPECT_EQ(7, pp.Ori);
}

TEST(PolarizationInit, PsiFollowsTheImageOrientation) {
  // The stored psi of each orientation: reversed axes mirror the ellipse, swapped axes
  // mirror it at the diagonal, a reversed third axis (9 to 16) reverses psi. Only 2psi
  // matters physically, so compare through cos 2psi and sin 2psi.
  const double psi = 0.3;
  struct Row {
    long ori;
    double stored;
  };
  const Row rows[] = {{1, psi},
                      {9, -psi},
                      {2, M_PI - psi},
                      {10, M_PI + psi},
                      {3, -psi},
                      {4, psi - M_PI},
                      {5, M_PI / 2 - psi},
                      {13, M_PI / 2 + psi},
                      {6, psi - M_PI / 2},
                      {7, psi + M_PI / 2},
                      {8, -psi - M_PI / 2},
                      {16, psi - M_PI / 2},
                      {17, psi},
                      {25, -psi}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ori);
    PParams pp;
    ASSERT_EQ(0, polarization_Init(&pp, r.ori, 10, 0, 0, 0, 1, 0, psi, 1, 0));
    EXPECT_NEAR(std::cos(2 * r.stored), 2 * pp.halfOnePlusCos2ChiCos2Psi - 1, 1e-15);
    EXPECT_NEAR(std::sin(2 * r.stored), pp.Cos2ChiSin2Psi, 1e-15);
  }
}

TEST(PolarizationPrint, Listing) {
  PParams pp{};
  const auto print = [&](FILE* out) { polarization_PrintParams(out, pp); };
  std::string listing = printed(print);  // not initialized: nothing
  ASSERT_EQ(0, polarization_Init(&pp, 1, 10, 0, 0, 0, 0.5, 0, 0, 1, 0));
  listing += printed(print);
  EXPECT_EQ(0u, listing.find(" Init                       = 1\n"
                             " Ori                        = 1\n"
                             " P                          = 0.5\n"
                             " PChi                       = 0\n"
                             " PPsi                       = 0\n"
                             " Factor                     = 1\n"
                             " Invert                     = 0\n"
                             " halfOnePlusCos2ChiCos2Psi  = 1\n"
                             " halfOneMinusCos2ChiCos2Psi = 0\n"
                             " Cos2ChiSin2Psi             = 0\n"
                             " Init                 = 1\n"));
}

}  // namespace
