// The scattering and dark-count backgrounds of a measurement.
#include "orbiscat_background.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ipol.h"
#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_input.h"
#include "kivo_tablexy.h"
#include "orbiscat_checks.h"
#include "orbiscat_fast.h"
#include "orbiscat_image.h"
#include "orbiscat_models.h"
#include "orbiscat_options.h"

using orbiscat_internal::kProfileDDummy;
using orbiscat_internal::kProfileDummy;

namespace {

constexpr const char* kModule = "orbiscat";

// Records the routine and option for the error and sets the status.
void refuse(const char* routine, const char* option, int status, int* pstatus) {
  SetKivoError(kModule, routine, option);
  *pstatus = status;
}

// An integer field of a table text: trimmed, its default when empty.
long table_field(const char* field, long defval, int* pstatus) {
  // Copies the field into a line buffer and trims it. A blank field keeps its default. Anything
  // else is evaluated as a whole-number expression.
  char buf[IO_len];
  CopyLine(field, buf, IO_len, 0);
  EditLine(Trim, buf);
  *pstatus = Success;
  if (buf[0] == '\0') return defval;
  return longexpr(buf, pstatus);
}

// The curve of the text of option name: "File,name,..." or a constant.
void parse_curve(const char* name, const std::string& text, BackgroundCurve* pc, int* pstatus) {
  *pstatus = Success;
  *pc = BackgroundCurve{};
  pc->given = true;
  char first[IO_len];
  const char* rest = orbiscat_next_field(text.c_str(), first);
  EditLine(Trim, first);
  // Any first field other than "File" makes the whole text one numeric expression, for example
  // "-bgs 0.5".
  if (std::strcmp(first, "File") != 0) {
    pc->constant = doubleexpr(text.c_str(), pstatus);
    if (*pstatus != Success) {
      fprintf(stderr, "ERROR: -%s: %s is neither a number nor a table (File,name,...)\n", name,
              text.c_str());
      return;
    }
    // The image is single precision: a value beyond it would be infinite there.
    if (!(pc->constant >= 0.0) || !(pc->constant <= FLT_MAX)) {
      // Written as negated comparisons so that NaN, which fails both, is rejected too.
      fprintf(stderr,
              "ERROR: -%s: %s is out of range; a background must be 0 or positive (and finite)\n",
              name, text.c_str());
      *pstatus = OutOfRange;
    }
    return;
  }
  // The fields after the file name are skiplines, skipchars, swap, colx, coly and readlines. For
  // example, "File,bg.txt,1,0,1,1,3,-1" gives skiplines 1, skipchars 0, swap 1, colx 1, coly 3,
  // readlines -1.
  pc->table = true;
  char field[IO_len];
  rest = orbiscat_next_field(rest, field);
  EditLine(Trim, field);
  // An empty name field falls back to "xy.txt".
  pc->file = field[0] != '\0' ? field : "xy.txt";
  // The null slot is the swap field, which is an int and is stored separately below.
  long* const values[] = {&pc->skiplines, &pc->skipchars, nullptr,
                          &pc->colx,      &pc->coly,      &pc->readlines};
  const long defaults[] = {0, 0, 1, 1, 2, -1};
  for (int i = 0; i < 6; ++i) {
    rest = orbiscat_next_field(rest, field);
    const long v = table_field(field, defaults[i], pstatus);
    if (*pstatus != Success) {
      fprintf(stderr, "ERROR: -%s: the table field \"%s\" is no whole number\n", name, field);
      return;
    }
    if (values[i] != nullptr)
      *values[i] = v;
    else
      pc->swap = static_cast<int>(v);
  }
}

// Reads the table of curve c completely and judges its values (see background_check).
void check_table(const char* name, const BackgroundCurve& c, int* pstatus) {
  *pstatus = Success;
  const char* file = c.file.c_str();
  // Fields that are not numbers come back as kProfileDummy, which the loop skips.
  table_Init(kProfileDummy, "#", "\n", "\t");
  // errno is cleared so the message shows the read's own reason, or EIO if it set none.
  errno = 0;
  // The first call, with no table, only counts the pairs. The second call below fills a table of
  // that size.
  const long count = table_ReadXYDouble(nullptr, file, c.skiplines, c.skipchars, c.swap, c.colx,
                                        c.coly, c.readlines);
  if (count < 0) {
    fprintf(stderr, "ERROR: -%s: cannot read the table %s: %s\n", name, file,
            std::strerror(errno != 0 ? errno : EIO));
    return refuse("background_check", name, Failed, pstatus);
  }
  // An empty table gets no allocation, and numbers stays 0, so it is reported as "no pair of
  // numbers".
  TableXYData* table = count > 0 ? table_newXYData(count) : nullptr;
  if (count > 0 && table == nullptr) return refuse("background_check", name, Failed, pstatus);
  if (table != nullptr)
    table_ReadXYDouble(table, file, c.skiplines, c.skipchars, c.swap, c.colx, c.coly, c.readlines);
  long numbers = 0;
  const char* wrong = nullptr;
  double at = 0.0, value = 0.0;
  // Stops at the first bad value, which the message then reports.
  for (long j = 0; table != nullptr && j < table->len && wrong == nullptr; ++j) {
    const double x = table->X[j], y = table->Y[j];
    if (x == kProfileDummy || y == kProfileDummy) continue;  // a field that is no number
    ++numbers;
    if (y < 0.0 || !(y <= FLT_MAX)) {
      wrong = y < 0.0 ? "a negative background" : "a background beyond single precision";
      at = x;
      value = y;
    }
  }
  table_freeXYData(table);
  if (wrong != nullptr) {
    fprintf(stderr, "ERROR: -%s: the table %s holds %s, %g at s = %g 1/nm\n", name, file, wrong,
            value, at);
    return refuse("background_check", name, OutOfRange, pstatus);
  }
  // At least two numeric pairs are required.
  if (numbers < 2) {
    fprintf(stderr,
            "ERROR: -%s: the table %s holds %s: s from column %ld and the background from "
            "column %ld, one pair per line\n",
            name, file, numbers == 0 ? "no pair of numbers" : "a single pair of numbers", c.colx,
            c.coly);
    return refuse("background_check", name, Failed, pstatus);
  }
}

// Adds value to every entry of profile by the accumulation rule.
void add_constant(std::vector<float>* profile, double value) {
  for (float& e : *profile) UPDATE(e, value, kProfileDummy, kProfileDDummy);
}

}  // namespace

// A dark rate counts only when positive. The curves count once they are given at all, even as 0.
bool background_given(const BackgroundOptions& o) {
  return o.solvent.given || o.container.given || o.dark_rate > 0.0;
}

// background_check passes a null num.
void background_read_options(CommandBlock* pcb, long num[], BackgroundOptions* po, int* pstatus) {
  *pstatus = Success;
  *po = BackgroundOptions{};
  struct Curve {
    const char* name;
    BackgroundCurve* curve;
  };
  const Curve curves[] = {{"bgs", &po->solvent}, {"bgc", &po->container}};
  for (const Curve& c : curves) {
    std::string text;
    if (orbiscat_read_line_option(pcb, num, c.name, &text, pstatus))
      parse_curve(c.name, text, c.curve, pstatus);
    // Stops at the first curve that fails, keeping the status from parse_curve.
    if (*pstatus != Success) return refuse("background_read_options", c.name, *pstatus, pstatus);
  }
  if (orbiscat_read_float_option(pcb, num, "dark", &po->dark_rate, pstatus)) {
    orbiscat_check_limit("dark", po->dark_rate, pstatus);
    if (*pstatus != Success) return;
    // Dark counts are refused whenever normalization is on.
    if (po->dark_rate > 0.0 && option_flag("norm", pcb, pstatus).V != 0) {
      fprintf(stderr,
              "ERROR: Dark counts (-dark) need output in photons per pixel: switch the "
              "normalization off (-norm)\n");
      return refuse("background_read_options", "dark", OutOfRange, pstatus);
    }
  }
  // Covers a failure while reading the -dark value itself.
  if (*pstatus != Success) refuse("background_read_options", "dark", *pstatus, pstatus);
}

// Reads the options and reads each table file through, so that bad input is found before the run.
void background_check(CommandBlock* pcb, int* pstatus) {
  BackgroundOptions o;
  background_read_options(pcb, nullptr, &o, pstatus);
  if (*pstatus != Success) return;
  // The container is checked only if the solvent check passed.
  if (o.solvent.table) check_table("bgs", o.solvent, pstatus);
  if (*pstatus == Success && o.container.table) check_table("bgc", o.container, pstatus);
}

void background_profile(const BackgroundOptions& o, long dim, float pixsiz, float dis, float wvl,
                        float d, std::vector<float>* pprofile, int* pstatus) {
  *pstatus = Success;
  pprofile->clear();
  if (!o.solvent.given && !o.container.given) return;
  // Every entry starts as the dummy value, so an s that no curve covers stays dummy.
  pprofile->assign(static_cast<std::size_t>(dim), kProfileDummy);
  struct Curve {
    const BackgroundCurve* curve;
    float scale;
  };
  // The solvent fills the sample's thickness; the container does not change with it.
  const Curve curves[] = {{&o.solvent, d}, {&o.container, 1.0f}};
  for (const Curve& c : curves) {
    const BackgroundCurve& b = *c.curve;
    if (!b.given) continue;
    if (!b.table) {
      add_constant(pprofile, b.constant * c.scale);
      continue;
    }
    const RadialProfile profile{pprofile->data(), dim, kProfileDummy, kProfileDDummy};
    const ProfileGeometry geometry{0.0f, 0.5f, pixsiz, dis, wvl};
    const ModelRun run{c.scale, 1.0f, 0, 0};
    const TableFormat table{b.file.c_str(), b.skiplines, b.skipchars, b.swap, b.colx,
                            b.coly,         b.readlines, "",          "",     ""};
    from_table(profile, geometry, run, table, pstatus);
    // Stops at the first failing table, leaving the profile partly filled.
    if (*pstatus != Success) return;
  }
}

// Folds entry by entry up to the shorter length. A dummy background entry leaves its profile entry
// unchanged.
void background_fold(std::span<float> profile, const std::vector<float>& background) {
  for (std::size_t k = 0; k < background.size() && k < profile.size(); ++k) {
    if (DUMMY(background[k], kProfileDummy, kProfileDDummy)) continue;
    UPDATE(profile[k], background[k], kProfileDummy, kProfileDDummy);
  }
}

std::vector<float> background_image(const std::vector<float>& profile, double f_r,
                                    const orbiscat_internal::PixelGrid& grid,
                                    const ImageHeaderBlock& h, const WParams* wparams,
                                    const PParams* pparams, float I1, double dark_counts,
                                    int threads) {
  const long dim_1 = h.Dim[1], dim_2 = h.Dim[2];
  // Starts all dummy, so a pixel the profile does not reach stays dummy and gets no dark counts.
  std::vector<float> image(static_cast<std::size_t>(dim_1 * dim_2), h.Dummy.V);
  if (!profile.empty()) {
    orbiscat_internal::fill_pixels_fast(image.data(), grid, profile.data(),
                                        static_cast<long>(profile.size()), f_r, wparams, pparams,
                                        h.Dummy.V, h.DDummy.V, threads);
    const DetectorImage detector{image.data(),  dim_1,         dim_2,         h.Dummy.V,
                                 h.DDummy.V,    h.Offset[1].V, h.Offset[2].V, h.PixSiz[1].V,
                                 h.PixSiz[2].V, h.Center[1].V, h.Center[2].V, h.SampleDistance.V};
    unnormalize2d(detector, I1, 0, threads);
  } else {
    // Dark counts alone: every pixel counts them.
    std::fill(image.begin(), image.end(), 0.0f);
  }
  background_add_counts(image.data(), dim_1 * dim_2, dark_counts, h.Dummy.V, h.DDummy.V);
  return image;
}

void background_add_counts(float* data, long n, double counts, float dummy, float ddummy) {
  // A zero count leaves the data untouched.
  if (counts == 0.0) return;
  for (long i = 0; i < n; ++i)
    if (!DUMMY(data[i], dummy, ddummy)) data[i] = static_cast<float>(data[i] + counts);
}

// Counts pixels that are valid in the image but dummy in the background, and warns only when there
// is at least one.
void background_warn_uncovered(const float* image, const float* background, long n, float dummy,
                               float ddummy) {
  long uncovered = 0;
  for (long i = 0; i < n; ++i)
    if (!DUMMY(image[i], dummy, ddummy) && DUMMY(background[i], dummy, ddummy)) ++uncovered;
  if (uncovered > 0)
    fprintf(stderr,
            "WARNING: %ld pixels lie beyond the background table's range of s: they get no "
            "background and are left out of the subtracted average\n",
            uncovered);
}
