// Exact mode: every pixel from its own scattering vector, beside the default route.
//
// The default pattern reads a single-precision radial profile, one pixel step apart, by
// linear interpolation at the pixel centre. Exact mode (option +exa; -sub, -dlam and -div
// switch it on too) computes each pixel in double precision from its own scattering vector:
// - monodisperse spheres in closed form, F(x) = 3 (sin x - x cos x) / x^3 squared; F is
//   exactly 0 where sin x = x cos x, and so is the pixel there: a zero stays a zero;
// - Schulz-distributed spheres from a table of the exact average (its closed form, or its
//   series in qR where the closed form would cancel), read by cubic interpolation; the table
//   step is chosen from the curve's fourth derivative against the curve itself, and every
//   interval is checked at its midpoint, so that interpolation adds less than 1e-7 of the
//   value (the average over a Schulz distribution has no zeros: its minima are positive);
// - the polarization factor of that pixel in double; with output in photons per pixel the
//   solid angle of the pixel's rectangle (an 8 x 8 Gauss-Legendre rule over the rectangle,
//   error below 1e-15, or the closed form of four arctangents for pixels larger than a fifth
//   of the distance).
// A table or a user function is no closed form: exact mode refuses them.
//
// Pixel-area integration (-sub n): each pixel is the average of n x n rays through the
// centres of an n x n grid of sub-pixels, weighted with their solid angles (midpoint rule;
// error about (pixel size)^2 / (24 n^2) times the second derivative of the intensity over the
// pixel). Smearing (-dlam, -div): the curve is convolved in s with a Gaussian of standard
// deviation sigma(s)^2 = (s dlam)^2 + (k cos(theta) div)^2 (the wavelength spread and the
// beam divergence as standard deviations), folded at s = 0, by the trapezoid rule out to
// +-7 sigma with at most sigma/4 and 1/(32 R) between nodes (error below 1e-9 of the value).
//
// Every route (portable, AVX2, AVX-512) and every thread count gives the same bits.
#ifndef ORBIS_ORBISCAT_EXACT_H
#define ORBIS_ORBISCAT_EXACT_H

#include <vector>

#include "kivo_header.h"
#include "kivo_option.h"
#include "orbiscat_fast.h"

struct PParams;
struct WParams;

// Limits of the options: sub-pixels per axis, relative wavelength spread, divergence (rad).
constexpr long kMaxSubPixels = 64;
constexpr double kMaxWavelengthSpread = 0.5;
constexpr double kMaxDivergence = 0.1;
// Largest table of the exact curve (entries of 8 bytes).
constexpr long kMaxExactTable = 1L << 24;

struct ExactOptions {
  bool on = false;  // exact mode (given, or implied by one of the others)
  long sub = 1;     // sub-pixels per axis
  double dlam = 0;  // relative wavelength spread (standard deviation)
  double div = 0;   // beam divergence, rad (standard deviation)
};

// Reads and checks "exa", "sub", "dlam" and "div" (num may be null before the image loop;
// a value that refers to a header key is then left to the per-image call). A wrong value
// prints "ERROR: ..." naming it and sets OutOfRange (or the evaluator's status).
void exact_read_options(CommandBlock* pcb, long num[], ExactOptions* po, int* pstatus);

// The checks before any output is written: the options, and in exact mode a model that has a
// closed form (a radius or Schulz; a table or a user function is refused with a message).
void orbiscat_check_exact(CommandBlock* pcb, ImageBlock ib[], int* pstatus);

// The exact pattern of the model text rad with the electron density difference dre (1/m^3),
// volume fraction vfr and thickness d (m) into the output image *pihb (its geometry from the
// header, in double precision); wparams null for an image whose coordinates are s already,
// pparams null without polarization. Status as fill_pixels_exact, and that of the model text.
void orbiscat_exact_fill(const ExactOptions& o, const char* rad, float dre, float vfr, float d,
                         ImageHeaderBlock* pihb, const WParams* wparams, const PParams* pparams,
                         int threads, int* pstatus);

// Photons per pixel of the exact pattern in *pihb: I1 times each pixel's solid angle.
void orbiscat_exact_photons(ImageHeaderBlock* pihb, float I1, int threads);

namespace orbiscat_internal {

// The particle model of exact mode (lengths in m, as the options give them).
struct ExactModel {
  bool schulz = false;
  double R = 0, Z = 0, dre = 0, vfr = 0, d = 1;
};

// The model of the text rad (a radius, or "Schulz,R,Z"); Failed with a message for any
// other model.
void exact_model_from_text(const char* rad, ExactModel* pm, int* pstatus);

// The exact average <R^6 F^2(qR R / Rm)> / Rm^6 over a Schulz distribution of mean Rm and
// parameter Z > -1, at x = q Rm >= 0, in double.
double exact_schulz_f2(double Z, double x);

// The output image's pixels in kivo coordinates: pixel index i_j lies at (i_j + off_j) * ps_j,
// in double precision.
struct ExactGrid {
  int imin_1, imax_1, imin_2, imax_2;
  long dim_1;
  double off_1, ps_1, off_2, ps_2;
  double k;  // 1/lambda, 1/nm
};

// Fills the pixels of data (accumulation rule with dummy, ddummy) with the exact pattern of
// model: projected with wparams (null: coordinates taken as s), polarization with pparams
// (null: none), options as given, on up to threads threads with the instructions of isa.
// OutOfRange with a message when the curve cannot be tabulated within kMaxExactTable
// entries or a radius reaches beyond the sine's range; may throw std::bad_alloc before any
// pixel changes.
void fill_pixels_exact(float* data, const ExactGrid& grid, const ExactModel& model,
                       const ExactOptions& options, const WParams* wparams, const PParams* pparams,
                       float dummy, float ddummy, int threads, FastIsa isa, int* pstatus);

// Photons per pixel: every valid pixel of the dim_1 x dim_2 image times I1 and the solid
// angle of its rectangle (pixel sizes pix_j, m; centre of pixel i_j at (i_j + off_j) pix_j
// from the point of normal incidence; distance dis, m). Rows on up to threads threads.
void exact_photons(float* data, long dim_1, long dim_2, double off_1, double off_2, double pix_1,
                   double pix_2, double dis, double I1, float dummy, float ddummy, int threads);

// The solid angle of the rectangle [x_1, x_2] x [y_1, y_2] of a plane at distance dis from
// the point of view, coordinates from the foot of the perpendicular (m).
double rectangle_solid_angle(double x_1, double x_2, double y_1, double y_2, double dis);

}  // namespace orbiscat_internal

#endif
