#include "r2t.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>

#include "test_support.h"

namespace {

// Gold model: a detector whose coordinates map to the laboratory by the rotation M; the
// sample sits at the origin, the detector plane at x_3 = -dis in detector coordinates, the
// primary beam runs along -x_3 of the laboratory.
using test_support::Mat;
using test_support::rotation;
using test_support::to_columns;
using Vec = std::array<double, 3>;

struct Detector {
  double R[3][3];  // column by column, as the library stores it
  Mat M;
};

Detector detector(double rot1, double rot2, double rot3) {
  Detector d;
  d.M = rotation(rot1, rot2, rot3);
  to_columns(d.M, d.R);
  return d;
}

struct Beam {
  double bcen1, bcen2, bdis;
};

// Where the primary beam meets the detector: the beam direction in detector coordinates is
// M^T (0, 0, -1); follow it until its third coordinate reaches -dis.
Beam gold_beam(const Mat& M, double pix1, double pix2, double cen1, double cen2, double dis) {
  const Vec d = {-M[2][0], -M[2][1], -M[2][2]};
  const double t = -dis / d[2];
  return {cen1 + t * d[0] / pix1, cen2 + t * d[1] / pix2, t};
}

}  // namespace

TEST(R2t, BeamCentreMatchesGeometryAndRoundTrips) {
  std::mt19937 gen(31);
  std::uniform_real_distribution<double> angle(-0.6, 0.6), centre(-500.0, 1500.0),
      pixel(20e-6, 300e-6), distance(0.05, 10.0);
  for (int n = 0; n < 500; ++n) {
    const Detector det = detector(angle(gen), angle(gen), 3 * angle(gen));
    const double pix1 = pixel(gen), pix2 = pixel(gen), cen1 = centre(gen), cen2 = centre(gen),
                 dis = distance(gen);
    SCOPED_TRACE("case " + std::to_string(n));
    const Beam gold = gold_beam(det.M, pix1, pix2, cen1, cen2, dis);
    Beam b{};
    ASSERT_EQ(0, r2t_bcen1(&b.bcen1, det.R, pix1, cen1, dis));
    ASSERT_EQ(0, r2t_bcen2(&b.bcen2, det.R, pix2, cen2, dis));
    ASSERT_EQ(0, r2t_bdis(&b.bdis, det.R, dis));
    EXPECT_NEAR(gold.bcen1, b.bcen1, 1e-9 * (1 + std::fabs(gold.bcen1)));
    EXPECT_NEAR(gold.bcen2, b.bcen2, 1e-9 * (1 + std::fabs(gold.bcen2)));
    EXPECT_NEAR(gold.bdis, b.bdis, 1e-12 * gold.bdis);
    EXPECT_GE(b.bdis, dis);  // the perpendicular is the shortest way to the plane

    double c1 = 0, c2 = 0, d = 0;
    ASSERT_EQ(0, r2t_cen1(&c1, det.R, pix1, b.bcen1, b.bdis));
    ASSERT_EQ(0, r2t_cen2(&c2, det.R, pix2, b.bcen2, b.bdis));
    ASSERT_EQ(0, r2t_dis(&d, det.R, b.bdis));
    EXPECT_NEAR(cen1, c1, 1e-9 * (1 + std::fabs(cen1)));
    EXPECT_NEAR(cen2, c2, 1e-9 * (1 + std::fabs(cen2)));
    EXPECT_NEAR(dis, d, 1e-12 * dis);
  }
}

TEST(R2t, UnrotatedDetector) {
  const Detector det = detector(0, 0, 0);
  double v = 0;
  ASSERT_EQ(0, r2t_bdis(&v, det.R, 0.75));
  EXPECT_DOUBLE_EQ(0.75, v);
  ASSERT_EQ(0, r2t_bcen1(&v, det.R, 1e-4, 123.5, 0.75));
  EXPECT_DOUBLE_EQ(123.5, v);
  ASSERT_EQ(0, r2t_bcen2(&v, det.R, 1e-4, -7.25, 0.75));
  EXPECT_DOUBLE_EQ(-7.25, v);
  ASSERT_EQ(0, r2t_cen1(&v, det.R, 1e-4, 123.5, 0.75));
  EXPECT_DOUBLE_EQ(123.5, v);
  ASSERT_EQ(0, r2t_cen2(&v, det.R, 1e-4, -7.25, 0.75));
  EXPECT_DOUBLE_EQ(-7.25, v);
  ASSERT_EQ(0, r2t_dis(&v, det.R, 0.75));
  EXPECT_DOUBLE_EQ(0.75, v);
  // A rotation about the beam moves neither centre nor distance.
  const Detector spun = detector(0, 0, 1.1);
  ASSERT_EQ(0, r2t_bcen1(&v, spun.R, 1e-4, 123.5, 0.75));
  EXPECT_NEAR(123.5, v, 1e-10);
}

TEST(R2t, DegenerateGeometry) {
  // A detector parallel to the beam is never hit: no beam centre, no beam distance.
  const Detector edge = detector(0, M_PI_2, 0);
  const Detector flat = detector(0.1, 0.2, 0.3);
  double v = 42.0;
  EXPECT_EQ(1, r2t_bcen1(&v, edge.R, 1e-4, 10, 1));
  EXPECT_EQ(1, r2t_bcen2(&v, edge.R, 1e-4, 10, 1));
  EXPECT_EQ(1, r2t_bdis(&v, edge.R, 1));
  // No pixel size.
  EXPECT_EQ(1, r2t_bcen1(&v, flat.R, 0.0, 10, 1));
  EXPECT_EQ(1, r2t_bcen2(&v, flat.R, 1e-13, 10, 1));
  EXPECT_EQ(1, r2t_cen1(&v, flat.R, 0.0, 10, 1));
  EXPECT_EQ(1, r2t_cen2(&v, flat.R, -1e-13, 10, 1));
  // A singular matrix.
  const double zero[3][3] = {};
  EXPECT_EQ(1, r2t_cen1(&v, zero, 1e-4, 10, 1));
  EXPECT_EQ(1, r2t_cen2(&v, zero, 1e-4, 10, 1));
  EXPECT_EQ(1, r2t_dis(&v, zero, 1));
  // Values that are not numbers.
  EXPECT_EQ(1, r2t_bcen1(&v, flat.R, NAN, 10, 1));
  EXPECT_EQ(1, r2t_bcen2(&v, flat.R, 1e-4, INFINITY, 1));
  EXPECT_EQ(1, r2t_bdis(&v, flat.R, NAN));
  EXPECT_EQ(1, r2t_cen1(&v, flat.R, 1e-4, 10, INFINITY));
  EXPECT_EQ(1, r2t_dis(&v, flat.R, -INFINITY));
  double nan_matrix[3][3] = {{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  EXPECT_EQ(1, r2t_bdis(&v, nan_matrix, 1));
  EXPECT_EQ(1, r2t_cen2(&v, nan_matrix, 1e-4, 10, 1));
  EXPECT_EQ(42.0, v);  // never written
}

TEST(R2t, NullPointers) {
  const Detector det = detector(0, 0, 0);
  double v = 0;
  testing::internal::CaptureStderr();
  const int results[] = {r2t_bcen1(nullptr, det.R, 1, 1, 1), r2t_bcen1(&v, nullptr, 1, 1, 1),
                         r2t_bcen2(nullptr, det.R, 1, 1, 1), r2t_bdis(&v, nullptr, 1),
                         r2t_cen1(nullptr, det.R, 1, 1, 1),  r2t_cen2(&v, nullptr, 1, 1, 1),
                         r2t_dis(nullptr, det.R, 1)};
  EXPECT_EQ(
      "ERROR: r2t_bcen1: NULL pointer\nERROR: r2t_bcen1: NULL pointer\n"
      "ERROR: r2t_bcen2: NULL pointer\nERROR: r2t_bdis: NULL pointer\n"
      "ERROR: r2t_cen1: NULL pointer\nERROR: r2t_cen2: NULL pointer\n"
      "ERROR: r2t_dis: NULL pointer\n",
      testing::internal::GetCapturedStderr());
  for (int r : results) EXPECT_EQ(-1, r);
}
