// The azimuthal average of the output image: mean intensity over rings of constant q, so
// that the 2-D pattern compares directly with reduced 1-D data.
//
// Bin b holds the pixels whose q (qmap_q, 1/nm) lies in [(b - 0.5) dq, (b + 0.5) dq), dq the
// q step of one pixel of the smaller pixel size at the point of normal incidence. Masked
// pixels and pixels at the dummy value are left out. For each bin that holds a pixel the
// file gets one tab-separated line: the mean q of its pixels (1/nm), their mean intensity,
// the standard error of that mean (sample standard deviation / sqrt(n); "nan" for a single
// pixel) and the number of pixels n, after one header line beginning with "#".
#ifndef ORBIS_ORBISCAT_AZIMUTHAL_H
#define ORBIS_ORBISCAT_AZIMUTHAL_H

#include <vector>

#include "orbiscat_qmap.h"

struct AzimuthalBin {
  long n = 0;
  double sum_q = 0.0;
  double shift = 0.0;  // first intensity of the bin: sums about it keep the variance exact
  double sum_d = 0.0, sum_d2 = 0.0;
};

// Adds the valid, unmasked pixels of rows row_begin to row_end - 1 to *pbins (grown as
// needed). mask may be null (nothing masked). Rows may be accumulated into separate bin
// lists and joined with azimuthal_merge.
void azimuthal_accumulate_rows(const float* data, const unsigned char* mask, const QMap& map,
                               double dq, float dummy, float ddummy, long row_begin, long row_end,
                               std::vector<AzimuthalBin>* pbins);

// Adds the bins of from to *pinto.
void azimuthal_merge(const std::vector<AzimuthalBin>& from, std::vector<AzimuthalBin>* pinto);

// Writes the bins to the text file name (replaced). An unwritable file: "ERROR: Cannot write
// the azimuthal average <name>" on standard error and Failed; else Success.
void azimuthal_write(const char* name, const std::vector<AzimuthalBin>& bins, int* pstatus);

#endif
