// The pixel loop of the per-image computation.
#include <cmath>

#include "ipol.h"
#include "kivo_option.h"
#include "orbiscat_image_internal.h"
#include "polarization.h"
#include "waxs.h"

namespace orbiscat_internal {

void fill_pixels(float* data, const PixelGrid& grid, const float* profile, long radial_dim,
                 double f_r, const WParams* wparams, const PParams* pparams, float dummy,
                 float ddummy) {
  const int profile_dim = static_cast<int>(radial_dim);
  double w_2 = grid.wmin_2;
  // The coordinates advance by dw_j together with the indices, so w_1 and w_2 always belong to the
  // pixel being filled.
  for (int i_2 = grid.imin_2; i_2 <= grid.imax_2; ++i_2, w_2 += grid.dw_2) {
    float* row = data + static_cast<long>(i_2) * grid.dim_1;
    double w_1 = grid.wmin_1;
    for (int i_1 = grid.imin_1; i_1 <= grid.imax_1; ++i_1, w_1 += grid.dw_1) {
      // Without wparams the pixel's kivo coordinates are used directly as the scattering vector.
      WaxsCoord s = {0, w_1, w_2};
      if (wparams != nullptr) {
        s = waxs_S2Sp(wparams, nullptr, s);
        if (s.status != 0) continue;  // no scattering vector for this direction
      }
      const float r = static_cast<float>(std::sqrt(s.s_1 * s.s_1 + s.s_2 * s.s_2));
      // x is the fractional profile index: with f_r = 0.01 and r = 0.255, x = 25.5 falls halfway
      // between entries 25 and 26.
      const float x = static_cast<float>(r / f_r);
      float value = 0.0f;
      // A zero result means no usable value, such as x past the last entry, so the pixel keeps its
      // content.
      if (Ipol2ld(profile, profile_dim, 1, kProfileDummy, kProfileDDummy, x, 0.0f, &value) == 0) {
        continue;
      }
      if (pparams != nullptr) {
        const float factor = static_cast<float>(polarization_factor(pparams, s, IO_ProWaxs));
        // A negative factor is an error code (a direction past 2/lambda), not a weight.
        if (!(factor >= 0.0f)) continue;
        value *= factor;
      }
      UPDATE(row[i_1], value, dummy, ddummy);
    }
  }
}

long count_valid(const float* profile, long radial_dim) {
  long n = 0;
  for (long k = 0; k < radial_dim; ++k) {
    // An entry counts unless it lies within 0.1 of the profile dummy -1.
    if (NODUMMY(profile[k], kProfileDummy, kProfileDDummy)) ++n;
  }
  return n;
}

}  // namespace orbiscat_internal
