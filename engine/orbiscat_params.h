// The positional parameters of orbiscat and the summary of the run.
//
// After the options the program takes, in this order, from the positional arguments or (with
// prompting on) from answers typed at the terminal, each with a default:
//   output file, output dummy, output dimensions 1 and 2, pixel sizes 1 and 2 (m), centres 1
//   and 2 (pixel coordinates, default the middle of the array), sample distance (m),
//   wavelength (m), particle model ("rad"); then, except for the table model, the electron
//   density difference, the volume fraction and the thickness; with "dpol" on the degree,
//   ellipticity and rotation angle of the polarization; the normalization flag; without
//   normalization the incoming photons and the transmission.
// The exposure time "timv" is never asked for. A summary of every value that was given
// follows on standard output.
#ifndef ORBIS_ORBISCAT_PARAMS_H
#define ORBIS_ORBISCAT_PARAMS_H

#include "kivo_option.h"

// Replaces the text of *expr by its value printed with "%g" when the text is a float
// expression ("10.0/nm3" becomes "1e+28"); leaves it as it is otherwise (it fails later, when
// it is evaluated for an image). The is-set flag is not touched.
void renorm_flexp(IO_flexp* expr);

// Takes every positional parameter, checks every value (orbiscat_checks.h) and prints the
// summary. Stops at the first failing step with its status (Abort for "$exit" at a prompt,
// the status of a value that does not convert, UnknownUnit for a value whose units do not
// fit its parameter, OutOfRange for an impossible value or a pixel size, distance or
// wavelength that is not positive and finite, Failed for geometry that the reference
// systems cannot use). A wavelength given as a photon energy is converted to metres and the
// summary shows both.
void user_io(CommandBlock* pcb, ImageBlock ib[], int* pstatus);

// The whole stage as the program runs it: argv_start, user_io, argv_end (always).
void orbiscat_positional_parameters(CommandBlock* pcb, ImageBlock ib[], int* pstatus);

#endif
