// The azimuthal average of the output image.
#include "orbiscat_azimuthal.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "ipol.h"
#include "kivo_error.h"

namespace {

// Sums are kept about the bin's first value, so values close together keep their precision: for
// 1000.5 and 1000.7 the shift is 1000.5 and the d values are 0 and 0.2.
void add(AzimuthalBin* bin, double q, double value) {
  if (bin->n == 0) bin->shift = value;
  const double d = value - bin->shift;
  ++bin->n;
  bin->sum_q += q;
  bin->sum_d += d;
  bin->sum_d2 += d * d;
}

// The file is closed on every return path of azimuthal_write.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void azimuthal_accumulate_rows(const float* data, const unsigned char* mask, const QMap& map,
                               double dq, float dummy, float ddummy, long row_begin, long row_end,
                               std::vector<AzimuthalBin>* pbins) {
  for (long i_2 = row_begin; i_2 < row_end; ++i_2) {
    for (long i_1 = 0; i_1 < map.dim_1; ++i_1) {
      const long i = i_1 + i_2 * map.dim_1;
      if ((mask != nullptr && mask[i]) || DUMMY(data[i], dummy, ddummy)) continue;
      const double q = qmap_q(map, static_cast<double>(i_1), static_cast<double>(i_2));
      if (!std::isfinite(q) || !std::isfinite(data[i])) continue;
      // Rounding to the nearest bin: q = 0.26 and dq = 0.1 give floor(3.1) = 3.
      const std::size_t b = static_cast<std::size_t>(std::floor(q / dq + 0.5));
      if (b >= pbins->size()) pbins->resize(b + 1);
      add(&(*pbins)[b], q, data[i]);
    }
  }
}

// An empty target bin takes the source bin whole, shift included. Otherwise the source sums move
// to the target's shift using sum (d + c)^2 = sum d^2 + 2c sum d + n c^2.
void azimuthal_merge(const std::vector<AzimuthalBin>& from, std::vector<AzimuthalBin>* pinto) {
  if (from.size() > pinto->size()) pinto->resize(from.size());
  for (std::size_t b = 0; b < from.size(); ++b) {
    const AzimuthalBin& f = from[b];
    if (f.n == 0) continue;
    AzimuthalBin& t = (*pinto)[b];
    if (t.n == 0) {
      t = f;
      continue;
    }
    // Re-centre f's sums on t's shift: d' = d + (f.shift - t.shift).
    const double c = f.shift - t.shift;
    t.sum_d2 += f.sum_d2 + 2.0 * c * f.sum_d + c * c * static_cast<double>(f.n);
    t.sum_d += f.sum_d + c * static_cast<double>(f.n);
    t.sum_q += f.sum_q;
    t.n += f.n;
  }
}

void azimuthal_write(const char* name, const std::vector<AzimuthalBin>& bins, int* pstatus) {
  *pstatus = Success;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name, "w"));
  if (!file) {
    fprintf(stderr, "ERROR: Cannot write the azimuthal average %s\n", name);
    *pstatus = Failed;
    return;
  }
  std::FILE* f = file.get();
  fprintf(f, "# q [1/nm]\tI\tstandard error of I\tpixels\n");
  for (const AzimuthalBin& b : bins) {
    if (b.n == 0) continue;
    const double n = static_cast<double>(b.n);
    const double mean_d = b.sum_d / n;
    // One pixel gives no sample variance, so its error stays nan.
    double error = std::nan("");
    if (b.n > 1) {
      // Rounding can push the variance slightly below zero, so it is clamped at 0 before the
      // square root.
      const double var = std::fmax(0.0, (b.sum_d2 - n * mean_d * mean_d) / (n - 1.0));
      error = std::sqrt(var / n);
    }
    // The mean intensity is the shift plus the mean of the d values.
    fprintf(f, "%.7g\t%.7g\t%.7g\t%ld\n", b.sum_q / n, b.shift + mean_d, error, b.n);
  }
  // Write errors held in the buffer show up only on flush, so they are checked here before the
  // file closes.
  if (std::fflush(f) != 0 || std::ferror(f)) {
    fprintf(stderr, "ERROR: Cannot write the azimuthal average %s\n", name);
    *pstatus = Failed;
  }
}
