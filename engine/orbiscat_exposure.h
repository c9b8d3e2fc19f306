// Flux and exposure time: how the counts of a pixel grow with the time counted, and what a
// counting detector allows.
//
//   -flux <F>   incoming flux, photons/s (0: none): the photons of the exposure become F * -timv,
//   so
//               the counts scale with the exposure time (without it, -monv stays the total
//               photon count of the exposure, whatever -timv says). Not with -monv.
//   -rlim <r>   count-rate limit of a pixel, photons/s (0: none): a warning on standard error when
//   the
//               largest expected count over -timv exceeds it.
// The planning summary scales the expected counts linearly with the time (the flux -flux, or
// -monv photons in -timv) to report the longest exposure below the counter depth (-sat).
#ifndef ORBIS_ORBISCAT_EXPOSURE_H
#define ORBIS_ORBISCAT_EXPOSURE_H

#include "kivo_option.h"

// The incoming photons of the image num: *pphotons (the value of -monv) becomes flux *
// time when -flux is given. Refuses (message naming the option, OutOfRange) a flux with
// normalized output and a flux out of its limits.
void exposure_photons(CommandBlock* pcb, long num[], double time, float* pphotons, int* pstatus);

// The count-rate limit (0: none) for the images num; status as orbiscat_check_limit, and
// OutOfRange for a limit with normalized output.
double exposure_rate_limit(CommandBlock* pcb, long num[], int* pstatus);

// Refuses an exposure time (-timv) that is not positive and finite when an option counts with
// it (-flux, -dark, -rlim, -bgt, -snrq, -ttot): "ERROR: -timv: ..." naming the option, and
// OutOfRange. Without them the time is only written to the header, as it always was.
void exposure_check_time(CommandBlock* pcb, long num[], int* pstatus);

// The longest exposure whose largest expected count stays below depth, for a largest count
// largest after time (counts grow in proportion): time * depth / largest; infinite for a
// largest count that is not positive.
double exposure_longest(double time, double largest, double depth);

#endif
