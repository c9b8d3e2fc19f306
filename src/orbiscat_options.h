// The program's own options and texts.
#ifndef ORBIS_ORBISCAT_OPTIONS_H
#define ORBIS_ORBISCAT_OPTIONS_H

#include <span>
#include <string>

#include "kivo_option.h"
#include "kivo_parameter.h"

// Usage text shown after the program name, and the version line.
extern const char* const orbiscat_usage;
extern const char* const orbiscat_version;

// One program option: name, kind (IO_tpflexp, IO_tpline, IO_tpflag), default text, the
// quantity its value stands for (ParameterQuantity of kivo_parameter.h): a value whose units
// give another dimension is refused before the run; and its one line in the long help.
// Integer options (IO_tplong, IO_tplvexp) are read by the integer grammar, which has no
// units; their quantity is documentation.
struct OrbiscatOption {
  const char* name;
  int ptyp;
  const char* defval;
  int quantity = QuantityUnchecked;
  const char* meaning = nullptr;
};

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

// The row of a program option by name, or null.
const OrbiscatOption* orbiscat_option(const char* name);

// The program options in the order they are defined: the twelve of the particle model and
// the beam first, then those of the run (threads, planning).
extern const std::span<const OrbiscatOption> orbiscat_options;

// Defines the program options in *pcb (after InitOptions, before ReadOptions).
void orbiscat_define_options(CommandBlock* pcb);

// Sets up *pcb and the one image block ib[0] (the output image) with their defaults, the
// option tables and the program options, the kivo reference system as default; nothing of
// the command line is read. FreeOptions releases the tables.
void orbiscat_init_options(CommandBlock* pcb, ImageBlock ib[]);

// The start of a run: sets up *pcb and the one image block ib[0] (the output image),
// defines the program options, makes the kivo reference system the default and reads the
// options of argv; *parg_no (0 on entry) is left on the last option argument. Returns the
// status of the option scan (Success, or the status the user is told about).
int orbiscat_read_command_line(char* argv[], int* parg_no, CommandBlock* pcb, ImageBlock ib[]);

#endif
