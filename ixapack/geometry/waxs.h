// waxs: projection of flat-detector coordinates onto scattering vectors.
//
// Three descriptions of one scattered ray, for a detector rotated about three axes:
//  - the kivo ("S") coordinate of a point on the flat detector: its position divided by the
//    sample distance and the wavelength (1/nm); for a perpendicular detector and small
//    angles it equals the scattering vector;
//  - the ray direction in the laboratory frame: scattering angle 2theta and azimuth alpha,
//    measured in the x_1-x_2 plane from x_1; the primary beam is the laboratory -x_3
//    direction, and the ray to kivo coordinate (s_1, s_2) of the unrotated detector has
//    the direction (s_1, s_2, -k)/|(s_1, s_2, -k)|;
//  - the projected scattering vector ("Sp"): modulus 2 k sin(theta) = 2 sin(theta)/lambda
//    (1/nm) in the direction alpha.
// k = 1/lambda in 1/nm (lambda in m: k = 1e-9/lambda). All angles in rad.
//
// 3x3 matrices act on column vectors and are stored column by column: M[j][i] is row i,
// column j (the same memory layout as nine doubles r_0 ... r_8 with r_k in row k mod 3,
// column k div 3).
//
// Status values of WaxsCoord and WaxsDir: 0 valid; -1 parameters not initialized; -2 no
// parameter record, or (projected coordinate) a modulus above 2k. A failure of an inner
// step with status st is reported as st*10 - 2. Results with a non-zero status have all
// components 0. No routine prints except rotation_matrix_3 on a bad axis.
#ifndef ORBIS_WAXS_H
#define ORBIS_WAXS_H

#include <cstdio>

// Projection parameters, filled by waxs_Init.
struct WParams {
  int Init;                // 1 after a successful waxs_Init, else 0
  long AxisOri;            // raster orientation number of the detector image axes
  double Rot[3][3];        // detector rotation D = R3(sigma rot_3) R2(rot_2) R1(rot_1)
  double InvRot[3][3];     // its inverse R1(-rot_1) R2(-rot_2) R3(-sigma rot_3)
  double k;                // 1/lambda in 1/nm
  double halfdk2;          // 0.5/k^2
  int SymType;             // symmetry type; always 0 here
  double SymRot[3][3];     // symmetry rotation (identity for SymType 0)
  double InvSymRot[3][3];  // its inverse
};

// A two-component coordinate with a status.
struct WaxsCoord {
  int status;
  double s_1;
  double s_2;
};

// A ray direction with a status.
struct WaxsDir {
  int status;
  double sinTwoTheta;
  double cosTwoTheta;
  double sinAlpha;
  double cosAlpha;
};

// Returns the module's version text.
const char* waxs_version(void);

// ---- set-up ----

// Fills *pParams for orientation axis_ori, k (1/nm) and the detector rotations (rad).
// sigma = raster_axis3_sign(axis_ori): -1 for orientations 9 ... 16 of every block of 16,
// whose third axis is reversed, else +1.
// Returns 0 on success, -2 for an absent record, -1 (Init left 0) for a k that is not a
// positive finite number or a rotation that is not finite.
int waxs_Init(WParams* pParams, long axis_ori, double k, double rot_1, double rot_2, double rot_3);

// If Params.Init is non-zero, lists the parameters on out (matrices row by row, " %15.3f").
void waxs_PrintParams(FILE* out, WParams Params);

// ---- conversions ----

// Kivo coordinate s to projected scattering vector. pParamsOut may be null: pParams serves
// for both steps. Status: -2 absent pParams, -1 a record not initialized; an inner failure
// st gives st*10 - 2.
WaxsCoord waxs_S2Sp(const WParams* pParams, const WParams* pParamsOut, WaxsCoord s);

// Kivo coordinate to laboratory ray direction (rotation applied). Status -2 / -1 as above.
WaxsDir waxs_s2kdir(const WParams* pParams, WaxsCoord s);

// Ray direction to projected scattering vector (modulus 2k sin(theta)); dir.status is not
// examined. Status -2 / -1 as above.
WaxsCoord waxs_kdir2sp(const WParams* pParams, WaxsDir dir);

// Projected scattering vector to ray direction (no rotation applied). Status -2 for an
// absent record or a modulus above 2k, -1 not initialized.
WaxsDir waxs_sp2kdir(const WParams* pParams, WaxsCoord sp);

// ---- 3x3 helpers (column-by-column storage, see above) ----

// Fills Rot with the right-handed rotation by angle (rad) about axis 1, 2 or 3. Any other
// axis prints "ERROR in rotation_matrix_3: axis = %d, 1<=axis<=3 required.\n" on stdout and
// ends the program with exit code -1.
void rotation_matrix_3(double Rot[3][3], int axis, double angle);

// Out = A B. Out may be A or B.
void mat_mul_3(double Out[3][3], const double A[3][3], const double B[3][3]);

// VOut = A V. VOut may be V.
void vec_mul(double VOut[3], const double A[3][3], const double V[3]);

#endif
