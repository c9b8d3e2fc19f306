// raster: raster orientations of multi-dimensional arrays.
//
// A data array may be stored with its axes permuted and reversed relative to the normal
// orientation (axis 1 fastest, every axis increasing). Each such orientation is named by a
// positive integer, the raster orientation number (1 = normal). This module converts
// between numbers and explicit order vectors, composes and inverts orientations, reorders
// arrays of any element size into the normal orientation, parses orientations from text
// and gives the signed permutation matrix of an orientation.
//
// Order vector: an array of longs of length N + 1. Element 0 holds N, the number of axes;
// element i (1 <= i <= N) holds +-k: axis i of the stored array is axis k of the normal
// array, running in the opposite direction when the sign is negative.
//
// Numbers: N axes have 2^N * N! orientations, numbered 1 ... 2^N * N!. Two axes:
//   1: 1, 2   2: -1, 2   3: 1, -2   4: -1, -2   5: 2, 1   6: 2, -1   7: -2, 1   8: -2, -1
// (these are also the first eight of every higher dimension). Only the first nine axes are
// numbered: for N >= 10 axes 10 ... N must be in normal order. A negative number -m is the
// inverse of orientation m.
//
// Arrays returned by routines that take a `buffer` are either `buffer` itself or, when
// `buffer` is null, a new array that the caller releases with free(). "None" is a null
// pointer. Messages go to standard error, debug listings to standard output.
#ifndef ORBIS_RASTER_H
#define ORBIS_RASTER_H

#include <cstdio>

// ---- module ----

// Returns the module's version text.
const char* raster_version(void);

// Switches the debug listings of all raster routines on (non-zero) or off (0): begin and
// end lines such as " raster_normalization BEGIN" and intermediate values, on stdout.
void raster_debug(int debug);

// Returns the current debug switch.
int raster_debug_get(void);

// ---- numbers and order vectors ----

// Number of orientations of n axes: 1 for n = 0, 2^n n! for 1 <= n <= 9, 0 otherwise.
long raster_numbers(long n);

// Orientation number of an order vector; 0 for an invalid or absent vector, 1 for N <= 0.
long raster_order2number(const long order[]);

// Order vector of orientation `number` (or of the inverse of -number) for n axes.
// buffer must hold more than n elements (nelem > n), else "ERROR: raster_number2order:
// dimension mismatch" on stderr and none. Returns none for a number outside +-(1 ... A_n),
// for n < 0 and when the new array cannot be allocated.
long* raster_number2order(long buffer[], long nelem, long n, long number);

// Inverse order vector: for x_i = +-k, element k of the result is +-i. Elements of x whose
// magnitude is 0 or exceeds N are skipped, which leaves a 0 in the (then invalid) result.
// x and buffer may be the same array. None for an absent x, a buffer that is too small
// ("ERROR: raster_order_inversion: dimension mismatch") or a failed allocation.
long* raster_order_inversion(long buffer[], long nelem, const long x[]);

// Product y = a x: y_i = x_{a_i} for a_i > 0, -x_{-a_i} for a_i < 0, 0 where |a_i| is 0 or
// exceeds x's length. y has a's number of axes; x must have at least as many (else none).
// Buffer too small: "ERROR: raster_order_multiplication: dimension mismatch", none.
long* raster_order_multiplication(long buffer[], long nelem, const long a[], const long x[]);

// Number of the product of the nine-axis order vectors of the numbers a and x (first x,
// then a, as raster_order_multiplication(a, x)); 0 for an invalid number.
long raster_multiplication(long a, long x);

// Number of the inverse of orientation x (nine axes); 0 for an invalid number.
long raster_inversion(long x);

// ---- the rules of the first three axes ----
//
// Within every block of 16 numbers the third axis stays in place: numbers 1 ... 8 of the
// block keep it increasing, 9 ... 16 reverse it. The first two axes follow the two-axis
// number (number - 1) mod 8 + 1, whose three bits (of number - 1) are three steps applied to
// the normal array in this order: bit 0 reverses axis 1, bit 1 reverses axis 2, bit 2 swaps
// the two (6 = 2, -1: axis 1 reversed, then swapped). Numbers below 1 have none of these
// properties (sign +1, no reversal, no swap, two-axis number 0).

// Orientations 1 ... 16 keep the third axis in place (9 ... 16 reversed): the orientations
// of an image's two axes and its normal.
inline constexpr long RASTER_PLANE_ORIENTATIONS = 16;

// -1 for numbers 9 ... 16 of every block of 16 (third axis reversed, so that a rotation
// about it runs the other way), else +1.
double raster_axis3_sign(long number);

// The orientation of the first two axes, 1 ... 8: (number - 1) mod 8 + 1.
long raster_plane_number(long number);

// Whether the orientation reverses normal axis 1, reverses normal axis 2, swaps axes 1 and 2.
bool raster_reverses_axis1(long number);
bool raster_reverses_axis2(long number);
bool raster_swaps_axes(long number);

// ---- reordering ----

// Reorders the array src, stored in orientation raster_number, into the normal orientation
// in dest. data_dim: element 0 the number of axes n, elements 1 ... n the dimensions of the
// NORMAL array; item: element size in bytes. dest and src may be the same or overlap.
// A zero dimension or item size is an empty array (success, nothing written).
// Returns 0, or -1 with *perrval:
//   1  n <= 0 ("ERROR: raster_normalization: data_dim no or zero dimension"), a negative
//      dimension or item size, or a size in bytes that does not fit in memory
//      ("ERROR: raster_order_normalization: data_dim ..." / "... item ...")
//   2  the number is not an orientation of n axes
//      ("ERROR: raster_normalization: raster_number=%ld bad raster configuration")
//   3  memory could not be allocated.
// Absent data_dim, dest or src are fatal (message on stderr, exit code -1).
int raster_normalization(void* dest, const void* src, const long data_dim[], long raster_number,
                         long item, int* perrval);

// The same with an order vector, which must be a signed permutation of 1 ... n with
// order[0] = n (else error 2, "ERROR: raster_order_normalization: order bad raster
// configuration"). Absent data_dim, order, dest or src are fatal.
int raster_order_normalization(void* dest, const void* src, const long data_dim[],
                               const long order[], long item, int* perrval);

// ---- text ----

// Reads an orientation of n axes from text: either one raster number ("5", "-2") or a list of
// signed axis numbers separated by blanks and/or one comma ("2,1", "2 1", "-1 2"); missing
// trailing axes are filled in normal order. Returns the order vector, or none with
// *perrval set and *tail (if tail is given) at the start of str:
//   1, 2   allocation failure     9  buffer too small (nelem <= n)
//   3      axis given twice        4  value out of range   5  a missing axis is already used
//   6      fewer than n axes (also the empty text)        7  text after a complete order
//   8      the raster number is not an orientation of n axes
//   1000+e integer conversion error e of the evaluator.
// On success *perrval = 0 and *tail points behind the parsed text.
long* raster_str2order(long buffer[], long nelem, long n, const char* str, const char** tail,
                       int* perrval);

// Orientation number of the text (as raster_str2order), or 0 with *perrval set.
long raster_str2number(long n, const char* str, const char** tail, int* perrval);

// ---- matrices (N x N doubles, stored column by column: row r, column c at r + c*N) ----

// Signed permutation matrix of an order vector: column i-1 holds the sign of element i in
// row |element i| - 1. buffer needs N*N elements (else "ERROR: raster_order2matrix:
// dimension mismatch", none). None for an invalid or absent vector.
double* raster_order2matrix(double buffer[], long nelem, const long order[]);

// C = A B with A of N rows and M columns, B of M rows and L columns, C of N rows and L
// columns. Buffer smaller than L*N: "ERROR: raster_matrix_product: dimension mismatch", none.
double* raster_matrix_product(double buffer[], long nelem, const double A[], const double B[],
                              long L, long M, long N);

// Prints label ("%14s \n"), each row as "%14g " elements and a newline, then an empty line.
void raster_fprint_matrix(FILE* out, long nrows, long ncols, const double M[], const char* label);

// ---- helpers outside the program's path ----

// Dimensions of the stored array whose normal dimensions are data_dim, for the given order:
// element j is data_dim[|order_j|]. Same buffer rules as above; none for an invalid order or
// a data_dim with a different number of axes.
long* raster_order_dimensions(long buffer[], long nelem, const long data_dim[], const long order[]);

// Determinant (+1 or -1) of the signed permutation of an order vector, 0 if invalid.
long raster_order_determinant(const long order[]);

// Text form of an order vector ("2,-1"), truncated to buflen - 1 characters and terminated.
// Returns buffer, or null for an absent buffer or buflen 0.
char* raster_order2str(char buffer[], unsigned long buflen, const long order[]);

#endif
