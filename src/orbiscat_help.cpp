// The usage text and the scientist's section of the long help.
#include "orbiscat_help.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "orbiscat_options.h"
#include "orbiscat_setup.h"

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

constexpr const char* kUnits[] = {
    "A plain number is in metres, radians or electrons per m3; a unit says otherwise.",
    "Write it after \"_\" or divide by it: 172_um, 0.1_nm, 5_deg, 10.0/nm3, 2*pi/0.1_nm.",
    "  length  m, mm, um, nm, pm, Ao or Angstrom (1e-10 m)",
    "  angle   rad, mrad, urad, deg, mdeg, arcmin, arcsec",
    "  energy  eV, keV, J (a photon energy is taken for the wavelength: 12.4_keV)",
    "  time    s, ms, min",
    "  density 1/nm3 as /nm3 (10.0/nm3 = 1e28 per m3)",
};

constexpr const char* kConventions[] = {
    "  Axis 1 is the fast axis of the image; pixel index i runs from 0 to odim-1 along each.",
    "  Pixel coordinates count in pixels from the image's edge: pixel i covers i to i+1 and",
    "  its centre lies at i + 0.5 (the default centre odim/2 is the middle of the array).",
    "  ocen is the point of normal incidence: the foot of the perpendicular from the sample",
    "  onto the detector plane; odis is the distance from the sample to that point.",
    "  Without rotations the primary beam meets the detector there; rotated, it meets the",
    "  detector elsewhere (+plan prints where, as a pixel index).",
    "  -orot r1 r2 r3 turns the detector about x_1, x_2 and x_3 in this order; x_1 and x_2",
    "  run along image axes 1 and 2, x_3 along the beam; positive angles turn right-handed",
    "  (counter-clockwise seen from the positive axis).",
    "  monv is the total count of photons that reach the sample in the exposure; the",
    "  normalized output is the fraction of them scattered per steradian.",
};

template <std::size_t N>
void print_lines(const char* const (&lines)[N]) {
  for (const char* line : lines) std::printf("%s\n", line);
}

const OrbiscatOption* program_option(const char* name) {
  for (const OrbiscatOption& o : orbiscat_options)
    if (std::strcmp(o.name, name) == 0) return &o;
  return nullptr;
}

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

const char* orbiscat_option_meaning(const char* name) {
  const OrbiscatOption* o = orbiscat_option(name);
  return o != nullptr ? o->meaning : nullptr;
}

const char* orbiscat_usage_text() {
  static const std::string usage = build_usage();
  return usage.c_str();
}

void orbiscat_show_help() {
  std::printf(
      "\nPositional parameters, in the order they are taken (\"=\" keeps the default,\n"
      "\"...\" skips one; started without them the program asks for each):\n");
  std::printf("  %-7s %-8s %-12s %s\n", "name", "unit", "default", "meaning");
  for (const OrbiscatPositional& p : kPositionals) {
    const OrbiscatOption* o = p.defval ? nullptr : program_option(p.name);
    const char* defval = p.defval ? p.defval : o ? o->defval : "";
    std::printf("  %-7s %-8s %-12s %s\n", p.name, p.unit, defval, p.meaning);
  }

  std::printf("\nProgram options (-name value; a flag is +name on, -name off):\n");
  for (const OrbiscatOption& o : orbiscat_options) {
    const char* meaning = orbiscat_option_meaning(o.name);
    const std::string defval = o.defval[0] != '\0' ? o.defval : "none";
    std::printf("  %c%-5s %-9s %s\n", o.ptyp == IO_tpflag ? '+' : '-', o.name, defval.c_str(),
                meaning ? meaning : "");
  }

  std::printf("\nUnits:\n");
  print_lines(kUnits);
  std::printf("\nConventions:\n");
  print_lines(kConventions);
  orbiscat_setup_show_help();
}
