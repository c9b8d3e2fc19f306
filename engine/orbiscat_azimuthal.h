// The azimuthal average of the output image: mean intensity over rings of constant q, so
// that the 2-D pattern compares directly with reduced 1-D data.
//
// Bin b holds the pixels whose q (qmap_q, 1/nm) lies in [(b - 0.5) dq, (b + 0.5) dq), dq the
// q step of one pixel of the smaller pixel size at the point of normal incidence. Masked
// pixels and pixels at the dummy value are left out. For each bin that holds a pixel the
// file gets one tab-separated line: the mean q of its pixels (1/nm), their mean intensity,
// the standard error of that mean (sample standard deviation / sqrt(n); "nan" for a single
// pixel) and the number of pixels n, after header lines beginning with "#": what the run
// knows of the image (wavelength, distance, model, masks; azimuthal_header_lines) and the
// meaning and unit of each column, the last of them the column names as before.
//
// With a saturation count, pixels at or above it (a counter at its depth) are left out and
// counted in the header's note on the pixel column ("pixels (12 saturated left out)"). With a
// background (orbiscat_snr.h) three columns follow: the background-subtracted intensity,
// its standard error and their ratio, the signal-to-noise ratio ("nan" where the bin holds
// no pixel the subtraction can use).
//
// A file name ending ".h5", ".nxs" or ".nx5" gets the same curve as an NXcanSAS file
// instead (azimuthal_write_cansas): Q (1/nm), I, Idev (the standard error), with the
// instrument and sample the run knows.
#ifndef ORBIS_ORBISCAT_AZIMUTHAL_H
#define ORBIS_ORBISCAT_AZIMUTHAL_H

#include <string>
#include <vector>

#include "fieldmap.h"
#include "kivo_header.h"
#include "orbiscat_mask.h"
#include "orbiscat_qmap.h"
#include "orbiscat_snr.h"

struct AzimuthalBin {
  long n = 0;
  double sum_q = 0.0;
  double shift = 0.0;  // first intensity of the bin: sums about it keep the variance exact
  double sum_d = 0.0, sum_d2 = 0.0;
};

// Adds the valid, unmasked pixels of rows row_begin to row_end - 1 to *pbins (grown as
// needed). mask may be null (nothing masked).
void azimuthal_accumulate_rows(const float* data, const unsigned char* mask, const QMap& map,
                               double dq, float dummy, float ddummy, long row_begin, long row_end,
                               std::vector<AzimuthalBin>* pbins);

// What the run knows of the image whose average it is.
struct AzimuthalContext {
  bool known = false;
  double wavelength_m = 0.0;
  double distance_m = 0.0;
  std::string model;
  std::string masks;               // the mask options in words, "none" without any
  bool photons = false;            // photons per pixel (-norm), else the normalized 1/sr
  std::vector<HeaderPair> header;  // the image's geometry as header (key, value) pairs
};

// The context of image h (norm: normalized output), masked by spec and mask_file.
AzimuthalContext azimuthal_context(const ImageHeaderBlock& h, bool norm, const MaskSpec& spec,
                                   const std::string& mask_file);

// The "#" lines above the column names (each ending in a newline).
std::string azimuthal_header_lines(const AzimuthalContext& context);

// As azimuthal_accumulate_rows, leaving out pixels at or above saturation; each adds 1 to
// *psaturated.
void azimuthal_accumulate_unsaturated(const float* data, const unsigned char* mask, const QMap& map,
                                      double dq, float dummy, float ddummy, float saturation,
                                      long row_begin, long row_end,
                                      std::vector<AzimuthalBin>* pbins, long* psaturated);

// What an average holds besides its four columns: the saturated pixels left out (-1: no
// saturation count was given) and the subtracted intensity of each bin (with a background).
struct AzimuthalExtras {
  long saturated = -1;
  bool subtracted_given = false;
  std::vector<SubtractedBin> subtracted;
};

// Writes the bins to the text file name. A regular file (or a new one) is written beside its
// name and renamed over it, so a failed write keeps the text that was there; anything else
// (a device, a FIFO) is written directly. On failure "ERROR: Cannot write the azimuthal
// average <name>: <system's reason>" on standard error and FileWriteError; else Success.
// With a context the header lines name what it knows. A NeXus name writes NXcanSAS
// (azimuthal_write_cansas).
void azimuthal_write(const char* name, const std::vector<AzimuthalBin>& bins, int* pstatus,
                     const AzimuthalContext* context = nullptr);

// The NXcanSAS file of the bins: the intensity unit "arbitrary" (the definition has no unit
// of a scattered fraction per solid angle, nor of counts), the instrument and sample from
// the context and the NeXus run information. Replaced atomically like the text. On failure
// "ERROR: Cannot write the azimuthal average <name>: <HDF5's reason>" on standard error and
// FileWriteError.
void azimuthal_write_cansas(const char* name, const std::vector<AzimuthalBin>& bins,
                            const AzimuthalContext* context, int* pstatus);

// As above, with the saturation note and the subtracted columns of extras in the text.
void azimuthal_write(const char* name, const std::vector<AzimuthalBin>& bins,
                     const AzimuthalExtras& extras, int* pstatus,
                     const AzimuthalContext* context = nullptr);

// One bin of the average as a row of the text: the mean q (1/nm), the mean intensity, its
// standard error (NaN for a bin of one pixel) and the pixels. For a bin with pixels.
struct AzimuthalRow {
  double q, mean, error;
  long pixels;
};
AzimuthalRow azimuthal_row(const AzimuthalBin& b);

// The average of the image being computed, held until its image is in the output file: the
// text never costs the image, and a text is never written for an image that was not.
struct AzimuthalResult {
  std::string file;
  std::vector<AzimuthalBin> bins;
  bool held = false;
  AzimuthalContext context;
  AzimuthalExtras extras;
};

// Checks the destination name of the average before any output is opened: it must not be
// the output file output_full (a full path), and its folder must exist and take a new file
// (or the file exist and be writable). A refusal prints "ERROR: ..." naming the file and
// the reason on standard error and gives FileNameError (the output itself) or
// FileOpeningError. Success otherwise.
void azimuthal_check_destination(const char* name, const char* output_full, int* pstatus);

#endif
