// Where a pixel lies in the kivo reference system: the two rules that every route of the
// computation shares, each in the two roundings that are in use.
//
// A pixel index i_j has the kivo coordinate W_j = (i_j + Off_j) * Ps_j (1/nm) with
//   Off_j = Offset_j - Center_j + 0.5                  (pixels: the centre of pixel 0 is 0.5)
//   Ps_j  = PixSiz_j / SampleDistance * 1e-9 / WaveLength
// The default pattern and its radial profile compute both in single precision, in the order
// spelled out below; its files, and the same-bits promise of the fast pixel loop, rest on
// exactly these roundings. The planning passes and exact mode use the double versions.
#ifndef ORBIS_ORBISCAT_PIXEL_H
#define ORBIS_ORBISCAT_PIXEL_H

namespace orbiscat_pixel {

// Off in single precision: (offset - center) rounded to single, then + 0.5 rounded again.
inline float offset_single(float offset, float center) { return offset - center + 0.5f; }

// Off in double precision, from the same single-precision header values.
inline double offset_double(float offset, float center) {
  return static_cast<double>(offset) - center + 0.5;
}

// Ps in single precision: pix / dis rounded to single, times 1e-9 / wvl formed in double, the
// product rounded to single.
inline float step_single(float pix, float dis, float wvl) {
  const float pix_per_dis = pix / dis;
  return static_cast<float>(pix_per_dis * (1e-9 / static_cast<double>(wvl)));
}

// Ps in double precision: (pix / dis) * (1e-9 / wvl), every operation in double. The radial
// profile's step f_r is this for the smaller pixel size.
inline double step_double(double pix, double dis, double wvl) { return (pix / dis) * (1e-9 / wvl); }

}  // namespace orbiscat_pixel

#endif
