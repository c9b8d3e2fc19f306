// The program's own options and texts.
#include "orbiscat_options.h"

#include <cstdio>
#include <cstring>

#include "kivo_error.h"
#include "kivo_image.h"
#include "kivo_loop.h"
#include "kivo_option_help.h"
#include "kivo_parameter.h"
#include "kivo_replacekey.h"
#include "kivo_routine.h"

// Generated from the table of positional parameters, so that it lists them in the order they
// are taken.
const char* const orbiscat_usage = orbiscat_usage_text();

// Handed to InitOptions together with the usage text; the version line itself is a macro defined
// outside this file.
const char* const orbiscat_version = ORBISCAT_VERSION_LINE;  // from CMakeLists.txt

namespace {

constexpr OrbiscatOption kOptions[] = {
    {"dre", IO_tpflexp, "10.0/nm3", QuantityInverseVolume,
     "electron density difference between particles and matrix, 1/m3 (10/nm3)"},
    {"vfr", IO_tpflexp, "0.01", QuantityNumber, "volume fraction of the particles, 0 to below 1"},
    {"d", IO_tpflexp, "1e-4", QuantityLength, "sample thickness, m (1_mm)"},
    {"monv", IO_tpflexp, "1e13", QuantityPhotons,
     "incoming photons: the total count of the exposure, not a rate"},
    {"trm", IO_tpflexp, "1.0", QuantityNumber, "sample transmission, above 0 up to 1"},
    {"timv", IO_tpflexp, "1.0", QuantityTime,
     "exposure time, s; written to the header without normalization"},
    {"rad", IO_tpline, "1e-7", QuantityUnchecked,
     "particle model: a radius in m, Schulz,R,Z, File,name,... or Function,expr"},
    {"norm", IO_tpflag, "TRUE", QuantityUnchecked,
     "+norm normalized output (1/sr), -norm photons per pixel"},
    {"dpol", IO_tpflag, "TRUE", QuantityUnchecked,
     "+dpol apply the polarization factor, -dpol leave it out"},
    {"pol", IO_tpflexp, "1.0", QuantityNumber,
     "degree of polarization of the primary beam, 0 to 1"},
    {"pchi", IO_tpflexp, "0.0_deg", QuantityAngle,
     "ellipticity angle of the polarization ellipse, rad (5_deg)"},
    {"ppsi", IO_tpflexp, "0.0_deg", QuantityAngle,
     "rotation of the polarization ellipse about x_3 from x_1, rad"},
    {"thr", IO_tplong, "0", QuantityCount, "threads of the pixel loop, 0 every core"},
    {"prog", IO_tpflag, "FALSE", QuantityUnchecked,
     "+prog progress line on standard error even in a pipe, -prog never"},
    // Planning a measurement (orbiscat_planning.h).
    {"nois", IO_tpflag, "FALSE", QuantityUnchecked,
     "+nois Poisson counting noise (photons per pixel only)"},
    {"seed", IO_tplvexp, "1", QuantityCount, "seed of the noise, an integer"},
    {"sat", IO_tpflexp, "0", QuantityCount,
     "saturation count of a counting detector, a whole number"},
    {"bsr", IO_tpflexp, "0", QuantityLength, "beamstop radius around the beam centre, m (2_mm)"},
    {"bsw", IO_tpflexp, "0", QuantityLength, "width of the beamstop's holder arm, m"},
    {"bse", IO_tpline, "+1", QuantityUnchecked,
     "edge the holder arm runs to: +1, -1 (axis 1), +2, -2 (axis 2)"},
    {"msz1", IO_tplvexp, "0", QuantityCount,
     "module size of a tiled detector along axis 1, pixels"},
    {"msz2", IO_tplvexp, "0", QuantityCount,
     "module size of a tiled detector along axis 2, pixels"},
    {"gap1", IO_tplvexp, "0", QuantityCount,
     "gap between modules along axis 1, pixels (with -msz1)"},
    {"gap2", IO_tplvexp, "0", QuantityCount,
     "gap between modules along axis 2, pixels (with -msz2)"},
    {"mask", IO_tpline, "", QuantityUnchecked,
     "Ixa mask image of the output's size, non-zero pixels masked"},
    {"plan", IO_tpflag, "FALSE", QuantityUnchecked, "+plan print the planning summary"},
    {"azim", IO_tpline, "", QuantityUnchecked,
     "text file for the azimuthal average: q, mean, error, pixels"},
    {"gmap", IO_tpflag, "FALSE", QuantityUnchecked,
     "+gmap write per-pixel q, solid angle and polarization factor beside the image"},
    // Background, exposure and signal-to-noise (orbiscat_background.h, orbiscat_exposure.h,
    // orbiscat_snr.h).
    {"bgs", IO_tpline, "", QuantityUnchecked,
     "solvent/buffer: 1/(m sr) times the thickness, a number or File,name,..."},
    {"bgc", IO_tpline, "", QuantityUnchecked,
     "container (windows, capillary), 1/sr: a number or File,name,..."},
    {"dark", IO_tpflexp, "0", QuantityNumber, "dark count rate per pixel, counts/s"},
    {"flux", IO_tpflexp, "0", QuantityNumber,
     "incoming flux, photons/s: counts scale with -timv (0: -monv is the total)"},
    {"rlim", IO_tpflexp, "0", QuantityNumber,
     "count-rate limit per pixel, photons/s: a warning above it (0: none)"},
    {"bgt", IO_tpflexp, "0", QuantityTime,
     "background measured for this time, s (0: as long as the sample)"},
    {"snr", IO_tpflexp, "3", QuantityNumber, "signal-to-noise ratio the planning summary seeks"},
    {"snrq", IO_tpflexp, "0", QuantityNumber, "q of interest, 1/nm: exposure to reach -snr there"},
    {"ttot", IO_tpflexp, "0", QuantityTime,
     "total time, s, split best between sample and background at -snrq"},
    // Warnings about implausible values (standard error); -warn switches them off.
    {"warn", IO_tpflag, "TRUE", QuantityUnchecked,
     "-warn no warnings about implausible values (for scripts that know better)"},
    // Exact patterns (orbiscat_exact.h).
    {"exa", IO_tpflag, "FALSE", QuantityUnchecked,
     "+exa exact mode: every pixel from its own scattering vector (sphere models)"},
    {"sub", IO_tplvexp, "1", QuantityCount,
     "sub-pixel rays per axis, 1 to 64: averages each pixel over its area"},
    {"dlam", IO_tpflexp, "0", QuantityNumber,
     "relative wavelength spread (standard deviation), 0 to 0.5"},
    {"div", IO_tpflexp, "0", QuantityAngle, "beam divergence (standard deviation), rad, 0 to 0.1"},
    // Setup files (orbiscat_setup.h); both are taken before the options are scanned.
    {"setu", IO_tpline, "", QuantityUnchecked,
     "-setup FILE: detector, geometry, beam and sample as key = value lines"},
    {"layo", IO_tpflag, "FALSE", QuantityUnchecked,
     "+layouts lists the detector layouts shipped for -setup, and stops"},
};

}  // namespace

// The span's length comes from the array, so adding a row to kOptions needs no count anywhere
// else. kOptions is defined earlier in this file, so it is initialized before the span refers to
// it.
const std::span<const OrbiscatOption> orbiscat_options(kOptions);

// Only the case before any image defers; with num given, the '[' test is skipped and the value is
// evaluated against that image. For example, "2*[Dim_1]" with num null gives true, while "2*3"
// gives false.
bool orbiscat_option_deferred(const long* num, const char* text) {
  return num == nullptr && std::strchr(text, '[') != nullptr;
}

// Reads the raw record first, then evaluates. Returns false with *pstatus Success and *pvalue
// untouched when the option was not given or must wait for its image.
bool orbiscat_read_float_option(CommandBlock* pcb, long num[], const char* name, double* pvalue,
                                int* pstatus) {
  *pstatus = Success;
  // The raw record is only looked up, not evaluated: its text feeds the deferred test and the
  // error message.
  const IO_flexp* raw = static_cast<const IO_flexp*>(option_parameter_search(name, pcb, pstatus));
  // Success is checked before raw is dereferenced, so a failed lookup never reads the record.
  if (*pstatus != Success || !raw->I || orbiscat_option_deferred(num, raw->V)) return false;
  // With num null this evaluates without image header keys, which the deferred test above has
  // already excluded.
  const IO_float v = option_float(name, pcb, pcb->ib, num, 1, pstatus);
  if (*pstatus != Success) {
    // The message quotes the text as typed, not the evaluated value, and the evaluator's status
    // stays in *pstatus.
    fprintf(stderr, "ERROR: The value of -%s is no number: %s\n", name, raw->V);
    return false;
  }
  *pvalue = v.V;
  return true;
}

// Unlike the float reader, this does not reset *pstatus first; whatever the option layer sets is
// what the caller sees.
bool orbiscat_read_line_option(CommandBlock* pcb, long num[], const char* name, std::string* pvalue,
                               int* pstatus) {
  // The first call passes no image numbers, only to learn whether the option was given and what
  // its raw text is.
  const IO_line raw = option_line(name, pcb, pcb->ib, nullptr, 1, pstatus);
  if (*pstatus != Success || !raw.I || orbiscat_option_deferred(num, raw.V)) return false;
  // The second call resolves the text for the images num; when num is null it repeats the first
  // call.
  const IO_line v = option_line(name, pcb, pcb->ib, num, 1, pstatus);
  if (*pstatus != Success) return false;
  *pvalue = v.V;
  return true;
}

// Linear search over the table by exact name. It returns nullptr for an unknown name, and the
// answer check in orbiscat_params.cpp stops looking when that happens.
const OrbiscatOption* orbiscat_option(const char* name) {
  for (const OrbiscatOption& o : orbiscat_options)
    if (std::strcmp(o.name, name) == 0) return &o;
  return nullptr;
}

void orbiscat_define_options(CommandBlock* pcb) {
  // Each option is defined with its default text, so ReadOptions can later replace only those that
  // were given.
  for (const OrbiscatOption& o : orbiscat_options) option_define(o.ptyp, o.name, o.defval, pcb);
}

void orbiscat_init_options(CommandBlock* pcb, ImageBlock ib[]) {
  // A sign followed by a digit is a value: negative numbers are positional parameters.
  InitOptions(orbiscat_usage, orbiscat_version, nullptr, 1, pcb, ib, 1);
  // The options must be defined after InitOptions has set up *pcb, because they are added to the
  // block it prepared.
  orbiscat_define_options(pcb);
  // The program computes in the kivo system; "rsys" on the command line still overrides it.
  pcb->RSys.V = IO_Kivo;
}

int orbiscat_read_command_line(char* argv[], int* parg_no, CommandBlock* pcb, ImageBlock ib[]) {
  int status = Success;
  // The options have to exist in *pcb before ReadOptions scans argv; otherwise the program's own
  // options would not be recognized.
  orbiscat_init_options(pcb, ib);
  ReadOptions(argv, parg_no, pcb, ib, &status);
  // Returns whatever status ReadOptions leaves, starting from Success.
  return status;
}
