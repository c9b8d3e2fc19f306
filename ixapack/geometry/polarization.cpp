// Polarization factor of the primary beam for one scattered ray.
#include "polarization.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "raster.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 0.5 * kPi;
// pi/4 plus a margin of 1e-6 rad (0.00006 deg). "45_deg" is exactly the double nearest
// pi/4 and needs no margin; the margin accepts the same angle where its unit or a rounded
// decimal lands a little above it ("50_gon" and "45000_mdeg" one rounding step,
// "0.7853982" by 4e-8), while 45.001 deg stays out.
constexpr double kMaxChi = 0.7853991633974483;

// Projections of the image coordinates (the framework's IO_ProKivo and IO_ProWaxs).
constexpr int kProjectionKivo = 1;
constexpr int kProjectionWaxs = 2;

// psi of the user is measured in the normal orientation; an image stored with reversed or
// swapped axes sees the ellipse mirrored or turned, and a reversed third axis turns the
// sense of psi. Orientations past 16 move the third axis: only that sign applies to them.
double adjusted_psi(long ori, double psi) {
  const double sp = raster_axis3_sign(ori) * psi;
  switch (ori <= RASTER_PLANE_ORIENTATIONS ? raster_plane_number(ori) : 0) {
    case 2:
      return kPi - sp;
    case 3:
      return -sp;
    case 4:
      return sp - kPi;
    case 5:
      return kHalfPi - sp;
    case 6:
      return sp - kHalfPi;
    case 7:
      return sp + kHalfPi;
    case 8:
      return -sp - kHalfPi;
    default:
      return sp;
  }
}

}  // namespace

const char* polarization_version(void) { return "polarization : V1.00"; }

int polarization_Init(PParams* pParams, long ori, double k, double rot1, double rot2, double rot3,
                      double P, double PChi, double PPsi, double Factor, int Invert) {
  if (!pParams) return -2;
  pParams->Init = 0;
  if (ori < 0) {
    // The inverse of an orientation that does not exist is no orientation either.
    ori = ori == LONG_MIN ? 0 : raster_inversion(-ori);
    if (ori == 0) return -1;
  }
  pParams->Ori = ori;
  if (waxs_Init(&pParams->wparams, ori, k, rot1, rot2, rot3) != 0) return -1;
  // Written as negated ranges so that NaN is rejected too.
  if (!(P >= 0.0 && P <= 1.0)) return -1;
  pParams->P = P;
  if (!std::isfinite(PPsi)) return -1;
  const double psi = adjusted_psi(ori, PPsi);
  if (!(PChi >= -kMaxChi && PChi <= kMaxChi)) return -1;
  pParams->PChi = PChi;
  pParams->PPsi = psi;
  if (!(Factor > 0.0) || !std::isfinite(Factor)) return -1;
  pParams->Factor = Factor;
  pParams->Invert = Invert;
  const double c = std::cos(2.0 * PChi);
  const double cos2psi = std::cos(2.0 * psi);
  const double sin2psi = std::sin(2.0 * psi);
  pParams->halfOnePlusCos2ChiCos2Psi = (c * cos2psi + 1.0) * 0.5;
  pParams->halfOneMinusCos2ChiCos2Psi = (1.0 - c * cos2psi) * 0.5;
  pParams->Cos2ChiSin2Psi = c * sin2psi;
  pParams->Init = 1;
  return 0;
}

double polarization_factor(const PParams* pParams, WaxsCoord wc, int projection) {
  if (!pParams) return -2.0;
  if (!pParams->Init) return -1.0;
  WaxsDir dir;
  if (projection == kProjectionKivo)
    dir = waxs_s2kdir(&pParams->wparams, wc);
  else if (projection == kProjectionWaxs)
    dir = waxs_sp2kdir(&pParams->wparams, wc);
  else
    return -1.0;
  if (dir.status != 0) return -1.0;

  // In-plane components of the unit ray.
  const double x = dir.sinTwoTheta * dir.cosAlpha;
  const double y = dir.sinTwoTheta * dir.sinAlpha;
  const double P = pParams->P;
  const double unpolarized = 0.5 * (1.0 + dir.cosTwoTheta * dir.cosTwoTheta);
  const double polarized = (1.0 - x * x) * pParams->halfOnePlusCos2ChiCos2Psi +
                           (1.0 - y * y) * pParams->halfOneMinusCos2ChiCos2Psi +
                           x * y * pParams->Cos2ChiSin2Psi;
  const double f = pParams->Factor * ((1.0 - P) * unpolarized + P * polarized);
  if (!pParams->Invert) return f;
  return f > 0.0 ? 1.0 / f : -1.0;
}

void polarization_PrintParams(FILE* out, PParams Params) {
  if (!out || !Params.Init) return;
  std::fprintf(out, " Init                       = %d\n", Params.Init);
  std::fprintf(out, " Ori                        = %ld\n", Params.Ori);
  std::fprintf(out, " P                          = %lg\n", Params.P);
  std::fprintf(out, " PChi                       = %lg\n", Params.PChi);
  std::fprintf(out, " PPsi                       = %lg\n", Params.PPsi);
  std::fprintf(out, " Factor                     = %lg\n", Params.Factor);
  std::fprintf(out, " Invert                     = %d\n", Params.Invert);
  std::fprintf(out, " halfOnePlusCos2ChiCos2Psi  = %lg\n", Params.halfOnePlusCos2ChiCos2Psi);
  std::fprintf(out, " halfOneMinusCos2ChiCos2Psi = %lg\n", Params.halfOneMinusCos2ChiCos2Psi);
  std::fprintf(out, " Cos2ChiSin2Psi             = %lg\n", Params.Cos2ChiSin2Psi);
  waxs_PrintParams(out, Params.wparams);
}
