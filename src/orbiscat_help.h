// What the program tells a user about itself: the usage text and the section of the long
// help ("+h", "--help") written for the scientist who runs it, before the framework's own
// option table.
//
// Both are generated from tables: the positional parameters from one table here (in the
// order the program takes them), the program options from the program's option table
// (orbiscat_options.h) with a one-line meaning for each, so that a new option cannot be left
// out of the help. Everything is printed in UTF-8.
#ifndef ORBIS_ORBISCAT_HELP_H
#define ORBIS_ORBISCAT_HELP_H

#include <span>

// One positional parameter as the help shows it.
struct OrbiscatPositional {
  const char* name;     // as in the usage line, "odim 1"
  const char* unit;     // of a plain number ("" for none)
  const char* defval;   // the default, or null for that of the program option of this name
  const char* meaning;  // one line
};

// The positional parameters in the order they are taken.
extern const std::span<const OrbiscatPositional> orbiscat_positionals;

// The meaning of the program option name in one line, or null when it has none.
const char* orbiscat_option_meaning(const char* name);

// The usage text shown after the program name ("[options] " and the lines that follow).
const char* orbiscat_usage_text();

// Prints the scientist's section of the long help on standard output: the positional
// parameters with unit, default and meaning, the program options one per line, the unit
// suffixes that matter and the conventions of the geometry.
void orbiscat_show_help();

#endif
