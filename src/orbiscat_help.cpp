// The usage text and the scientist's section of the long help.
#include "orbiscat_help.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kivo_loop.h"
#include "kivo_option_help.h"
#include "kivo_replacekey.h"
#include "kivo_routine.h"
#include "orbiscat_engine.h"

namespace {

// Lines printed verbatim under "Units:" by orbiscat_show_help; they describe the unit suffixes,
// but nothing here checks them against the grammar that reads values.
constexpr const char* kUnits[] = {
    "A plain number is in metres, radians or electrons per m3; a unit says otherwise.",
    "Write it after \"_\" or divide by it: 172_um, 0.1_nm, 5_deg, 10.0/nm3, 2*pi/0.1_nm.",
    "  length  m, mm, um, nm, pm, Ao or Angstrom (1e-10 m)",
    "  angle   rad, mrad, urad, deg, mdeg, arcmin, arcsec",
    "  energy  eV, keV, J (a photon energy is taken for the wavelength: 12.4_keV)",
    "  time    s, ms, min",
    "  density 1/nm3 as /nm3 (10.0/nm3 = 1e28 per m3)",
};

// Lines printed verbatim under "Conventions:", after the units; each starts with two spaces so it
// sits indented under its heading.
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

// N is deduced from the array's own type, so only a real array such as kUnits can be passed, not a
// pointer; each entry is printed with its own newline.
template <std::size_t N>
void print_lines(const char* const (&lines)[N]) {
  for (const char* line : lines) std::printf("%s\n", line);
}

}  // namespace

// Finds the row by exact, case-sensitive name with orbiscat_option, then returns that row's
// meaning field; an unknown name and a row whose meaning was left at its default both give null.
const char* orbiscat_option_meaning(const char* name) {
  const OrbiscatOption* o = orbiscat_option(name);
  return o != nullptr ? o->meaning : nullptr;
}

// Sections come in a fixed order: positional parameters, program options, units, conventions, then
// the section printed by orbiscat_setup_show_help.
void orbiscat_show_help() {
  std::printf(
      "\nPositional parameters, in the order they are taken (\"=\" keeps the default,\n"
      "\"...\" skips one; started without them the program asks for each):\n");
  // The heading row uses the same field widths as the rows below, so the columns line up; a value
  // longer than its width pushes the rest of that row to the right.
  std::printf("  %-7s %-8s %-12s %s\n", "name", "unit", "default", "meaning");
  for (const OrbiscatPositional& p : orbiscat_positionals) {
    // A positional's own default wins, and only when it has none is the program option of the same
    // name looked up; when neither gives one, the default column stays empty.
    const OrbiscatOption* o = p.defval ? nullptr : orbiscat_option(p.name);
    const char* defval = p.defval ? p.defval : o ? o->defval : "";
    std::printf("  %-7s %-8s %-12s %s\n", p.name, p.unit, defval, p.meaning);
  }

  std::printf("\nProgram options (-name value; a flag is +name on, -name off):\n");
  for (const OrbiscatOption& o : orbiscat_options) {
    const char* meaning = orbiscat_option_meaning(o.name);
    // An empty default text prints as "none"; for example, mask, whose default is "", shows "-mask
    // none".
    const std::string defval = o.defval[0] != '\0' ? o.defval : "none";
    // Flags are shown with '+' and the rest with '-', e.g. "+norm  TRUE" and "-dre   10.0/nm3"; a
    // null meaning prints as an empty column.
    std::printf("  %c%-5s %-9s %s\n", o.ptyp == IO_tpflag ? '+' : '-', o.name, defval.c_str(),
                meaning ? meaning : "");
  }

  std::printf("\nUnits:\n");
  print_lines(kUnits);
  std::printf("\nConventions:\n");
  print_lines(kConventions);
  orbiscat_setup_show_help();
}

// Assigning replaces whatever list was there before; the parts are printed in this order, so the
// program's own section comes last.
void orbiscat_register_help() {
  // The long help lists the image modules too; the option module cannot reach them itself.
  kivo_help_parts() = {KivoImageVersion, KivoRoutineVersion, KivoImageShow, replacekey_show,
                       orbiscat_show_help};
}
