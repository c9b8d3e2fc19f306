// Private to the rot3d and tilt3d modules: the 3x3 matrix helpers both descriptions of a
// detector's orientation are built on. Matrices are double[3][3] stored column by column
// (R[c][r] is row r, column c); r_0 ... r_8 are their elements in memory order.
#ifndef ORBIS_ROT3D_INTERNAL_H
#define ORBIS_ROT3D_INTERNAL_H

namespace rot3d_internal {

// Prints "ERROR: <routine>: NULL pointer" on standard error and returns -1.
int null_pointer(const char* routine);

// Brings an angle into (-pi, pi]; a value within tol of -pi becomes +pi.
double normalize(double x, double tol);

// The nine elements r_0 ... r_8 of the matrix that three angles describe.
using ElementsFn = void (*)(const double angles[3], double r[9]);

// The matrix routines of both descriptions: R = the matrix of the angles (or its transpose,
// the inverse). Returns -1 for an absent argument (with the NULL pointer message of
// routine), 1 with R unchanged when an angle is not finite, else 0.
int angle_matrix(const char* routine, const double angles[3], double R[3][3], ElementsFn elements,
                 bool transpose);

// True when det(R) and the squared norm of every row of R lie within tol of 1; a matrix
// with a NaN element is not a rotation.
bool is_rotation(const double R[3][3], double tol);

enum class Unit { kOk, kBadDeterminant, kNotRotation };

// Checks that R is a positive multiple of a rotation and gives in r the elements of R
// scaled to determinant 1. A determinant below tol (or not a number) gives
// kBadDeterminant with "ERROR: <routine>: Det(R) = %lg is not positive"; a scaled matrix
// that is not a rotation within tol gives kNotRotation with "ERROR: <routine>: R is not a
// rotation matrix" (both on standard error).
Unit unit_elements(const char* routine, const double R[3][3], double tol, double r[9]);

}  // namespace rot3d_internal

#endif
