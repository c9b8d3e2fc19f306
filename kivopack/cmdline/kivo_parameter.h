// KivoParameter: options that a program defines for itself.
//
// A program defines its own options by name after InitOptions and before ReadOptions.
// A definition claims a free row of the command-option table in the range of the option's
// kind and stores the default in the matching element of the command block (Arg, Flexp,
// Num, Lvexp, Lin or Flg); the option scanner then accepts the option like any other, and
// the program reads the value back by name. A default never counts as set: the is-set
// flag I stays 0 until the command line or a prompt gives a value.
//
// Kinds a program may define, with the most options of each kind:
//   IO_tpflag  10 (Flg, IO_long 1/0)      IO_tpline  10 (Lin, IO_line)
//   IO_tplong  10 (Num, IO_long)          IO_tplvexp 10 (Lvexp, IO_lvexp)
//   IO_tpfloat 30 (Arg, IO_float)         IO_tpflexp 30 (Flexp, IO_flexp)
//
// Names are stored in lower case and cut to 4 characters. Errors of look-ups are reported
// under the module name "KivoParameter".
#ifndef ORBIS_KIVO_PARAMETER_H
#define ORBIS_KIVO_PARAMETER_H

#include <cstddef>

#include "kivo_option.h"
#include "numio.h"

// Defines option `option` of kind ptyp with the default text defval. Flag and long
// defaults are integer expressions ("TRUE", "FALSE", "3"), float defaults float
// expressions; line and expression defaults are kept as text (cut to 1023 characters).
// Definitions are programming errors when they fail: the process ends with exit code -1
// after "ERROR: Option duplicated or reserved: -<name>" (a name reserved for image options,
// i.e. beginning with "o" or with "i" and a digit, or whose first 4 characters equal an
// existing code) or "ERROR: Option definition failed: <name>" (no free row left for the
// kind, a kind that programs cannot define, an empty name), followed by ": <default>" when
// the default does not evaluate, on standard error.
void option_define(int ptyp, const char* option, const char* defval, CommandBlock* pcb);

// The value record of a program-defined option (IO_float, IO_flexp, IO_long, IO_lvexp,
// IO_line or IO_long for a flag, by the kind it was defined with), or null. status:
// Success; NoOption for an unknown name; OutOfRange for a framework option (such as
// "test"); Failed for a null command block.
void* option_parameter_search(const char* option, CommandBlock* pcb, int* pstatus);

// The value of a float or float-expression option. A float-expression text is evaluated
// for image numbers num[] and block blkno; the flag is the option's is-set flag. status:
// Success, NoOption, OutOfRange (another kind), Failed (null block) or an evaluation status
// (value 0 then).
IO_float option_float(const char* option, CommandBlock* pcb, ImageBlock ib[], long num[], int blkno,
                      int* pstatus);

// The text of a line option, with its flag. With num null the stored text as it is. On
// any error an empty text with flag 0. status: Success, NoOption, OutOfRange, Failed.
IO_line option_line(const char* option, CommandBlock* pcb, ImageBlock ib[], long num[], int blkno,
                    int* pstatus);

// The value (1 or 0) and flag of a flag option. status: Success, NoOption, OutOfRange,
// Failed.
IO_long option_flag(const char* option, CommandBlock* pcb, int* pstatus);

// The row of the command table (1..121, first match) whose code equals the first 4
// characters of option (case-sensitive); 0 when there is none, when the name is empty or
// begins with "#", or when the table is gone.
int search_command_option(const CommandBlock* pcb, const char* option);

// Claims the first free row of the range of kind ptyp, writes the code (lower case, at most
// 4 characters) and returns the row; 0 when the range is full or ptyp is not a program kind.
int new_command_option(CommandBlock* pcb, int ptyp, const char* option);

// "flag", "line", "long", "lvexp", "float", "flexp", "mode", "rsys"; "none" otherwise.
const char* option_type2string(int ptyp);

// ---- What a parameter takes ----------------------------------------------------------------
//
// Every number a program takes declares the quantity it stands for. A value whose units give
// another dimension is refused; a plain number (no unit) is always accepted and keeps its
// meaning in SI base units (metres, radians, seconds, ...), so texts that worked before
// work the same. Angles: a plain number is taken in radians ("2*pi/180" is two degrees).
enum ParameterQuantity {
  QuantityUnchecked = 0,  // not a floating-point number: texts, flags, file names, models
  QuantityNumber,         // a plain number (a fraction, a transmission)
  QuantityCount,          // a plain whole number (a saturation count)
  QuantityPhotons,        // a number of photons (plain)
  QuantityPixel,          // a pixel coordinate (plain)
  QuantityLength,         // metres
  QuantityWavelength,     // metres, or a photon energy (the caller converts it)
  QuantityAngle,          // radians
  QuantityInverseVolume,  // per cubic metre
  QuantityTime,           // seconds
  EndParameterQuantity
};

// What fits a parameter of this quantity, with examples, as in "give a length (1_mm, 172_um)";
// "anything" for QuantityUnchecked and unknown values.
const char* parameter_quantity_hint(int quantity);

// True when a value of dimension *dim fits quantity (a plain number always does).
int parameter_quantity_fits(int quantity, const NumDimension* dim);

// Evaluates text, the value of the parameter called name (as the user knows it: "-dre",
// "wavelength"), and checks it against quantity. On Success *pvalue (SI base units) and
// *pdim (either may be null) hold the result. Otherwise reason (reasonlen bytes, may be null)
// receives what to tell the user, naming the parameter, the text as typed and what fits:
//  - the evaluation status when the text does not evaluate:
//      "The value of -bsr is no number: nan\n       (expression is not a float number); give
//      a length (1_mm, 172_um, 2.5_m)"
//  - UnknownUnit when the units give another dimension or do not fit together:
//      "wavelength: 5_deg is an angle; give a length (0.1_nm, 1_Ao) or a photon energy
//      (12.4_keV)"
//  - OutOfRange for a QuantityCount value that is not a whole number.
// QuantityUnchecked texts are not evaluated: Success, value 0.
int parameter_quantity_check(const char* name, const char* text, int quantity, double* pvalue,
                             NumDimension* pdim, char* reason, size_t reasonlen);

// Evaluates text, the value of the integer parameter called name ("-msz1", "output dimension
// 1"), as an integer expression. On Success *pvalue (may be null) holds it. A number with a
// unit is refused with UnknownUnit and, in reason, "-msz1: 1024_nm is a length; give a whole
// number, no unit (1024)"; any other text that does not evaluate with the evaluation status
// and "The value of -msz1 is no whole number: 2.5; give a whole number, no unit (1024)".
int parameter_integer_check(const char* name, const char* text, long* pvalue, char* reason,
                            size_t reasonlen);

#endif
