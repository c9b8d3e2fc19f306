// The program's own options and texts.
#include "orbiscat_options.h"

#include <cstring>

#include "kivo_error.h"
#include "kivo_image.h"
#include "kivo_loop.h"
#include "kivo_option_help.h"
#include "kivo_parameter.h"
#include "kivo_replacekey.h"
#include "kivo_routine.h"
#include "orbiscat_help.h"

// Generated from the table of positional parameters, so that it lists them in the order they
// are taken.
const char* const orbiscat_usage = orbiscat_usage_text();

const char* const orbiscat_version = ORBISCAT_VERSION_LINE;  // from CMakeLists.txt

namespace {

constexpr OrbiscatOption kOptions[] = {
    {"dre", IO_tpflexp, "10.0/nm3",
     QuantityInverseVolume},                        // electron density difference, electrons per m3
    {"vfr", IO_tpflexp, "0.01", QuantityNumber},    // volume fraction of the particles
    {"d", IO_tpflexp, "1e-4", QuantityLength},      // sample thickness, m
    {"monv", IO_tpflexp, "1e13", QuantityPhotons},  // number of incoming photons
    {"trm", IO_tpflexp, "1.0", QuantityNumber},     // sample transmission
    {"timv", IO_tpflexp, "1.0", QuantityTime},      // exposure time, header only
    {"rad", IO_tpline, "1e-7",
     QuantityUnchecked},  // particle model; a bare number is a radius in m
    {"norm", IO_tpflag, "TRUE", QuantityUnchecked},  // normalized output, else photons per pixel
    {"dpol", IO_tpflag, "TRUE", QuantityUnchecked},  // apply the polarization factor
    {"pol", IO_tpflexp, "1.0", QuantityNumber},      // degree of polarization, 0 to 1
    {"pchi", IO_tpflexp, "0.0_deg",
     QuantityAngle},  // ellipticity angle of the polarization ellipse
    {"ppsi", IO_tpflexp, "0.0_deg", QuantityAngle},  // rotation angle of the polarization ellipse
    {"thr", IO_tplong, "0", QuantityCount},          // threads of the pixel loop, 0 = every core
    {"prog", IO_tpflag, "FALSE",
     QuantityUnchecked},  // progress line: not given, on a terminal only
    // Planning a measurement (orbiscat_planning.h).
    {"nois", IO_tpflag, "FALSE",
     QuantityUnchecked},                          // Poisson counting noise (photons per pixel only)
    {"seed", IO_tplvexp, "1", QuantityCount},     // seed of the noise
    {"sat", IO_tpflexp, "0", QuantityCount},      // saturation count; only when given
    {"bsr", IO_tpflexp, "0", QuantityLength},     // beamstop radius, m
    {"bsw", IO_tpflexp, "0", QuantityLength},     // width of the beamstop's holder arm, m
    {"bse", IO_tpline, "+1", QuantityUnchecked},  // edge the holder arm runs to: +1, -1, +2, -2
    {"msz1", IO_tplvexp, "0", QuantityCount},  // module size along axis 1, pixels; only when given
    {"msz2", IO_tplvexp, "0", QuantityCount},  // module size along axis 2, pixels; only when given
    {"gap1", IO_tplvexp, "0", QuantityCount},  // gap between modules along axis 1, pixels
    {"gap2", IO_tplvexp, "0", QuantityCount},  // gap between modules along axis 2, pixels
    {"mask", IO_tpline, "", QuantityUnchecked},       // Ixa mask image, non-zero = masked
    {"plan", IO_tpflag, "FALSE", QuantityUnchecked},  // print the planning summary
    {"azim", IO_tpline, "", QuantityUnchecked},       // text file for the azimuthal average
    // Warnings about implausible values (standard error); -warn switches them off.
    {"warn", IO_tpflag, "TRUE", QuantityUnchecked},
    // Exact patterns (orbiscat_exact.h).
    {"exa", IO_tpflag, "FALSE", QuantityUnchecked},  // exact mode: every pixel from its own vector
    {"sub", IO_tplvexp, "1", QuantityCount},    // sub-pixel rays per axis (pixel-area integration)
    {"dlam", IO_tpflexp, "0", QuantityNumber},  // relative wavelength spread (standard deviation)
    {"div", IO_tpflexp, "0", QuantityAngle},    // beam divergence, rad (standard deviation)
};

}  // namespace

const std::span<const OrbiscatOption> orbiscat_options(kOptions);

const OrbiscatOption* orbiscat_option(const char* name) {
  for (const OrbiscatOption& o : orbiscat_options)
    if (std::strcmp(o.name, name) == 0) return &o;
  return nullptr;
}

void orbiscat_define_options(CommandBlock* pcb) {
  for (const OrbiscatOption& o : orbiscat_options) option_define(o.ptyp, o.name, o.defval, pcb);
}

void orbiscat_init_options(CommandBlock* pcb, ImageBlock ib[]) {
  // A sign followed by a digit is a value: negative numbers are positional parameters.
  InitOptions(orbiscat_usage, orbiscat_version, nullptr, 1, pcb, ib, 1);
  // The long help lists the image modules too; the option module cannot reach them itself.
  kivo_help_parts() = {KivoImageVersion, KivoRoutineVersion, KivoImageShow, replacekey_show,
                       orbiscat_show_help};
  orbiscat_define_options(pcb);
  // The program computes in the kivo system; "rsys" on the command line still overrides it.
  pcb->RSys.V = IO_Kivo;
}

int orbiscat_read_command_line(char* argv[], int* parg_no, CommandBlock* pcb, ImageBlock ib[]) {
  int status = Success;
  orbiscat_init_options(pcb, ib);
  ReadOptions(argv, parg_no, pcb, ib, &status);
  return status;
}
