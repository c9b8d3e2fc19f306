// r2t: relations between the two descriptions of a rotated detector's position.
//
// PONI description: cen1, cen2, the pixel coordinates of the point of normal incidence
// (the foot of the perpendicular from the sample onto the detector plane), and dis, the
// sample-PONI distance [m]. Beam description: bcen1, bcen2, the pixel coordinates of the
// point where the primary beam hits the detector, and bdis, the sample-beam-centre
// distance [m]. R is the detector rotation matrix (rot3d.h, tilt3d.h; double[3][3] stored
// column by column, R[c][r] is row r, column c), which maps detector coordinates to
// laboratory coordinates; the primary beam runs along -x_3 of the laboratory. pix1, pix2
// are the pixel sizes [m]. For an unrotated detector bcen = cen and bdis = dis.
//
// Every routine writes its result through the first argument and returns 0; -1 for an
// absent argument, with "ERROR: <routine>: NULL pointer\n" on standard error; 1 without a
// result when the geometry is degenerate: a divisor (a determinant of part of R) or the
// pixel size smaller than 1e-12 in magnitude (for example a detector parallel to the
// beam), or a value that is not a finite number.
#ifndef ORBIS_R2T_H
#define ORBIS_R2T_H

// Version text of this module.
const char* r2t_version(void);

// ---- PONI to beam centre -----------------------------------------------------------------

int r2t_bcen1(double* bcen1, const double R[3][3], double pix1, double cen1, double dis);
int r2t_bcen2(double* bcen2, const double R[3][3], double pix2, double cen2, double dis);
int r2t_bdis(double* bdis, const double R[3][3], double dis);

// ---- beam centre to PONI -----------------------------------------------------------------

int r2t_cen1(double* cen1, const double R[3][3], double pix1, double bcen1, double bdis);
int r2t_cen2(double* cen2, const double R[3][3], double pix2, double bcen2, double bdis);
int r2t_dis(double* dis, const double R[3][3], double bdis);

#endif
