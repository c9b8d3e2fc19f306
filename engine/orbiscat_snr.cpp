// Signal-to-noise of a background-subtracted measurement.
#include "orbiscat_snr.h"

#include <cmath>
#include <cstdio>

#include "ipol.h"
#include "kivo_error.h"
#include "orbiscat_checks.h"
#include "orbiscat_options.h"

// Sums background-subtracted pixel counts into rings of q and derives signal-to-noise figures from
// those sums. snr_accumulate_rows fills SubtractedBin sums for a range of rows. snr_mean,
// snr_error and snr_expected then read one bin. snr_exposure_for and snr_best_split project those
// figures in time, and snr_read_options reads the options that steer them.
void snr_accumulate_rows(const SubtractedImages& images, const unsigned char* mask, const QMap& map,
                         double dq, float dummy, float ddummy, float saturation, long row_begin,
                         long row_end, std::vector<SubtractedBin>* pbins) {
  for (long i_2 = row_begin; i_2 < row_end; ++i_2) {
    for (long i_1 = 0; i_1 < map.dim_1; ++i_1) {
      const long i = i_1 + i_2 * map.dim_1;
      if (mask != nullptr && mask[i]) continue;
      const float x = images.measured[i], mu = images.expected[i], b = images.background[i],
                  xb = images.measured_background[i];
      if (DUMMY(x, dummy, ddummy) || DUMMY(mu, dummy, ddummy) || DUMMY(b, dummy, ddummy) ||
          DUMMY(xb, dummy, ddummy) || x >= saturation || xb >= saturation)
        continue;
      const double q = qmap_q(map, static_cast<double>(i_1), static_cast<double>(i_2));
      if (!std::isfinite(q) || !std::isfinite(x) || !std::isfinite(xb)) continue;
      // Rounds q / dq to the nearest bin: with dq = 0.1 and q = 0.26, floor(2.6 + 0.5) = 3, so bin
      // 3 covers [0.25, 0.35).
      const std::size_t k = static_cast<std::size_t>(std::floor(q / dq + 0.5));
      if (k >= pbins->size()) pbins->resize(k + 1);
      SubtractedBin& bin = (*pbins)[k];
      ++bin.n;
      bin.sum_q += q;
      bin.sum_subtracted += x - images.ratio * xb;
      // The background is scaled by ratio = t_s / t_b, so a shorter background exposure weighs
      // more in the variance.
      bin.sum_variance += mu + images.ratio * b;
      bin.sum_sample += mu;
      bin.sum_background += b;
    }
  }
}

double snr_mean(const SubtractedBin& b) {
  return b.n > 0 ? b.sum_subtracted / static_cast<double>(b.n) : std::nan("");
}

double snr_error(const SubtractedBin& b) {
  // The variance of the mean is sum_variance / n^2, so its square root is sqrt(sum_variance) / n.
  return b.n > 0 ? std::sqrt(b.sum_variance) / static_cast<double>(b.n) : std::nan("");
}

double snr_expected(const SubtractedBin& b) {
  if (b.n == 0) return std::nan("");
  const double signal = b.sum_sample - b.sum_background;
  // A bin with zero predicted variance gives 0 instead of dividing by zero.
  return b.sum_variance > 0.0 ? signal / std::sqrt(b.sum_variance) : 0.0;
}

double snr_exposure_for(double time, double snr, double target) {
  // The negated test also sends a NaN snr to infinity.
  if (!(snr > 0.0)) return INFINITY;
  // Example: 10 s reaching 1.5 with target 3 gives f = 2, so 40 s.
  const double f = target / snr;
  return time * f * f;
}

SnrSplit snr_best_split(double total, double rate_sample, double rate_background,
                        double rate_signal) {
  SnrSplit s;
  // The variance R_s / t_s + R_b / t_b is smallest at t_b / t_s = sqrt(R_b / R_s).
  const double ratio =
      rate_sample > 0.0 ? std::sqrt(std::fmax(0.0, rate_background) / rate_sample) : 0.0;
  // Example: R_s = 4, R_b = 1 gives ratio 0.5, and a total of 30 s splits into t_s = 20 and t_b =
  // 10.
  s.t_sample = total / (1.0 + ratio);
  s.t_background = total - s.t_sample;
  double variance = rate_sample / s.t_sample;
  // With no background rate, t_background is 0 and its term is left out, so nothing is divided by
  // zero.
  if (rate_background > 0.0) variance += rate_background / s.t_background;
  s.snr = variance > 0.0 ? rate_signal / std::sqrt(variance) : 0.0;
  return s;
}

void snr_read_options(CommandBlock* pcb, long num[], SnrOptions* po, int* pstatus) {
  *po = SnrOptions{};
  struct Field {
    const char* name;
    double* value;
    bool* given;
  };
  bool background_time = false, threshold = false, total = false;
  const Field fields[] = {{"bgt", &po->background_time, &background_time},
                          {"snr", &po->threshold, &threshold},
                          {"snrq", &po->q, &po->q_given},
                          {"ttot", &po->total_time, &total}};
  for (const Field& f : fields) {
    *f.given = orbiscat_read_float_option(pcb, num, f.name, f.value, pstatus);
    if (*pstatus == Success && *f.given) orbiscat_check_limit(f.name, *f.value, pstatus);
    // The first failing option ends the read, and later options keep their defaults.
    if (*pstatus != Success) {
      SetKivoError("orbiscat", "snr_read_options", f.name);
      return;
    }
  }
  // 0 is each one's "none".
  po->q_given = po->q_given && po->q > 0.0;
  total = total && po->total_time > 0.0;
  po->any_given = (background_time && po->background_time > 0.0) || po->q_given || total;
  if (total && !po->q_given) {
    fprintf(stderr,
            "ERROR: -ttot: the split of the total time is made at a q of interest: give it with "
            "-snrq (1/nm)\n");
    SetKivoError("orbiscat", "snr_read_options", "ttot");
    *pstatus = OutOfRange;
  }
}
