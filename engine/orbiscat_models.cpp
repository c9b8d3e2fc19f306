#include "orbiscat_models.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "ipol.h"
#include "kivo_error.h"
#include "kivo_schulz.h"
#include "kivo_tablexy.h"
#include "numio.h"
#include "orbiscat_pixel.h"
#include "orbiscat_threads.h"

namespace {

constexpr const char* kModule = "orbiscat";
constexpr double kFourPiThird = 4.1887902047863905;
constexpr double kTwoPi = 6.283185307179586;
constexpr float kSphereEps = 1e-4f;  // below this qR, F^2 = 1
constexpr double kMinDistance = 1e-10;

// Where the entries of a profile lie: s_i = ((float) i + Off) * Ps.
struct ProfileAxis {
  float Off;
  float Ps;
  float s(long i) const { return (static_cast<float>(i) + Off) * Ps; }
};

ProfileAxis profile_axis(const ProfileGeometry& g) {
  return {orbiscat_pixel::offset_single(g.off, g.cen),
          orbiscat_pixel::step_single(g.pix, g.dis, g.wvl)};
}

void initialize_profile(const RadialProfile& p, int initialize) {
  if (initialize && p.radial != nullptr && p.dim > 0)
    std::fill(p.radial, p.radial + p.dim, p.dummy);
}

// Records a refusal in the error block.
void refuse(const char* routine, int status, const char* message, int* pstatus) {
  SetKivoError(kModule, routine, message);
  if (pstatus) *pstatus = status;
}

// ---- debug listings ----------------------------------------------------------------------

struct NamedValue {
  const char* name;
  double value;
};

// The arguments every model shares, then the model's own (values), then initialize.
void print_arguments(const char* routine, const RadialProfile& p, const ProfileGeometry& g,
                     const ModelRun& run, std::initializer_list<NamedValue> values) {
  std::printf("%s\n", routine);
  std::printf("  radial = %p\n", static_cast<const void*>(p.radial));
  std::printf("  dim = %ld\n", p.dim);
  const NamedValue shared[] = {{"off", g.off}, {"dummy", p.dummy}, {"ddummy", p.ddummy},
                               {"pix", g.pix}, {"cen", g.cen},     {"dis", g.dis},
                               {"wvl", g.wvl}, {"d", run.d},       {"weight", run.weight}};
  for (const NamedValue& v : shared) std::printf("  %s = %g\n", v.name, v.value);
  for (const NamedValue& v : values) std::printf("  %s = %g\n", v.name, v.value);
  std::printf("  initialize = %s\n", run.initialize ? "yes" : "no");
}

void print_profile(const RadialProfile& p, const ProfileAxis& axis) {
  std::printf("%15s %15s %15s\n", "i", "radius", "radial");
  for (long i = 0; i < p.dim; ++i) {
    std::printf("%15d %15g %15g\n", static_cast<int>(i), static_cast<double>(axis.s(i)),
                static_cast<double>(p.radial[i]));
  }
}

// Checks shared by the two sphere models. Returns false after refusing.
bool spheres_ok(const char* routine, float R, float vfr, float dis, int* pstatus) {
  if (!(R > 0.0f)) {
    refuse(routine, OutOfRange, "the radius R must be positive", pstatus);
    return false;
  }
  // Outside [0, 1] the number density vfr (1 - vfr) / V turns negative.
  if (!(vfr >= 0.0f && vfr <= 1.0f)) {
    refuse(routine, OutOfRange, "the volume fraction vfr must lie between 0 and 1", pstatus);
    return false;
  }
  if (!(std::fabs(dis) > kMinDistance)) {
    refuse(routine, OutOfRange, "the sample distance must be larger than 1e-10 m", pstatus);
    return false;
  }
  return true;
}

// factor = (n * weight) * re^2 * drho^2 * V^2 * d, with n already in single precision.
float sphere_factor(float n, float weight, float DeltaRhoElektron, double V, float d) {
  const float nw = n * weight;
  const double re = kElectronRadius;
  return static_cast<float>(nw * re * re * DeltaRhoElektron * DeltaRhoElektron * V * V * d);
}

// The squared form factor amplitude of a sphere at qR, in single precision.
float sphere_f2(float qR) {
  if (std::fabs(qR) < kSphereEps) return 1.0f;
  const float qR3 = qR * qR * qR;
  const double x = qR;
  const float f = static_cast<float>(3.0 * (std::sin(x) - x * std::cos(x)) / qR3);
  return f * f;
}

// When the table's first data line separates its values by another character than the
// reader takes, says which: the usual reason why a table gives no values.
std::string separator_hint(const char* name, long skiplines, long skipchars, const char* limc) {
  const int found = table_SeparatorFound(name, skiplines, skipchars);
  const int taken = (limc != nullptr && limc[0] != '\0') ? limc[0] : '\t';
  if (found == 0 || found == taken || (taken == '\t' && found == ' ')) return "";
  auto named = [](int c) {
    if (c == '\t') return std::string("tabs");
    if (c == ' ') return std::string("blanks");
    return std::string("'") + static_cast<char>(c) + "'";
  };
  const std::string expected = taken == '\t' ? "tabs or blanks" : named(taken);
  return "; its columns are separated by " + named(found) +
         ", the reader takes columns separated by " + expected;
}

// Room for a message with a file name or an expression; longer ones are cut.
constexpr std::size_t kMessageLen = 1200;

}  // namespace

void diluted_spheres(const RadialProfile& p, const ProfileGeometry& g, const ModelRun& run,
                     const SphereSample& sample, int* pstatus, int threads) {
  static constexpr const char* kRoutine = "diluted_spheres";
  if (pstatus) *pstatus = Success;
  SetKivoError(kModule, kRoutine, nullptr);
  const float R = sample.R, DeltaRhoElektron = sample.DeltaRhoElektron, vfr = sample.vfr;
  if (run.debug) {
    print_arguments(kRoutine, p, g, run,
                    {{"R", R}, {"DeltaRhoElektron", DeltaRhoElektron}, {"vfr", vfr}});
  }
  initialize_profile(p, run.initialize);
  if (!spheres_ok(kRoutine, R, vfr, g.dis, pstatus)) return;

  const double V = R * kFourPiThird * R * R;
  const float n = static_cast<float>(vfr * (1.0 - vfr) / V);
  const float factor = sphere_factor(n, run.weight, DeltaRhoElektron, V, run.d);
  const float factor2 = static_cast<float>(R * kTwoPi / 1e-9);
  if (!std::isfinite(factor) || !std::isfinite(factor2)) {
    refuse(kRoutine, OutOfRange, "the sphere parameters give no finite intensity", pstatus);
    return;
  }
  const ProfileAxis axis = profile_axis(g);
  parallel_rows(p.dim, threads, [&](long begin, long end) {
    for (long i = begin; i < end; ++i) {
      const float qR = axis.s(i) * factor2;
      UPDATE(p.radial[i], factor * sphere_f2(qR), p.dummy, p.ddummy);
    }
  });
  if (run.debug > 3) print_profile(p, axis);
}

void diluted_schulz(const RadialProfile& p, const ProfileGeometry& g, const ModelRun& run,
                    const SphereSample& sample, float Z, int* pstatus, int threads) {
  static constexpr const char* kRoutine = "diluted_schulz";
  if (pstatus) *pstatus = Success;
  SetKivoError(kModule, kRoutine, nullptr);
  const float R = sample.R, DeltaRhoElektron = sample.DeltaRhoElektron, vfr = sample.vfr;
  if (run.debug) {
    print_arguments(kRoutine, p, g, run,
                    {{"R", R}, {"Z", Z}, {"DeltaRhoElektron", DeltaRhoElektron}, {"vfr", vfr}});
  }
  initialize_profile(p, run.initialize);
  if (!spheres_ok(kRoutine, R, vfr, g.dis, pstatus)) return;
  if (!(Z > -1.0f)) {
    refuse(kRoutine, OutOfRange, "the Schulz parameter Z must be larger than -1", pstatus);
    return;
  }

  const double R3 = R3_schulz(R, Z);
  const double V = R * kFourPiThird * R * R;
  const float n = static_cast<float>(vfr * (1.0 - vfr) / (kFourPiThird * R3));
  const float factor = sphere_factor(n, run.weight, DeltaRhoElektron, V, run.d);
  const float factor2 = static_cast<float>(R * kTwoPi / 1e-9);
  if (!std::isfinite(factor) || !std::isfinite(factor2)) {
    refuse(kRoutine, OutOfRange, "the Schulz parameters give no finite intensity", pstatus);
    return;
  }
  const ProfileAxis axis = profile_axis(g);
  parallel_rows(p.dim, threads, [&](long begin, long end) {
    for (long i = begin; i < end; ++i) {
      const float f2 = static_cast<float>(f2_schulz(Z, axis.s(i) * factor2));
      const float value = f2 * factor;
      // Z <= -1 has been refused; a value that overflows the float range is no intensity.
      if (f2 >= 0.0f && std::isfinite(value)) UPDATE(p.radial[i], value, p.dummy, p.ddummy);
    }
  });
  if (run.debug > 3) print_profile(p, axis);
}

namespace {

void print_table_arguments(const RadialProfile& p, const ProfileGeometry& g, const ModelRun& run,
                           const TableFormat& f, const char* name, const ProfileAxis& axis) {
  print_arguments("from_table", p, g, run,
                  {{"skiplines", static_cast<double>(f.skiplines)},
                   {"skipchars", static_cast<double>(f.skipchars)},
                   {"swap", static_cast<double>(f.swap)},
                   {"colx", static_cast<double>(f.colx)},
                   {"coly", static_cast<double>(f.coly)},
                   {"readlines", static_cast<double>(f.readlines)}});
  std::printf("  filename = %s\n", name);
  std::printf("  comment = %s\n  liml = %s\n  limc = %s\n", f.comment ? f.comment : "",
              f.liml ? f.liml : "", f.limc ? f.limc : "");
  std::printf("Off=%g, Ps=%g\n", static_cast<double>(axis.Off), static_cast<double>(axis.Ps));
}

// Reads the table of from_table: counted first, then read into a table of that size. Null
// after refusing (the message names the file).
TableXYData* read_table(const TableFormat& f, const char* name, float dummy, int debug,
                        int* pstatus) {
  static constexpr const char* kRoutine = "from_table";
  // Empty delimiter texts mean the defaults, not whatever an earlier read left set.
  auto or_default = [](const char* text, const char* def) {
    return (text != nullptr && text[0] != '\0') ? text : def;
  };
  table_Init(dummy, or_default(f.comment, "#"), or_default(f.liml, "\n"), or_default(f.limc, "\t"));

  auto read = [&](TableXYData* table) {
    return table_ReadXYDouble(table, name, f.skiplines, f.skipchars, f.swap, f.colx, f.coly,
                              f.readlines);
  };
  const long count = read(nullptr);
  if (count < 0) {
    std::perror("from_table : table_table_ReadXYDouble ");
    refuse(kRoutine, Failed, name, pstatus);
    return nullptr;
  }
  if (debug) std::printf("%s has %ld xy-pairs\n\n", name, count);
  if (count == 0) {
    char msg[kMessageLen];
    std::snprintf(msg, sizeof msg, "%s has no xy-pairs", name);
    refuse(kRoutine, Failed, msg, pstatus);
    return nullptr;
  }
  TableXYData* table = table_newXYData(count);
  if (table == nullptr) {
    errno = ENOMEM;
    std::perror("from_table : table_newXYData ");
    refuse(kRoutine, Failed, name, pstatus);
    return nullptr;
  }
  // The file may have changed since it was counted: the table holds at most count pairs.
  if (read(table) < 0) {
    std::perror("from_table : table_table_ReadXYDouble ");
    table_freeXYData(table);
    refuse(kRoutine, Failed, name, pstatus);
    return nullptr;
  }
  if (debug > 2) {
    for (long j = 0; j < table->len; ++j)
      std::printf("%ld : %g : %g \n", j + 1, table->X[j], table->Y[j]);
  }
  return table;
}

// How many entries of a profile a table reached.
struct TableFill {
  long covered = 0;  // entries whose s lies within the table
  long valid = 0;    // entries that hold a value afterwards
};

// Adds the table, interpolated at every entry's s, times factor to the profile.
TableFill add_table(const RadialProfile& p, const ProfileAxis& axis, TableXYData* table,
                    float factor) {
  // The x range, so that an s outside the table costs no search through it.
  double xmin = 0.0, xmax = -1.0;
  if (table->len >= 2) {
    const auto [lo, hi] = std::minmax_element(table->X, table->X + table->len);
    xmin = *lo;
    xmax = *hi;
  }
  const double empty = p.dummy;
  TableFill fill;
  for (long i = 0; i < p.dim; ++i) {
    const double s = axis.s(i);
    if (!(s >= xmin && s <= xmax)) continue;
    double y = 0.0;
    if (!table_LinIntXY(table, s, &y)) continue;
    ++fill.covered;
    // A field that was no number holds the empty value: no curve there.
    const long j = table->index;
    if (table->Y[j] == empty || table->Y[j + 1] == empty) continue;
    const float value = static_cast<float>(y * factor);
    if (!std::isfinite(value)) continue;
    UPDATE(p.radial[i], value, p.dummy, p.ddummy);
    if (NODUMMY(p.radial[i], p.dummy, p.ddummy)) ++fill.valid;
  }
  return fill;
}

// Refuses a table that gave no entry a value, saying why.
void refuse_empty_table(const TableFormat& f, const char* name, long pairs, long covered,
                        const RadialProfile& p, const ProfileAxis& axis, int* pstatus) {
  char msg[kMessageLen];
  if (pairs == 0) {
    std::snprintf(msg, sizeof msg, "%s has no xy-pairs", name);
  } else if (covered > 0) {
    std::snprintf(msg, sizeof msg,
                  "%s : the table gives no valid value at the scattering vectors of the "
                  "profile%s",
                  name, separator_hint(name, f.skiplines, f.skipchars, f.limc).c_str());
  } else {
    std::snprintf(msg, sizeof msg,
                  "%s : no scattering vector of the profile (s = %g to %g 1/nm) lies within "
                  "the table",
                  name, static_cast<double>(axis.s(0)), static_cast<double>(axis.s(p.dim - 1)));
  }
  refuse("from_table", Failed, msg, pstatus);
}

}  // namespace

void from_table(const RadialProfile& p, const ProfileGeometry& g, const ModelRun& run,
                const TableFormat& f, int* pstatus) {
  if (pstatus) *pstatus = Success;
  SetKivoError(kModule, "from_table", nullptr);
  const char* name = (f.filename != nullptr && f.filename[0] != '\0') ? f.filename : "xy.txt";
  const ProfileAxis axis = profile_axis(g);
  if (run.debug) print_table_arguments(p, g, run, f, name, axis);
  initialize_profile(p, run.initialize);

  TableXYData* table = read_table(f, name, p.dummy, run.debug, pstatus);
  if (table == nullptr) return;
  const TableFill fill = add_table(p, axis, table, run.weight * run.d);
  const long pairs = table->len;
  table_freeXYData(table);
  if (p.dim > 0 && fill.valid == 0) {
    refuse_empty_table(f, name, pairs, fill.covered, p, axis, pstatus);
    return;
  }
  if (run.debug > 3) print_profile(p, axis);
}

namespace {

// Compiles the expression of from_function into *program; false after refusing: it does not
// compile, or text is left after it (which would otherwise be ignored without a word).
bool compile_expression(const char* text, NumProg** program, int* pstatus) {
  int errval = NumSuccess;
  const char* tail = nullptr;
  *program = num_str2prog("orbiscat", text, &tail, &errval, 2, "s", "q");
  if (errval == NumSuccess && tail != nullptr) {
    while (*tail == ' ' || *tail == '\t' || *tail == '\n' || *tail == '\r') ++tail;
    if (*tail != '\0') errval = NumScanError;
  }
  if (errval == NumSuccess) return true;
  char errtext[512];
  num_errval2str(errtext, sizeof errtext, errval);
  std::fprintf(stderr, "ERROR: %s\n", errtext);
  int rmerr = NumSuccess;
  if (*program != nullptr) num_rmprog(*program, &rmerr);
  char msg[kMessageLen];
  std::snprintf(msg, sizeof msg, "%s : %s", text, errtext);
  refuse("from_function", Failed, msg, pstatus);
  return false;
}

// How the entries of a profile fared with a user expression.
struct FunctionFill {
  long valid = 0;  // entries that hold a value afterwards
  long not_finite = 0;
  int last_error = NumSuccess;
};

// Adds the expression's value at every entry's s, times factor, to the profile.
FunctionFill add_function(const RadialProfile& p, const ProfileAxis& axis, NumProg* program,
                          float factor) {
  FunctionFill fill;
  for (long i = 0; i < p.dim; ++i) {
    const double s = axis.s(i);
    int err = NumSuccess;
    const double v = num_runprog(program, &err, s, kTwoPi * s);
    if (err != NumSuccess) {
      fill.last_error = err;
      continue;
    }
    const float value = static_cast<float>(v * factor);
    if (!std::isfinite(value)) {
      ++fill.not_finite;
      continue;
    }
    UPDATE(p.radial[i], value, p.dummy, p.ddummy);
    if (NODUMMY(p.radial[i], p.dummy, p.ddummy)) ++fill.valid;
  }
  return fill;
}

}  // namespace

void from_function(const RadialProfile& p, const ProfileGeometry& g, const ModelRun& run,
                   const char* expression, int* pstatus) {
  static constexpr const char* kRoutine = "from_function";
  if (pstatus) *pstatus = Success;
  SetKivoError(kModule, kRoutine, nullptr);
  const char* text = expression != nullptr ? expression : "";
  const ProfileAxis axis = profile_axis(g);
  if (run.debug) {
    print_arguments(kRoutine, p, g, run, {});
    std::printf("  expression = %s\n", text);
    std::printf("Off=%g, Ps=%g\n", static_cast<double>(axis.Off), static_cast<double>(axis.Ps));
  }
  const float factor = run.weight * run.d;
  initialize_profile(p, run.initialize);

  NumProg* program = nullptr;
  if (!compile_expression(text, &program, pstatus)) return;
  const FunctionFill fill = add_function(p, axis, program, factor);
  int rmerr = NumSuccess;
  num_rmprog(program, &rmerr);
  if (p.dim > 0 && fill.valid == 0) {
    char errtext[512];
    if (fill.last_error != NumSuccess) {
      num_errval2str(errtext, sizeof errtext, fill.last_error);
    } else if (fill.not_finite > 0) {
      std::snprintf(errtext, sizeof errtext, "no finite value");
    } else {
      std::snprintf(errtext, sizeof errtext, "every value is the dummy %g",
                    static_cast<double>(p.dummy));
    }
    char msg[kMessageLen];
    std::snprintf(msg, sizeof msg, "%s : no value at any s of the profile (%s)", text, errtext);
    refuse(kRoutine, Failed, msg, pstatus);
    return;
  }
  if (run.debug > 3) print_profile(p, axis);
}

int unnormalize2d(const DetectorImage& image, float I1, int debug, int threads) {
  // Named locals, not a structured binding: the row lambda captures them, which Clang 14
  // does not allow for bindings.
  float* const data = image.data;
  const long dim1 = image.dim1, dim2 = image.dim2;
  const float dummy = image.dummy, ddummy = image.ddummy;
  const float off1 = image.off1, off2 = image.off2, pix1 = image.pix1, pix2 = image.pix2;
  const float cen1 = image.cen1, cen2 = image.cen2, dis = image.dis;
  if (debug) {
    std::printf("unnormalize2d\n  data = %p\n  dim1 = %ld\n  dim2 = %ld\n",
                static_cast<void*>(data), dim1, dim2);
    const NamedValue values[] = {
        {"off1", off1}, {"off2", off2}, {"dummy", dummy}, {"ddummy", ddummy}, {"pix1", pix1},
        {"pix2", pix2}, {"cen1", cen1}, {"cen2", cen2},   {"dis", dis},       {"I1", I1}};
    for (const NamedValue& v : values) std::printf("  %s = %g\n", v.name, v.value);
  }
  if (data == nullptr || dim1 <= 0 || dim2 <= 0) return 0;
  const float Off1 = orbiscat_pixel::offset_single(off1, cen1);
  const float Off2 = orbiscat_pixel::offset_single(off2, cen2);
  const float factor = I1 * pix1 * pix2 * dis;
  const float dis2 = dis * dis;
  parallel_rows(dim2, threads, [&](long begin, long end) {
    for (long i2 = begin; i2 < end; ++i2) {
      const float x2 = (static_cast<float>(i2) + Off2) * pix2;
      float* row = data + i2 * dim1;
      for (long i1 = 0; i1 < dim1; ++i1) {
        if (!NODUMMY(row[i1], dummy, ddummy)) continue;
        const float x1 = (static_cast<float>(i1) + Off1) * pix1;
        const float R2 = x1 * x1 + x2 * x2 + dis2;
        const float L = std::sqrt(R2);
        row[i1] *= factor / (L * R2);
      }
    }
  });
  return 0;
}
