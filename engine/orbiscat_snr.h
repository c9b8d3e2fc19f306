// Signal-to-noise of a background-subtracted measurement: what is left of the particles'
// scattering once a measurement of the background alone (solvent or buffer, container, dark
// counts) is subtracted, and how long both must be counted.
//
// Counts are Poisson: a pixel that expects mu photons in the sample's exposure t_s shows a
// variance mu; the background, measured for t_b and scaled to t_s, adds the variance
// b * t_s / t_b of its own expected counts b (in t_s). For n pixels of a ring the mean
// subtracted count is (sum of mu - b) / n with the variance sum(mu + b t_s/t_b) / n^2, so
// the ring's signal-to-noise ratio is sum(mu - b) / sqrt(sum(mu + b t_s/t_b)): the number
// of pixels drops out, and with both times scaled together it grows as the square root of
// the time. Of a total time T, the split with t_b / t_s = sqrt(R_b / R_s) (count rates of
// the background and the sample) gives the smallest variance.
//
// Options (photons per pixel only, and only with a background: -bgs, -bgc or -dark):
//   -bgt <t>   time the background is measured for, s (0, the default: the sample's -timv)
//   -snr <x>   signal-to-noise ratio the planning summary reports the q range of (default 3)
//   -snrq <q>  q of interest, 1/nm (0: none): the summary reports the signal-to-noise ratio
//              there and the exposure that reaches -snr
//   -ttot <T>  total time, s (0: none), that the summary splits best between sample and
//              background (at -snrq)
// The exposure that reaches -snr keeps the ratio of the two times; its figures, like every
// projection in time of the summary, let the counts grow in proportion to the time.
#ifndef ORBIS_ORBISCAT_SNR_H
#define ORBIS_ORBISCAT_SNR_H

#include <vector>

#include "kivo_option.h"
#include "orbiscat_qmap.h"

// The subtracted intensity of one ring of pixels (the bins of the azimuthal average). Sums
// over its pixels: the measured subtracted count, its predicted variance, and the expected
// sample and background counts (in the sample's exposure).
struct SubtractedBin {
  long n = 0;
  double sum_q = 0.0;
  double sum_subtracted = 0.0;
  double sum_variance = 0.0;
  double sum_sample = 0.0;
  double sum_background = 0.0;
};

// The images a subtraction works on, each dim_1 x dim_2 floats with the output's dummy:
// measured, the sample as measured (noisy or not); expected, its expectation; background,
// the expected background counts in the sample's exposure; measured_background, the
// background as measured in its own time. ratio = t_s / t_b.
struct SubtractedImages {
  const float* measured;
  const float* expected;
  const float* background;
  const float* measured_background;
  double ratio;
};

// Adds the pixels of rows row_begin to row_end - 1 to *pbins (grown as needed; bin b holds
// q in [(b - 0.5) dq, (b + 0.5) dq)). Left out: masked pixels (mask may be null), pixels at
// the dummy in any image, and pixels whose sample or background count reaches saturation
// (a counter at its depth no longer counts).
void snr_accumulate_rows(const SubtractedImages& images, const unsigned char* mask, const QMap& map,
                         double dq, float dummy, float ddummy, float saturation, long row_begin,
                         long row_end, std::vector<SubtractedBin>* pbins);

// The bin's mean subtracted count per pixel, its standard error and their ratio (NaN for an
// empty bin), and the expected signal-to-noise ratio (from the expected counts alone).
double snr_mean(const SubtractedBin& b);
double snr_error(const SubtractedBin& b);
double snr_expected(const SubtractedBin& b);

// The exposure at which a measurement that reaches snr after time reaches target, both
// measurements' times scaled together: time * (target / snr)^2 (infinite for snr <= 0).
double snr_exposure_for(double time, double snr, double target);

// The best split of total between sample and background for count rates rate_sample and
// rate_background (per second, summed over the same pixels) and the subtracted signal rate
// rate_signal; snr is what that split reaches.
struct SnrSplit {
  double t_sample = 0.0, t_background = 0.0, snr = 0.0;
};
SnrSplit snr_best_split(double total, double rate_sample, double rate_background,
                        double rate_signal);

// The signal-to-noise options of one image, evaluated.
struct SnrOptions {
  double background_time = 0.0;  // 0: the sample's exposure time
  double threshold = 3.0;
  bool q_given = false;
  double q = 0.0;           // 1/nm
  double total_time = 0.0;  // 0: no split
  bool any_given = false;   // any of -bgt, -snrq, -ttot given
};

// Reads -bgt, -snr, -snrq and -ttot for the images num (null: before any image; values
// with a header-key reference are then left out). A value that is impossible prints
// "ERROR: ..." naming the option and gives OutOfRange; one that is no number the
// evaluator's status. -ttot without -snrq is refused (the split is made at that q).
void snr_read_options(CommandBlock* pcb, long num[], SnrOptions* po, int* pstatus);

#endif
