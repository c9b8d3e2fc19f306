// The positional parameters of a run, in the order they are taken, and the usage text the
// framework shows after the program name: both describe the engine's parameters, so the
// option reader, setup files and the help share them.
#include <string>

#include "orbiscat_engine.h"

namespace {

// In the order the program takes them (orbiscat_params.h). A null default is that of the
// program option of the same name.
constexpr OrbiscatPositional kPositionals[] = {
    {"onam", "", "output.ixa", "output file; a name ending in .gz or .Z is compressed"},
    {"odum", "", "0", "dummy value: pixels without a value hold it"},
    {"odim 1", "pixels", "512", "image size along axis 1 (the fast axis)"},
    {"odim 2", "pixels", "512", "image size along axis 2"},
    {"opix 1", "m", "100e-6", "pixel size along axis 1 (172_um)"},
    {"opix 2", "m", "100e-6", "pixel size along axis 2"},
    {"ocen 1", "pixel", "odim 1/2", "point of normal incidence, pixel coordinate along axis 1"},
    {"ocen 2", "pixel", "odim 2/2", "point of normal incidence, pixel coordinate along axis 2"},
    {"odis", "m", "10.0", "distance from the sample to the point of normal incidence (2_m)"},
    {"owvl", "m", "0.1e-9", "wavelength (0.1_nm, 1_Ao)"},
    {"rad", "m", nullptr, "particle model: a radius (10_nm), Schulz,R,Z, File,... or Function,..."},
    {"dre", "1/m3", nullptr, "electron density difference particles - matrix (not for File)"},
    {"vfr", "", nullptr, "volume fraction of the particles (not for File)"},
    {"d", "m", nullptr, "sample thickness (not for File)"},
    {"pol", "", nullptr, "degree of polarization, 0 to 1 (not with -dpol)"},
    {"pchi", "rad", nullptr, "ellipticity angle, -45_deg to 45_deg (not with -dpol)"},
    {"ppsi", "rad", nullptr, "rotation of the polarization ellipse, 0 to 180_deg (not with -dpol)"},
    {"norm", "", "yes", "normalized output (yes) or photons per pixel (no)"},
    {"monv", "photons", nullptr, "incoming photons, the total count of the exposure (with no)"},
    {"trm", "", nullptr, "sample transmission, above 0 up to 1 (with no)"},
};

std::string build_usage() {
  std::string usage = "[options] \n            ";
  std::size_t column = 12;
  for (const OrbiscatPositional& p : kPositionals) {
    const std::string word = std::string(" <") + p.name + ">";
    if (column + word.size() > 90) {
      usage += "\n            ";
      column = 12;
    }
    usage += word;
    column += word.size();
  }
  usage +=
      "\n"
      "             Computes the small-angle X-ray scattering pattern of a dilute suspension\n"
      "             of spheres on a flat area detector and writes it into an Ixa data file.\n"
      "             <dre> <vfr> <d> are not taken for a table model (File,...), <pol> <pchi>\n"
      "             <ppsi> not with -dpol, <monv> <trm> only with -norm (or <norm> no).\n"
      "             Parameters, options, units and conventions: --help or +h.";
  return usage;
}

}  // namespace

const std::span<const OrbiscatPositional> orbiscat_positionals(kPositionals);

const char* orbiscat_usage_text() {
  static const std::string usage = build_usage();
  return usage.c_str();
}
