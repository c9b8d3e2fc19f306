// Setup files: a detector, its geometry, the beam and the sample written once, read with
// "-setup FILE" instead of being retyped as twenty positional numbers for every run.
//
// A setup file is plain text, one "key = value" per line:
//   # comment (a "#" at the start of a line or after a blank starts a comment)
//   [detector]                  a section: the keys below it belong to it
//   pixel_size = 172_um         the key detector.pixel_size
//   geometry.distance = 2.5_m   a key may also be written with its section in front
// Keys are compared without regard to case; values take units as on the command line
// ("172_um", "12.4_keV", "5_deg"); a value may be put in double quotes. The keys and what
// each one sets are in one table (orbiscat_setup_keys), which the help and the manual list.
//
// How a file reaches the run: every key stands for a command-line option. The file is read
// before the command line, and the options its keys stand for are put in front of the
// user's own words ("-setup FILE" itself is taken out). The option scanner then lets an
// option typed on the command line replace the file's value and a positional parameter
// replace both, so a setup run is the run of that command line spelled out, bit for bit,
// and the history line of the output file records every value the run used. Several
// "-setup" options may be given (a detector layout, then a beamline): a later file replaces
// the values of an earlier one. A name that is no file is looked up among the detector
// layouts shipped with the program ("-setup 172um-487x619-1x1"); "+layouts" lists them.
//
// A file that cannot be read, a line without "=", an unknown section or key (the report
// names the nearest known one), a key given twice in one file (also pixel_size next to
// pixel_size_1), an empty value, or a value whose units give another dimension than its key
// takes ends the run before anything is written, with the file and line in the report.
#ifndef ORBIS_ORBISCAT_SETUP_H
#define ORBIS_ORBISCAT_SETUP_H

#include <span>
#include <string>
#include <vector>

#include "kivo_option.h"
#include "orbiscat_engine.h"

// Every key, grouped by section (detector, geometry, beam, sample).
extern const std::span<const OrbiscatSetupKey> orbiscat_setup_keys;

// Reads the setup text `text` (the contents of the file called `file`) and appends its
// values to *values in the order they stand. On failure returns the status and writes into
// *message what to tell the user, beginning "<file>:<line>: ": ScanError for a line that is
// no "key = value", a section line without its "]", a key given twice, a value that is
// empty or, for a flag, not yes or no; NoOption for an unknown section or key (with "did you
// mean ...?" when one is close); UnknownUnit for a value whose units give another dimension,
// and the evaluation status for one that is no number; OutOfRange for a count that is not a
// whole number. Success otherwise (*values then holds the file's values after the old ones).
int orbiscat_setup_parse(const std::string& text, const std::string& file,
                         std::vector<OrbiscatSetupValue>* values, std::string* message);

// The folders searched for shipped layouts, in order: "share/orbiscat" beside the folder of
// the running program (the installed tree, and the build tree), then the folder the program
// was installed for.
std::vector<std::string> orbiscat_setup_folders();

// The file -setup name reads: name itself when such a file exists or name holds a "/";
// otherwise the first shipped layout called name or name.setup; name itself when there is
// none (reading it then fails with the system's reason).
std::string orbiscat_setup_find(const std::string& name);

#endif
