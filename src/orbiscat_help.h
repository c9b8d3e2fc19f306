// What the program tells a user about itself: the section of the long help ("+h", "--help")
// written for the scientist who runs it, before the framework's own option table.
//
// It is generated from the engine's tables (orbiscat_engine.h): the positional parameters in
// the order they are taken, the program options with a one-line meaning for each, so that a
// new option cannot be left out of the help. Everything is printed in UTF-8.
#ifndef ORBIS_ORBISCAT_HELP_H
#define ORBIS_ORBISCAT_HELP_H

// The meaning of the program option name in one line, or null when it has none.
const char* orbiscat_option_meaning(const char* name);

// Prints the scientist's section of the long help on standard output: the positional
// parameters with unit, default and meaning, the program options one per line, the unit
// suffixes that matter and the conventions of the geometry.
void orbiscat_show_help();

// Makes the long help ("+h", "--help") of every option scan that follows end with the image
// modules' parts and the section above. The program calls it once, before anything is read.
void orbiscat_register_help();

#endif
