// Planning a measurement: the options, the checks before any output, and the passes over the
// computed image.
#include "orbiscat_planning.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "ipol.h"
#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_parameter.h"
#include "kivo_replacekey.h"
#include "orbiscat_azimuthal.h"
#include "orbiscat_background.h"
#include "orbiscat_exposure.h"
#include "orbiscat_geomaps.h"
#include "orbiscat_mask.h"
#include "orbiscat_noise.h"
#include "orbiscat_options.h"
#include "orbiscat_qmap.h"
#include "orbiscat_snr.h"
#include "orbiscat_threads.h"

namespace {

constexpr const char* kModule = "orbiscat";
constexpr const char* kRoutine = "planning";

// The planning options of one run or image, evaluated and checked.
struct PlanningOptions {
  bool norm = true;  // normalized output (the program's "norm")
  bool noise = false;
  std::uint64_t seed = 1;
  bool saturate = false;
  double saturation = 0.0;
  MaskSpec mask;
  std::string mask_file;
  bool summary = false;
  std::string azimuthal_file;
  double rate_limit = 0.0;  // photons per pixel and second, 0: none
  SnrOptions snr;
};

// Whether any pixel is masked by the options.
bool planning_masks(const PlanningOptions& o) {
  return o.mask.beamstop_radius_m > 0.0 || (o.mask.module_1 > 0 && o.mask.gap_1 > 0) ||
         (o.mask.module_2 > 0 && o.mask.gap_2 > 0) || !o.mask_file.empty();
}

void refuse(const char* option, int status, int* pstatus) {
  SetKivoError(kModule, kRoutine, option);
  *pstatus = status;
}

// An integer-expression option: *pvalue and true when it was given and could be evaluated now.
bool read_long(CommandBlock* pcb, long num[], const char* name, long* pvalue, int* pstatus) {
  *pstatus = Success;
  const IO_lvexp* raw = static_cast<const IO_lvexp*>(option_parameter_search(name, pcb, pstatus));
  if (*pstatus != Success || !raw->I || orbiscat_option_deferred(num, raw->V)) return false;
  *pvalue = longkeyvalue(raw->V, pcb, pcb->ib, num, 1, pstatus);
  if (*pstatus != Success) {
    fprintf(stderr, "ERROR: The value of -%s is no whole number: %s\n", name, raw->V);
    return false;
  }
  return true;
}

bool read_text(CommandBlock* pcb, long num[], const char* name, std::string* pvalue, int* pstatus) {
  return orbiscat_read_line_option(pcb, num, name, pvalue, pstatus);
}

bool read_flag(CommandBlock* pcb, const char* name, int* pstatus) {
  return option_flag(name, pcb, pstatus).V != 0;
}

// The counting options: the noise's seed and the saturation count, which both need output
// in photons per pixel.
void read_counting(CommandBlock* pcb, long num[], PlanningOptions* po, int* pstatus) {
  long seed = 1;
  if (read_long(pcb, num, "seed", &seed, pstatus)) po->seed = static_cast<std::uint64_t>(seed);
  if (*pstatus != Success) return refuse("seed", *pstatus, pstatus);

  if (orbiscat_read_float_option(pcb, num, "sat", &po->saturation, pstatus)) {
    po->saturate = true;
    if (!(po->saturation >= 1.0) || !std::isfinite(po->saturation)) {
      fprintf(stderr, "ERROR: The saturation count must be a finite count of at least 1, not %g\n",
              po->saturation);
      return refuse("sat", OutOfRange, pstatus);
    }
  }
  if (*pstatus != Success) return refuse("sat", *pstatus, pstatus);
  if ((po->noise || po->saturate) && po->norm) {
    fprintf(stderr,
            "ERROR: %s needs output in photons per pixel: switch the normalization off (-norm)\n",
            po->noise ? "Counting noise (+nois)" : "A saturation count (-sat)");
    return refuse(po->noise ? "nois" : "sat", OutOfRange, pstatus);
  }
}

// The mask options: the beamstop (radius, arm width and edge) and the module tiling.
void read_masks(CommandBlock* pcb, long num[], long dim_1, long dim_2, PlanningOptions* po,
                int* pstatus) {
  struct Length {
    const char* name;
    const char* what;
    double* value;
  };
  const Length lengths[] = {{"bsr", "beamstop radius", &po->mask.beamstop_radius_m},
                            {"bsw", "beamstop arm width", &po->mask.arm_width_m}};
  for (const Length& l : lengths) {
    if (orbiscat_read_float_option(pcb, num, l.name, l.value, pstatus) &&
        !(*l.value >= 0.0 && std::isfinite(*l.value))) {
      fprintf(stderr, "ERROR: The %s must be 0 or a positive length in m, not %g\n", l.what,
              *l.value);
      return refuse(l.name, OutOfRange, pstatus);
    }
    if (*pstatus != Success) return refuse(l.name, *pstatus, pstatus);
  }
  std::string edge;
  if (read_text(pcb, num, "bse", &edge, pstatus)) {
    po->mask.arm_edge = mask_arm_edge(edge.c_str());
    if (po->mask.arm_edge == ArmNone) {
      fprintf(stderr, "ERROR: The beamstop arm edge must be +1, -1, +2 or -2, not \"%s\"\n",
              edge.c_str());
      return refuse("bse", OutOfRange, pstatus);
    }
  }
  if (*pstatus != Success) return refuse("bse", *pstatus, pstatus);

  struct Tiling {
    const char* name;
    int axis;
    long dim;
    long* value;
    bool module;
  };
  const Tiling tiling[] = {{"msz1", 1, dim_1, &po->mask.module_1, true},
                           {"msz2", 2, dim_2, &po->mask.module_2, true},
                           {"gap1", 1, dim_1, &po->mask.gap_1, false},
                           {"gap2", 2, dim_2, &po->mask.gap_2, false}};
  for (const Tiling& t : tiling) {
    if (read_long(pcb, num, t.name, t.value, pstatus)) {
      if (t.module && (*t.value < 1 || *t.value > t.dim)) {
        fprintf(stderr,
                "ERROR: The module size along axis %d must be 1 to %ld pixels (the image), not "
                "%ld\n",
                t.axis, t.dim, *t.value);
        return refuse(t.name, OutOfRange, pstatus);
      }
      if (!t.module && (*t.value < 0 || *t.value > t.dim)) {
        fprintf(stderr, "ERROR: The module gap along axis %d must be 0 to %ld pixels, not %ld\n",
                t.axis, t.dim, *t.value);
        return refuse(t.name, OutOfRange, pstatus);
      }
    }
    if (*pstatus != Success) return refuse(t.name, *pstatus, pstatus);
  }
}

// The signal-to-noise options: they compare with a background measurement in counts.
void read_signal_to_noise(CommandBlock* pcb, long num[], PlanningOptions* po, int* pstatus) {
  snr_read_options(pcb, num, &po->snr, pstatus);
  if (*pstatus != Success || !po->snr.any_given) return;
  const char* name = po->snr.q_given ? "snrq" : "bgt";
  if (po->norm) {
    fprintf(stderr,
            "ERROR: A signal-to-noise option (-%s) needs output in photons per pixel: switch the "
            "normalization off (-norm)\n",
            name);
    return refuse(name, OutOfRange, pstatus);
  }
  BackgroundOptions background;
  background_read_options(pcb, num, &background, pstatus);
  if (*pstatus != Success) return;
  if (!background_given(background)) {
    fprintf(stderr,
            "ERROR: -%s: the signal-to-noise ratio is that of the signal above a background: "
            "give one (-bgs, -bgc or -dark)\n",
            name);
    return refuse(name, OutOfRange, pstatus);
  }
}

void read_all(CommandBlock* pcb, long num[], long dim_1, long dim_2, float dummy, float ddummy,
              PlanningOptions* po, int* pstatus) {
  *po = PlanningOptions{};
  po->norm = read_flag(pcb, "norm", pstatus);
  if (*pstatus != Success) return;
  po->noise = read_flag(pcb, "nois", pstatus);
  if (*pstatus != Success) return;
  po->summary = read_flag(pcb, "plan", pstatus);
  if (*pstatus != Success) return;
  read_counting(pcb, num, po, pstatus);
  if (*pstatus != Success) return;
  read_masks(pcb, num, dim_1, dim_2, po, pstatus);
  if (*pstatus != Success) return;

  read_text(pcb, num, "mask", &po->mask_file, pstatus);
  if (*pstatus != Success) return refuse("mask", *pstatus, pstatus);
  read_text(pcb, num, "azim", &po->azimuthal_file, pstatus);
  if (*pstatus != Success) return refuse("azim", *pstatus, pstatus);
  po->rate_limit = exposure_rate_limit(pcb, num, pstatus);
  if (*pstatus != Success) return;
  exposure_check_time(pcb, num, pstatus);
  if (*pstatus != Success) return;
  read_signal_to_noise(pcb, num, po, pstatus);
  if (*pstatus != Success) return;

  if (planning_masks(*po) && !DUMMYDEFINED(dummy, ddummy)) {
    // With an undefined dummy a masked pixel would read as a measured 0.
    fprintf(stderr,
            "ERROR: Masked pixels are written as the output dummy, which is not defined (%g): "
            "give an output dummy such as -1\n",
            dummy);
    return refuse("odum", OutOfRange, pstatus);
  }
}

// The output dimension j as the positional parameters left it (512 unless given).
long output_dimension(const ImageBlock& b, int j, int* pstatus) {
  if (!b.Dim[j].I) return 512;
  return longexpr(b.Dim[j].V, pstatus);
}

// The median of values (reordered).
double median(std::vector<float>& values) {
  const std::size_t n = values.size(), mid = n / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(mid), values.end());
  const double upper = values[mid];
  if (n % 2 == 1) return upper;
  return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + static_cast<long>(mid)));
}

// The largest q whose whole ring lies on the detector, for a beam that meets the detector
// inside it: the smallest q along the detector's border (infinite where none is finite).
double full_circle_q(const QMap& map, long dim_1, long dim_2) {
  double q_circle = INFINITY;
  auto edge = [&](double i_1, double i_2) {
    const double q = qmap_q(map, i_1, i_2);
    if (std::isfinite(q)) q_circle = std::min(q_circle, q);
  };
  // Along the outer edges of the border pixels, 16 points per pixel: q is smallest where
  // the edge passes closest to the beam, which may fall between pixel centres.
  constexpr int kPerPixel = 16;
  for (long j = 0; j <= kPerPixel * dim_1; ++j) {
    const double f_1 = -0.5 + static_cast<double>(j) / kPerPixel;
    edge(f_1, -0.5);
    edge(f_1, dim_2 - 0.5);
  }
  for (long j = 0; j <= kPerPixel * dim_2; ++j) {
    const double f_2 = -0.5 + static_cast<double>(j) / kPerPixel;
    edge(-0.5, f_2);
    edge(dim_1 - 0.5, f_2);
  }
  return q_circle;
}

// The largest valid count of an image and where it is (index -1: none).
struct Largest {
  double count = 0.0;
  long index = -1;
};

Largest largest_count(const float* data, long n, float dummy, float ddummy) {
  Largest l;
  for (long i = 0; i < n; ++i) {
    const float v = data[i];
    if (DUMMY(v, dummy, ddummy) || !std::isfinite(v)) continue;
    if (l.index < 0 || v > l.count) l = {v, i};
  }
  return l;
}

// What the passes found that the summary reports besides the image itself.
struct Findings {
  long clipped = 0;
  Largest largest;           // the counts before clipping
  Largest largest_expected;  // the expected counts (before noise)
  double time = 1.0;         // the exposure time, s
  double ratio = 1.0;        // t_s / t_b
  double dq = 0.0;           // the bins' width, 1/nm
  const std::vector<SubtractedBin>* subtracted = nullptr;
};

// The exposure lines of the summary: the longest exposure below the counter depth and the
// count rate against its limit, from the expected counts.
void print_exposure(const ImageHeaderBlock& h, const PlanningOptions& po, const Findings& f) {
  const Largest& e = f.largest_expected;
  if (e.index < 0) return;
  if (po.saturate) {
    printf(" longest exposure       : %.4g s below the counter depth of %.10g counts\n",
           exposure_longest(f.time, e.count, po.saturation), po.saturation);
  }
  if (po.rate_limit > 0.0) {
    const double rate = e.count / f.time;
    printf(
        " largest count rate     : %.4g photons/s at pixel index (%ld, %ld), %s the limit of "
        "%.4g%s\n",
        rate, e.index % h.Dim[1], e.index / h.Dim[1], rate > po.rate_limit ? "above" : "within",
        po.rate_limit, rate > po.rate_limit ? " at any exposure" : "");
  }
}

// The signal-to-noise lines of the summary.
void print_signal_to_noise(const PlanningOptions& po, const Findings& f) {
  const std::vector<SubtractedBin>& bins = *f.subtracted;
  // The rings from the first that reaches the threshold on, up to the first that does not:
  // the range a measurement covers. Rings beyond a minimum of the pattern that reach it
  // again are named apart.
  double first[2] = {INFINITY, INFINITY}, last[2] = {-INFINITY, -INFINITY};
  int range = 0;
  for (const SubtractedBin& b : bins) {
    if (b.n == 0) continue;
    const bool reached = snr_expected(b) >= po.snr.threshold;
    if (!reached && range == 0 && std::isfinite(first[0])) range = 1;
    if (!reached) continue;
    const double q = b.sum_q / static_cast<double>(b.n);
    first[range] = std::min(first[range], q);
    last[range] = std::max(last[range], q);
  }
  if (std::isfinite(first[0])) {
    printf(" q range, SNR >= %-6g : %.5g to %.5g 1/nm", po.snr.threshold, first[0], last[0]);
    if (std::isfinite(first[1])) printf("; again from %.5g to %.5g", first[1], last[1]);
    printf("\n");
  } else {
    printf(" q range, SNR >= %-6g : none\n", po.snr.threshold);
  }
  if (!po.snr.q_given) return;
  const SubtractedBin& b = bins[static_cast<std::size_t>(std::floor(po.snr.q / f.dq + 0.5))];
  const double snr = snr_expected(b);
  printf(" SNR at q = %-11.5g : %.4g after %.4g s; %g after %.4g s\n", po.snr.q, snr, f.time,
         po.snr.threshold, snr_exposure_for(f.time, snr, po.snr.threshold));
  if (po.snr.total_time > 0.0) {
    const double t = f.time;
    const SnrSplit split = snr_best_split(po.snr.total_time, b.sum_sample / t, b.sum_background / t,
                                          (b.sum_sample - b.sum_background) / t);
    printf(" best split of %-6.4g s : sample %.4g s, background %.4g s, SNR %.4g at q = %.5g\n",
           po.snr.total_time, split.t_sample, split.t_background, split.snr, po.snr.q);
  }
}

// The planning summary of the image (see the header of this module).
void print_summary(const ImageHeaderBlock& h, const QMap& map, bool beam_found, double beam_1,
                   double beam_2, const std::vector<unsigned char>& mask, const PlanningOptions& po,
                   const Findings& found) {
  const long dim_1 = h.Dim[1], dim_2 = h.Dim[2];
  double q_min = INFINITY, q_max = -INFINITY;
  long masked = 0;
  long valid = 0;
  double total = 0.0;
  std::vector<float> counts;
  if (!po.norm) counts.reserve(static_cast<std::size_t>(dim_1 * dim_2));
  for (long i_2 = 0; i_2 < dim_2; ++i_2) {
    for (long i_1 = 0; i_1 < dim_1; ++i_1) {
      const long i = i_1 + i_2 * dim_1;
      if (!mask.empty() && mask[static_cast<std::size_t>(i)]) {
        ++masked;
        continue;
      }
      const double q = qmap_q(map, static_cast<double>(i_1), static_cast<double>(i_2));
      if (std::isfinite(q)) {
        q_min = std::min(q_min, q);
        q_max = std::max(q_max, q);
      }
      const float v = h.Data[i];
      if (po.norm || DUMMY(v, h.Dummy.V, h.DDummy.V) || !std::isfinite(v)) continue;
      counts.push_back(v);
      total += v;
      ++valid;
    }
  }
  const bool inside = beam_found && beam_1 >= -0.5 && beam_1 <= dim_1 - 0.5 && beam_2 >= -0.5 &&
                      beam_2 <= dim_2 - 0.5;
  const double q_circle = inside ? full_circle_q(map, dim_1, dim_2) : INFINITY;

  const long pixels = dim_1 * dim_2;
  printf("Planning summary, image %ld\n", h.ImNum);
  if (q_min <= q_max) {
    printf(" q range, unmasked      : %.5g to %.5g 1/nm\n", q_min, q_max);
  } else {
    printf(" q range, unmasked      : none (every pixel is masked)\n");
  }
  if (inside && std::isfinite(q_circle)) {
    printf(" full-circle q limit    : %.5g 1/nm\n", q_circle);
  } else {
    printf(" full-circle q limit    : none (the beam centre is not on the detector)\n");
  }
  if (beam_found) printf(" beam centre            : %.6g, %.6g (pixel index)\n", beam_1, beam_2);
  printf(" masked area            : %.4g %% (%ld of %ld pixels)\n",
         100.0 * static_cast<double>(masked) / static_cast<double>(pixels), masked, pixels);
  if (!po.norm) {
    const Largest& l = found.largest;
    if (valid > 0 && l.index >= 0) {
      // Before clipping: a clipped pixel's true count tells how far beyond the depth it is.
      printf(" largest count          : %.7g at pixel index (%ld, %ld)\n", l.count, l.index % dim_1,
             l.index / dim_1);
      printf(" median count           : %.7g\n", median(counts));
      printf(" total counts           : %.7g\n", total);
    } else {
      printf(" counts                 : none (no valid unmasked pixel)\n");
    }
    if (po.saturate) printf(" above saturation       : %ld pixels\n", found.clipped);
    print_exposure(h, po, found);
    if (found.subtracted != nullptr) print_signal_to_noise(po, found);
  }
  printf("\n");
}

// The background measurement that is subtracted: the expected background counts scaled to
// the background's time, with their own noise when the sample has noise.
std::vector<float> measure_background(const float* background, long dim_1, long dim_2,
                                      const PlanningOptions& po, double ratio, float dummy,
                                      float ddummy, int threads) {
  std::vector<float> measured(background, background + dim_1 * dim_2);
  for (float& v : measured)
    if (!DUMMY(v, dummy, ddummy)) v = static_cast<float>(v / ratio);
  if (po.noise) {
    // Its own stream of random numbers: the two measurements are independent.
    parallel_rows(dim_2, threads, [&](long begin, long end) {
      noise_rows(measured.data(), dim_1, begin, end, ~po.seed, dummy, ddummy);
    });
  }
  return measured;
}

// The masks of the options over the image h (masked pixels become the dummy).
void apply_masks(ImageHeaderBlock& h, const PlanningOptions& po, bool beam_found, double beam_1,
                 double beam_2, int threads, std::vector<unsigned char>* pmask, int* pstatus) {
  const long dim_1 = h.Dim[1], dim_2 = h.Dim[2];
  std::vector<unsigned char>& mask = *pmask;
  mask.assign(static_cast<std::size_t>(dim_1 * dim_2), 0);
  if (po.mask.beamstop_radius_m > 0.0 && !beam_found) {
    fprintf(stderr, "ERROR: The primary beam misses the detector plane: no beamstop possible\n");
    return refuse("bsr", OutOfRange, pstatus);
  }
  const MaskGrid grid{dim_1, dim_2, h.PixSiz[1].V, h.PixSiz[2].V, beam_1, beam_2};
  parallel_rows(dim_2, threads,
                [&](long begin, long end) { mask_rows(mask.data(), grid, po.mask, begin, end); });
  if (!po.mask_file.empty()) {
    mask_read_file(po.mask_file.c_str(), dim_1, dim_2, &mask, pstatus);
    if (*pstatus != Success) return refuse("mask", *pstatus, pstatus);
  }
  parallel_rows(dim_2, threads, [&](long begin, long end) {
    mask_apply_rows(h.Data, mask.data(), dim_1, begin, end, h.Dummy.V);
  });
  geomaps_note_mask(mask, grid, po.mask);  // the NeXus pixel_mask
}

// What a counting detector makes of the expected counts: noise, then clipping at the
// saturation count, with the largest count before clipping and the count-rate warning.
void count(ImageHeaderBlock& h, const PlanningOptions& po, int threads, PlanningRecords* records,
           Findings* pfound) {
  const long dim_1 = h.Dim[1], dim_2 = h.Dim[2];
  CountingSteps steps{po.noise,  po.seed,   po.saturate, static_cast<float>(po.saturation),
                      h.Dummy.V, h.DDummy.V};
  if (records && records->keep_expected) {
    records->expected.assign(h.Data, h.Data + dim_1 * dim_2);
    records->counting = steps;
  }
  // The largest count is taken between the two steps: before any clipping.
  steps.saturate = false;
  orbiscat_count_image(h.Data, dim_1, dim_2, steps, threads);
  if (!po.norm) pfound->largest = largest_count(h.Data, dim_1 * dim_2, h.Dummy.V, h.DDummy.V);
  if (po.saturate) {
    steps.noise = false;
    steps.saturate = true;
    pfound->clipped = orbiscat_count_image(h.Data, dim_1, dim_2, steps, threads);
    printf("Saturation : %ld pixels clipped at %.10g counts\n", pfound->clipped, po.saturation);
  }
  const Largest& e = pfound->largest_expected;
  if (po.rate_limit > 0.0 && e.index >= 0 && e.count / pfound->time > po.rate_limit) {
    fprintf(stderr,
            "WARNING: The largest count rate, %.4g photons/s at pixel index (%ld, %ld), exceeds "
            "the count-rate limit of %.4g photons/s (-rlim)\n",
            e.count / pfound->time, e.index % dim_1, e.index / dim_1, po.rate_limit);
  }
}

// The subtracted rings, and the refusal of a q of interest that no ring holds.
void subtract_background(const ImageHeaderBlock& h, const QMap& map, const unsigned char* mask,
                         const PlanningOptions& po, const SubtractedImages& images,
                         float saturation, const Findings& found, std::vector<SubtractedBin>* pbins,
                         int* pstatus) {
  const long n = static_cast<long>(h.Dim[1]) * h.Dim[2];
  background_warn_uncovered(h.Data, images.background, n, h.Dummy.V, h.DDummy.V);
  snr_accumulate_rows(images, mask, map, found.dq, h.Dummy.V, h.DDummy.V, saturation, 0, h.Dim[2],
                      pbins);
  if (!po.snr.q_given) return;
  const std::size_t k = static_cast<std::size_t>(std::floor(po.snr.q / found.dq + 0.5));
  if (k >= pbins->size() || (*pbins)[k].n == 0) {
    fprintf(stderr,
            "ERROR: -snrq: q = %g 1/nm lies on no pixel of the detector that counts (not masked, "
            "not saturated)\n",
            po.snr.q);
    refuse("snrq", OutOfRange, pstatus);
  }
}

// The azimuthal average of the image: written, or held for the program to write after the
// image (its MainData).
void write_average(CommandBlock* pcb, const ImageHeaderBlock& h, const QMap& map,
                   const unsigned char* mask, const PlanningOptions& po, const Findings& found,
                   float saturation, AzimuthalExtras extras, int* pstatus) {
  std::vector<AzimuthalBin> bins;
  long saturated = 0;
  azimuthal_accumulate_unsaturated(h.Data, mask, map, found.dq, h.Dummy.V, h.DDummy.V, saturation,
                                   0, h.Dim[2], &bins, &saturated);
  if (po.saturate) extras.saturated = saturated;
  if (auto* records = static_cast<PlanningRecords*>(pcb->MainData)) {
    records->average =
        AzimuthalResult{po.azimuthal_file, std::move(bins), true,
                        azimuthal_context(h, po.norm, po.mask, po.mask_file), std::move(extras)};
    return;
  }
  azimuthal_write(po.azimuthal_file.c_str(), bins, extras, pstatus);
  if (*pstatus != Success) refuse("azim", *pstatus, pstatus);
}

void planning_image(CommandBlock* pcb, long num[], ImageHeaderBlock ihb[], const float* background,
                    int threads, int* pstatus) {
  ImageHeaderBlock& h = ihb[0];
  PlanningOptions po;
  read_all(pcb, num, h.Dim[1], h.Dim[2], h.Dummy.V, h.DDummy.V, &po, pstatus);
  if (*pstatus != Success) return;
  const bool masks = planning_masks(po);
  auto* records = static_cast<PlanningRecords*>(pcb->MainData);
  const bool average = !po.azimuthal_file.empty() || (records && records->average_wanted);
  if (!(masks || po.noise || po.saturate || po.summary || average || po.rate_limit > 0.0 ||
        po.snr.any_given))
    return;
  if (h.Data == nullptr) return;
  const long dim_1 = h.Dim[1], dim_2 = h.Dim[2], n = dim_1 * dim_2;
  if (po.norm) background = nullptr;  // no counts to subtract
  const bool subtract = background != nullptr && (po.summary || average || po.snr.any_given);

  QMap map;
  if (qmap_init(&map, h) != 0) {
    fprintf(stderr, "Waxs initialization error\n");
    return refuse("projection", Failed, pstatus);
  }
  double beam_1 = 0.0, beam_2 = 0.0;
  const bool beam_found = qmap_beam_centre(map, &beam_1, &beam_2);

  // The row passes run on the threads the image was given; no pixel depends on how rows are
  // shared.
  std::vector<unsigned char> mask;
  if (masks) apply_masks(h, po, beam_found, beam_1, beam_2, threads, &mask, pstatus);
  if (*pstatus != Success) return;
  const unsigned char* mask_data = mask.empty() ? nullptr : mask.data();

  Findings found;
  found.dq = 2.0 * M_PI * std::min(map.ps_1, map.ps_2);  // one pixel of the smaller size
  if (!po.norm) {
    found.time = option_float("timv", pcb, pcb->ib, num, 1, pstatus).V;
    if (*pstatus != Success) return;
    found.largest_expected = largest_count(h.Data, n, h.Dummy.V, h.DDummy.V);
    if (po.snr.background_time > 0.0) found.ratio = found.time / po.snr.background_time;
  }
  // The expected counts, before the noise replaces them: the predicted variances need them.
  std::vector<float> expected, measured_background;
  if (subtract) {
    if (po.noise) expected.assign(h.Data, h.Data + n);
    measured_background = measure_background(background, dim_1, dim_2, po, found.ratio, h.Dummy.V,
                                             h.DDummy.V, threads);
  }
  count(h, po, threads, records, &found);

  const float saturation = po.saturate ? static_cast<float>(po.saturation) : INFINITY;
  AzimuthalExtras extras;
  if (subtract) {
    const SubtractedImages images{h.Data, expected.empty() ? h.Data : expected.data(), background,
                                  measured_background.data(), found.ratio};
    subtract_background(h, map, mask_data, po, images, saturation, found, &extras.subtracted,
                        pstatus);
    if (*pstatus != Success) return;
    extras.subtracted_given = true;
    found.subtracted = &extras.subtracted;
  }
  if (po.summary) print_summary(h, map, beam_found, beam_1, beam_2, mask, po, found);
  if (average)
    write_average(pcb, h, map, mask_data, po, found, saturation, std::move(extras), pstatus);
}

}  // namespace

long orbiscat_count_image(float* data, long dim_1, long dim_2, const CountingSteps& steps,
                          int threads, const double* start) {
  if (steps.noise) {
    parallel_rows(dim_2, threads, [&](long begin, long end) {
      if (start)
        noise_rows_from(data, start, dim_1, begin, end, steps.seed, steps.dummy, steps.ddummy);
      else
        noise_rows(data, dim_1, begin, end, steps.seed, steps.dummy, steps.ddummy);
    });
  }
  if (!steps.saturate) return 0;
  std::atomic<long> total{0};
  parallel_rows(dim_2, threads, [&](long begin, long end) {
    total += saturate_rows(data, dim_1, begin, end, steps.saturation, steps.dummy, steps.ddummy);
  });
  return total;
}

void orbiscat_check_planning(CommandBlock* pcb, ImageBlock ib[], int* pstatus) {
  *pstatus = Success;
  try {
    const long dim_1 = output_dimension(ib[0], 1, pstatus);
    if (*pstatus != Success) return;
    const long dim_2 = output_dimension(ib[0], 2, pstatus);
    if (*pstatus != Success) return;
    // The dummy as the output header will have it; a reference to a header key is checked
    // with the image.
    float dummy = 0.0f;
    if (ib[0].Dummy.I) {
      if (orbiscat_option_deferred(nullptr, ib[0].Dummy.V))
        dummy = -1.0f;
      else
        dummy = floatexpr(ib[0].Dummy.V, pstatus);
      if (*pstatus != Success) return;
    }
    float ddummy = static_cast<float>(DDSET(dummy));
    if (ib[0].DDummy.I && !orbiscat_option_deferred(nullptr, ib[0].DDummy.V)) {
      ddummy = floatexpr(ib[0].DDummy.V, pstatus);
      if (*pstatus != Success) return;
    }
    PlanningOptions po;
    read_all(pcb, nullptr, dim_1, dim_2, dummy, ddummy, &po, pstatus);
    if (*pstatus != Success) return;
    background_check(pcb, pstatus);
    if (*pstatus != Success || po.mask_file.empty()) return;
    std::vector<unsigned char> mask;
    mask_read_file(po.mask_file.c_str(), dim_1, dim_2, &mask, pstatus);
    if (*pstatus != Success) refuse("mask", *pstatus, pstatus);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}

void orbiscat_planning(CommandBlock* pcb, long num[], ImageHeaderBlock ihb[],
                       const float* background, int threads, int* pstatus) {
  *pstatus = Success;
  try {
    planning_image(pcb, num, ihb, background, threads, pstatus);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}
