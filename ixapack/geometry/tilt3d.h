// tilt3d: the detector tilt description and its matrix.
//
// A tilted detector is described by tilt1, the direction of the tilt axis, tilt2, the tilt
// angle about that axis, and tilt3, a rotation about the detector normal (all in rad).
// With a = pi/2 + tilt1 and b = a + tilt3 the tilt matrix is
//   M = R3(b) · R1(tilt2) · R3(-a),
// with the right-handed elementary rotations R1, R3 described in rot3d.h. The same matrix
// can be written as a rotation matrix (rot3d.h), which is how the two descriptions are
// converted into each other.
//
// Matrices are double[3][3] stored column by column: R[c][r] is row r, column c.
//
// Return values: 0 success; -1 for an absent argument, with "ERROR: <routine>: NULL
// pointer\n" on standard error; further values are listed with each routine.
#ifndef ORBIS_TILT3D_H
#define ORBIS_TILT3D_H

// Version text of this module.
const char* tilt3d_version(void);

// ---- matrices ----------------------------------------------------------------------------

// R = R3(b) · R1(tilt[1]) · R3(-a). Returns 1 and leaves R unchanged when an angle is not
// finite.
int tilt3d_matrix(const double tilt[3], double R[3][3]);

// R = the inverse (transpose) of tilt3d_matrix(tilt). Same return values.
int tilt3d_inverse_matrix(const double tilt[3], double R[3][3]);

// The tilt angles (rad) of a rotation matrix, such that tilt3d_matrix(tilt) gives R back.
// tilt[0] and tilt[2] lie in (-pi, pi], tilt[1] in [0, pi]. R is not changed. A positive
// multiple of a rotation is taken as that rotation. Without tilt (tilt[1] = 0) the tilt
// axis is undefined; the result is then tilt[0] = -pi/2 with the whole rotation in
// tilt[2]. Returns -1 with "ERROR: tilt3d_angles: Det(R) = %lg is not positive\n" when the
// determinant is below 1e-8 (or not a number); returns -1 with "ERROR: tilt3d_angles: R is
// not a rotation matrix\n" and tilt = (-pi/2, 0, 0) when R, scaled to determinant 1, is
// not a rotation within 1e-8.
int tilt3d_angles(double tilt[3], const double R[3][3]);

// ---- helpers -----------------------------------------------------------------------------

// Determinant of A (0 for an absent A).
double tilt3d_determinante(const double A[3][3]);

// Multiplies every element of A by s; nothing is done when s is exactly 1.
int tilt3d_mat_scale(double A[3][3], double s);

// 1 unless det(R) and the squared norm of every row of R lie within 1e-8 of 1; then 0.
// An absent R counts as not a rotation (1).
int tilt3d_isnottilt(const double R[3][3]);

#endif
