// What the sample's surroundings add to the pattern: the solvent or buffer the particles are
// suspended in, the container that holds them (windows, capillary walls) and the detector's
// dark counts. Each scattering background goes through the same geometry, polarization and
// solid angle as the particles, so the image is particles + solvent + container (+ dark) in
// whatever unit the image has; counting noise, when on, applies to that total.
//
//   -bgs <bg>   solvent or buffer per unit thickness: the scattered fraction per solid angle
//               and metre of sample (1/(m sr); water 1.65, from 0.0165/cm/sr), times the
//               sample thickness as the particles (-d, 1 when not given)
//   -bgc <bg>   container: the scattered fraction per solid angle (1/sr), not scaled by the
//               sample thickness
//   -dark <r>   dark count rate per pixel, counts/s, times the exposure time -timv (photons
//               per pixel only)
// A background <bg> is a constant (a float expression) or a table of the table model's kind:
// "File,name,skipl,skipc,swap,colx,coly,readlines" (x: s in 1/nm, y as above; fields as in
// the particle model text, empty ones at their defaults). Between its first and last s a
// table is interpolated linearly; beyond them it adds nothing (a warning says so when
// pixels lie there).
#ifndef ORBIS_ORBISCAT_BACKGROUND_H
#define ORBIS_ORBISCAT_BACKGROUND_H

#include <span>
#include <string>
#include <vector>

#include "kivo_header.h"
#include "kivo_option.h"
#include "orbiscat_image_internal.h"

// One scattering background: a constant, or the fields of a table.
struct BackgroundCurve {
  bool given = false;
  bool table = false;
  double constant = 0.0;
  std::string file;
  long skiplines = 0, skipchars = 0;
  int swap = 1;
  long colx = 1, coly = 2, readlines = -1;
};

struct BackgroundOptions {
  BackgroundCurve solvent, container;
  double dark_rate = 0.0;  // counts per pixel and second
};

// Whether any background is given (a curve or dark counts).
bool background_given(const BackgroundOptions& o);

// Reads -bgs, -bgc and -dark for the images num (null: before any image; values that refer
// to a header key are then left out) and checks them: a constant or a dark rate that is
// negative or not finite, or a text that is neither a number nor "File,...", prints
// "ERROR: ..." naming the option and gives OutOfRange (the evaluator's status for a field
// that is no expression). Dark counts with normalized output are refused (OutOfRange).
// Tables are not read here.
void background_read_options(CommandBlock* pcb, long num[], BackgroundOptions* po, int* pstatus);

// The checks before any output: background_read_options, and every table read: a file
// that cannot be read, holds no pair (wrong columns, no numbers) or a negative or
// non-finite value prints "ERROR: -bgs: ..." (or -bgc) with the file and the reason, and
// gives Failed.
void background_check(CommandBlock* pcb, int* pstatus);

// The scattering backgrounds as one radial profile of dim entries on the particles'
// profile axis (entry k at s = k * step for the smaller pixel size pixsiz, sample distance
// dis and wavelength wvl; the profile dummy where no curve gives a value), solvent times
// the thickness d. *pprofile is left empty when no curve is given. Status of the table
// reader (Failed).
void background_profile(const BackgroundOptions& o, long dim, float pixsiz, float dis, float wvl,
                        float d, std::vector<float>* pprofile, int* pstatus);

// Adds the background profile to the particles' profile entry by entry, by the
// accumulation rule (a profile dummy takes the background's value): the pixel loop then
// interpolates both at once, which is the same as interpolating each and adding.
void background_fold(std::span<float> profile, const std::vector<float>& background);

// The expected background of the image h in photons per pixel: the background profile
// through the pixel loop (grid, wparams, pparams as for the particles), times the photons
// I1 behind the sample and each pixel's solid angle, plus dark counts dark_counts.
// threads as for the pixel loop. May throw std::bad_alloc.
std::vector<float> background_image(const std::vector<float>& profile, double f_r,
                                    const orbiscat_internal::PixelGrid& grid,
                                    const ImageHeaderBlock& h, const WParams* wparams,
                                    const PParams* pparams, float I1, double dark_counts,
                                    int threads);

// Adds counts to every valid pixel of the n pixels of data (dummy rule of the image).
void background_add_counts(float* data, long n, double counts, float dummy, float ddummy);

// Warns on standard error when a pixel that holds a value in image has none in background
// (a background table that ends before the detector does).
void background_warn_uncovered(const float* image, const float* background, long n, float dummy,
                               float ddummy);

#endif
