/*
 * Checks the tilt3d routines against reference matrices from test_support. These routines turn
 * three tilt angles into a 3x3 detector rotation matrix and its inverse, and recover the angles
 * from a matrix. Random angle triples with fixed seeds test the matrix formula, the angle round
 * trip, and the recovery of tilt angles from rot3d rotations. Fixed cases cover tilts of 0 and pi,
 * where the axis angle is undefined. The last test pins the error contract: -1 with a stderr line
 * for null pointers or non-rotations, and 1 for non-finite angles.
 */
#include "tilt3d.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>

#include "rot3d.h"
#include "test_support.h"

using test_support::angle_diff;
using test_support::angles_text;
using test_support::Mat;
using test_support::max_diff;
using test_support::mul;
using test_support::rot;
using test_support::tilt_matrix;

// The range (-4, 4) runs past ±pi, so the matrix routines also see angles outside the range that
// tilt3d_angles returns.
TEST(Tilt3d, MatrixMatchesGold) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<double> angle(-4.0, 4.0);
  for (int n = 0; n < 200; ++n) {
    const double t[3] = {angle(gen), angle(gen), angle(gen)};
    SCOPED_TRACE(angles_text(t));
    double M[3][3], Minv[3][3];
    ASSERT_EQ(0, tilt3d_matrix(t, M));
    EXPECT_LT(max_diff(tilt_matrix(t[0], t[1], t[2]), M), 1e-14);
    // The detector normal (third column) makes the angle tilt2 with x_3.
    EXPECT_NEAR(std::cos(t[1]), M[2][2], 1e-15);
    ASSERT_EQ(0, tilt3d_inverse_matrix(t, Minv));
    // With tilt2 = 0 the middle factor rot(0, 0) is the identity, and the product collapses to
    // rot(2, -tilt3). That is why tilt1 has no effect in DegenerateTilts.
    const Mat inv = mul(rot(2, M_PI_2 + t[0]), mul(rot(0, -t[1]), rot(2, -(M_PI_2 + t[0] + t[2]))));
    EXPECT_LT(max_diff(inv, Minv), 1e-14);
    // A matrix built by tilt3d_matrix must pass tilt3d_isnottilt, which gives 0 for a rotation and
    // 1 otherwise.
    EXPECT_EQ(0, tilt3d_isnottilt(M));
  }
}

TEST(Tilt3d, AnglesRoundTrip) {
  std::mt19937 gen(99);
  // tilt2 stays at least 1e-3 from 0 and pi, so the axis angle is defined and all three angles can
  // be compared with their inputs.
  std::uniform_real_distribution<double> full(-M_PI, M_PI), tilt(1e-3, M_PI - 1e-3);
  for (int n = 0; n < 500; ++n) {
    const double t[3] = {full(gen), tilt(gen), full(gen)};
    SCOPED_TRACE(angles_text(t));
    double M[3][3], back[3], M2[3][3];
    ASSERT_EQ(0, tilt3d_matrix(t, M));
    ASSERT_EQ(0, tilt3d_angles(back, M));
    // Each recovered angle must match its input under angle_diff. It must also fall in the
    // half-open range (-pi, pi], with -pi itself excluded.
    for (int i = 0; i < 3; ++i) EXPECT_LT(angle_diff(t[i], back[i]), 1e-9) << i;
    for (int i = 0; i < 3; ++i) {
      EXPECT_GT(back[i], -M_PI);
      EXPECT_LE(back[i], M_PI);
    }
    ASSERT_EQ(0, tilt3d_matrix(back, M2));
    EXPECT_LT(max_diff(M, M2), 1e-12);

    // A negative tilt angle is the same detector with the axis pointing the other way.
    const double neg[3] = {t[0], -t[1], t[2]};
    ASSERT_EQ(0, tilt3d_matrix(neg, M));
    ASSERT_EQ(0, tilt3d_angles(back, M));
    // Only tilt2 is compared, and it comes back as the positive t[1]. So tilt1 and tilt3 must
    // change to rebuild the same matrix, which the next check confirms.
    EXPECT_NEAR(t[1], back[1], 1e-9);
    ASSERT_EQ(0, tilt3d_matrix(back, M2));
    EXPECT_LT(max_diff(M, M2), 1e-12);
  }
}

TEST(Tilt3d, RotationsAsTilts) {
  // Any detector rotation has a tilt description giving the same matrix.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> angle(-M_PI, M_PI);
  for (int n = 0; n < 300; ++n) {
    // The middle rot3d angle is halved to lie in (-pi/2, pi/2). The check compares matrices,
    // because the tilt angles differ from the rot3d angles.
    const double a[3] = {angle(gen), angle(gen) / 2, angle(gen)};
    SCOPED_TRACE(angles_text(a));
    double M[3][3], t[3], M2[3][3];
    ASSERT_EQ(0, rot3d_matrix(a, M));
    ASSERT_EQ(0, tilt3d_angles(t, M));
    ASSERT_EQ(0, tilt3d_matrix(t, M2));
    EXPECT_LT(max_diff(M, M2), 1e-10);
  }
}

TEST(Tilt3d, DegenerateTilts) {
  double R[3][3], t[3];
  // No tilt: the axis is undefined; tilt1 = -pi/2 and all rotation goes into tilt3.
  struct Flat {
    double tilt1, tilt3;
  };
  const Flat kFlat[] = {{0.0, 0.0}, {0.7, 0.0}, {0.7, -0.2}, {-3.0, 1.0}, {2.0, 2.0}};
  for (const Flat& f : kFlat) {
    const double in[3] = {f.tilt1, 0.0, f.tilt3};
    SCOPED_TRACE(angles_text(in));
    ASSERT_EQ(0, tilt3d_matrix(in, R));
    ASSERT_EQ(0, tilt3d_angles(t, R));
    // Example: {0.7, 0, -0.2} has the inverse rot(2, 0.2) and comes back as {-pi/2, 0, -0.2}. The
    // input tilt1 is lost, but the matrix is rebuilt.
    EXPECT_DOUBLE_EQ(-M_PI_2, t[0]);
    // In the flat case tilt2 must be exactly zero, not merely small.
    EXPECT_EQ(0.0, t[1]);
    EXPECT_LT(angle_diff(f.tilt3, t[2]), 1e-12);
    double M2[3][3];
    ASSERT_EQ(0, tilt3d_matrix(t, M2));
    EXPECT_LT(max_diff(R, M2), 1e-12);
  }
  // A half-turn tilt (detector facing backwards).
  for (const Flat& f : kFlat) {
    const double in[3] = {f.tilt1, M_PI, f.tilt3};
    SCOPED_TRACE(angles_text(in));
    ASSERT_EQ(0, tilt3d_matrix(in, R));
    ASSERT_EQ(0, tilt3d_angles(t, R));
    // At tilt2 = pi only tilt2 and the rebuilt matrix are checked. tilt1 and tilt3 are not
    // required to come back as given.
    EXPECT_NEAR(M_PI, t[1], 1e-12);
    double M2[3][3];
    ASSERT_EQ(0, tilt3d_matrix(t, M2));
    EXPECT_LT(max_diff(R, M2), 1e-12);
  }

  // The identity.
  const double zero[3] = {-M_PI_2, 0, 0};
  ASSERT_EQ(0, tilt3d_matrix(zero, R));
  const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  EXPECT_LT(max_diff(I, R), 1e-15);
  // The exact identity must give exactly the flat angles, with no rounding in any of them.
  ASSERT_EQ(0, tilt3d_angles(t, I));
  EXPECT_DOUBLE_EQ(-M_PI_2, t[0]);
  EXPECT_EQ(0.0, t[1]);
  EXPECT_EQ(0.0, t[2]);

  // A small tilt about the axis x_2 (tilt1 = 0) comes back unchanged.
  const double small[3] = {0.0, 0.1, 0.0};
  ASSERT_EQ(0, tilt3d_matrix(small, R));
  ASSERT_EQ(0, tilt3d_angles(t, R));
  EXPECT_NEAR(0.0, t[0], 1e-14);
  EXPECT_NEAR(0.1, t[1], 1e-14);
  EXPECT_NEAR(0.0, t[2], 1e-14);

  // A tiny tilt about an axis along -x_1 comes back unchanged, with its positive sense.
  const double tiny[3] = {M_PI_2, 5e-5, 0.0};
  ASSERT_EQ(0, tilt3d_matrix(tiny, R));
  ASSERT_EQ(0, tilt3d_angles(t, R));
  // Even at tilt2 = 5e-5 the axis angle pi/2 must come back to within 1e-9. tilt2 must stay
  // positive rather than be reported as a negative tilt about the opposite axis.
  EXPECT_NEAR(M_PI_2, t[0], 1e-9);
  EXPECT_NEAR(5e-5, t[1], 1e-12);
  EXPECT_NEAR(0.0, t[2], 1e-9);
  double M2[3][3];
  ASSERT_EQ(0, tilt3d_matrix(t, M2));
  EXPECT_LT(max_diff(R, M2), 1e-12);
}

// Tiny tilts and tilts close to a half turn still give the matrix back.
TEST(Tilt3d, NearlyDegenerateTilts) {
  // Tilts reach within 1e-12 of 0 and of pi. Below 1e-6 the axis angles are not required, but the
  // rebuilt matrix must still agree to 1e-8.
  const double kTilts[] = {1e-3,  1e-4,        1e-5,        1e-7,        1e-9,
                           1e-12, M_PI - 1e-4, M_PI - 1e-7, M_PI - 1e-12};
  for (double tilt2 : kTilts) {
    const double in[3] = {0.7, tilt2, 0.4};
    SCOPED_TRACE(angles_text(in));
    double M[3][3], back[3], M2[3][3];
    ASSERT_EQ(0, tilt3d_matrix(in, M));
    ASSERT_EQ(0, tilt3d_angles(back, M));
    ASSERT_EQ(0, tilt3d_matrix(back, M2));
    EXPECT_LT(max_diff(M, M2), 1e-8);
    EXPECT_NEAR(tilt2, back[1], 1e-8);
    if (tilt2 > 1e-6 && tilt2 < M_PI - 1e-6) {  // the axis is defined: all angles return
      EXPECT_NEAR(0.7, back[0], 1e-9);
      EXPECT_NEAR(0.4, back[2], 1e-9);
    }
  }
}

TEST(Tilt3d, BadInput) {
  double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double t[3] = {0.5, 0.5, 0.5};
  testing::internal::CaptureStderr();
  // Each null-pointer call returns -1 and prints one line naming the routine. The five lines are
  // compared in call order.
  EXPECT_EQ(-1, tilt3d_matrix(nullptr, R));
  EXPECT_EQ(-1, tilt3d_matrix(t, nullptr));
  EXPECT_EQ(-1, tilt3d_inverse_matrix(t, nullptr));
  EXPECT_EQ(-1, tilt3d_angles(nullptr, R));
  EXPECT_EQ(-1, tilt3d_mat_scale(nullptr, 3.0));
  EXPECT_EQ(
      "ERROR: tilt3d_matrix: NULL pointer\nERROR: tilt3d_matrix: NULL pointer\n"
      "ERROR: tilt3d_inverse_matrix: NULL pointer\nERROR: tilt3d_angles: NULL pointer\n"
      "ERROR: tilt3d_mat_scale: NULL pointer\n",
      testing::internal::GetCapturedStderr());
  // tilt3d_isnottilt reports a null matrix as not a tilt (1) rather than returning -1.
  EXPECT_EQ(1, tilt3d_isnottilt(nullptr));

  // Non-finite angles give 1, not -1, and leave the output matrix unwritten. The filler value 7
  // still sits in M[0][2] after both calls.
  const double kBad[] = {NAN, INFINITY, -INFINITY};
  for (double bad : kBad) {
    for (int i = 0; i < 3; ++i) {
      double in[3] = {0.1, 0.2, 0.3};
      in[i] = bad;
      double M[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
      EXPECT_EQ(1, tilt3d_matrix(in, M));
      EXPECT_EQ(1, tilt3d_inverse_matrix(in, M));
      EXPECT_EQ(7.0, M[0][2]);
    }
  }

  const double mirror[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, tilt3d_angles(t, mirror));
  EXPECT_EQ("ERROR: tilt3d_angles: Det(R) = -1 is not positive\n",
            testing::internal::GetCapturedStderr());

  // A matrix with an infinite element has no usable determinant.
  const double inf_matrix[3][3] = {{1, 0, 0}, {0, INFINITY, 0}, {0, 0, 1}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, tilt3d_angles(t, inf_matrix));
  // The pattern accepts both "nan" and "-nan", since the printed sign of a NaN is not fixed.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::MatchesRegex("ERROR: tilt3d_angles: Det\\(R\\) = -?nan is not positive\n"));

  // Determinant 1 but no rotation: the starting values are returned.
  const double stretch[3][3] = {{2, 0, 0}, {0, 0.5, 0}, {0, 0, 1}};
  // diag(2, 0.5, 1) has determinant 1, so only the rotation check can reject it.
  EXPECT_EQ(1, tilt3d_isnottilt(stretch));
  t[0] = t[1] = t[2] = 0.5;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, tilt3d_angles(t, stretch));
  EXPECT_EQ("ERROR: tilt3d_angles: R is not a rotation matrix\n",
            testing::internal::GetCapturedStderr());
  // t held 0.5 before the call, so these checks show that the failure overwrites t with the flat
  // angles {-pi/2, 0, 0}.
  EXPECT_DOUBLE_EQ(-M_PI_2, t[0]);
  EXPECT_EQ(0.0, t[1]);
  EXPECT_EQ(0.0, t[2]);
}
