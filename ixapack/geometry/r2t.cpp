/*
 * Converts a rotated detector's position between the point-of-normal-incidence and beam-centre
 * descriptions. Each routine copies R into a flat nine-element array and refuses any divisor under
 * 1e-12 in magnitude. It writes its result only when that result is finite, and otherwise returns
 * 1 with the output untouched.
 */
#include "r2t.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kEpsilon = 1e-12;

int null_pointer(const char* routine) {
  std::fprintf(stderr, "ERROR: %s: NULL pointer\n", routine);
  return -1;
}

// True when x is usable as a divisor (NaN is not).
bool usable(double x) { return std::fabs(x) >= kEpsilon; }

// The nine elements r_0 ... r_8, column by column.
void load(const double R[3][3], double r[9]) {
  // r[k] = R[k/3][k%3], so r_0...r_2 is column 0 and r_5 is R[1][2], column 1, row 2.
  for (int k = 0; k < 9; ++k) r[k] = R[k / 3][k % 3];
}

int store(double* out, double value) {
  // A NaN or infinite quotient is reported as degenerate geometry instead of being written.
  if (!std::isfinite(value)) return 1;
  *out = value;
  return 0;
}

// Determinant of R written as in the beam-centre-to-PONI relations.
double det_d(const double* r) {
  // This expression equals -det(R), giving -1 for the identity matrix; the formulas that use it
  // allow for that sign.
  return (r[1] * r[8] - r[2] * r[7]) * r[3] + (r[4] * r[2] - r[1] * r[5]) * r[6] +
         (r[5] * r[7] - r[4] * r[8]) * r[0];
}

}  // namespace

const char* r2t_version(void) { return "r2t : V1.0"; }

int r2t_bcen1(double* bcen1, const double R[3][3], double pix1, double cen1, double dis) {
  if (!bcen1 || !R) return null_pointer("r2t_bcen1");
  double r[9];
  load(R, r);
  const double h = r[3] * r[1] - r[4] * r[0];
  if (!usable(h) || !usable(pix1)) return 1;
  // For the identity R, h = -1 and the dis term vanishes, so the result reduces to bcen1 = cen1.
  return store(bcen1, (dis * (r[3] * r[7] - r[4] * r[6]) + cen1 * pix1 * h) / (pix1 * h));
}

int r2t_bcen2(double* bcen2, const double R[3][3], double pix2, double cen2, double dis) {
  if (!bcen2 || !R) return null_pointer("r2t_bcen2");
  double r[9];
  load(R, r);
  const double h = r[1] * r[3] - r[0] * r[4];
  if (!usable(h) || !usable(pix2)) return 1;
  return store(bcen2, (dis * (r[1] * r[6] - r[0] * r[7]) + cen2 * pix2 * h) / (pix2 * h));
}

int r2t_bdis(double* bdis, const double R[3][3], double dis) {
  if (!bdis || !R) return null_pointer("r2t_bdis");
  double r[9];
  load(R, r);
  // For the identity R, g = 1 and the bracket reduces to r_8 = 1, so the result is bdis = dis.
  const double g = r[0] * r[4] - r[3] * r[1];
  if (!usable(g)) return 1;
  return store(
      bdis,
      dis * (((r[3] * r[2] - r[0] * r[5]) * r[7] + (r[1] * r[5] - r[4] * r[2]) * r[6]) / g + r[8]));
}

int r2t_cen1(double* cen1, const double R[3][3], double pix1, double bcen1, double bdis) {
  if (!cen1 || !R) return null_pointer("r2t_cen1");
  double r[9];
  load(R, r);
  const double d = det_d(r);
  if (!usable(d) || !usable(pix1)) return 1;
  return store(cen1, bcen1 + bdis * (r[4] * r[6] - r[7] * r[3]) / (d * pix1));
}

int r2t_cen2(double* cen2, const double R[3][3], double pix2, double bcen2, double bdis) {
  if (!cen2 || !R) return null_pointer("r2t_cen2");
  double r[9];
  load(R, r);
  const double d = det_d(r);
  if (!usable(d) || !usable(pix2)) return 1;
  return store(cen2, bcen2 + bdis * (r[7] * r[0] - r[1] * r[6]) / (d * pix2));
}

int r2t_dis(double* dis, const double R[3][3], double bdis) {
  if (!dis || !R) return null_pointer("r2t_dis");
  double r[9];
  load(R, r);
  const double d = det_d(r);
  if (!usable(d)) return 1;
  // For the identity R, det_d is -1, so the result is bdis*1/1 and dis = bdis.
  return store(dis, bdis * (r[4] * r[0] - r[1] * r[3]) / -d);
}
