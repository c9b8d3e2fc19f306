#include "tilt3d.h"

#include <cmath>
#include <cstdio>

#include "rot3d.h"
#include "rot3d_internal.h"

using namespace rot3d_internal;

namespace {

constexpr double kTolerance = 1e-8;

void elements(const double tilt[3], double r[9]) {
  const double a = M_PI_2 + tilt[0];
  const double b = a + tilt[2];
  const double ca = std::cos(a), sa = std::sin(a);
  const double c2 = std::cos(tilt[1]), s2 = std::sin(tilt[1]);
  const double cb = std::cos(b), sb = std::sin(b);
  r[0] = sa * c2 * sb + ca * cb;
  r[1] = -sa * c2 * cb + ca * sb;
  r[2] = -sa * s2;
  r[3] = sa * cb - ca * c2 * sb;
  r[4] = sa * sb + ca * c2 * cb;
  r[5] = ca * s2;
  r[6] = s2 * sb;
  r[7] = -s2 * cb;
  r[8] = c2;
}

// The tilt angle for the tilt axis direction phi: -r_2 sin phi + r_5 cos phi is
// sin tilt2 cos(a - phi), which is +-sin tilt2 for the two possible axis directions.
double tilt_angle(const double r[9], double phi) {
  const double t = -r[2] * std::sin(phi) + r[5] * std::cos(phi);
  return normalize(std::atan2(t, r[8]), kTolerance);
}

}  // namespace

const char* tilt3d_version(void) { return "tilt3d : V1.0"; }

int tilt3d_matrix(const double tilt[3], double R[3][3]) {
  return angle_matrix("tilt3d_matrix", tilt, R, elements, false);
}

int tilt3d_inverse_matrix(const double tilt[3], double R[3][3]) {
  return angle_matrix("tilt3d_inverse_matrix", tilt, R, elements, true);
}

double tilt3d_determinante(const double A[3][3]) { return rot3d_determinante(A); }

int tilt3d_mat_scale(double A[3][3], double s) {
  if (!A) return null_pointer("tilt3d_mat_scale");
  return rot3d_mat_scale(A, s);
}

int tilt3d_isnottilt(const double R[3][3]) { return R && is_rotation(R, kTolerance) ? 0 : 1; }

int tilt3d_angles(double tilt[3], const double R[3][3]) {
  if (!tilt || !R) return null_pointer("tilt3d_angles");
  double r[9];
  const Unit unit = unit_elements("tilt3d_angles", R, kTolerance, r);
  if (unit == Unit::kBadDeterminant) return -1;
  tilt[0] = -M_PI_2;
  tilt[1] = 0.0;
  tilt[2] = 0.0;
  if (unit == Unit::kNotRotation) return -1;

  // phi = pi/2 + tilt1, the direction of the tilt axis. |sin tilt2| is the length of
  // (r_2, r_5); only when it vanishes (no tilt, or a half turn) is the axis undefined and
  // chosen as 0, or, for a half turn, as half the angle of the upper-left block.
  double phi;
  if (std::hypot(r[2], r[5]) > kTolerance) {
    phi = std::atan2(-r[2], r[5]);
  } else if (r[8] > 0.0) {
    phi = 0.0;
  } else {
    const double twice = std::atan2(r[3], r[0]);
    phi = r[3] >= 0.0 ? twice / 2.0 : (twice + 2.0 * M_PI) / 2.0;
  }
  phi = normalize(phi, kTolerance);

  // A negative tilt angle means the axis points the other way: turning phi by pi reverses
  // the sign of t, so one turn ends the search.
  double tilt2 = tilt_angle(r, phi);
  if (tilt2 <= -kTolerance) {
    phi = normalize(phi + M_PI, kTolerance);
    tilt2 = tilt_angle(r, phi);
  }
  if (tilt2 < 0.0 && tilt2 > -kTolerance) tilt2 = 0.0;

  // R · R3(phi) = R3(phi + tilt3) · R1(tilt2), whose first column is (cos, sin, 0) of
  // phi + tilt3. These are elements of order 1, so tilt3 stays consistent with phi also
  // for tiny tilts.
  const double sp = std::sin(phi), cp = std::cos(phi);
  const double tilt3 =
      normalize(std::atan2(cp * r[1] + sp * r[4], cp * r[0] + sp * r[3]) - phi, kTolerance);

  double tilt1 = phi - M_PI_2;
  if (tilt1 > M_PI) tilt1 -= 2.0 * M_PI;
  if (tilt1 <= -M_PI) tilt1 += 2.0 * M_PI;

  tilt[0] = tilt1;
  tilt[1] = tilt2;
  tilt[2] = tilt3;
  return 0;
}
