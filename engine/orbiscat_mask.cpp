// Masks of the output image.
#include "orbiscat_mask.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "ixaio.h"
#include "kivo_error.h"

int mask_arm_edge(const char* text) {
  if (text == nullptr) return ArmNone;
  while (*text == ' ' || *text == '\t') ++text;
  struct Name {
    const char* text;
    int edge;
  };
  static constexpr Name kNames[] = {{"+1", ArmPlus1}, {"1", ArmPlus1}, {"-1", ArmMinus1},
                                    {"+2", ArmPlus2}, {"2", ArmPlus2}, {"-2", ArmMinus2}};
  for (const Name& n : kNames) {
    const std::size_t len = std::strlen(n.text);
    if (std::strncmp(text, n.text, len) != 0) continue;
    const char* rest = text + len;
    while (*rest == ' ' || *rest == '\t') ++rest;
    if (*rest == '\0') return n.edge;
  }
  return ArmNone;
}

namespace {

// Whether index i lies in a gap of modules of size m separated by g pixels.
bool in_gap(long i, long m, long g) { return m > 0 && g > 0 && i % (m + g) >= m; }

}  // namespace

void mask_rows(unsigned char* mask, const MaskGrid& grid, const MaskSpec& spec, long row_begin,
               long row_end) {
  const double r2 = spec.beamstop_radius_m * spec.beamstop_radius_m;
  const double half_arm = 0.5 * spec.arm_width_m;
  const bool arm = spec.beamstop_radius_m > 0.0 && spec.arm_width_m > 0.0;
  for (long i_2 = row_begin; i_2 < row_end; ++i_2) {
    unsigned char* row = mask + i_2 * grid.dim_1;
    const double y = (static_cast<double>(i_2) - grid.beam_2) * grid.pix_2_m;
    const bool row_gap = in_gap(i_2, spec.module_2, spec.gap_2);
    for (long i_1 = 0; i_1 < grid.dim_1; ++i_1) {
      if (row_gap || in_gap(i_1, spec.module_1, spec.gap_1)) {
        row[i_1] = 1;
        continue;
      }
      if (spec.beamstop_radius_m <= 0.0) continue;
      const double x = (static_cast<double>(i_1) - grid.beam_1) * grid.pix_1_m;
      if (x * x + y * y <= r2) {
        row[i_1] = 1;
        continue;
      }
      if (!arm) continue;
      // Along the arm: the coordinate towards the edge is positive, across it within half
      // the width.
      double along = 0.0, across = 0.0;
      switch (spec.arm_edge) {
        case ArmPlus1:
          along = x, across = y;
          break;
        case ArmMinus1:
          along = -x, across = y;
          break;
        case ArmPlus2:
          along = y, across = x;
          break;
        case ArmMinus2:
          along = -y, across = x;
          break;
        default:
          continue;
      }
      if (along >= 0.0 && std::fabs(across) <= half_arm) row[i_1] = 1;
    }
  }
}

namespace {

// Whether the first image of the mask file has the output's size, from its header alone;
// false with a message and *pstatus when it has not or cannot be read.
bool mask_file_fits(const char* name, long dim_1, long dim_2, int* pstatus) {
  int err = 0, st = 0;
  const int stream = ixa_open_data_file(name, "header", &err, &st);
  if (st != 0) {
    fprintf(stderr, "ERROR: Cannot read the mask file %s\n", name);
    *pstatus = FileNotFound;
    return false;
  }
  long first = 0, last = 0;
  long* dim = nullptr;
  std::size_t size = 0;
  bool read = ixa_search_minmax_number(stream, 1, &first, &last, &err, &st) && st == 0;
  if (read) {
    ixa_read_data_dimension(stream, first, 1, &dim, &size, &err, &st);
    read = st == 0 && dim != nullptr && dim[0] >= 1;
  }
  bool fits = false;
  if (!read) {
    fprintf(stderr, "ERROR: Cannot read the mask file %s\n", name);
    *pstatus = FileNotFound;
  } else {
    const long n_1 = dim[1], n_2 = dim[0] >= 2 ? dim[2] : 1;
    bool extra = false;  // a third dimension other than 1 is no image of this size
    for (long j = 3; j <= dim[0]; ++j) extra = extra || dim[j] != 1;
    fits = n_1 == dim_1 && n_2 == dim_2 && !extra;
    if (!fits) {
      // Every stored size, so that a mask of several layers says why it does not fit.
      std::string sizes = std::to_string(n_1) + " x " + std::to_string(n_2);
      for (long j = 3; j <= dim[0]; ++j) sizes += " x " + std::to_string(dim[j]);
      fprintf(stderr, "ERROR: The mask file %s has %s pixels, the output image %ld x %ld\n", name,
              sizes.c_str(), dim_1, dim_2);
      *pstatus = OutOfRange;
    }
  }
  int close_err = 0, close_st = 0;
  ixa_close_data_file(stream, &close_err, &close_st);
  return fits;
}

}  // namespace

void mask_read_file(const char* name, long dim_1, long dim_2, std::vector<unsigned char>* pmask,
                    int* pstatus) {
  *pstatus = Success;
  // Only a regular file: a FIFO would wait for a writer, a device such as /dev/zero never end.
  struct stat file_stat {};
  if (stat(name, &file_stat) == 0 && !S_ISREG(file_stat.st_mode)) {
    fprintf(stderr, "ERROR: Cannot read the mask file %s: it is no regular file\n", name);
    *pstatus = FileNotFound;
    return;
  }
  // The size is compared from the first header, before any data are read: a compressed file
  // is inflated only as far as that header until the size is known to fit.
  if (!mask_file_fits(name, dim_1, dim_2, pstatus)) return;
  int err = 0, st = 0;
  const int stream = ixa_open_data_file(name, "read", &err, &st);
  long first = 0, last = 0;
  long* dim = nullptr;
  std::size_t size = 0;
  void* data = nullptr;
  bool read = st == 0 && ixa_search_minmax_number(stream, 1, &first, &last, &err, &st) && st == 0;
  if (read) {
    ixa_read_data(stream, first, 1, &dim, &size, &data, MFloat, &err, &st);
    read = st == 0 && dim != nullptr && data != nullptr && dim[0] >= 1 && dim[1] == dim_1 &&
           (dim[0] >= 2 ? dim[2] : 1) == dim_2;
  }
  if (!read) {
    fprintf(stderr, "ERROR: Cannot read the mask file %s\n", name);
    *pstatus = FileNotFound;
  } else {
    try {
      if (pmask->empty()) pmask->assign(static_cast<std::size_t>(dim_1 * dim_2), 0);
      const float* f = static_cast<const float*>(data);
      for (long i = 0; i < dim_1 * dim_2; ++i) {
        if (f[i] != 0.0f) (*pmask)[static_cast<std::size_t>(i)] = 1;  // NaN too
      }
    } catch (const std::bad_alloc&) {
      *pstatus = NotEnoughMemoryAvailable;
    }
  }
  int close_err = 0, close_st = 0;
  if (stream >= 0) ixa_close_data_file(stream, &close_err, &close_st);
}

long mask_apply_rows(float* data, const unsigned char* mask, long dim_1, long row_begin,
                     long row_end, float dummy) {
  long n = 0;
  for (long i = row_begin * dim_1; i < row_end * dim_1; ++i) {
    if (!mask[i]) continue;
    data[i] = dummy;
    ++n;
  }
  return n;
}
