// The positional parameters of orbiscat and the summary of the run.
#include "orbiscat_params.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <string>

#include "fieldmap.h"
#include "filename.h"
#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_header.h"
#include "kivo_image.h"
#include "kivo_input.h"
#include "kivo_listing.h"
#include "kivo_loop.h"
#include "kivo_parameter.h"
#include "kivo_prompt.h"
#include "kivo_routine.h"
#include "kivo_steps.h"
#include "orbiscat_checks.h"
#include "orbiscat_image.h"
#include "orbiscat_options.h"

namespace {

constexpr const char* kModelHelp[] = {
    "Particle model:",
    "  mono disperse        : radius [m]",
    "  Schulz distribution  : \"Schulz, radius [m], Z\" with Z>-1",
    "  from File            : \"File,name,skipl,skipc,swap,colx,coly\"",
    "              defaults : name[\"xy.txt\"], skipl[0], skipc[0]",
    "                         swap[1], colx[1], coly[2]",
    "  from Function        : \"Function,expression(_s,_q)\"",
    "                         where _s (_q=2*pi*_s) is the",
    "                         scattering vector",
    "                         s=2*sin(Theta)/lambda [1/nm]",
};

// Printed in UTF-8, as every terminal of today shows it.
constexpr const char* kPolarizationHelp[] = {
    "Polarization:",
    " Description of the polarization by the Poincar\u00e9 sphere.",
    " The polarization state of the primary beam is defined by ",
    " three parameters",
    "  Pol : degree of polarization (0<=Pol<=1)",
    "  PChi: ellipticity (-45_deg<=PChi<=+45_deg)",
    "        PChi=-45_deg left hand (cw) circular polarization",
    "        PChi<0 left hand polarization",
    "        PChi==0 linear polarization",
    "        PChi>0 right hand polarization",
    "        PChi=45_deg right hand (ccw) circular polarization",
    "  PPsi: rotation of the polarization ellipse/axis (0<=PPsi<180_deg)",
    "        The angle PPsi is measured ccw around axis x_3 starting",
    "        at axis x_1.",
};

// Every value the program asks for, with the parameter it is (as the user knows it) and the
// quantity it takes: the questions below and the check of answers typed at a prompt read the
// same rows, so a wrong dimension is asked again on a terminal.
struct Asked {
  const char* prompt;
  const char* name;
  int quantity;
};
constexpr Asked kGeometryAsked[] = {
    {"Pixel size 1 [m]", "pixel size 1", QuantityLength},
    {"Pixel size 2 [m]", "pixel size 2", QuantityLength},
    {"Center 1 [pixel coordinate]", "center 1", QuantityPixel},
    {"Center 2 [pixel coordinate]", "center 2", QuantityPixel},
    {"Sample distance [m]", "sample distance", QuantityLength},
    {"Wavelength [m] or photon energy [keV]", "wavelength", QuantityWavelength},
};
// Program options asked for; their quantities are the option table's.
constexpr Asked kOptionAsked[] = {
    {" Electron density diff. between particles and matrix [#/m^3]", "dre", 0},
    {" Volume fraction", "vfr", 0},
    {" Sample thickness [m]", "d", 0},
    {" Degree of polarization (0<=Pol<=1)", "pol", 0},
    {" Ellipticity of polarization ellipse (-45_deg<=PChi<=+45_deg)", "pchi", 0},
    {" Rotation angle of polarization ellipse (0<=PPsi<180_deg)", "ppsi", 0},
    {"Incoming number of photons [ph]", "monv", 0},
    {"Sample transmission", "trm", 0},
};
constexpr std::span<const Asked> kSampleAsked(kOptionAsked, 3);
constexpr std::span<const Asked> kPolarizationAsked(kOptionAsked + 3, 3);
constexpr std::span<const Asked> kAbsoluteAsked(kOptionAsked + 6, 2);

// The answer check of the prompts: the units of an answer must give the parameter's quantity.
int answer_fits(const char* promptline, const char* answer, char* reason, int len) {
  for (const Asked& a : kGeometryAsked) {
    if (std::strcmp(a.prompt, promptline) == 0)
      return parameter_quantity_check(a.name, answer, a.quantity, nullptr, nullptr, reason,
                                      static_cast<size_t>(len));
  }
  for (const Asked& a : kOptionAsked) {
    if (std::strcmp(a.prompt, promptline) != 0) continue;
    const OrbiscatOption* o = orbiscat_option(a.name);
    if (o == nullptr) break;
    const std::string name = std::string("-") + a.name;
    return parameter_quantity_check(name.c_str(), answer, o->quantity, nullptr, nullptr, reason,
                                    static_cast<size_t>(len));
  }
  return Success;
}

template <size_t N>
void print_lines(const char* const (&lines)[N]) {
  for (const char* line : lines) printf("%s\n", line);
}

// The option's value record; a missing program option is a programming error.
template <typename T>
T* program_option(const char* name, CommandBlock* pcb, int* pstatus) {
  return static_cast<T*>(option_parameter_search(name, pcb, pstatus));
}

// argv_flexp with the value's current text as default; the default is copied first because
// the routine writes the value while it still reads the default.
void ask_flexp(CommandBlock* pcb, const char* prompt, IO_flexp* value, int* pstatus) {
  char defval[IO_len];
  CopyLine(value->V, defval, IO_len, 0);
  argv_flexp(pcb, prompt, value, defval, pstatus);
}

void summary_line(const char* format, const IO_flexp& v, const char* extra = nullptr) {
  if (!v.I) return;
  if (extra != nullptr) {
    printf(format, v.V, extra);
  } else {
    printf(format, v.V);
  }
}

// Dimension j of the output image. The header block was built before the dimensions were
// taken, so a dimension given just now is read from its text: the default centre is meant to
// be the middle of the array the user asked for.
double output_dimension(const ImageBlock ib[], const ImageHeaderBlock ihb[], int j) {
  if (ib[0].Dim[j].I) {
    int status = Success;
    const long dim = longexpr(ib[0].Dim[j].V, &status);
    if (status == Success) return static_cast<double>(dim);
  }
  return static_cast<double>(ihb[0].Dim[j]);
}

// A run into an output file that already holds its first image stops at that image: a user
// who answers the questions is told so before them, not after. Only a notice: the file is
// looked at read-only, and the run goes on to stop where it always did.
void notice_protected_output(CommandBlock* pcb, ImageBlock ib[]) {
  if (!pcb->Prompt.V) return;  // nothing is asked: the refusal itself follows at once
  char file[IO_len];
  int status = Success;
  // With the output as its only block, the loop starts at its first file and image number.
  if (!output_image_protected(pcb, ib, 0, ib[0].FFirst.V, ib[0].First.V, file, &status)) return;
  // A NeXus or TIFF file is protected whole, whatever images it holds.
  if (fieldmap_format(file) != FileFormat::kIxa)
    printf("NOTE: %s exists: this run will stop there; -omod n replaces the file\n", file);
  else
    printf(
        "NOTE: %s holds image %ld already: this run will stop there; -omod n overwrites the "
        "file\n",
        file, ib[0].First.V);
}

// The program's name and version, and the usage line when it was started without arguments.
void print_banner(const CommandBlock* pcb) {
  char name[IO_len];
  filename_name(name, sizeof name,
                pcb->argv != nullptr && pcb->argv[0] != nullptr ? pcb->argv[0] : "orbiscat");
  if (pcb->argc <= 1) printf("Usage: %s %s\n", name, pcb->MainHelp ? pcb->MainHelp : "");
  printf("\n   %s %s\n\n", name, kivo_progversion(pcb));
}

// The geometry parameters of the output (pixel sizes, centres, distance, wavelength), each
// refused right after it was taken when it does not evaluate or has the wrong units; then
// everything that describes the detector is judged and converted.
void take_geometry(CommandBlock* pcb, ImageBlock ib[], const ImageHeaderBlock ihb[],
                   OrbiscatChecks* checks, int* pstatus) {
  struct Geometry {
    const char* prompt;
    const char* defval;
    OrbiscatQuantity quantity;
  };
  char center_1[64], center_2[64];
  snprintf(center_1, sizeof center_1, "%g", 0.5 + (output_dimension(ib, ihb, 1) - 1) * 0.5);
  snprintf(center_2, sizeof center_2, "%g", 0.5 + (output_dimension(ib, ihb, 2) - 1) * 0.5);
  ImageBlock& out = ib[0];
  const Geometry geometry[] = {
      {kGeometryAsked[0].prompt,
       "100e-6",
       {kGeometryAsked[0].name, &out.PixSiz[1], QuantityLength, OrbiscatPlausible::PixelSize}},
      {kGeometryAsked[1].prompt,
       "100e-6",
       {kGeometryAsked[1].name, &out.PixSiz[2], QuantityLength, OrbiscatPlausible::PixelSize}},
      {kGeometryAsked[2].prompt, center_1, {kGeometryAsked[2].name, &out.Center[1], QuantityPixel}},
      {kGeometryAsked[3].prompt, center_2, {kGeometryAsked[3].name, &out.Center[2], QuantityPixel}},
      {kGeometryAsked[4].prompt,
       "10.0",
       {kGeometryAsked[4].name, &out.SampleDistance, QuantityLength, OrbiscatPlausible::Distance}},
      {kGeometryAsked[5].prompt,
       "0.1e-9",
       {kGeometryAsked[5].name, &out.WaveLength, QuantityWavelength,
        OrbiscatPlausible::Wavelength}},
  };
  KivoSteps step(pstatus);
  for (const Geometry& g : geometry) {
    step(argv_flexp, pcb, g.prompt, g.quantity.value, g.defval);
    step(orbiscat_check_value, g.quantity);
  }
  // Units and plausibility of everything that describes the detector: the output dummy
  // (taken with the file name), the geometry above and the rotations (options only); a
  // photon energy becomes the wavelength in metres.
  const OrbiscatQuantity detector[] = {
      {"output dummy", &out.Dummy, QuantityNumber},
      geometry[0].quantity,
      geometry[1].quantity,
      geometry[2].quantity,
      geometry[3].quantity,
      geometry[4].quantity,
      geometry[5].quantity,
      {"detector rotation 1 (-orot)", &out.DetRot[1], QuantityAngle, OrbiscatPlausible::Angle},
      {"detector rotation 2 (-orot)", &out.DetRot[2], QuantityAngle, OrbiscatPlausible::Angle},
      {"detector rotation 3 (-orot)", &out.DetRot[3], QuantityAngle, OrbiscatPlausible::Angle},
  };
  step(orbiscat_check_geometry_values, checks, std::span<const OrbiscatQuantity>(detector));
}

// The output's header block from the parameters, checked where the computation divides by it
// and in both reference systems of the run.
void build_output_header(CommandBlock* pcb, ImageBlock ib[], ImageHeaderBlock ihb[], int* pstatus) {
  const long num[1] = {ib[0].First.V};
  KivoSteps step(pstatus);
  step(BalanceHeaderBlock, pcb, ib, 0, num, ihb);
  // The computation divides by these values: a clear refusal now, before anything is asked.
  step(orbiscat_check_geometry, &ihb[0]);
  for (long sys : {pcb->RSys.V, pcb->USys.V}) {
    float Off_1, Off_2, Ps_1, Ps_2;
    step(GetReference, sys, 0, ihb, &Off_1, &Off_2, &Ps_1, &Ps_2);
  }
}

// A program option that is asked for, with its prompt.
struct Sample {
  const char* name;
  const char* prompt;
  IO_flexp* value;
};

// Looks up the options of asked, checks each while its units still say what it is and makes
// it a plain number; then, when ask is set, asks for each and checks the answer.
void take_numbers(CommandBlock* pcb, OrbiscatChecks* checks, std::span<const Asked> asked, bool ask,
                  Sample* taken, int* pstatus) {
  KivoSteps step(pstatus);
  for (size_t i = 0; i < asked.size() && step.ok(); ++i) {
    taken[i] = {asked[i].name, asked[i].prompt,
                program_option<IO_flexp>(asked[i].name, pcb, pstatus)};
    // Before the text becomes a plain number, while its units still say what it is.
    if (step(orbiscat_check_option, checks, taken[i].name)) renorm_flexp(taken[i].value);
  }
  for (size_t i = 0; i < asked.size() && ask; ++i) {
    step(ask_flexp, pcb, taken[i].prompt, taken[i].value);
    step(orbiscat_check_option, checks, taken[i].name);
  }
}

// The polarization options, asked for (after their help) when "dpol" is on.
void take_polarization(CommandBlock* pcb, OrbiscatChecks* checks, const IO_long& dpol,
                       Sample* taken, int* pstatus) {
  if (!dpol.V) return;
  if (pcb->Prompt.V) print_lines(kPolarizationHelp);
  KivoSteps step(pstatus);
  for (size_t i = 0; i < kPolarizationAsked.size() && step.ok(); ++i) {
    const Asked& a = kPolarizationAsked[i];
    taken[i] = {a.name, a.prompt, program_option<IO_flexp>(a.name, pcb, pstatus)};
    step(ask_flexp, pcb, a.prompt, taken[i].value);
    step(orbiscat_check_option, checks, a.name);
  }
}

// Everything the run was given, as the summary before the computation shows it.
struct Taken {
  const IO_line* rad = nullptr;
  bool table_model = false;
  Sample sample[kSampleAsked.size()] = {};
  const IO_long* dpol = nullptr;
  Sample polarization[kPolarizationAsked.size()] = {};
  const IO_long* norm = nullptr;
  Sample absolute[kAbsoluteAsked.size()] = {};
};

// The particle model, asked for after its help and checked.
void take_model(CommandBlock* pcb, OrbiscatChecks* checks, Taken* t, int* pstatus) {
  if (pcb->Prompt.V) print_lines(kModelHelp);
  IO_line* rad = program_option<IO_line>("rad", pcb, pstatus);
  if (*pstatus != Success) return;
  char defval[IO_len];
  CopyLine(rad->V, defval, IO_len, 0);
  KivoSteps step(pstatus);
  step(argv_line, pcb, " Particle radius [m] or distribution function", rad, defval);
  if (!step(orbiscat_check_model, checks, rad->V)) return;
  char first[IO_len];
  LeftFL(rad->V, ",", first, IO_len);
  t->rad = rad;
  t->table_model = string2distributiontype(first) == File;
}

// The sample, the polarization, the normalization and the counts, each asked for where it
// matters (a table model has no sample; photons need the counts).
void take_sample(CommandBlock* pcb, OrbiscatChecks* checks, Taken* t, int* pstatus) {
  take_numbers(pcb, checks, kSampleAsked, !t->table_model, t->sample, pstatus);
  if (*pstatus != Success) return;
  IO_long* dpol = program_option<IO_long>("dpol", pcb, pstatus);
  if (*pstatus != Success) return;
  t->dpol = dpol;
  take_polarization(pcb, checks, *dpol, t->polarization, pstatus);
  if (*pstatus != Success) return;
  IO_long* norm = program_option<IO_long>("norm", pcb, pstatus);
  if (*pstatus != Success) return;
  t->norm = norm;
  KivoSteps step(pstatus);
  step(argv_flag, pcb, "Should the data be normalized?", norm, norm->V);
  if (!step.ok()) return;
  take_numbers(pcb, checks, kAbsoluteAsked, !norm->V, t->absolute, pstatus);
}

// Summary of every value that was given.
void print_given(const ImageBlock ib[], const OrbiscatChecks& checks, const Taken& t) {
  printf("\n");
  if (ib[0].Name.I) printf("o/p file               : %s\n", ib[0].Name.V);
  summary_line("output dummy           : %s\n", ib[0].Dummy);
  if (ib[0].Dim[1].I) printf("output dimension 1     : %s\n", ib[0].Dim[1].V);
  if (ib[0].Dim[2].I) printf("output dimension 2     : %s\n", ib[0].Dim[2].V);
  summary_line("pixel size 1           : %s m\n", ib[0].PixSiz[1]);
  summary_line("pixel size 2           : %s m\n", ib[0].PixSiz[2]);
  summary_line("center 1               : %s\n", ib[0].Center[1]);
  summary_line("center 2               : %s\n", ib[0].Center[2]);
  summary_line("sample distance        : %s m\n", ib[0].SampleDistance);
  if (checks.photon_energy.empty())
    summary_line("wavelength             : %s m\n", ib[0].WaveLength);
  else
    printf("wavelength             : %g m (photon energy %s)\n",
           doubleexpr(ib[0].WaveLength.V, nullptr), checks.photon_energy.c_str());
  if (t.rad->I) printf("particle model         : %s\n", t.rad->V);
  const char* ignored = t.table_model ? "(ignored)" : "";
  summary_line(" electr. dens. diff.   : %s /m^3 %s\n", *t.sample[0].value, ignored);
  summary_line(" volume fraction       : %s %s\n", *t.sample[1].value, ignored);
  summary_line("sample thickness       : %s m\n", *t.sample[2].value);
  if (t.dpol->V) {
    summary_line("degree of polarization : %s\n", *t.polarization[0].value);
    summary_line("ellipticity angle pchi : %s\n", *t.polarization[1].value);
    summary_line("orientation angle ppsi : %s\n", *t.polarization[2].value);
  }
  if (t.norm->I) printf("normalization          : %s\n", t.norm->V ? "yes" : "no");
  summary_line("incoming photons       : %s ph\n", *t.absolute[0].value);
  summary_line("transmission           : %s\n", *t.absolute[1].value);
  printf("\n");
}

void take_parameters(CommandBlock* pcb, ImageBlock ib[], ImageHeaderBlock ihb[], int* pstatus) {
  OrbiscatChecks checks;
  orbiscat_checks_init(&checks, pcb, pstatus);
  if (*pstatus != Success) return;
  argv_answer_check(answer_fits);
  print_banner(pcb);

  KivoSteps step(pstatus);
  if (!step(ArgvBlocks, pcb, ib, ihb, orbiscat_init, nullptr, 0, 0)) return;
  notice_protected_output(pcb, ib);
  Taken taken;
  step(take_geometry, pcb, ib, ihb, &checks);
  step(build_output_header, pcb, ib, ihb);
  step(take_model, pcb, &checks, &taken);
  step(take_sample, pcb, &checks, &taken);
  // The options no prompt asked for (the exposure time, the planning options, ...).
  if (!step(orbiscat_check_options, &checks)) return;

  print_given(ib, checks, taken);
  if (pcb->TestBit) {
    PrintBlocks(pcb, ib);
    printf("\n");
  }
}

}  // namespace

void renorm_flexp(IO_flexp* expr) {
  int status = Success;
  const double value = doubleexpr(expr->V, &status);
  if (status == Success) snprintf(expr->V, IO_len, "%g", value);
}

void user_io(CommandBlock* pcb, ImageBlock ib[], int* pstatus) {
  *pstatus = Success;
  ImageHeaderBlock* ihb = nullptr;
  try {
    ihb = kivo_new_all_images(pcb->ImgBlkLen);
    if (ihb == nullptr) {
      *pstatus = NotEnoughMemoryAvailable;
      return;
    }
    take_parameters(pcb, ib, ihb, pstatus);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
  if (ihb != nullptr) {
    kivo_free_all_images(pcb, ihb);
    delete[] ihb;
  }
}

void orbiscat_positional_parameters(CommandBlock* pcb, ImageBlock ib[], int* pstatus) {
  argv_start(pcb, 1);
  user_io(pcb, ib, pstatus);
  argv_end(pcb);
}
