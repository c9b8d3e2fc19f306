// The per-image computation of orbiscat: the scattering pattern of the chosen particle model
// on the output image, and the callbacks that the image loop needs for it.
//
// The pattern is computed once per image as a radial profile over the modulus s of the
// scattering vector (s = 2 sin(theta)/lambda, 1/nm; entry k belongs to s = k * f_r with
// f_r = (min pixel size / sample distance) * (1e-9 / wavelength)), reaching at least
// s = 2/lambda. Every pixel then gets the profile interpolated linearly at the modulus of its
// projected scattering vector, times the polarization factor when "dpol" is on. With "norm"
// off the image is converted to photons per pixel and "Intensity0", "Intensity1" and
// "ExposureTime" are written into its header.
//
// The particle-model text (option "rad") is a comma-separated list whose first field selects
// the model:
//   <radius>                                   monodisperse spheres, radius in m
//   Schulz,<R>,<Z>                             Schulz-distributed radii, mean R (m), Z > -1
//   File,name,skipl,skipc,swap,colx,coly,readlines,comment,liml,limc
//                                              a two-column table (defaults "xy.txt", 0, 0,
//                                              1, 1, 2, -1, the reader's own for the rest)
//   Function,<expression of _s and _q>         a user curve (commas inside it are kept)
#ifndef ORBIS_ORBISCAT_IMAGE_H
#define ORBIS_ORBISCAT_IMAGE_H

#include "kivo_header.h"
#include "kivo_option.h"

// The particle models, in the order of DistributionTypeStrings.
enum DistributionType {
  InValidDistributionType = 0,
  MonoDisperse,
  Schulz,
  Schultz,
  Shultz,
  File,
  Function,
  EndDistributionType
};

// Keywords of the models, indexed by DistributionType; ends with a null entry.
extern const char* const DistributionTypeStrings[EndDistributionType + 1];

// The index of the first keyword equal to string (case-sensitive, whole text); otherwise
// MonoDisperse when string is a float expression, else InValidDistributionType.
int string2distributiontype(const char* string);

// Splits a model text at its next comma: *field (IO_len bytes) gets the part before it, cut
// to IO_len - 1; the result points after the comma, or is null when there is none (or when
// text is null, with an empty field).
const char* orbiscat_next_field(const char* text, char* field);

// Refuses the model text text, whose first field first is no model and no radius: prints
// "Unknown distribution function : <text>" on standard error, with "did you mean ...?" when
// the nearest model name or the radius with its unit as the evaluator reads it ("10nm" is
// "10_nm") is near, and reports Failed under routine with "rad: "<first>" is no particle
// model (a radius, Schulz, File or Function)[; did you mean ...?]".
void orbiscat_unknown_model(const char* text, const char* first, const char* routine, int* pstatus);

// 2e-9 / lambda, the largest scattering-vector modulus 2/lambda in 1/nm, for the wavelength
// of header block ihb[blkno]. Without a wavelength: "Missing wavelength definition" on
// standard error, Failed and 0.
float maximum_scattering_vector(CommandBlock* pcb, ImageHeaderBlock ihb[], int blkno, int* pstatus);

// Checks the output image before anything is sized: both dimensions 1 to INT_MAX with a byte
// count that fits; pixel sizes, sample distance and wavelength (which the computation divides
// by) positive and finite; a radial profile of at most kMaxRadialDim entries. Otherwise a message
// naming the value on standard error and OutOfRange. Success otherwise.
constexpr long kMaxRadialDim = 1L << 26;
void orbiscat_check_geometry(const ImageHeaderBlock* pihb, int* pstatus);

// Init callback of the output header block: dimension 1 and 2 become 512 where the output
// image block's "odim 1" / "odim 2" was not given. Leaves *pstatus alone.
void orbiscat_init(CommandBlock* pcb, long num[], ImageHeaderBlock ihb[], int* pstatus);

// The per-image function: computes the pattern into ihb[0] (see above). Pixels that get no
// value (beyond the profile, a direction the projection cannot map, a negative polarization
// factor) keep their content. status: Success; Failed (not exactly one image block, a
// reference system other than kivo, no wavelength, an unknown model, a model without any
// value); OutOfRange (geometry, projection or polarization set-up rejected);
// NotEnoughMemoryAvailable; the status of an option, an evaluation, a model or a header
// write.
void orbiscat(CommandBlock* pcb, long num[], ImageHeaderBlock ihb[], int* pstatus);

#endif
