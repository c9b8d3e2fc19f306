// polarization: polarization factor of the scattered intensity.
//
// The primary beam's polarization is described as on the Poincare sphere by its degree P
// (0 ... 1), the ellipticity angle chi (-pi/4 ... pi/4; +-pi/4 circular, 0 linear) and the
// rotation angle psi of the polarization ellipse. polarization_Init precomputes the terms
// that do not depend on the ray; polarization_factor returns for one pixel the factor by
// which the intensity scattered by an unpolarized electron is multiplied (or, with Invert,
// divided). The ray direction of a pixel comes from the waxs module.
#ifndef ORBIS_POLARIZATION_H
#define ORBIS_POLARIZATION_H

#include <cstdio>

#include "waxs.h"

struct PParams {
  int Init;                           // 1 after a successful polarization_Init
  long Ori;                           // raster orientation number of the image, positive
  double P;                           // degree of polarization, 0 <= P <= 1
  double PChi;                        // ellipticity angle chi (rad)
  double PPsi;                        // rotation angle psi (rad), adjusted to the orientation
  double Factor;                      // constant factor, > 0
  int Invert;                         // non-zero: the reciprocal factor is returned
  double halfOnePlusCos2ChiCos2Psi;   // (1 + cos 2chi cos 2psi)/2
  double halfOneMinusCos2ChiCos2Psi;  // (1 - cos 2chi cos 2psi)/2
  double Cos2ChiSin2Psi;              // cos 2chi sin 2psi
  WParams wparams;                    // projection parameters
};

// Returns the module's version text.
const char* polarization_version(void);

// Sets up *pParams. A negative ori stands for the inverse of orientation -ori. The stored
// psi is PPsi adjusted to the orientation's axis directions (orientations 1 ... 16; any
// other number keeps sigma*PPsi). Returns 0 on success, -2 for an absent record, -1 (Init
// left 0) for a negative ori that is no orientation, when the projection set-up fails
// (non-finite rotation, k not positive and finite), P outside 0 ... 1, |PChi| > pi/4 + 1e-6,
// a non-finite PPsi, or a Factor that is not positive and finite (NaN is outside every
// range).
int polarization_Init(PParams* pParams, long ori, double k, double rot1, double rot2, double rot3,
                      double P, double PChi, double PPsi, double Factor, int Invert);

// Polarization factor at wc: a flat-detector kivo coordinate for projection 1 (IO_ProKivo)
// or a projected scattering vector for projection 2 (IO_ProWaxs). Returns -2 for an absent
// record, -1 when not initialized, for another projection, an invalid direction, or with
// Invert a factor <= 0.
double polarization_factor(const PParams* pParams, WaxsCoord wc, int projection);

// If Params.Init is non-zero, lists the parameters and then the projection parameters.
void polarization_PrintParams(FILE* out, PParams Params);

#endif
