// Flat-detector coordinates, ray directions and projected scattering vectors.
#include "waxs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "raster.h"

namespace {

// Below this a direction has no defined azimuth.
constexpr double kTiny = 1e-30;

// A modulus that exceeds 2k only by rounding (h(2 - h) slightly negative) is back-scattering,
// not an error; this is a few rounding steps of h near 2.
constexpr double kBackScatterTolerance = 1e-14;

void identity_3(double M[3][3]) {
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) M[j][i] = i == j ? 1.0 : 0.0;
}

// Unit vector along (s_1, s_2, -k), also when the squares overflow or underflow.
void detector_ray(double k, double s_1, double s_2, double v[3]) {
  const double l2 = s_1 * s_1 + s_2 * s_2 + k * k;
  if (std::isfinite(l2) && l2 > 1e-290) {
    const double inv = 1.0 / std::sqrt(l2);
    v[0] = s_1 * inv;
    v[1] = s_2 * inv;
    v[2] = -k * inv;
    return;
  }
  if (std::isnan(l2)) {
    v[0] = v[1] = v[2] = NAN;
    return;
  }
  double a = s_1, b = s_2, c = -k;
  if (std::isinf(a) || std::isinf(b) || std::isinf(c)) {
    // The limit direction: only the infinite components count.
    a = std::isinf(a) ? std::copysign(1.0, a) : 0.0;
    b = std::isinf(b) ? std::copysign(1.0, b) : 0.0;
    c = std::isinf(c) ? std::copysign(1.0, c) : 0.0;
  }
  const double scale = std::fmax(std::fabs(a), std::fmax(std::fabs(b), std::fabs(c)));
  a /= scale;
  b /= scale;
  c /= scale;
  const double inv = 1.0 / std::sqrt(a * a + b * b + c * c);
  v[0] = a * inv;
  v[1] = b * inv;
  v[2] = c * inv;
}

// 2 k sin(theta) from sin 2theta and cos 2theta. 1 - cos 2theta loses all digits for small
// angles; sin^2 2theta / (1 + cos 2theta) is the same quantity without the cancellation.
double projected_modulus(double k, double sin2t, double cos2t) {
  const double one_minus_cos = cos2t > 0.0 ? sin2t * sin2t / (1.0 + cos2t) : 1.0 - cos2t;
  return std::sqrt(2.0 * one_minus_cos) * k;
}

WaxsCoord coord_status(int status) { return WaxsCoord{status, 0.0, 0.0}; }
WaxsDir dir_status(int status) { return WaxsDir{status, 0.0, 0.0, 0.0, 0.0}; }

void print_matrix(FILE* out, const char* label, const double M[3][3]) {
  std::fprintf(out, " %-20s =\n", label);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) std::fprintf(out, " %15.3f", M[j][i]);
    std::fprintf(out, "\n");
  }
}

}  // namespace

const char* waxs_version(void) { return "waxs : V1.00"; }

void rotation_matrix_3(double Rot[3][3], int axis, double angle) {
  if (axis < 1 || axis > 3) {
    std::printf("ERROR in rotation_matrix_3: axis = %d, 1<=axis<=3 required.\n", axis);
    std::exit(-1);
  }
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // The two axes of the plane that turns, in right-handed order.
  const int p = axis % 3;        // axis 1 -> x_2, 2 -> x_3, 3 -> x_1 (0-based)
  const int q = (axis + 1) % 3;  // axis 1 -> x_3, 2 -> x_1, 3 -> x_2
  identity_3(Rot);
  Rot[p][p] = c;
  Rot[q][q] = c;
  Rot[q][p] = -s;  // row p, column q
  Rot[p][q] = s;   // row q, column p
}

void mat_mul_3(double Out[3][3], const double A[3][3], const double B[3][3]) {
  double r[3][3];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) r[j][i] = A[0][i] * B[j][0] + A[1][i] * B[j][1] + A[2][i] * B[j][2];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) Out[j][i] = r[j][i];
}

void vec_mul(double VOut[3], const double A[3][3], const double V[3]) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = A[0][i] * V[0] + A[1][i] * V[1] + A[2][i] * V[2];
  for (int i = 0; i < 3; ++i) VOut[i] = r[i];
}

int waxs_Init(WParams* pParams, long axis_ori, double k, double rot_1, double rot_2, double rot_3) {
  if (!pParams) return -2;
  pParams->Init = 0;
  pParams->AxisOri = axis_ori;
  // A NaN or infinite angle, or a wavelength that gives no positive finite k, would turn
  // every pixel into NaN while reporting success.
  if (!(std::isfinite(k) && k > 0.0) || !std::isfinite(rot_1) || !std::isfinite(rot_2) ||
      !std::isfinite(rot_3))
    return -1;
  const double sigma = raster_axis3_sign(axis_ori);
  double r1[3][3], r2[3][3], r3[3][3], tmp[3][3];
  rotation_matrix_3(r1, 1, rot_1);
  rotation_matrix_3(r2, 2, rot_2);
  rotation_matrix_3(r3, 3, sigma * rot_3);
  mat_mul_3(tmp, r2, r1);
  mat_mul_3(pParams->Rot, r3, tmp);
  rotation_matrix_3(r1, 1, -rot_1);
  rotation_matrix_3(r2, 2, -rot_2);
  rotation_matrix_3(r3, 3, -sigma * rot_3);
  mat_mul_3(tmp, r2, r3);
  mat_mul_3(pParams->InvRot, r1, tmp);
  pParams->k = k;
  pParams->halfdk2 = 0.5 / (k * k);
  pParams->SymType = 0;
  identity_3(pParams->SymRot);
  identity_3(pParams->InvSymRot);
  pParams->Init = 1;
  return 0;
}

WaxsDir waxs_s2kdir(const WParams* pParams, WaxsCoord s) {
  if (!pParams) return dir_status(-2);
  if (!pParams->Init) return dir_status(-1);
  double v[3], u[3];
  detector_ray(pParams->k, s.s_1, s.s_2, v);
  vec_mul(u, pParams->Rot, v);
  WaxsDir dir{0, std::sqrt(u[0] * u[0] + u[1] * u[1]), -u[2], 0.0, 0.0};
  if (std::fabs(dir.sinTwoTheta) > kTiny) {
    const double inv = 1.0 / dir.sinTwoTheta;  // one division per pixel instead of two
    dir.cosAlpha = u[0] * inv;
    dir.sinAlpha = u[1] * inv;
  }
  return dir;
}

WaxsCoord waxs_kdir2sp(const WParams* pParams, WaxsDir dir) {
  if (!pParams) return coord_status(-2);
  if (!pParams->Init) return coord_status(-1);
  const double m = projected_modulus(pParams->k, dir.sinTwoTheta, dir.cosTwoTheta);
  return WaxsCoord{0, dir.cosAlpha * m, dir.sinAlpha * m};
}

WaxsCoord waxs_S2Sp(const WParams* pParams, const WParams* pParamsOut, WaxsCoord s) {
  if (!pParams) return coord_status(-2);
  if (!pParams->Init) return coord_status(-1);
  const WParams* out = pParamsOut ? pParamsOut : pParams;
  if (!out->Init) return coord_status(-1);
  const WaxsDir dir = waxs_s2kdir(pParams, s);
  if (dir.status != 0) return coord_status(dir.status * 10 - 2);
  const WaxsCoord sp = waxs_kdir2sp(out, dir);
  if (sp.status != 0) return coord_status(sp.status * 10 - 2);
  return sp;
}

WaxsDir waxs_sp2kdir(const WParams* pParams, WaxsCoord sp) {
  if (!pParams) return dir_status(-2);
  if (!pParams->Init) return dir_status(-1);
  const double s2 = sp.s_1 * sp.s_1 + sp.s_2 * sp.s_2;
  const double s = std::sqrt(s2);
  const double h = s2 * pParams->halfdk2;
  double t = h * (2.0 - h);  // 2h - h^2, the square of sin 2theta
  if (!(t >= 0.0)) {
    if (t > -kBackScatterTolerance)
      t = 0.0;
    else
      return dir_status(-2);  // modulus above 2k (or not a number)
  }
  WaxsDir dir{0, std::sqrt(t), 1.0 - h, 0.0, 0.0};
  if (t == 0.0 && h > 1.0) dir.cosTwoTheta = -1.0;
  if (s > kTiny) {
    dir.cosAlpha = sp.s_1 / s;
    dir.sinAlpha = sp.s_2 / s;
  }
  return dir;
}

void waxs_PrintParams(FILE* out, WParams Params) {
  if (!out || !Params.Init) return;
  std::fprintf(out, " Init                 = %d\n", Params.Init);
  std::fprintf(out, " AxisOri              = %ld\n", Params.AxisOri);
  print_matrix(out, "Rot", Params.Rot);
  print_matrix(out, "InvRot", Params.InvRot);
  std::fprintf(out, " k                    = %g\n", Params.k);
  std::fprintf(out, " halfdk2              = %g\n", Params.halfdk2);
  std::fprintf(out, " SymType              = %d\n", Params.SymType);
  print_matrix(out, "SymRot", Params.SymRot);
  print_matrix(out, "InvSymRot", Params.InvSymRot);
}
