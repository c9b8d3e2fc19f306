// The per-image computation of orbiscat.
#include "orbiscat_image.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_input.h"
#include "kivo_parameter.h"
#include "kivo_routine.h"
#include "kivo_steps.h"
#include "kivo_suggest.h"
#include "orbiscat_background.h"
#include "orbiscat_exact.h"
#include "orbiscat_exposure.h"
#include "orbiscat_fast.h"
#include "orbiscat_geomaps.h"
#include "orbiscat_image_internal.h"
#include "orbiscat_models.h"
#include "orbiscat_pixel.h"
#include "orbiscat_planning.h"
#include "orbiscat_progress.h"
#include "orbiscat_threads.h"
#include "polarization.h"
#include "waxs.h"

using orbiscat_internal::kProfileDDummy;
using orbiscat_internal::kProfileDummy;

const char* const DistributionTypeStrings[EndDistributionType + 1] = {
    "Invalid", "MonoDisperse", "Schulz", "Schultz", "Shultz", "File", "Function", nullptr};

int string2distributiontype(const char* string) {
  if (string == nullptr) return InValidDistributionType;
  for (int i = 0; DistributionTypeStrings[i] != nullptr; ++i) {
    if (std::strcmp(string, DistributionTypeStrings[i]) == 0) return i;
  }
  int status = Success;
  floatexpr(string, &status);
  return status == Success ? MonoDisperse : InValidDistributionType;
}

float maximum_scattering_vector(CommandBlock* /*pcb*/, ImageHeaderBlock ihb[], int blkno,
                                int* pstatus) {
  *pstatus = Success;
  if (!ihb[blkno].WaveLength.I) {
    fprintf(stderr, "Missing wavelength definition\n");
    SetKivoError("orbiscat", "maximum_scattering_vector", "wavelength");
    *pstatus = Failed;
    return 0.0f;
  }
  return static_cast<float>(2.0 * 1e-9 / ihb[blkno].WaveLength.V);
}

namespace {

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// Step of the radial profile (1/nm per entry) for the smaller pixel size.
double profile_step(const ImageHeaderBlock& h) {
  const float pixsiz = std::min(h.PixSiz[1].V, h.PixSiz[2].V);
  return orbiscat_pixel::step_double(pixsiz, h.SampleDistance.V, h.WaveLength.V);
}

// Number of profile entries needed to reach s = K, rounded as the profile's owners expect:
// the quotient in single precision before the ceiling, the 1 added in single precision.
double radial_entries(double K, double f_r) {
  const float q = static_cast<float>((K / f_r + 0.5) - 0.5);
  return static_cast<double>(std::ceil(q) + 1.0f);
}

// An integer field of the table model: trimmed, its default when empty.
long table_integer(const char* field, long defval, int* pstatus) {
  char buf[IO_len];
  CopyLine(field, buf, IO_len, 0);
  EditLine(Trim, buf);
  *pstatus = Success;
  if (buf[0] == '\0') return defval;
  const long v = longexpr(buf, pstatus);
  if (*pstatus != Success) SetKivoErrorMessage(buf);
  return v;
}

float float_field(const char* field, int* pstatus) {
  const float v = floatexpr(field, pstatus);
  if (*pstatus != Success) SetKivoErrorMessage(field);
  return v;
}

// The values of the program options for one image.
struct ModelOptions {
  IO_long norm;
  IO_line rad;
  IO_float monv, trm, timv, dre, vfr, d, pol, pchi, ppsi;
  IO_long dpol;
};

// Reads the options in the order the program defines its reading (norm first, dpol last).
void read_options(CommandBlock* pcb, long num[], ModelOptions* o, int* pstatus) {
  o->norm = option_flag("norm", pcb, pstatus);
  if (*pstatus != Success) return;
  o->rad = option_line("rad", pcb, pcb->ib, num, 1, pstatus);
  if (*pstatus != Success) return;
  struct FloatOption {
    const char* name;
    IO_float* value;
  };
  const FloatOption floats[] = {{"monv", &o->monv}, {"trm", &o->trm},   {"timv", &o->timv},
                                {"dre", &o->dre},   {"vfr", &o->vfr},   {"d", &o->d},
                                {"pol", &o->pol},   {"pchi", &o->pchi}, {"ppsi", &o->ppsi}};
  for (const FloatOption& f : floats) {
    *f.value = option_float(f.name, pcb, pcb->ib, num, 1, pstatus);
    if (*pstatus != Success) return;
  }
  o->dpol = option_flag("dpol", pcb, pstatus);
}

void set_title(ImageHeaderBlock* pihb, const char* title) {
  if (pihb->Title.I) return;  // the user's title wins
  snprintf(pihb->Title.V, IO_len, "%s", title);
  pihb->Title.I = 1;
}

// The fields of a table model text "File,name,skipl,skipc,swap,colx,coly,readlines,comment,
// liml,limc" after its first, read into format (which points into this record).
struct TableFields {
  char name[IO_len];
  char comment[IO_len], liml[IO_len], limc[IO_len];
  TableFormat format;
};

void read_table_fields(const char* rest, TableFields* t, int* pstatus) {
  rest = orbiscat_next_field(rest, t->name);
  EditLine(Trim, t->name);
  if (t->name[0] == '\0') CopyLine("xy.txt", t->name, IO_len, 0);
  const long defaults[] = {0, 0, 1, 1, 2, -1};  // skipl skipc swap colx coly readlines
  long values[6];
  for (int i = 0; i < 6; ++i) {
    char field[IO_len];
    rest = orbiscat_next_field(rest, field);
    values[i] = table_integer(field, defaults[i], pstatus);
    if (*pstatus != Success) return;
  }
  rest = orbiscat_next_field(rest, t->comment);
  rest = orbiscat_next_field(rest, t->liml);
  orbiscat_next_field(rest, t->limc);
  t->format = {t->name,   values[0], values[1], static_cast<int>(values[2]),
               values[3], values[4], values[5], t->comment,
               t->liml,   t->limc};
}

// The profile of the model text rad (see the header), with the geometry of the profile.
void compute_profile(CommandBlock* pcb, ImageHeaderBlock* pihb, const ModelOptions& o, float d,
                     float pixsiz, std::vector<float>& profile, int threads, int* pstatus) {
  // The look-ups before this step have left their names in the error block.
  SetKivoError("orbiscat", "compute_profile", nullptr);
  const char* text = o.rad.V;
  char first[IO_len];
  const char* rest = orbiscat_next_field(text, first);
  const int type = string2distributiontype(first);
  const RadialProfile p{profile.data(), static_cast<long>(profile.size()), kProfileDummy,
                        kProfileDDummy};
  const ProfileGeometry g{0.0f, 0.5f, pixsiz, pihb->SampleDistance.V, pihb->WaveLength.V};
  const ModelRun run{d, 1.0f, 1, pcb->TestBit};
  char title[IO_len];

  switch (type) {
    case MonoDisperse: {
      const float R = float_field(first, pstatus);
      if (*pstatus != Success) return;
      snprintf(title, sizeof title, "Spheres: R=%g nm, vfr=%g, dre=%g e/nm^3, d=%g mm", R * 1e9,
               o.vfr.V, o.dre.V * 1e-27, d * 1000.0);
      set_title(pihb, title);
      diluted_spheres(p, g, run, {R, o.dre.V, o.vfr.V}, pstatus, threads);
      return;
    }
    case Schulz: {
      char field[IO_len];
      rest = orbiscat_next_field(rest, field);
      const float R = float_field(field, pstatus);
      if (*pstatus != Success) return;
      orbiscat_next_field(rest, field);
      const float Z = float_field(field, pstatus);
      if (*pstatus != Success) return;
      snprintf(title, sizeof title, "Schulz: R=%g nm, Z=%g, vfr=%g, dre=%g e/nm^3, d=%g mm",
               R * 1e9, Z, o.vfr.V, o.dre.V * 1e-27, d * 1000.0);
      set_title(pihb, title);
      diluted_schulz(p, g, run, {R, o.dre.V, o.vfr.V}, Z, pstatus, threads);
      return;
    }
    case File: {
      TableFields table;
      read_table_fields(rest, &table, pstatus);
      if (*pstatus != Success) return;
      // The title holds at most IO_len - 8 characters of the name: said so, the compiler
      // need not warn about the cut.
      snprintf(title, sizeof title, "from : %.*s", static_cast<int>(sizeof title - 8), table.name);
      set_title(pihb, title);
      from_table(p, g, run, table.format, pstatus);
      return;
    }
    case Function: {
      char expression[IO_len];
      CopyLine(rest, expression, IO_len, 0);
      EditLine(Trim, expression);
      if (expression[0] == '\0') CopyLine("-1", expression, IO_len, 0);
      from_function(p, g, run, expression, pstatus);
      return;
    }
    default:
      orbiscat_unknown_model(text, first, "compute_profile", pstatus);
      return;
  }
}

// Prints which images the computation combines, and refuses anything but one output image.
void announce_images(CommandBlock* pcb, const ImageHeaderBlock ihb[], int* pstatus) {
  printf("\n Calculating ihb[0,% d] = Function(", static_cast<int>(ihb[0].ImNum));
  for (int i = 1; i < pcb->ImgBlkLen; ++i)
    printf("ihb[% d,% d] ", i, static_cast<int>(ihb[i].ImNum));
  printf(")\n\n");

  if (pcb->ImgBlkLen != 1) {
    fprintf(stderr, "%d images found, 1 output image required\n", pcb->ImgBlkLen);
    SetKivoError("orbiscat", "orbiscat", "one output image required");
    *pstatus = Failed;
  }
}

// Reads the options of one image (with -flux, the incoming photons become flux x time) and
// checks that the image can be computed: the kivo reference system and a geometry the
// computation may divide by.
void read_image_options(CommandBlock* pcb, long num[], ImageHeaderBlock* pout, ModelOptions* o,
                        ExactOptions* exact, BackgroundOptions* background, int* pstatus) {
  KivoSteps step(pstatus);
  step(read_options, pcb, num, o);
  step(exact_read_options, pcb, num, exact);
  step(exposure_photons, pcb, num, o->timv.V, &o->monv.V);
  if (!step(background_read_options, pcb, num, background)) return;
  SetKivoError("orbiscat", "orbiscat", nullptr);

  if (pcb->RSys.V != IO_Kivo) {
    fprintf(stderr, "ERROR: Reference system %s required\n", reftostr(IO_Kivo));
    fprintf(stderr, "       Start program with option -rsys %s\n", reftostr(IO_Kivo));
    SetKivoError("orbiscat", "orbiscat", "rsys: the reference system must be Kivo");
    *pstatus = Failed;
    return;
  }
  // Everything below divides by these values: refuse them before anything is sized.
  orbiscat_check_geometry(pout, pstatus);
}

// The output's pixels in kivo coordinates, as the image loop's range routine gives them.
orbiscat_internal::PixelGrid image_grid(CommandBlock* pcb, ImageHeaderBlock ihb[]) {
  const ImageHeaderBlock& out = ihb[0];
  float Off_1[1], Off_2[1], Ps_1[1], Ps_2[1];
  Off_1[0] = orbiscat_pixel::offset_single(out.Offset[1].V, out.Center[1].V);
  Off_2[0] = orbiscat_pixel::offset_single(out.Offset[2].V, out.Center[2].V);
  Ps_1[0] = orbiscat_pixel::step_single(out.PixSiz[1].V, out.SampleDistance.V, out.WaveLength.V);
  Ps_2[0] = orbiscat_pixel::step_single(out.PixSiz[2].V, out.SampleDistance.V, out.WaveLength.V);
  float f1_1[1], f3_1[1], Df_1[1], f1_2[1], f3_2[1], Df_2[1];
  int Imin_1, Imax_1, Imin_2, Imax_2;
  float Wmin_1, Wmax_1, DW_1, Wmin_2, Wmax_2, DW_2;
  GetImageRange(pcb, ihb, 1, pcb->ImgBlkLen - 1, Off_1, Off_2, Ps_1, Ps_2, f1_1, f3_1, Df_1, f1_2,
                f3_2, Df_2, &Imin_1, &Imax_1, &Imin_2, &Imax_2, &Wmin_1, &Wmax_1, &DW_1, &Wmin_2,
                &Wmax_2, &DW_2, 1);
  return {Imin_1, Imax_1, Imin_2, Imax_2, out.Dim[1], Wmin_1, DW_1, Wmin_2, DW_2};
}

// The threads of one image's passes, all from the run's one limit.
struct ImageThreads {
  int pixels = 1;  // the pixel pass's, also the profile's: it only pays with the image
  int image = 1;   // a pass over every row of the image (photons, planning)
};

ImageThreads image_threads(const ImageHeaderBlock& out, const orbiscat_internal::PixelGrid& grid,
                           long limit) {
  const long rows = static_cast<long>(grid.imax_2) - grid.imin_2 + 1;
  const long pixels = (static_cast<long>(grid.imax_1) - grid.imin_1 + 1) * rows;
  return {orbiscat_pass_threads(pixels, rows, limit),
          orbiscat_pass_threads(static_cast<long>(out.Dim[1]) * out.Dim[2], out.Dim[2], limit)};
}

// The projection and polarization set-up of the output's detector.
void set_up_detector(CommandBlock* pcb, const ImageHeaderBlock& out, const ModelOptions& o,
                     WParams* wparams, PParams* pparams, int* pstatus) {
  const double k = 1e-9 / out.WaveLength.V;
  const long ori = out.Orientation.V;
  const double rot_1 = out.DetRot[1].V, rot_2 = out.DetRot[2].V, rot_3 = out.DetRot[3].V;
  if (waxs_Init(wparams, ori, k, rot_1, rot_2, rot_3) != 0) {
    fprintf(stderr, "Waxs initialization error\n");
    SetKivoError("orbiscat", "waxs_Init", "detector rotations (-orot)");
    *pstatus = OutOfRange;
    return;
  }
  // The ellipse's rotation angle is counted the other way round by the polarization set-up.
  if (polarization_Init(pparams, ori, k, rot_1, rot_2, rot_3, o.pol.V, o.pchi.V, -o.ppsi.V, 1.0,
                        0) != 0) {
    fprintf(stderr, "Polarization initialization error\n");
    SetKivoError("orbiscat", "polarization_Init", "polarization (-pol, -pchi, -ppsi)");
    *pstatus = OutOfRange;
    return;
  }
  if (pcb->TestBit) {
    polarization_PrintParams(stdout, *pparams);
    printf("\n");
  }
}

// Without normalization: photons per pixel, and the counts' keys in the header.
void convert_to_photons(CommandBlock* pcb, ImageHeaderBlock ihb[], const ModelOptions& o,
                        bool exact, const ImageThreads& threads, int* pstatus) {
  ImageHeaderBlock& out = ihb[0];
  const float I1 = o.monv.V * o.trm.V;
  if (out.Data != nullptr && exact) {
    orbiscat_exact_photons(&out, I1, threads.pixels);
  } else if (out.Data != nullptr) {
    const DetectorImage image{out.Data,        out.Dim[1],      out.Dim[2],
                              out.Dummy.V,     out.DDummy.V,    out.Offset[1].V,
                              out.Offset[2].V, out.PixSiz[1].V, out.PixSiz[2].V,
                              out.Center[1].V, out.Center[2].V, out.SampleDistance.V};
    unnormalize2d(image, I1, pcb->TestBit, threads.image);
  }
  KivoSteps step(pstatus);
  step(WriteHeaderFloat, pcb, 0, ihb, KValueI0, o.monv.V);
  step(WriteHeaderFloat, pcb, 0, ihb, KValueI1, I1);
  step(WriteHeaderFloat, pcb, 0, ihb, KValueTime, o.timv.V);
}

// In photons per pixel with a background: the dark counts added to the image, and the
// expected background counts of every pixel (for the planning passes) in *pexpected.
void add_background_counts(const BackgroundOptions& background, const std::vector<float>& profile,
                           double f_r, const orbiscat_internal::PixelGrid& grid,
                           const ImageHeaderBlock& out, const ModelOptions& o,
                           const WParams* projection, const PParams* polarization, int threads,
                           std::vector<float>* pexpected) {
  if (out.Data == nullptr || !background_given(background)) return;
  const double dark = background.dark_rate * o.timv.V;
  background_add_counts(out.Data, static_cast<long>(out.Dim[1]) * out.Dim[2], dark, out.Dummy.V,
                        out.DDummy.V);
  *pexpected = background_image(profile, f_r, grid, out, projection, polarization,
                                o.monv.V * o.trm.V, dark, threads);
}

// A pattern without any value is no result: never write it as one. Failed when no entry of
// the profile holds a value.
void refuse_empty_profile(std::span<const float> profile, const char* model, int* pstatus) {
  if (orbiscat_internal::count_valid(profile.data(), static_cast<long>(profile.size())) != 0)
    return;
  fprintf(stderr, "ERROR: The particle model \"%s\" gives no value at any scattering vector\n",
          model);
  SetKivoErrorMessage("no valid value in the scattering curve");
  *pstatus = Failed;
}

void compute_image(CommandBlock* pcb, long num[], ImageHeaderBlock ihb[], int* pstatus) {
  announce_images(pcb, ihb, pstatus);
  if (*pstatus != Success) return;
  ModelOptions o{};
  ExactOptions exact;
  BackgroundOptions background;
  ImageHeaderBlock& out = ihb[0];
  read_image_options(pcb, num, &out, &o, &exact, &background, pstatus);
  if (*pstatus != Success) return;

  const orbiscat_internal::PixelGrid grid = image_grid(pcb, ihb);
  const float pixsiz = std::min(out.PixSiz[1].V, out.PixSiz[2].V);
  const float d = o.d.I ? o.d.V : 1.0f;  // the option's default thickness is not a sample's

  const float K = maximum_scattering_vector(pcb, ihb, 0, pstatus);
  if (*pstatus != Success) return;
  const double f_r = profile_step(out);
  const long radial_dim = static_cast<long>(radial_entries(K, f_r));

  ImageThreads threads;  // one thread where there are no pixels to share
  if (out.Data != nullptr) {
    const long limit = orbiscat_thread_option(pcb, pstatus);
    if (*pstatus != Success) return;
    threads = image_threads(out, grid, limit);
  }

  std::vector<float> profile(static_cast<size_t>(radial_dim));
  compute_profile(pcb, &out, o, d, pixsiz, profile, threads.pixels, pstatus);
  if (*pstatus != Success) return;
  refuse_empty_profile(profile, o.rad.V, pstatus);
  if (*pstatus != Success) return;
  // The backgrounds go through the pixel loop with the particles: folded into their profile.
  std::vector<float> background_profile_;
  background_profile(background, radial_dim, pixsiz, out.SampleDistance.V, out.WaveLength.V, d,
                     &background_profile_, pstatus);
  if (*pstatus != Success) return;
  if (!exact.on) background_fold(profile, background_profile_);

  WParams wparams{};
  PParams pparams{};
  set_up_detector(pcb, out, o, &wparams, &pparams, pstatus);
  if (*pstatus != Success) return;
  const WParams* projection = out.Projection.V == IO_ProKivo ? &wparams : nullptr;
  const PParams* polarization = o.dpol.V ? &pparams : nullptr;

  if (out.Data != nullptr && exact.on) {
    orbiscat_exact_fill(exact, o.rad.V, o.dre.V, o.vfr.V, d, &out, projection, polarization,
                        threads.pixels, pstatus);
    if (*pstatus != Success) return;
    if (!background_profile_.empty()) {
      orbiscat_internal::fill_pixels_fast(out.Data, grid, background_profile_.data(), radial_dim,
                                          f_r, projection, polarization, out.Dummy.V, out.DDummy.V,
                                          threads.pixels);
    }
  } else if (out.Data != nullptr) {
    orbiscat_progress_rows_begin(static_cast<long>(grid.imax_2) - grid.imin_2 + 1);
    orbiscat_internal::fill_pixels_fast(out.Data, grid, profile.data(), radial_dim, f_r, projection,
                                        polarization, out.Dummy.V, out.DDummy.V, threads.pixels);
    orbiscat_progress_rows_end();
  }
  profile = std::vector<float>();
  std::vector<float> expected_background;  // photons per pixel, for the planning passes

  if (!o.norm.V) {
    convert_to_photons(pcb, ihb, o, exact.on, threads, pstatus);
    if (*pstatus != Success) return;
    add_background_counts(background, background_profile_, f_r, grid, out, o, projection,
                          polarization, threads.pixels, &expected_background);
  }
  // Masks, counting noise, the planning summary and the azimuthal average, when asked for.
  orbiscat_planning(pcb, num, ihb,
                    expected_background.empty() ? nullptr : expected_background.data(),
                    threads.image, pstatus);
  if (*pstatus != Success) return;
  // What a NeXus output says beyond the header, and the geometry maps with +gmap.
  orbiscat_geomaps(pcb, num, ihb, pstatus);
}

}  // namespace

const char* orbiscat_next_field(const char* text, char* field) {
  if (text == nullptr) {
    field[0] = '\0';
    return nullptr;
  }
  const char* comma = LeftFL(text, ",", field, IO_len);
  return comma != nullptr ? comma + 1 : nullptr;
}

void orbiscat_unknown_model(const char* text, const char* first, const char* routine,
                            int* pstatus) {
  static const char* const kModels[] = {DistributionTypeStrings[Schulz],
                                        DistributionTypeStrings[File],
                                        DistributionTypeStrings[Function]};
  fprintf(stderr, "Unknown distribution function : %s\n", text);
  char hint[IO_len + 64] = "";
  char spelled[IO_len];
  if (kivo_unit_spelling(first, spelled, sizeof spelled)) {
    snprintf(hint, sizeof hint, "; did you mean %s?", spelled);
  } else if (const char* near = kivo_nearest_spelling(first, kModels)) {
    snprintf(hint, sizeof hint, "; did you mean %s?", near);
  }
  char message[2 * IO_len + 160];
  snprintf(message, sizeof message,
           "rad: \"%s\" is no particle model (a radius, Schulz, File or Function)%s", first, hint);
  if (hint[0] != '\0') fprintf(stderr, "       %s\n", hint + 2);
  SetKivoError("orbiscat", routine, message);
  *pstatus = Failed;
}

void orbiscat_check_geometry(const ImageHeaderBlock* pihb, int* pstatus) {
  *pstatus = Success;
  // The pixel loop indexes with int and the image is Dim_1 x Dim_2 floats in one block.
  const long dim_1 = pihb->Dim[1], dim_2 = pihb->Dim[2];
  const long max_dim = std::numeric_limits<int>::max();
  if (dim_1 < 1 || dim_2 < 1 || dim_1 > max_dim || dim_2 > max_dim ||
      static_cast<unsigned long>(dim_1) >
          std::numeric_limits<size_t>::max() / sizeof(float) / static_cast<unsigned long>(dim_2)) {
    fprintf(stderr, "ERROR: Output dimensions %ld x %ld: each must be 1 to %ld and fit in memory\n",
            dim_1, dim_2, max_dim);
    SetKivoErrorMessage("output dimensions");
    *pstatus = OutOfRange;
    return;
  }
  struct Value {
    const char* name;
    float v;
  };
  const Value values[] = {{"pixel size 1", pihb->PixSiz[1].V},
                          {"pixel size 2", pihb->PixSiz[2].V},
                          {"sample distance", pihb->SampleDistance.V},
                          {"wavelength", pihb->WaveLength.V}};
  for (const Value& v : values) {
    if (!positive_finite(v.v)) {
      fprintf(stderr, "ERROR: The %s must be positive and finite, not %g\n", v.name, v.v);
      SetKivoErrorMessage(v.name);
      *pstatus = OutOfRange;
      return;
    }
  }
  const double entries = radial_entries(2e-9 / pihb->WaveLength.V, profile_step(*pihb));
  if (!(entries <= static_cast<double>(kMaxRadialDim))) {
    fprintf(stderr,
            "ERROR: The scattering curve would need %g points (at most %ld): the pixels are too "
            "small for the sample distance and the wavelength\n",
            entries, kMaxRadialDim);
    SetKivoErrorMessage("scattering curve too long");
    *pstatus = OutOfRange;
  }
}

namespace {

long loop_count(const IO_long& first, const IO_long& last, const IO_long& inc) {
  if (inc.V <= 0 || last.V < first.V) return 1;
  return (last.V - first.V) / inc.V + 1;
}

// The progress line: +prog always, -prog never, else on a terminal; counted over the images
// of the run's files.
void setup_progress(CommandBlock* pcb) {
  int status = Success;
  const IO_long prog = option_flag("prog", pcb, &status);
  ProgressMode mode = ProgressMode::Auto;
  if (status == Success && prog.I) mode = prog.V ? ProgressMode::Always : ProgressMode::Never;
  const ImageBlock& out = pcb->ib[0];
  orbiscat_progress_setup(
      mode, loop_count(out.FFirst, out.FLast, out.FInc) * loop_count(out.First, out.Last, out.Inc));
}

}  // namespace

void orbiscat_init(CommandBlock* pcb, long /*num*/[], ImageHeaderBlock ihb[], int* /*pstatus*/) {
  if (!pcb->ib[0].Dim[1].I) ihb[0].Dim[1] = 512;
  if (!pcb->ib[0].Dim[2].I) ihb[0].Dim[2] = 512;
}

void orbiscat(CommandBlock* pcb, long num[], ImageHeaderBlock ihb[], int* pstatus) {
  *pstatus = Success;
  try {
    setup_progress(pcb);
    compute_image(pcb, num, ihb, pstatus);
    orbiscat_progress_image_done();
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}
