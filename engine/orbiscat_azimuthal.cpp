// The azimuthal average of the output image.
#include "orbiscat_azimuthal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file_owner.h"
#include "ipol.h"
#include "kivo_error.h"

namespace {

// Accumulates about a shift, the bin's first value, so the variance stays exact when intensities
// are large beside their spread. For example, values 1000001 and 1000003 give shift 1000001, d = 0
// and 2, sum_d = 2, sum_d2 = 4. azimuthal_row then finds mean_d = 1, variance (4 - 2·1·1)/1 = 2
// and mean 1000002. It never takes a square of a number near 10^12.
void add(AzimuthalBin* bin, double q, double value) {
  if (bin->n == 0) bin->shift = value;
  const double d = value - bin->shift;
  ++bin->n;
  bin->sum_q += q;
  bin->sum_d += d;
  bin->sum_d2 += d * d;
}

// The end of the header line: the saturation note and the subtracted columns' names.
void write_extra_header(std::FILE* f, const AzimuthalExtras& extras) {
  // A count of -1 means none was given, so it adds no note. A count of 0 still prints "(0
  // saturated left out)".
  if (extras.saturated >= 0) fprintf(f, " (%ld saturated left out)", extras.saturated);
  if (extras.subtracted_given)
    fprintf(f, "\tI - background\tstandard error of I - background\tSNR");
  fprintf(f, "\n");
}

// The end of the line of bin k: the subtracted intensity, its error and their ratio.
void write_extra_columns(std::FILE* f, const AzimuthalExtras& extras, std::size_t k) {
  if (extras.subtracted_given) {
    const SubtractedBin none;
    // A bin whose index lies past the subtracted list gets a default SubtractedBin, so every data
    // line has as many columns as the header names.
    const SubtractedBin& s = k < extras.subtracted.size() ? extras.subtracted[k] : none;
    const double mean = snr_mean(s), error = snr_error(s);
    fprintf(f, "\t%.7g\t%.7g\t%.7g", mean, error, mean / error);
  }
  fprintf(f, "\n");
}

}  // namespace

void azimuthal_accumulate_rows(const float* data, const unsigned char* mask, const QMap& map,
                               double dq, float dummy, float ddummy, long row_begin, long row_end,
                               std::vector<AzimuthalBin>* pbins) {
  long saturated = 0;
  // INFINITY as the limit means no pixel that reaches the saturation test is counted, because
  // infinite values are already skipped before it. The count is thrown away.
  azimuthal_accumulate_unsaturated(data, mask, map, dq, dummy, ddummy, INFINITY, row_begin, row_end,
                                   pbins, &saturated);
}

void azimuthal_accumulate_unsaturated(const float* data, const unsigned char* mask, const QMap& map,
                                      double dq, float dummy, float ddummy, float saturation,
                                      long row_begin, long row_end,
                                      std::vector<AzimuthalBin>* pbins, long* psaturated) {
  // The bins are added to, not cleared, so calls over different row ranges sum into the same
  // vector.
  for (long i_2 = row_begin; i_2 < row_end; ++i_2) {
    for (long i_1 = 0; i_1 < map.dim_1; ++i_1) {
      // The pixels are stored row by row: dim_1 values for each row i_2.
      const long i = i_1 + i_2 * map.dim_1;
      // A nonzero mask byte or the dummy value skips the pixel before its q is computed.
      if ((mask != nullptr && mask[i]) || DUMMY(data[i], dummy, ddummy)) continue;
      const double q = qmap_q(map, static_cast<double>(i_1), static_cast<double>(i_2));
      // Saturated pixels are counted only after these checks, so a masked, dummy or non-finite
      // pixel never adds to the saturation count.
      if (!std::isfinite(q) || !std::isfinite(data[i])) continue;
      if (data[i] >= saturation) {
        ++*psaturated;
        continue;
      }
      // The bin is q/dq rounded to the nearest whole number, so bin b is centred on b·dq. With dq
      // = 0.01, q = 0.034 gives floor(3.9) = 3 and q = 0.035 gives floor(4.0) = 4.
      const std::size_t b = static_cast<std::size_t>(std::floor(q / dq + 0.5));
      // The vector grows up to the highest bin hit. Any bins skipped over keep n = 0 and are not
      // written.
      if (b >= pbins->size()) pbins->resize(b + 1);
      add(&(*pbins)[b], q, data[i]);
    }
  }
}

// Needs b.n > 0, because every sum is divided by n.
AzimuthalRow azimuthal_row(const AzimuthalBin& b) {
  const double n = static_cast<double>(b.n);
  const double mean_d = b.sum_d / n;
  double error = std::nan("");
  if (b.n > 1) {
    // fmax clamps the small negative values that rounding can give when all values are nearly
    // equal.
    const double var = std::fmax(0.0, (b.sum_d2 - n * mean_d * mean_d) / (n - 1.0));
    error = std::sqrt(var / n);
  }
  // q is the mean of the pixels' own q values, not the bin centre b·dq.
  return {b.sum_q / n, b.shift + mean_d, error, b.n};
}

void azimuthal_write(const char* name, const std::vector<AzimuthalBin>& bins, int* pstatus,
                     const AzimuthalContext* context) {
  // Default extras, with saturated -1 and no subtraction, give the four plain columns.
  azimuthal_write(name, bins, AzimuthalExtras{}, pstatus, context);
}

void azimuthal_write(const char* name, const std::vector<AzimuthalBin>& bins,
                     const AzimuthalExtras& extras, int* pstatus, const AzimuthalContext* context) {
  *pstatus = Success;
  // The NeXus path gets no extras, so it carries neither the saturation note nor the subtracted
  // columns.
  if (fieldmap_format(name) == FileFormat::kNexus)
    return azimuthal_write_cansas(name, bins, context, pstatus);
  const std::string target = name;
  struct stat st {};
  // Any failure of stat counts as "does not exist", and the file is then written through a
  // temporary.
  const bool exists = stat(name, &st) == 0;
  // A file is replaced whole: written beside its name, renamed over it once complete.
  std::string temp;
  datafile::FilePtr file;
  if (!exists || S_ISREG(st.st_mode)) {
    // "out/avg.txt" gives "out/.avg.txt.XXXXXX" and "avg.txt" gives ".avg.txt.XXXXXX". The
    // temporary is a hidden file in the same folder, so the rename stays inside one filesystem.
    const std::size_t slash = target.rfind('/');
    temp = target.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." +
           target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    // mkostemp rewrites the XXXXXX in temp in place, so temp then holds the real name, which
    // rename and unlink use.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) {
      // The replacement keeps the old file's permission bits. A new file gets 0644 instead of
      // mkostemp's 0600.
      fchmod(fd, exists ? (st.st_mode & 07777) : 0644);
      file.reset(fdopen(fd, "w"));
      // If fdopen fails the descriptor is closed here. The file it made is left for the unlink on
      // the failure path.
      if (!file) close(fd);
    }
  } else {
    file.reset(std::fopen(name, "w"));
  }
  bool ok = static_cast<bool>(file);
  if (ok) {
    std::FILE* f = file.get();
    if (context) fputs(azimuthal_header_lines(*context).c_str(), f);
    fprintf(f, "# q [1/nm]\tI\tstandard error of I\tpixels");
    write_extra_header(f, extras);
    for (std::size_t k = 0; k < bins.size(); ++k) {
      const AzimuthalBin& b = bins[k];
      // Lines are written only for bins with pixels, but k stays the bin index, so the subtracted
      // columns match bins and not line numbers.
      if (b.n == 0) continue;
      const AzimuthalRow row = azimuthal_row(b);
      fprintf(f, "%.7g\t%.7g\t%.7g\t%ld", row.q, row.mean, row.error, row.pixels);
      write_extra_columns(f, extras, k);
    }
    // The result of closing decides success as well, not only the fprintf calls.
    ok = datafile::close_checked(file);
  }
  // The old file is replaced only after the new text is complete and closed.
  if (ok && !temp.empty()) ok = std::rename(temp.c_str(), name) == 0;
  if (!ok) {
    // errno is saved before unlink and fprintf, which may change it.
    const int reason = errno;
    // Deleting the temporary leaves the destination as it was before.
    if (!temp.empty()) unlink(temp.c_str());
    fprintf(stderr, "ERROR: Cannot write the azimuthal average %s: %s\n", name,
            std::strerror(reason));
    SetKivoError("orbiscat", "azimuthal_write", name);
    *pstatus = FileWriteError;
  }
}

void azimuthal_check_destination(const char* name, const char* output_full, int* pstatus) {
  *pstatus = Success;
  const std::string target = name;
  const std::size_t slash = target.rfind('/');
  // "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".".
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const auto refuse = [&](const char* why, int status) {
    fprintf(stderr, "ERROR: The azimuthal average %s cannot be written: %s\n", name, why);
    SetKivoError("orbiscat", "azimuthal_check_destination", name);
    *pstatus = status;
  };
  char folder_real[PATH_MAX];
  // realpath fails when the folder does not exist, and errno names why.
  if (!realpath(folder.c_str(), folder_real)) return refuse(std::strerror(errno), FileOpeningError);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // folder_real[1] is zero only for "/", which prevents "//b.txt".
  const std::string full = std::string(folder_real) + (folder_real[1] ? "/" : "") + base;
  char output_real[PATH_MAX];
  // Compares the name both as given and, when output_full resolves, as its real path.
  const bool same_name =
      output_full &&
      (full == output_full || (realpath(output_full, output_real) && full == output_real));
  struct stat st {
  }, out{};
  const bool exists = stat(name, &st) == 0;
  // Matching device and inode also catches a second name, such as a hard link, for the output
  // file.
  const bool same_file = exists && output_full && stat(output_full, &out) == 0 &&
                         st.st_dev == out.st_dev && st.st_ino == out.st_ino;
  if (same_name || same_file) return refuse("it is the output file", FileNameError);
  if (exists && S_ISDIR(st.st_mode)) return refuse("it is a folder", FileOpeningError);
  // A device or FIFO is written directly, so only write access to it matters. The function returns
  // either way.
  if (exists && !S_ISREG(st.st_mode)) {
    if (access(name, W_OK) != 0) refuse(std::strerror(errno), FileOpeningError);
    return;
  }
  // A regular file is replaced through a new file beside it: its folder must take one.
  if (access(folder_real, W_OK | X_OK) != 0) refuse(std::strerror(errno), FileOpeningError);
}
