// Flux, exposure time and count-rate limits.
#include "orbiscat_exposure.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "kivo_error.h"
#include "kivo_parameter.h"
#include "orbiscat_checks.h"
#include "orbiscat_options.h"

namespace {

// Records the error under the option's name and sets *pstatus to status. Callers pass *pstatus
// itself to keep an earlier failure code, or OutOfRange for their own refusals.
void refuse(const char* option, int status, int* pstatus) {
  SetKivoError("orbiscat", "exposure", option);
  *pstatus = status;
}

// Reading -norm may itself set *pstatus, so a false answer is followed by a look at the status.
bool normalized(CommandBlock* pcb, int* pstatus) { return option_flag("norm", pcb, pstatus).V; }

}  // namespace

void exposure_photons(CommandBlock* pcb, long num[], double time, float* pphotons, int* pstatus) {
  double flux = 0.0;
  if (!orbiscat_read_float_option(pcb, num, "flux", &flux, pstatus)) {
    // When the read returns false without a failed status, *pphotons keeps the value it came in
    // with.
    if (*pstatus != Success) refuse("flux", *pstatus, pstatus);
    return;
  }
  orbiscat_check_limit("flux", flux, pstatus);
  if (*pstatus != Success) return refuse("flux", *pstatus, pstatus);
  // Returning before the -norm test lets -flux 0 pass with normalized output.
  if (flux == 0.0) return;  // -monv stays the total
  if (normalized(pcb, pstatus)) {
    fprintf(stderr,
            "ERROR: A flux (-flux) needs output in photons per pixel: switch the normalization "
            "off (-norm)\n");
    return refuse("flux", OutOfRange, pstatus);
  }
  if (*pstatus != Success) return;
  // The negated test also refuses a NaN product. For example, 1e6 photons/s for 10 s gives 1e7
  // photons, far below FLT_MAX.
  if (!(flux * time <= FLT_MAX)) {
    fprintf(stderr, "ERROR: -flux: %g photons/s for %g s are more photons than an image holds\n",
            flux, time);
    return refuse("flux", OutOfRange, pstatus);
  }
  *pphotons = static_cast<float>(flux * time);
}

double exposure_rate_limit(CommandBlock* pcb, long num[], int* pstatus) {
  double limit = 0.0;
  if (!orbiscat_read_float_option(pcb, num, "rlim", &limit, pstatus)) {
    if (*pstatus != Success) refuse("rlim", *pstatus, pstatus);
    // Zero stands both for no limit and for a refusal, so callers must look at *pstatus.
    return 0.0;
  }
  orbiscat_check_limit("rlim", limit, pstatus);
  if (*pstatus != Success) {
    refuse("rlim", *pstatus, pstatus);
    return 0.0;
  }
  if (normalized(pcb, pstatus)) {
    fprintf(stderr,
            "ERROR: A count-rate limit (-rlim) needs output in photons per pixel: switch the "
            "normalization off (-norm)\n");
    refuse("rlim", OutOfRange, pstatus);
    return 0.0;
  }
  return limit;
}

void exposure_check_time(CommandBlock* pcb, long num[], int* pstatus) {
  *pstatus = Success;
  double time = 1.0;
  // Returns early when -timv is absent (time stays 1.0) or positive and finite. A time of 0, a
  // negative or NaN time, or +inf falls through to the loop.
  if (!orbiscat_read_float_option(pcb, num, "timv", &time, pstatus) || time > 0.0) {
    if (*pstatus != Success) refuse("timv", *pstatus, pstatus);
    if (*pstatus != Success || std::isfinite(time)) return;
  }
  static constexpr const char* kCounting[] = {"flux", "dark", "rlim", "bgt", "snrq", "ttot"};
  for (const char* name : kCounting) {
    double value = 0.0;
    const bool given = orbiscat_read_float_option(pcb, num, name, &value, pstatus);
    if (*pstatus != Success) return refuse(name, *pstatus, pstatus);
    // An option that is absent or 0 does not count with the time. The first one set, in this
    // order, is named in the message.
    if (!given || value == 0.0) continue;
    fprintf(stderr,
            "ERROR: -timv: %g is out of range; the exposure time must be positive and finite "
            "when -%s counts with it (10_s)\n",
            time, name);
    return refuse("timv", OutOfRange, pstatus);
  }
}

// For example, 500 counts after 10 s and a depth of 65535 give 10 * 65535 / 500 = 1310.7 s. The
// negated test also sends a NaN largest count to INFINITY.
double exposure_longest(double time, double largest, double depth) {
  if (!(largest > 0.0)) return INFINITY;
  return time * depth / largest;
}
