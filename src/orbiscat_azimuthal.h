// The azimuthal average of the output image: mean intensity over rings of constant q, so
// that the 2-D pattern compares directly with reduced 1-D data.
//
// Bin b holds the pixels whose q (qmap_q, 1/nm) lies in [(b - 0.5) dq, (b + 0.5) dq), dq the
// q step of one pixel of the smaller pixel size at the point of normal incidence. Masked
// pixels and pixels at the dummy value are left out. For each bin that holds a pixel the
// file gets one tab-separated line: the mean q of its pixels (1/nm), their mean intensity,
// the standard error of that mean (sample standard deviation / sqrt(n); "nan" for a single
// pixel) and the number of pixels n, after one header line beginning with "#".
//
// With a saturation count, pixels at or above it (a counter at its depth) are left out and
// counted in the header's note on the pixel column ("pixels (12 saturated left out)"). With a
// background (orbiscat_snr.h) three columns follow: the background-subtracted intensity,
// its standard error and their ratio, the signal-to-noise ratio ("nan" where the bin holds
// no pixel the subtraction can use).
#ifndef ORBIS_ORBISCAT_AZIMUTHAL_H
#define ORBIS_ORBISCAT_AZIMUTHAL_H

#include <string>
#include <vector>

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
void azimuthal_write(const char* name, const std::vector<AzimuthalBin>& bins, int* pstatus);

// As above, with the saturation note and the subtracted columns of extras.
void azimuthal_write(const char* name, const std::vector<AzimuthalBin>& bins,
                     const AzimuthalExtras& extras, int* pstatus);

// The average of the image being computed, held until its image is in the output file: the
// text never costs the image, and a text is never written for an image that was not.
struct AzimuthalResult {
  std::string file;
  std::vector<AzimuthalBin> bins;
  bool held = false;
  AzimuthalExtras extras;
};

// Checks the destination name of the average before any output is opened: it must not be
// the output file output_full (a full path), and its folder must exist and take a new file
// (or the file exist and be writable). A refusal prints "ERROR: ..." naming the file and
// the reason on standard error and gives FileNameError (the output itself) or
// FileOpeningError. Success otherwise.
void azimuthal_check_destination(const char* name, const char* output_full, int* pstatus);

#endif
