// The pixel loop of the per-image computation, kept in a source of its own because the
// interpolation header and the image-header header both define the variance dummy.
#ifndef ORBIS_ORBISCAT_IMAGE_INTERNAL_H
#define ORBIS_ORBISCAT_IMAGE_INTERNAL_H

struct PParams;
struct WParams;

namespace orbiscat_internal {

// The pixel grid of the output image in kivo coordinates (1/nm): rows i_2 = imin_2..imax_2,
// columns i_1 = imin_1..imax_1 of an array dim_1 wide, coordinates starting at wmin_j and
// growing by dw_j per pixel.
struct PixelGrid {
  int imin_1, imax_1, imin_2, imax_2;
  long dim_1;
  double wmin_1, dw_1, wmin_2, dw_2;
};

// Adds to every pixel of data the profile (radial_dim entries, entry k at s = k * f_r,
// dummy -1) interpolated at the modulus of the pixel's scattering vector: projected with
// wparams when it is not null (a flat-detector image), taken as it is otherwise; times the
// polarization factor when pparams is not null. A pixel without a profile value, with a
// direction that does not project or with a negative polarization factor is left as it is.
// Values enter by the accumulation rule with the image's dummy and ddummy. Allocates
// nothing.
void fill_pixels(float* data, const PixelGrid& grid, const float* profile, long radial_dim,
                 double f_r, const WParams* wparams, const PParams* pparams, float dummy,
                 float ddummy);

// Dummy value and tolerance of the radial profile.
constexpr float kProfileDummy = -1.0f;
constexpr float kProfileDDummy = 0.1f;

// Number of profile entries that hold a value (not the profile dummy).
long count_valid(const float* profile, long radial_dim);

}  // namespace orbiscat_internal

#endif
