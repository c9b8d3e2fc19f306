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

#include "kivo_option.h"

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

#endif
