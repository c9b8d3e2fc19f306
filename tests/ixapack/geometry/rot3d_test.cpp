/*
 * Tests the rotation routines: building a 3x3 rotation matrix and its inverse from three angles,
 * recovering the angles from a matrix, and the determinant, rotation check and scaling helpers.
 * Matrices are stored column by column, so R[c][r] holds row r of column c, and every generated
 * matrix is compared element by element with the test_support gold model. The angle tests
 * round-trip angles to matrix to angles to matrix, then probe the principal ranges, the gimbal
 * lock at rot2 = ±π/2 and its neighbourhood. The bad-input tests pin the return codes, the exact
 * stderr texts and which outputs stay untouched.
 */
#include "rot3d.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <random>
#include <string>

#include "test_support.h"

using test_support::angle_diff;
using test_support::angles_text;
using test_support::max_diff;
using test_support::mul;
using test_support::rot;
using test_support::rotation;

TEST(Rot3d, MatrixMatchesGoldAndIsRightHanded) {
  // A quarter turn about x_3 takes x_1 to x_2; about x_1 takes x_2 to x_3; about x_2 x_3 to x_1.
  double R[3][3];
  const double q3[3] = {0, 0, M_PI_2}, q1[3] = {M_PI_2, 0, 0}, q2[3] = {0, M_PI_2, 0};
  ASSERT_EQ(0, rot3d_matrix(q3, R));
  EXPECT_NEAR(1.0, R[0][1], 1e-15);  // column 1 (image of e1) has its weight in row 2
  ASSERT_EQ(0, rot3d_matrix(q1, R));
  EXPECT_NEAR(1.0, R[1][2], 1e-15);
  ASSERT_EQ(0, rot3d_matrix(q2, R));
  EXPECT_NEAR(1.0, R[2][0], 1e-15);

  // A fixed seed keeps every drawn case, and so every failure, reproducible.
  std::mt19937 gen(4711);
  // Angles up to ±4 go past ±π, so the matrix must be built correctly for angles outside the
  // principal range too.
  std::uniform_real_distribution<double> angle(-4.0, 4.0);
  for (int n = 0; n < 200; ++n) {
    const double a[3] = {angle(gen), angle(gen), angle(gen)};
    SCOPED_TRACE(angles_text(a));
    double M[3][3], Minv[3][3];
    ASSERT_EQ(0, rot3d_matrix(a, M));
    EXPECT_LT(max_diff(rotation(a[0], a[1], a[2]), M), 1e-14);
    ASSERT_EQ(0, rot3d_inverse_matrix(a, Minv));
    const double neg[3] = {-a[0], -a[1], -a[2]};
    // The inverse must equal the product of the single-axis rotations with negated angles,
    // multiplied in exactly this order.
    EXPECT_LT(max_diff(mul(rot(0, neg[0]), mul(rot(1, neg[1]), rot(2, neg[2]))), Minv), 1e-14);
    // A proper rotation has determinant 1 and rot3d_isnotrot reports 0 for it; the shear test
    // below shows that a determinant of 1 alone is not enough.
    EXPECT_NEAR(1.0, rot3d_determinante(M), 1e-14);
    EXPECT_EQ(0, rot3d_isnotrot(M));
  }
}

TEST(Rot3d, AnglesRoundTrip) {
  std::mt19937 gen(815);
  // rot2 stays inside (-π/2, π/2), where the angle triple is unique, so each recovered angle can
  // be compared with the one drawn.
  std::uniform_real_distribution<double> full(-M_PI, M_PI), half(-M_PI_2, M_PI_2);
  for (int n = 0; n < 500; ++n) {
    const double a[3] = {full(gen), half(gen), full(gen)};
    SCOPED_TRACE(angles_text(a));
    double M[3][3], back[3], M2[3][3];
    ASSERT_EQ(0, rot3d_matrix(a, M));
    ASSERT_EQ(0, rot3d_angles(back, M));
    // angle_diff is used rather than a plain difference because a drawn angle near -π may come
    // back near +π, as the half-turn case below shows.
    for (int i = 0; i < 3; ++i) EXPECT_LT(angle_diff(a[i], back[i]), 1e-9) << i;
    for (int i = 0; i < 3; ++i) {
      EXPECT_GT(back[i], -M_PI);
      EXPECT_LE(back[i], M_PI);
    }
    ASSERT_EQ(0, rot3d_matrix(back, M2));
    EXPECT_LT(max_diff(M, M2), 1e-12);
  }
  // Angles outside the principal ranges give another angle triple of the same matrix.
  std::uniform_real_distribution<double> wide(-10.0, 10.0);
  // Here the angles are not unique, so only the range of rot2 and the rebuilt matrix are checked,
  // not the individual angles.
  for (int n = 0; n < 200; ++n) {
    const double a[3] = {wide(gen), wide(gen), wide(gen)};
    SCOPED_TRACE(angles_text(a));
    double M[3][3], back[3], M2[3][3];
    ASSERT_EQ(0, rot3d_matrix(a, M));
    ASSERT_EQ(0, rot3d_angles(back, M));
    EXPECT_LE(std::fabs(back[1]), M_PI_2 + 1e-12);
    ASSERT_EQ(0, rot3d_matrix(back, M2));
    EXPECT_LT(max_diff(M, M2), 1e-12);
  }
}

TEST(Rot3d, SpecialAngles) {
  double R[3][3], a[3] = {1, 1, 1};
  const double zero[3] = {0, 0, 0};
  ASSERT_EQ(0, rot3d_matrix(zero, R));
  // Zero angles must give the identity with no rounding at all, hence the exact comparison.
  EXPECT_EQ(0.0, max_diff(rotation(zero[0], zero[1], zero[2]), R));  // exactly the identity
  // The output starts at 1 so that writing zeros is observable.
  ASSERT_EQ(0, rot3d_angles(a, R));
  EXPECT_EQ(0.0, a[0]);
  EXPECT_EQ(0.0, a[1]);
  EXPECT_EQ(0.0, a[2]);

  // A half turn given as -pi comes back as +pi.
  const double minus_pi[3] = {-M_PI, 0, 0};
  ASSERT_EQ(0, rot3d_matrix(minus_pi, R));
  ASSERT_EQ(0, rot3d_angles(a, R));
  // The recovered angles lie in (-π, π], so -π comes back as +π.
  EXPECT_DOUBLE_EQ(M_PI, a[0]);

  // Gimbal lock: rot2 = +-pi/2 leaves only rot1 -+ rot3 defined; the result has rot3 = 0.
  struct Lock {
    double rot1, rot2, rot3;
  };
  // Example: {-2.0, π/2, 1.5} expects rot1 = -2.0 - 1.5 = -3.5, which angle_diff matches with
  // about 2.783 after a full turn; {1.0, -π/2, -1.0} expects 1.0 + (-1.0) = 0.
  const Lock kLocks[] = {{0.3, M_PI_2, 0.2},  {-2.0, M_PI_2, 1.5}, {0.3, -M_PI_2, 0.2},
                         {2.9, -M_PI_2, 2.9}, {0.0, M_PI_2, 0.0},  {1.0, -M_PI_2, -1.0}};
  for (const Lock& l : kLocks) {
    const double in[3] = {l.rot1, l.rot2, l.rot3};
    SCOPED_TRACE(angles_text(in));
    double M[3][3], M2[3][3], back[3];
    ASSERT_EQ(0, rot3d_matrix(in, M));
    ASSERT_EQ(0, rot3d_angles(back, M));
    EXPECT_NEAR(l.rot2, back[1], 1e-7);
    EXPECT_NEAR(0.0, back[2], 1e-12);
    // At rot2 = +π/2 only the difference rot1 - rot3 is determined, at -π/2 only the sum.
    const double expect1 = l.rot2 > 0 ? l.rot1 - l.rot3 : l.rot1 + l.rot3;
    EXPECT_LT(angle_diff(expect1, back[0]), 1e-12);
    ASSERT_EQ(0, rot3d_matrix(back, M2));
    EXPECT_LT(max_diff(M, M2), 1e-12);
  }
}

// Close to the gimbal lock the angles still describe the matrix.
TEST(Rot3d, NearGimbalLock) {
  // Gaps from 1e-3 down to 1e-14 approach the lock; only rot2 and the rebuilt matrix are checked,
  // not rot1 and rot3 one by one.
  const double kGaps[] = {1e-3, 1e-5, 1e-6, 1e-8, 1e-9, 1e-11, 1e-14};
  for (double gap : kGaps) {
    for (double sign : {1.0, -1.0}) {
      const double in[3] = {0.3, sign * (M_PI_2 - gap), -2.2};
      SCOPED_TRACE(angles_text(in));
      double M[3][3], back[3], M2[3][3];
      ASSERT_EQ(0, rot3d_matrix(in, M));
      ASSERT_EQ(0, rot3d_angles(back, M));
      ASSERT_EQ(0, rot3d_matrix(back, M2));
      EXPECT_LT(max_diff(M, M2), 1e-10);
      EXPECT_NEAR(in[1], back[1], 1e-7);
    }
  }
}

TEST(Rot3d, ScaledRotationGivesItsAngles) {
  const double a[3] = {0.4, -0.7, 2.2};
  double M[3][3], back[3];
  ASSERT_EQ(0, rot3d_matrix(a, M));
  ASSERT_EQ(0, rot3d_mat_scale(M, 2.0));
  // Scaling every element by 2 multiplies the determinant by 2³ = 8 and makes rot3d_isnotrot
  // report 1, yet rot3d_angles still returns the original angles.
  EXPECT_NEAR(8.0, rot3d_determinante(M), 1e-13);
  EXPECT_EQ(1, rot3d_isnotrot(M));
  ASSERT_EQ(0, rot3d_angles(back, M));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], back[i], 1e-12);
  EXPECT_NEAR(2 * std::cos(0.7) * std::cos(2.2), M[0][0], 1e-15);  // input left unchanged
}

TEST(Rot3d, BadInput) {
  double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double a[3] = {0.5, 0.5, 0.5};
  // Holds the expected stderr text and a lambda that adapts each routine to one common signature,
  // so a single loop can test null angles and a null matrix for all three.
  struct NullCase {
    const char* text;
    int (*call)(double*, double (*)[3]);
  };
  const NullCase kNull[] = {
      {"ERROR: rot3d_matrix: NULL pointer\n",
       [](double* x, double(*m)[3]) { return rot3d_matrix(x, m); }},
      {"ERROR: rot3d_inverse_matrix: NULL pointer\n",
       [](double* x, double(*m)[3]) { return rot3d_inverse_matrix(x, m); }},
      {"ERROR: rot3d_angles: NULL pointer\n",
       [](double* x, double(*m)[3]) { return rot3d_angles(x, m); }},
  };
  for (const NullCase& c : kNull) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, c.call(nullptr, R));
    EXPECT_EQ(c.text, testing::internal::GetCapturedStderr());
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, c.call(a, nullptr));
    EXPECT_EQ(c.text, testing::internal::GetCapturedStderr());
  }
  // The helpers print nothing on null: scaling returns -1, the rotation check reports 1 and the
  // determinant reads 0.
  EXPECT_EQ(-1, rot3d_mat_scale(nullptr, 2.0));
  EXPECT_EQ(1, rot3d_isnotrot(nullptr));
  EXPECT_EQ(0.0, rot3d_determinante(nullptr));

  // Non-finite angles: no matrix.
  const double kBad[] = {NAN, INFINITY, -INFINITY};
  // A NaN or infinity in any of the three angle positions makes both builders return 1 and leave
  // the output matrix at its sentinel 7.
  for (double bad : kBad) {
    for (int i = 0; i < 3; ++i) {
      double in[3] = {0.1, 0.2, 0.3};
      in[i] = bad;
      double M[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
      EXPECT_EQ(1, rot3d_matrix(in, M));
      EXPECT_EQ(1, rot3d_inverse_matrix(in, M));
      EXPECT_EQ(7.0, M[1][1]);
    }
  }

  // A reflection, a singular matrix and a NaN matrix have no rotation angles.
  const double mirror[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, rot3d_angles(a, mirror));
  EXPECT_EQ("ERROR: rot3d_angles: Det(R) = -1 is not positive\n",
            testing::internal::GetCapturedStderr());
  const double singular[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, rot3d_angles(a, singular));
  EXPECT_EQ("ERROR: rot3d_angles: Det(R) = 0 is not positive\n",
            testing::internal::GetCapturedStderr());
  const double nan_matrix[3][3] = {{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, rot3d_angles(a, nan_matrix));
  // A NaN determinant may print as "nan" or "-nan", hence the regex.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::MatchesRegex("ERROR: rot3d_angles: Det\\(R\\) = -?nan is not positive\n"));

  // A shear has determinant 1 but is no rotation: the angles are 0.
  const double shear[3][3] = {{1, 0, 0}, {0.5, 1, 0}, {0, 0, 1}};
  EXPECT_EQ(1.0, rot3d_determinante(shear));
  EXPECT_EQ(1, rot3d_isnotrot(shear));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, rot3d_angles(a, shear));
  EXPECT_EQ("ERROR: rot3d_angles: R is not a rotation matrix\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(0.0, a[0]);
  EXPECT_EQ(0.0, a[1]);
  EXPECT_EQ(0.0, a[2]);
}

TEST(Rot3d, MatScale) {
  double A[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
  // det = 1·(50-48) - 2·(40-42) + 3·(32-35) = 2 + 4 - 9 = -3; scaling by -2 multiplies it by (-2)³
  // = -8, giving 24.
  EXPECT_DOUBLE_EQ(-3.0, rot3d_determinante(A));
  ASSERT_EQ(0, rot3d_mat_scale(A, -2.0));
  EXPECT_EQ(-20.0, A[2][2]);
  EXPECT_DOUBLE_EQ(24.0, rot3d_determinante(A));
  ASSERT_EQ(0, rot3d_mat_scale(A, 1.0));
  // Scaling by 1 leaves the earlier result, 2 · -2 = -4, in place.
  EXPECT_EQ(-4.0, A[0][1]);
}
