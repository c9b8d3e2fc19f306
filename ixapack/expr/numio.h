// numio: the expression evaluator.
//
// Every number a user types may be an expression: arithmetic with parentheses, comparisons,
// logic, a conditional, mathematical functions, named physical constants and units with SI
// prefixes. A unit follows a value after an underscore, a multiplication that binds tighter
// than every other operator, so "0.0_deg", "10.0/nm3" and "2_mm" are plain numbers in SI base
// units (radian, metre, second, kilogram, ...).
//
// Two grammars:
//  - the floating-point grammar (num_str2double), from loosest to tightest binding:
//      L ? L : L          conditional (does not nest without parentheses)
//      ||  &&             logical or, and (results 1.0 or 0.0)
//      == !=              at most one per level
//      <= < >= >          at most one per level
//      + -                a leading sign negates the whole first term
//      * / // %           // is the floor of the quotient, % has the sign of the divisor
//      !                  one optional "!" before a unit product
//      _                  unit product: 2_mm is 2 times the constant mm
//      primary            (expr), a number as strtod reads it, func(args), _variable,
//                         a constant or unit name (the longest matching name wins),
//                         "(double)" followed by a primary of the integer grammar.
//    There is no sign inside a product: 2*-3 is an error, -2*3 is -6.
//  - the integer grammar (num_str2long): + - * / % over 64-bit integers, parentheses,
//    decimal integers, "true"/"yes" (1) and "false"/"no" (0) in any case, functions and
//    constants of the floating-point grammar rounded as floor(x+0.5), and the casts
//    "(long int)" (truncation) and "(round)" (floor(x+0.5)) before a floating-point unit
//    product. Integer overflow is reported, never wrapped. The sum ends at the end of the
//    text, at ",", ";", white space or a closing parenthesis; any other character there
//    (as the "." of 1.5) gives NumScanError. A primary that is neither a number nor a known
//    word, function or name gives NumNoIntegerNumber.
//
// The floating-point grammar is parsed completely into a sequence of stack instructions
// before anything is computed, so a syntax error is always reported before an arithmetic
// error. Compiled programs (num_str2prog) keep such a sequence, with named variables and
// constant parts folded, for repeated evaluation.
//
// Errors are values (NumErrorValue), never messages; the first error stops the work and the
// result is 0. Nesting (parentheses, function arguments, casts) is limited to
// NUM_MAX_NESTING levels; deeper texts give NumScanError.
//
// Not thread-safe: the constant table and the program list are process-wide.
#ifndef ORBIS_NUMIO_H
#define ORBIS_NUMIO_H

#include <cstddef>
#include <cstdio>
#include <type_traits>

// ---- Error values ----------------------------------------------------------------------
enum NumErrorValue {
  NumSuccess = 0,
  NumMemoryAllocationError = 1,
  NumScanError = 2,
  NumCommaExpected = 3,
  NumBadParenthesis = 4,
  NumNoFloatNumber = 5,
  NumNoFloatFunction = 6,
  NumDomainError = 7,
  NumNoIntegerNumber = 8,
  NumIntegerOverflow = 9,
  NumDivByZero = 10,
  NumWriteError = 11,
  NumNoVariable = 12,
  NumVariableError = 13,
  NumProgramError = 14,
  NumNoInstruction = 15,
  NumNoAccumulator = 16,
  NumBadUnit = 17
};

// pi as the evaluator uses it.
#define NUM_PI 3.141592653589793

// Deepest nesting of parentheses, function arguments and casts that is parsed.
#define NUM_MAX_NESTING 200

// A buffer of this size holds every text double2s can write.
#define NUM_DOUBLE2S_BUFLEN 128

// ---- Evaluation ------------------------------------------------------------------------

// Evaluates a floating-point expression. Leading white space is skipped; a null text counts
// as empty (NumNoFloatNumber). *tail (when tail is not null) receives the position in str
// where parsing stopped; the caller decides whether text left there is an error.
// *perrval (when not null) receives the error value. Returns 0 on error. Overflow to
// infinity is not an error.
double num_str2double(const char* str, const char** tail, int* perrval);

// The same for the integer grammar. Returns 0 on error.
long num_str2long(const char* str, const char** tail, int* perrval);

// ---- Dimensions ------------------------------------------------------------------------
//
// Every constant and unit of the table knows its dimension: the exponents of the base
// quantities below (nm3 is length^3, keV is mass length^2 time^-2, deg is an angle, sr an
// angle squared). num_str2double_dim carries the dimensions through the arithmetic:
//  - products and quotients add and subtract exponents; pow(x,n) and sqrt(x) scale them
//    (n a whole number; sqrt only of even exponents);
//  - a sum, difference, comparison, min, max, remainder or the two branches of a
//    conditional need operands of one dimension. A plain number (dimensionless) stands for
//    the SI unit of whatever it meets, so 1_nm+1e-9 is a length and 5_deg+0.1 an angle
//    (0.1 rad): every text that meant metres or radians before still does;
//  - angles are a base quantity of their own, so that a value can say it is one; since SI
//    takes the radian as 1, a plain number is accepted wherever an angle is, and taken in
//    radians. sin, cos and tan take an angle or a plain number; asin, acos, atan and atan2
//    give an angle; rad(x) turns a plain number of degrees into an angle, deg(x) an angle
//    into a plain number of degrees;
//  - exp, log, log10, sinh, cosh, tanh and gamma take and give plain numbers; comparisons
//    and logic give plain numbers; the temperature functions take a temperature or a plain
//    number and give a temperature (X2K) or a plain number on another scale;
//  - variables of compiled programs and values read through the integer grammar
//    ("(double)", "(round)") are plain numbers.
// Units that do not fit together (1_nm+1_s, exp(1_m), pow(1_m,0.5)) leave the value as it
// always was but mark the dimension not consistent.
enum NumBaseQuantity {
  NumLength,       // metre
  NumMass,         // kilogram
  NumTime,         // second
  NumCurrent,      // ampere
  NumTemperature,  // kelvin
  NumAmount,       // mole
  NumAngle,        // radian
  NumInformation,  // byte
  NumBaseQuantities
};

struct NumDimension {
  int Exponent[NumBaseQuantities] = {};
  bool Consistent = true;  // false: the units of the expression do not fit together
};

// Evaluates a floating-point expression as num_str2double does (same value, tail and error
// values) and stores the dimension of the result in *pdim (when not null; a plain number
// after an error).
double num_str2double_dim(const char* str, const char** tail, NumDimension* pdim, int* perrval);

// True for a consistent dimension with every exponent 0 (a plain number).
bool num_dimensionless(const NumDimension* dim);

// True when both are consistent and have the same exponents.
bool num_dimension_equal(const NumDimension* a, const NumDimension* b);

// The dimension in SI base units, as "m^-3", "kg m^2 s^-2" or "rad"; "1" for a plain number,
// "inconsistent units" when not consistent; cut to buflen-1 characters. Returns buffer,
// null for a null buffer or zero length.
char* num_dimension2str(char* buffer, std::size_t buflen, const NumDimension* dim);

// The name of the quantity with its article ("a length", "an angle", "an energy",
// "an inverse volume", "a plain number"), or null when the dimension has no name here.
const char* num_dimension_name(const NumDimension* dim);

// ---- Number to text --------------------------------------------------------------------

// Writes value as text into buffer (buflen bytes, terminated). Without a unit (null or
// empty) the text of double2s with ndigits, cut to buflen-1 characters. With a unit the value
// is divided by the unit's value and written as "<v>_<unit>" (or "<v>_(<unit>)" when the unit
// is not a pure factor), so 1e-10 with "nm" and 7 digits gives "0.1_nm".
// Returns buffer, or null with *perrval set: an error of evaluating the unit, NumBadUnit
// for text after the unit, NumDivByZero for a unit of value 0, NumWriteError when the text
// does not fit or buffer is null.
char* num_double2str(char* buffer, std::size_t buflen, double value, const char* unit, int ndigits,
                     int* perrval);

// Writes value with "%ld", cut to buflen-1 characters. Returns buffer, or null with
// NumWriteError (null buffer, zero length, formatting failure).
char* num_long2str(char* buffer, std::size_t buflen, long value, int* perrval);

// Copies the text of an error value (see the table in numio.cpp; any unknown value gives
// "unknown error value"), cut to buflen-1 characters. Returns buffer, or null for a null
// buffer or zero length.
char* num_errval2str(char* buffer, std::size_t buflen, int errval);

// Compares at most the first n characters of s1 and s2, both lower-cased, byte-wise; a null
// text counts as empty. Returns <0, 0 or >0.
int num_strncasecmp(const char* s1, const char* s2, std::size_t n);

// Formats value with "%.<n>lg", n = |ndigits| capped at 80, or with "%lg" when ndigits is 0,
// into buffer (buflen bytes; NUM_DOUBLE2S_BUFLEN always suffices). Returns buffer, or null
// when formatting fails or the text does not fit.
char* double2s(char* buffer, std::size_t buflen, double value, int ndigits);

// ---- Module ----------------------------------------------------------------------------

// The module's version text.
const char* numio_version(void);

// Sets the module's debug level (0 off). Above 0 every constant look-up is printed, above 1
// the constant table once it is built, above 2 every evaluated program (standard output).
void numio_debug(int debug);

// ---- Compiled programs -----------------------------------------------------------------

// A named, compiled expression program with variables. Opaque: use the routines below.
// A program's run allocates nothing once the program is compiled.
struct NumProg;

// Stack instructions of programs (names as written by numprog_cmd2str).
enum NumCommand {
  InValidNumCommand = 0,
  PUSHVAL,
  PUSHADDR,
  NEG,
  MUL,
  NOT,
  EQU,
  NEQ,
  LE,
  LT,
  GE,
  GT,
  AND,
  OR,
  IF,
  DIV,
  FLOORDIV,
  REST,
  ADD,
  SUB,
  RAD,
  DEG,
  PI,
  SIN,
  COS,
  TAN,
  ASIN,
  ACOS,
  ATAN,
  ATAN2,
  SINH,
  COSH,
  TANH,
  FLOOR,
  CEIL,
  FABS,
  EXP,
  LOG,
  LOG10,
  POW,
  SQRT,
  ROUND,
  GAMMA,
  FMIN,
  FMAX,
  DEGC2K,
  K2DEGC,
  DEGF2K,
  K2DEGF,
  DEGK2K,
  K2DEGK,
  DEGF2DEGC,
  DEGC2DEGF,
  EndNumCommand
};

// Name of an instruction ("Invalid" for 0 and any value out of range).
const char* numprog_cmd2str(int command);

namespace numio_detail {
NumProg* str2prog(const char* name, const char* str, const char** tail, int* perrval, int nvar,
                  const char* const* names, int nnames);
double runprog(NumProg* program, int* perrval, const double* values, int nvalues);
}  // namespace numio_detail

// Compiles the floating-point expression str into a program called name with nvar variables
// whose names follow (texts: a letter, then letters and digits). In the expression a variable
// is written with a leading underscore ("_s"). Leading white space is skipped; *tail receives
// where parsing stopped. Variable-free parts are folded into constants.
// An existing program of the same name is released first: pointers to it become invalid.
// Returns the program, or null with *perrval: NumVariableError for an invalid or repeated
// name (or nvar not matching the names given), NumNoVariable for a reference to an
// undeclared variable, any parse error, or an arithmetic error of a constant part (1/0).
template <class... Names>
NumProg* num_str2prog(const char* name, const char* str, const char** tail, int* perrval, int nvar,
                      Names... names) {
  static_assert((std::is_convertible_v<Names, const char*> && ...), "variable names are texts");
  const char* list[sizeof...(names) + 1] = {static_cast<const char*>(names)..., nullptr};
  return numio_detail::str2prog(name, str, tail, perrval, nvar, list,
                                static_cast<int>(sizeof...(names)));
}

// Runs a program with one value per variable, in declaration order (each converted to
// double). Returns the value, or 0 with *perrval: NumProgramError for a null or released
// program, an arithmetic error (NumDivByZero, NumDomainError), or NumVariableError when the
// number of values differs from the number of variables. Variables keep these values.
template <class... Values>
double num_runprog(NumProg* program, int* perrval, Values... values) {
  static_assert((std::is_arithmetic_v<Values> && ...), "variable values are numbers");
  const double list[sizeof...(values) + 1] = {static_cast<double>(values)..., 0.0};
  return numio_detail::runprog(program, perrval, list, static_cast<int>(sizeof...(values)));
}

// Releases a program. NumProgramError for a null pointer or a program that is not (or no
// longer) in the program list; nothing is freed then.
void num_rmprog(NumProg* program, int* perrval);

// How many references the expression makes to the n-th variable (1-based). Returns 0 with
// NumNoVariable when there is no n-th variable, NumProgramError when program is null.
int num_chkvar(NumProg* program, int n, int* perrval);

// Sizes for debug output: number of variables, of stack slots, of instructions (mode 0 the
// instruction list, 1 the folding list, 2 the folding list when not empty, else the
// instruction list; other modes 0), and the memory the program occupies in bytes.
long num_prog_variables(NumProg* program);
long num_prog_accumulators(NumProg* program);
long num_prog_instructions(NumProg* program, int mode);
long num_prog_size(NumProg* program);

// Prints a program (or, with a null program, all programs) with its variables, instructions
// and stack to out; verbose adds field-by-field lines. level indents nothing and is kept for
// callers that pass their debug level.
void num_prog_print_list(FILE* out, NumProg* program, int level, int verbose);

#endif
