// sx: detector parameter sets.
//
// A detector parameter set (SXParams) holds the complete geometry of a two-dimensional
// detector image, each value with an is-set flag. This module creates and lists such sets,
// completes a set by deriving the beam-centre description (bcen1, bcen2, bdis) from the
// PONI description (cen1, cen2, dis) or the reverse (r2t.h), derives tilts from rotations
// or the reverse (rot3d.h, tilt3d.h), and transforms a set, and optionally an image and its
// variance array, to another raster orientation (raster.h).
//
// Units: lengths in m, angles in rad, centres and offsets in array coordinates (pixels).
//
// Error values (*perrval), texts from sx_errval2str:
//    0 success                          8 angle calculation error
//    1 NULL pointer                     9 beam center calculation error
//    2 invalid projection              10 beam distance calculation error
//    3 invalid orientation             11 center calculation error
//    4 invalid axis type               12 distance calculation error
//    5 memory allocation error         13 copying error
//    6 order calculation error         14 array size too small
//    7 matrix calculation error        15 + e raster error (reordering failed with error e)
//
// Debug flags (process-wide, sx_debug_set): 0x1 verbose, 0x6 level (two bits), 0x8 show
// data (listings of the input set, the output orientation and the output set), 0x10 show
// temporary values (sign factors, matrices, completed values), 0x20 module debug (begin and
// end lines, reordering steps), 0x40 raster debug (the raster routines that this module
// calls print their own listings). All listings go to standard output.
#ifndef ORBIS_SX_H
#define ORBIS_SX_H

#include <cstddef>
#include <cstdio>

// A value and its flag; I non-zero means the value was given (or is treated as given).
struct SXI {
  int V;
  int I;
};
struct SXL {
  long V;
  int I;
};
struct SXD {
  double V;
  int I;
};

// Defaults in brackets; all flags 0 by default.
struct SXParams {
  SXI pro;                  // projection type: 1 kivo (flat detector), 2 waxs (projected) [1]
  SXL ori;                  // raster orientation number 1 ... 16 [1]
  SXI axis1, axis2;         // axis types 1 ... 3 [1, 1]
  SXL dim1, dim2;           // dimensions of the 2d array [0, 1]
  SXD off1, off2;           // offsets of the array coordinates [0, 0]
  SXD bis1, bis2;           // binning sizes [1, 1]
  SXD ras1, ras2;           // raster regions of the axes [0, 0]
  SXD pix1, pix2;           // pixel sizes [m] [1, 1]
  SXD cen1, cen2;           // point of normal incidence (PONI) [0, 0]
  SXD dis;                  // distance sample-PONI [m] [1]
  SXD rot1, rot2, rot3;     // detector rotations [rad] [0, 0, 0]
  SXD wvl;                  // wavelength [m] [1]
  SXD bcen1, bcen2;         // beam centre [0, 0]
  SXD bdis;                 // distance sample-beam centre [m] [1]
  SXD tilt1, tilt2, tilt3;  // detector tilts [rad] [0, 0, 0]
};

// Version text of this module.
const char* sx_version(void);

// ---- sets --------------------------------------------------------------------------------

// Initializes params to the defaults and returns it. When params is null a new set is
// allocated (release it with sx_free); null when that allocation fails.
SXParams* sx_new(SXParams* params);

// Resets params to the defaults; returns params (null for a null params).
SXParams* sx_init_params(SXParams* params);

// Copies the whole set in into out; returns out, or null when either is null.
SXParams* sx_cp_params(SXParams* out, const SXParams* in);

// Releases a set allocated by sx_new or sx_tf_params. Null is ignored.
void sx_free(SXParams* params);

// Lists the set, one line per field: two blanks, "X" for a set value (else a blank), the
// field name padded to ten characters (eleven for the tilts), "= ", the value in a width of
// 10, " : " and the description; angles also in degrees. Nothing for a null out or params.
void sx_pr_params(FILE* out, const SXParams* params);

// ---- transformation ----------------------------------------------------------------------

// Completes params_in and transforms it to the raster orientation ori (0: keep the input's
// orientation; -m: the inverse of orientation m). Missing beam values are derived from the
// PONI values and the reverse, missing tilts from the rotations and the reverse; given
// rotations take precedence over given tilts. rot non-zero lets computed beam and PONI
// values count as given (flagged) when the geometry was given. The result is written into
// params_out (which may be params_in) or, when params_out is null, into a new set that the
// caller releases with sx_free. Returns the result, or null with *perrval set (see above);
// *perrval = 0 on success. A null params_in gives error 1.
SXParams* sx_tf_params(SXParams* params_out, const SXParams* params_in, long ori, int rot,
                       int* perrval);

// Transforms the set like sx_tf_params into params_out (required; it may be params_in) and
// reorders the image data_in into data_out and the variance array variance_in into
// variance_out, each pair only when both of its pointers are given (input and output may
// be the same array). item_number: the number of elements each array holds (at least
// dim1 * dim2 of the output set, else error 14, also when that product overflows);
// item_size: the element size in bytes. Without a complete pair only the set is
// transformed. Returns 0, or -1 with *perrval set.
int sx_tf_img(SXParams* params_out, void* data_out, void* variance_out, long item_number,
              const SXParams* params_in, const void* data_in, const void* variance_in,
              long item_size, long ori, int rot, int* perrval);

// ---- messages and debugging --------------------------------------------------------------

// Copies the text of errval into buffer, at most buflen - 1 characters, always terminated.
// Returns buffer (null for a null buffer or buflen 0, which are left untouched).
char* sx_errval2str(char* buffer, std::size_t buflen, int errval);

// Sets the debug flags (see above). With 0x20 the flags are listed on standard output.
void sx_debug_set(unsigned debug);

#endif
