// Projection of detector coordinates, checked against plain 3-D vector geometry.
#include "waxs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "test_support.h"

namespace {

using test_support::printed;

using Vec = std::array<double, 3>;

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }

// Right-handed rotation of v by angle about the unit axis e (Rodrigues' formula).
Vec rotate(const Vec& v, const Vec& e, double angle) {
  const Vec exv = cross(e, v);
  const double c = std::cos(angle), s = std::sin(angle), ev = dot(e, v);
  return {v[0] * c + exv[0] * s + e[0] * ev * (1 - c), v[1] * c + exv[1] * s + e[1] * ev * (1 - c),
          v[2] * c + exv[2] * s + e[2] * ev * (1 - c)};
}

const Vec kX1{1, 0, 0}, kX2{0, 1, 0}, kX3{0, 0, 1};
const Vec kBeam{0, 0, -1};  // the primary beam in the laboratory

// The ray to kivo coordinate (s1, s2) of a detector turned first about x_1, then x_2, then
// x_3 (the last reversed for orientations 9 to 16, whose third axis runs the other way).
Vec lab_ray(double k, double s1, double s2, const Vec& rot, long ori) {
  const double sigma = (ori >= 9 && ori <= 16) ? -1.0 : 1.0;
  Vec r{s1, s2, -k};
  r = rotate(r, kX1, rot[0]);
  r = rotate(r, kX2, rot[1]);
  return rotate(r, kX3, sigma * rot[2]);
}

TEST(WaxsProjection, ModulusAndAzimuthMatchVectorGeometry) {
  const double k = 1e-9 / 1.0e-10;  // 1 Angstrom: k = 10 per nm
  const Vec rotations[] = {{0, 0, 0},         {0.5, 0, 0},      {0, -0.5, 0},
                           {0, 0, 0.5},       {0.5, 0.5, 0.5},  {-0.5, 0.3, -0.5},
                           {0.2, -0.4, 0.45}, {-0.5, -0.5, 0.1}};
  const long orientations[] = {1, 2, 5, 9, 10, 11, 12, 13, 14, 15, 16};
  // Near the centre, mid-range, far out, and on the axes.
  const double pixels[][2] = {{1e-3, 2e-3}, {-0.03, 0.01}, {0.4, -0.2},  {2.0, 3.0},
                              {-7.0, -9.0}, {25.0, 0.0},   {0.0, -40.0}, {120.0, 80.0}};
  for (const Vec& rot : rotations) {
    for (long ori : orientations) {
      WParams p;
      ASSERT_EQ(0, waxs_Init(&p, ori, k, rot[0], rot[1], rot[2]));
      for (const auto& px : pixels) {
        SCOPED_TRACE("rot (" + std::to_string(rot[0]) + "," + std::to_string(rot[1]) + "," +
                     std::to_string(rot[2]) + ") ori " + std::to_string(ori) + " s (" +
                     std::to_string(px[0]) + "," + std::to_string(px[1]) + ")");
        const Vec u = lab_ray(k, px[0], px[1], rot, ori);
        const double two_theta = std::atan2(norm(cross(u, kBeam)), dot(u, kBeam));
        const double modulus = 2.0 * k * std::sin(0.5 * two_theta);
        const double alpha = std::atan2(u[1], u[0]);

        const WaxsCoord sp = waxs_S2Sp(&p, nullptr, WaxsCoord{0, px[0], px[1]});
        ASSERT_EQ(0, sp.status);
        EXPECT_NEAR(modulus, std::hypot(sp.s_1, sp.s_2), 1e-12 * modulus);
        const double got_alpha = std::atan2(sp.s_2, sp.s_1);
        double dalpha = std::remainder(got_alpha - alpha, 2 * M_PI);
        EXPECT_NEAR(0.0, dalpha, 1e-12);

        const WaxsDir dir = waxs_s2kdir(&p, WaxsCoord{0, px[0], px[1]});
        ASSERT_EQ(0, dir.status);
        EXPECT_NEAR(std::cos(two_theta), dir.cosTwoTheta, 1e-12);
        EXPECT_NEAR(std::sin(two_theta), dir.sinTwoTheta, 1e-12);

        // Back from the projected vector to the direction (no rotation involved).
        const WaxsDir back = waxs_sp2kdir(&p, sp);
        ASSERT_EQ(0, back.status);
        EXPECT_NEAR(dir.cosTwoTheta, back.cosTwoTheta, 1e-12);
        EXPECT_NEAR(dir.sinTwoTheta, back.sinTwoTheta, 1e-12);
        EXPECT_NEAR(dir.cosAlpha, back.cosAlpha, 1e-9);
        EXPECT_NEAR(dir.sinAlpha, back.sinAlpha, 1e-9);
      }
    }
  }
}

TEST(WaxsProjection, SpecialRays) {
  WParams p;
  const double k = 10.0;
  ASSERT_EQ(0, waxs_Init(&p, 1, k, 0, 0, 0));
  // The beam-centre pixel of an unrotated detector: straight through.
  const WaxsDir centre = waxs_s2kdir(&p, WaxsCoord{0, 0, 0});
  EXPECT_EQ((std::array<double, 5>{0, 0, 1, 0, 0}),
            (std::array<double, 5>{double(centre.status), centre.sinTwoTheta, centre.cosTwoTheta,
                                   centre.sinAlpha, centre.cosAlpha}));
  const WaxsCoord sp0 = waxs_S2Sp(&p, nullptr, WaxsCoord{0, 0, 0});
  EXPECT_EQ(0, sp0.status);
  EXPECT_EQ(0.0, sp0.s_1);
  EXPECT_EQ(0.0, sp0.s_2);
  // Far out the ray approaches 90 degrees and the modulus sqrt(2) k, also beyond the range
  // where the squares overflow.
  for (double s1 : {1e8, 1e200, HUGE_VAL}) {
    SCOPED_TRACE(s1);
    const WaxsCoord sp = waxs_S2Sp(&p, nullptr, WaxsCoord{0, s1, 0});
    EXPECT_EQ(0, sp.status);
    EXPECT_NEAR(std::sqrt(2.0) * k, sp.s_1, 1e-6);
    EXPECT_EQ(0.0, sp.s_2);
  }
  // Orientations 9 to 16 turn x_3 the other way: a pixel on x_1 lands at -rot_3 azimuth.
  WParams reversed;
  ASSERT_EQ(0, waxs_Init(&reversed, 12, k, 0, 0, 0.3));
  const WaxsCoord a = waxs_S2Sp(&p, nullptr, WaxsCoord{0, 1, 0});
  const WaxsCoord b = waxs_S2Sp(&reversed, nullptr, WaxsCoord{0, 1, 0});
  EXPECT_NEAR(-0.3, std::atan2(b.s_2, b.s_1), 1e-15);
  EXPECT_NEAR(std::hypot(a.s_1, a.s_2), std::hypot(b.s_1, b.s_2), 1e-14);
}

TEST(WaxsProjection, BackScatteringAndBeyond) {
  WParams p;
  const double k = 10.0;
  ASSERT_EQ(0, waxs_Init(&p, 1, k, 0, 0, 0));
  const WaxsDir back = waxs_sp2kdir(&p, WaxsCoord{0, 0, 2 * k});
  EXPECT_EQ(0, back.status);
  EXPECT_EQ(-1.0, back.cosTwoTheta);
  EXPECT_EQ(0.0, back.sinTwoTheta);
  EXPECT_EQ(1.0, back.sinAlpha);
  // A modulus of 2k whose components carry rounding (here h(2 - h) comes out as -8.9e-16)
  // is still back-scattering.
  for (double alpha : {0.1, 1.3, 2.5}) {
    WParams q;
    const double kk = 1.37;
    ASSERT_EQ(0, waxs_Init(&q, 1, kk, 0, 0, 0));
    const WaxsDir d =
        waxs_sp2kdir(&q, WaxsCoord{0, 2 * kk * std::cos(alpha), 2 * kk * std::sin(alpha)});
    EXPECT_EQ(0, d.status) << alpha;
    EXPECT_EQ(-1.0, d.cosTwoTheta);
    EXPECT_EQ(0.0, d.sinTwoTheta);
  }
  const WaxsDir beyond = waxs_sp2kdir(&p, WaxsCoord{0, 2 * k * 1.001, 0});
  EXPECT_EQ(-2, beyond.status);
  EXPECT_EQ(0.0, beyond.cosTwoTheta);
  EXPECT_EQ(-2, waxs_sp2kdir(&p, WaxsCoord{0, NAN, 0}).status);
}

TEST(WaxsStatus, AbsentUninitializedAndRejected) {
  WParams p{}, blank{};
  ASSERT_EQ(0, waxs_Init(&p, 1, 10.0, 0.1, 0.2, 0.3));
  const WaxsCoord s{0, 1.0, 2.0};
  EXPECT_EQ(-2, waxs_Init(nullptr, 1, 10, 0, 0, 0));
  EXPECT_EQ(-2, waxs_S2Sp(nullptr, &p, s).status);
  EXPECT_EQ(-1, waxs_S2Sp(&blank, nullptr, s).status);
  EXPECT_EQ(-1, waxs_S2Sp(&p, &blank, s).status);
  EXPECT_EQ(-2, waxs_s2kdir(nullptr, s).status);
  EXPECT_EQ(-1, waxs_s2kdir(&blank, s).status);
  EXPECT_EQ(-2, waxs_kdir2sp(nullptr, WaxsDir{}).status);
  const WaxsCoord c = waxs_kdir2sp(&blank, WaxsDir{0, 1, 0, 1, 0});
  EXPECT_EQ(-1, c.status);
  EXPECT_EQ(0.0, c.s_1);
  EXPECT_EQ(-2, waxs_sp2kdir(nullptr, s).status);
  EXPECT_EQ(-1, waxs_sp2kdir(&blank, s).status);
  // A projection with a separate output record of another wavelength scales the modulus.
  WParams out;
  ASSERT_EQ(0, waxs_Init(&out, 1, 20.0, 0, 0, 0));
  const WaxsCoord one = waxs_S2Sp(&p, nullptr, s), two = waxs_S2Sp(&p, &out, s);
  EXPECT_NEAR(2 * one.s_1, two.s_1, 1e-13);
  EXPECT_NEAR(2 * one.s_2, two.s_2, 1e-13);

  // Angles and k that would make every pixel NaN are refused; Init stays 0.
  const double bad[][4] = {{NAN, 0, 0, 10},    {0, INFINITY, 0, 10}, {0, 0, -INFINITY, 10},
                           {0, 0, 0, NAN},     {0, 0, 0, 0},         {0, 0, 0, -1},
                           {0, 0, 0, INFINITY}};
  for (const auto& b : bad) {
    WParams q;
    q.Init = 1;
    EXPECT_EQ(-1, waxs_Init(&q, 1, b[3], b[0], b[1], b[2]));
    EXPECT_EQ(0, q.Init);
    EXPECT_EQ(-1, waxs_S2Sp(&q, nullptr, s).status);
  }
}

TEST(WaxsMatrices, RotationsProductsAndInverse) {
  const double angle = 0.37;
  const Vec axes[] = {kX1, kX2, kX3};
  const Vec probe{0.3, -1.2, 2.5};
  for (int axis = 1; axis <= 3; ++axis) {
    SCOPED_TRACE(axis);
    double r[3][3];
    rotation_matrix_3(r, axis, angle);
    double v[3] = {probe[0], probe[1], probe[2]};
    vec_mul(v, r, v);  // in place
    const Vec want = rotate(probe, axes[axis - 1], angle);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(want[i], v[i], 1e-15);
  }
  // Product in place: (R3 R2) applied equals R2 then R3.
  double r2[3][3], r3[3][3];
  rotation_matrix_3(r2, 2, 0.4);
  rotation_matrix_3(r3, 3, -0.9);
  mat_mul_3(r2, r3, r2);
  double v[3] = {probe[0], probe[1], probe[2]};
  vec_mul(v, r2, v);
  const Vec want = rotate(rotate(probe, kX2, 0.4), kX3, -0.9);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(want[i], v[i], 1e-15);

  // InvRot undoes Rot, and the symmetry matrices are the identity.
  WParams p;
  ASSERT_EQ(0, waxs_Init(&p, 13, 5.0, 0.3, -0.2, 0.45));
  double id[3][3];
  mat_mul_3(id, p.InvRot, p.Rot);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(i == j ? 1.0 : 0.0, id[j][i], 1e-15);
      EXPECT_EQ(i == j ? 1.0 : 0.0, p.SymRot[j][i]);
      EXPECT_EQ(i == j ? 1.0 : 0.0, p.InvSymRot[j][i]);
    }
  EXPECT_EQ(0.5 / 25.0, p.halfdk2);
}

TEST(WaxsMatricesDeathTest, BadAxisEndsTheProgram) {
  double r[3][3];
  // The message goes to stdout; send stdout to stderr so that the death test sees it.
  EXPECT_EXIT((dup2(2, 1), rotation_matrix_3(r, 4, 0.1)), testing::ExitedWithCode(255),
              "ERROR in rotation_matrix_3: axis = 4, 1<=axis<=3 required.");
  EXPECT_EXIT((dup2(2, 1), rotation_matrix_3(r, 0, 0.1)), testing::ExitedWithCode(255),
              "axis = 0, 1<=axis<=3 required.");
}

TEST(WaxsPrint, ListsParametersOnlyWhenInitialized) {
  WParams p{};
  const auto print = [&](FILE* out) { waxs_PrintParams(out, p); };
  std::string listing = printed(print);  // not initialized: nothing
  ASSERT_EQ(0, waxs_Init(&p, 1, 10.0, 0, 0, 0));
  listing += printed(print);
  EXPECT_EQ(0u, listing.find(" Init                 = 1\n AxisOri              = 1\n"));
  EXPECT_NE(std::string::npos, listing.find("           1.000           0.000           0.000\n"
                                            "           0.000           1.000           0.000\n"
                                            "           0.000           0.000           1.000\n"));
  EXPECT_NE(std::string::npos, listing.find(" k                    = 10\n"
                                            " halfdk2              = 0.005\n"
                                            " SymType              = 0\n"));
}

}  // namespace
