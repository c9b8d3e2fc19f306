// rot3d: the rotation matrix of a detector rotated about the laboratory axes, and the
// rotation angles of such a matrix.
//
// A detector rotated by rot1, rot2, rot3 (rad) about x_1, x_2, x_3, applied in that order,
// has the matrix M = R3(rot3) · R2(rot2) · R1(rot1). Every elementary rotation is
// right-handed and counter-clockwise for a positive angle:
//   R1(p) = [[1,0,0],[0,cos p,-sin p],[0,sin p,cos p]]
//   R2(p) = [[cos p,0,sin p],[0,1,0],[-sin p,0,cos p]]
//   R3(p) = [[cos p,-sin p,0],[sin p,cos p,0],[0,0,1]]
// M maps detector coordinates to laboratory coordinates (column vectors).
//
// Matrices are double[3][3] stored column by column: R[c][r] is row r, column c, so that
// the nine doubles r_0 ... r_8 in memory hold row k mod 3, column k div 3.
//
// Return values: 0 success; -1 for an absent argument, with "ERROR: <routine>: NULL
// pointer\n" on standard error; further values are listed with each routine.
#ifndef ORBIS_ROT3D_H
#define ORBIS_ROT3D_H

// Version text of this module.
const char* rot3d_version(void);

// ---- matrices ----------------------------------------------------------------------------

// R = R3(rot[2]) · R2(rot[1]) · R1(rot[0]). Returns 1 and leaves R unchanged when an angle
// is not finite.
int rot3d_matrix(const double rot[3], double R[3][3]);

// R = the inverse (transpose) of rot3d_matrix(rot). Same return values.
int rot3d_inverse_matrix(const double rot[3], double R[3][3]);

// The angles (rad) of a rotation matrix, such that rot3d_matrix(rot) gives R back.
// rot[0] and rot[2] lie in (-pi, pi], rot[1] in [-pi/2, pi/2]. R is not changed.
// A matrix that is a positive multiple of a rotation is taken as that rotation.
// Returns -1 with "ERROR: rot3d_angles: Det(R) = %lg is not positive\n" when the
// determinant is below 1e-10 (or not a number); returns -1 with "ERROR: rot3d_angles: R is
// not a rotation matrix\n" and rot = (0, 0, 0) when R, scaled to determinant 1, is not a
// rotation within 1e-10. At rot[1] = ±pi/2 (gimbal lock) only rot[0] - rot[2] (or
// rot[0] + rot[2]) is defined; the result then has rot[2] = 0.
int rot3d_angles(double rot[3], const double R[3][3]);

// ---- helpers -----------------------------------------------------------------------------

// Determinant of A (0 for an absent A).
double rot3d_determinante(const double A[3][3]);

// Multiplies every element of A by s; nothing is done when s is exactly 1.
int rot3d_mat_scale(double A[3][3], double s);

// 1 unless det(R) and the squared norm of every row of R lie within 1e-10 of 1; then 0.
// An absent R counts as not a rotation (1).
int rot3d_isnotrot(const double R[3][3]);

#endif
