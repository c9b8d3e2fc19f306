#include "rot3d.h"

#include <cmath>
#include <cstdio>

#include "rot3d_internal.h"

using namespace rot3d_internal;

namespace {

constexpr double kTolerance = 1e-10;

void elements(const double rot[3], double r[9]) {
  const double c1 = std::cos(rot[0]), s1 = std::sin(rot[0]);
  const double c2 = std::cos(rot[1]), s2 = std::sin(rot[1]);
  const double c3 = std::cos(rot[2]), s3 = std::sin(rot[2]);
  r[0] = c2 * c3;
  r[1] = c2 * s3;
  r[2] = -s2;
  r[3] = s1 * s2 * c3 - c1 * s3;
  r[4] = s1 * s2 * s3 + c1 * c3;
  r[5] = s1 * c2;
  r[6] = s1 * s3 + c1 * s2 * c3;
  r[7] = c1 * s2 * s3 - s1 * c3;
  r[8] = c1 * c2;
}

}  // namespace

namespace rot3d_internal {

int null_pointer(const char* routine) {
  std::fprintf(stderr, "ERROR: %s: NULL pointer\n", routine);
  return -1;
}

double normalize(double x, double tol) {
  if (std::fabs(x + M_PI) < tol) return M_PI;
  if (x > M_PI) x -= 2.0 * M_PI;
  if (x <= -M_PI) x += 2.0 * M_PI;
  return x;
}

int angle_matrix(const char* routine, const double angles[3], double R[3][3], ElementsFn elements,
                 bool transpose) {
  if (!angles || !R) return null_pointer(routine);
  if (!(std::isfinite(angles[0]) && std::isfinite(angles[1]) && std::isfinite(angles[2]))) return 1;
  double r[9];
  elements(angles, r);
  // Element (row i, column j) of the transpose is element (j, i) of the matrix.
  for (int k = 0; k < 9; ++k) {
    if (transpose)
      R[k % 3][k / 3] = r[k];
    else
      R[k / 3][k % 3] = r[k];
  }
  return 0;
}

bool is_rotation(const double R[3][3], double tol) {
  // Written as !(x <= tol) so that a NaN element counts as not a rotation.
  if (!(std::fabs(rot3d_determinante(R) - 1.0) <= tol)) return false;
  for (int row = 0; row < 3; ++row) {
    const double norm2 = R[0][row] * R[0][row] + R[1][row] * R[1][row] + R[2][row] * R[2][row];
    if (!(std::fabs(norm2 - 1.0) <= tol)) return false;
  }
  return true;
}

Unit unit_elements(const char* routine, const double R[3][3], double tol, double r[9]) {
  const double det = rot3d_determinante(R);
  if (!(det >= tol)) {
    std::fprintf(stderr, "ERROR: %s: Det(R) = %lg is not positive\n", routine, det);
    return Unit::kBadDeterminant;
  }
  // Work on a copy scaled to determinant 1, so that a multiple of a rotation is accepted.
  double M[3][3];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) M[c][k] = R[c][k];
  rot3d_mat_scale(M, 1.0 / std::cbrt(det));
  if (!is_rotation(M, tol)) {
    std::fprintf(stderr, "ERROR: %s: R is not a rotation matrix\n", routine);
    return Unit::kNotRotation;
  }
  for (int k = 0; k < 9; ++k) r[k] = M[k / 3][k % 3];
  return Unit::kOk;
}

}  // namespace rot3d_internal

const char* rot3d_version(void) { return "rot3d : V1.0"; }

int rot3d_matrix(const double rot[3], double R[3][3]) {
  return angle_matrix("rot3d_matrix", rot, R, elements, false);
}

int rot3d_inverse_matrix(const double rot[3], double R[3][3]) {
  return angle_matrix("rot3d_inverse_matrix", rot, R, elements, true);
}

double rot3d_determinante(const double A[3][3]) {
  if (!A) return 0.0;
  // A[c][r]: the determinant of the transpose is the same, so the index order is free.
  return A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
         A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
         A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
}

int rot3d_mat_scale(double A[3][3], double s) {
  if (!A) return null_pointer("rot3d_mat_scale");
  if (s == 1.0) return 0;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) A[c][r] *= s;
  return 0;
}

int rot3d_isnotrot(const double R[3][3]) { return R && is_rotation(R, kTolerance) ? 0 : 1; }

int rot3d_angles(double rot[3], const double R[3][3]) {
  if (!rot || !R) return null_pointer("rot3d_angles");
  double r[9];
  const Unit unit = unit_elements("rot3d_angles", R, kTolerance, r);
  if (unit == Unit::kBadDeterminant) return -1;
  rot[0] = rot[1] = rot[2] = 0.0;
  if (unit == Unit::kNotRotation) return -1;

  // |cos rot2| is the length of (r_5, r_8). Only when it vanishes (gimbal lock, rot2 =
  // +-pi/2) is rot1 taken from r_3, r_6, which then hold the sine and cosine of
  // rot1 -+ rot3; rot3 comes out 0 there.
  double rot1;
  if (std::hypot(r[5], r[8]) > kTolerance) {
    rot1 = std::atan2(r[5], r[8]);
  } else if (r[2] < 0.0) {
    rot1 = std::atan2(r[3], r[6]);
  } else {
    rot1 = std::atan2(-r[3], -r[6]);
  }
  rot1 = normalize(rot1, kTolerance);
  const double s1 = std::sin(rot1), c1 = std::cos(rot1);

  // s1 r_5 + c1 r_8 = cos rot2 (>= 0) for every rot1 found above.
  const double rot2 = normalize(std::atan2(-r[2], s1 * r[5] + c1 * r[8]), kTolerance);
  const double s2 = std::sin(rot2), c2 = std::cos(rot2);

  // R · R1(-rot1) · R2(-rot2) = R3(rot3), whose first column is R (c2, s1 s2, c1 s2) =
  // (cos rot3, sin rot3, 0). This uses elements of order 1, so rot3 stays consistent with
  // the rot1 chosen above also close to the gimbal lock.
  const double v[3] = {c2, s1 * s2, c1 * s2};
  const double cos3 = r[0] * v[0] + r[3] * v[1] + r[6] * v[2];
  const double sin3 = r[1] * v[0] + r[4] * v[1] + r[7] * v[2];
  const double rot3 = normalize(std::atan2(sin3, cos3), kTolerance);

  rot[0] = rot1;
  rot[1] = rot2;
  rot[2] = rot3;
  return 0;
}
