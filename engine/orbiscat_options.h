// The program's own options and texts.
#ifndef ORBIS_ORBISCAT_OPTIONS_H
#define ORBIS_ORBISCAT_OPTIONS_H

#include <span>
#include <string>

#include "kivo_option.h"
#include "kivo_parameter.h"
#include "orbiscat_engine.h"

// Usage text shown after the program name (the version line: orbiscat_engine.h).
extern const char* const orbiscat_usage;

// Whether an option value must wait for its image: before any image (num null), a value with a
// header-key reference "[...]" cannot be evaluated.
bool orbiscat_option_deferred(const long* num, const char* text);

// A float-expression program option for the images num (null: before any image): true and
// *pvalue when it was given and can be evaluated now. A value that does not evaluate prints
// "ERROR: The value of -<name> is no number: <text>" on standard error and leaves the
// evaluator's status in *pstatus.
bool orbiscat_read_float_option(CommandBlock* pcb, long num[], const char* name, double* pvalue,
                                int* pstatus);

// A text program option for the images num (null: before any image): true and *pvalue when it
// was given and can be resolved now; the option layer's status in *pstatus.
bool orbiscat_read_line_option(CommandBlock* pcb, long num[], const char* name, std::string* pvalue,
                               int* pstatus);

// Defines the program options in *pcb (after InitOptions, before ReadOptions).
void orbiscat_define_options(CommandBlock* pcb);

// The start of a run: sets up *pcb and the one image block ib[0] (the output image),
// defines the program options, makes the kivo reference system the default and reads the
// options of argv; *parg_no (0 on entry) is left on the last option argument. Returns the
// status of the option scan (Success, or the status the user is told about).
int orbiscat_read_command_line(char* argv[], int* parg_no, CommandBlock* pcb, ImageBlock ib[]);

#endif
