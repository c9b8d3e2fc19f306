// The scattering vector of every pixel of the output image, for the planning passes (masks,
// summary, azimuthal average): the same kivo coordinates and projection as the pattern, so
// that a q printed or binned here is the q at which the pattern was computed.
//
// Pixel index i_j (0 .. Dim_j - 1, fractional values allowed) has the kivo coordinate
// W_j = (i_j + Offset_j - Center_j + 0.5) * PixSiz_j / SampleDistance * 1e-9 / WaveLength
// (1/nm); with the flat-detector projection (ProjectionType Kivo) it is projected onto the
// scattering vector s of modulus 2 sin(theta)/lambda, with the other projection W is s.
// q = 2 pi |s| (1/nm).
#ifndef ORBIS_ORBISCAT_QMAP_H
#define ORBIS_ORBISCAT_QMAP_H

#include "kivo_header.h"
#include "waxs.h"

struct QMap {
  WParams wparams;
  bool project;         // flat-detector image: project W onto s
  double off_1, off_2;  // Offset_j - Center_j + 0.5, pixels
  double ps_1, ps_2;    // kivo step per pixel, 1/nm
  double k;             // 1/lambda, 1/nm
  long dim_1, dim_2;
};

// Sets up *pmap for the header block (geometry checked positive and finite by the caller).
// Returns 0, or the non-zero result of the projection set-up (rotations not finite).
int qmap_init(QMap* pmap, const ImageHeaderBlock& h);

// q = 2 pi |s| in 1/nm at pixel index (i_1, i_2); NaN where the direction has no
// scattering vector (beyond the horizon of a strongly rotated detector).
double qmap_q(const QMap& map, double i_1, double i_2);

// The pixel index (fractional) where the primary beam meets the detector plane (s = 0),
// found by Newton steps on the projection. Returns false when the beam misses the plane.
bool qmap_beam_centre(const QMap& map, double* pi_1, double* pi_2);

#endif
