// The scattering vector of the pixels of the output image.
#include "orbiscat_qmap.h"

#include <cmath>

#include "orbiscat_pixel.h"

namespace {

// s at kivo coordinate (w_1, w_2); status non-zero where there is none.
WaxsCoord s_of(const QMap& map, double w_1, double w_2) {
  WaxsCoord w = {0, w_1, w_2};
  return map.project ? waxs_S2Sp(&map.wparams, nullptr, w) : w;
}

}  // namespace

int qmap_init(QMap* pmap, const ImageHeaderBlock& h) {
  *pmap = QMap{};
  pmap->k = 1e-9 / h.WaveLength.V;
  pmap->project = h.Projection.V == IO_ProKivo;
  pmap->off_1 = orbiscat_pixel::offset_double(h.Offset[1].V, h.Center[1].V);
  pmap->off_2 = orbiscat_pixel::offset_double(h.Offset[2].V, h.Center[2].V);
  pmap->ps_1 = orbiscat_pixel::step_double(h.PixSiz[1].V, h.SampleDistance.V, h.WaveLength.V);
  pmap->ps_2 = orbiscat_pixel::step_double(h.PixSiz[2].V, h.SampleDistance.V, h.WaveLength.V);
  pmap->dim_1 = h.Dim[1];
  pmap->dim_2 = h.Dim[2];
  return waxs_Init(&pmap->wparams, h.Orientation.V, pmap->k, h.DetRot[1].V, h.DetRot[2].V,
                   h.DetRot[3].V);
}

double qmap_q(const QMap& map, double i_1, double i_2) {
  const WaxsCoord s = s_of(map, (i_1 + map.off_1) * map.ps_1, (i_2 + map.off_2) * map.ps_2);
  if (s.status != 0) return std::nan("");
  return 2.0 * M_PI * std::sqrt(s.s_1 * s.s_1 + s.s_2 * s.s_2);
}

bool qmap_beam_centre(const QMap& map, double* pi_1, double* pi_2) {
  // Newton's method on s(W) = 0 from the point of normal incidence, with a numerical
  // Jacobian: s is smooth and close to linear near the beam, a few steps suffice.
  double w_1 = 0.0, w_2 = 0.0;
  const double h = 1e-6 * map.k;
  for (int step = 0; step < 100; ++step) {
    const WaxsCoord s = s_of(map, w_1, w_2);
    if (s.status != 0) return false;
    if (std::hypot(s.s_1, s.s_2) <= 1e-13 * map.k) break;
    const WaxsCoord a = s_of(map, w_1 + h, w_2), b = s_of(map, w_1, w_2 + h);
    if (a.status != 0 || b.status != 0) return false;
    const double j11 = (a.s_1 - s.s_1) / h, j21 = (a.s_2 - s.s_2) / h;
    const double j12 = (b.s_1 - s.s_1) / h, j22 = (b.s_2 - s.s_2) / h;
    const double det = j11 * j22 - j12 * j21;
    if (!(std::fabs(det) > 0.0)) return false;
    w_1 -= (j22 * s.s_1 - j12 * s.s_2) / det;
    w_2 -= (-j21 * s.s_1 + j11 * s.s_2) / det;
    if (!std::isfinite(w_1) || !std::isfinite(w_2)) return false;
  }
  const WaxsCoord s = s_of(map, w_1, w_2);
  if (s.status != 0 || std::hypot(s.s_1, s.s_2) > 1e-9 * map.k) return false;
  *pi_1 = w_1 / map.ps_1 - map.off_1;
  *pi_2 = w_2 / map.ps_2 - map.off_2;
  return true;
}
