// "--help" and "--version", answered as by every Unix program: the text on standard output
// and exit status 0, before any option of the run is read. "--repair <file>" as the first
// word cuts a data file that a stopped run left with its last image cut short back to its
// complete images (ixa_cut_to_complete_blocks), which writers refuse to add to otherwise.
//
// The words count, case-sensitive and whole, wherever an option may stand (first, or after
// other options and their values) and among the positional parameters, where no valid value
// can be spelled that way. They do not count as the value of an option before them
// ("-onam --help" names an output file), nor after an unknown option, whose run fails as
// before. The first of the two words on the line wins.
#ifndef ORBIS_ORBISCAT_UNIX_H
#define ORBIS_ORBISCAT_UNIX_H

#include "kivo_option.h"

enum class OrbiscatRequest { Run, Help, Version, Repair };

// What the command line argv (null-terminated, argv[0] the program name) asks for. Uses
// *pcb and ib[0] as scratch space (set up and released again); the run sets them up anew.
OrbiscatRequest orbiscat_request(char* argv[], CommandBlock* pcb, ImageBlock ib[]);

// Answers a Help or Version request on standard output: the long help exactly as "+h"
// prints it (program name argv[0]), or the version line; exit status 0. A Repair request
// cuts the file argv[2] back to its complete images and says what it did on standard
// output ("<file>: cut back to its complete images, <n> bytes" or "<file>: whole, nothing
// to cut"); exit status 0, or 100 with the library's reason on standard error.
int orbiscat_answer(OrbiscatRequest request, char* argv[], CommandBlock* pcb, ImageBlock ib[]);

#endif
