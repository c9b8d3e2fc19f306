// numio internals shared by the grammar, constant, program and text sources.
#ifndef ORBIS_NUMIO_INTERNAL_H
#define ORBIS_NUMIO_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "gamma.h"
#include "numio.h"

// One stack instruction. Address points to the value of a program variable (PUSHADDR).
struct NumInstr {
  int Command = InValidNumCommand;
  int Nargs = 0;
  double Value = 0.0;
  const double* Address = nullptr;
};

struct NumVar {
  std::string Key;
  double Value = 1.0;
  int Used = 0;
};

// The variable list is filled once, before parsing, and never resized afterwards: the
// PUSHADDR instructions hold addresses of its values.
struct NumProg {
  std::string Name;
  std::vector<NumVar> VariableList;
  std::vector<double> AccumulatorList;  // the value stack, sized to the deepest need
  long CurrentAccumulator = 0;          // number of values on the stack (0: empty)
  long AccumulatorsUsed = 0;            // deepest stack a run has needed so far
  std::vector<NumInstr> InstructionList;
  std::vector<NumInstr> CompiledList;  // only filled while folding
};

namespace numio_internal {

// Temperature scales: the offset of 0 degC in kelvin and of 0 degF on the Fahrenheit scale
// below the freezing point, and the size of one degF in kelvin (5/9, as the unit table
// writes it) and of one kelvin in degF.
inline constexpr double kZeroCelsiusInKelvin = 273.15;
inline constexpr double kFahrenheitAtZeroCelsius = 32.0;
inline constexpr double kKelvinPerFahrenheit = 0.5555555555555556;
inline constexpr double kFahrenheitPerKelvin = 1.8;

inline constexpr double kRadPerDeg = 0.017453292519943295;
inline constexpr double kDegPerRad = 57.29577951308232;

// The operation of a command: x holds its operands (as many as it takes, left operand
// first), *r receives the result. Returns the error value; *r is unchanged on error.
using Operation = int (*)(const double* x, double* r);

inline int set(double* r, double v) {
  *r = v;
  return NumSuccess;
}
inline int set(double* r, bool v) { return set(r, v ? 1.0 : 0.0); }

// a to the power b, defined for a negative (or not-a-number) a only for whole exponents.
inline int power(const double* x, double* r) {
  const double a = x[0];
  const double b = x[1];
  if (b == 0.0) return set(r, 1.0);
  if (a > 0.0) return set(r, std::pow(a, b));
  if (a == 0.0) return b > 0.0 ? set(r, 0.0) : NumDomainError;
  return std::floor(b + 0.5) == b ? set(r, std::pow(a, b)) : NumDomainError;
}

// One row per NumCommand, in its order: the listing name, the name of the function in
// expressions (written with its argument list, "atan2(y,x)"; null for the operators and
// the push instructions), the number of stack operands and the operation (null for the
// push instructions, which the run handles itself).
struct CommandInfo {
  int command;
  const char* name;
  const char* function;
  int nargs;
  Operation operation;
};
inline constexpr CommandInfo kCommands[EndNumCommand] = {
    {InValidNumCommand, "Invalid", nullptr, 0, nullptr},
    {PUSHVAL, "PUSHVAL", nullptr, 0, nullptr},
    {PUSHADDR, "PUSHADDR", nullptr, 0, nullptr},
    {NEG, "NEG", nullptr, 1, [](const double* x, double* r) { return set(r, -x[0]); }},
    {MUL, "MUL", nullptr, 2, [](const double* x, double* r) { return set(r, x[0] * x[1]); }},
    {NOT, "NOT", nullptr, 1, [](const double* x, double* r) { return set(r, x[0] == 0.0); }},
    // A not-a-number operand is unequal to everything.
    {EQU, "EQU", nullptr, 2, [](const double* x, double* r) { return set(r, x[0] == x[1]); }},
    {NEQ, "NEQ", nullptr, 2, [](const double* x, double* r) { return set(r, !(x[0] == x[1])); }},
    {LE, "LE", nullptr, 2, [](const double* x, double* r) { return set(r, x[0] <= x[1]); }},
    {LT, "LT", nullptr, 2, [](const double* x, double* r) { return set(r, x[0] < x[1]); }},
    {GE, "GE", nullptr, 2, [](const double* x, double* r) { return set(r, x[0] >= x[1]); }},
    {GT, "GT", nullptr, 2, [](const double* x, double* r) { return set(r, x[0] > x[1]); }},
    {AND, "AND", nullptr, 2,
     [](const double* x, double* r) { return set(r, x[0] != 0.0 && x[1] != 0.0); }},
    {OR, "OR", nullptr, 2,
     [](const double* x, double* r) { return set(r, x[0] != 0.0 || x[1] != 0.0); }},
    // A not-a-number condition counts as true.
    {IF, "IF", nullptr, 3,
     [](const double* x, double* r) { return set(r, x[0] != 0.0 ? x[1] : x[2]); }},
    {DIV, "DIV", nullptr, 2,
     [](const double* x, double* r) {
       return x[1] == 0.0 ? NumDivByZero : set(r, x[0] / x[1]);
     }},
    {FLOORDIV, "FLOORDIV", nullptr, 2,
     [](const double* x, double* r) {
       return x[1] == 0.0 ? NumDivByZero : set(r, std::floor(x[0] / x[1]));
     }},
    // The remainder takes the sign of the divisor.
    {REST, "REST", nullptr, 2,
     [](const double* x, double* r) {
       return x[1] == 0.0 ? NumDivByZero : set(r, x[0] - std::floor(x[0] / x[1]) * x[1]);
     }},
    {ADD, "ADD", nullptr, 2, [](const double* x, double* r) { return set(r, x[0] + x[1]); }},
    {SUB, "SUB", nullptr, 2, [](const double* x, double* r) { return set(r, x[0] - x[1]); }},
    {RAD, "RAD", "rad", 1, [](const double* x, double* r) { return set(r, x[0] * kRadPerDeg); }},
    {DEG, "DEG", "deg", 1, [](const double* x, double* r) { return set(r, x[0] * kDegPerRad); }},
    {PI, "PI", "pi", 0, [](const double*, double* r) { return set(r, NUM_PI); }},
    {SIN, "SIN", "sin", 1, [](const double* x, double* r) { return set(r, std::sin(x[0])); }},
    {COS, "COS", "cos", 1, [](const double* x, double* r) { return set(r, std::cos(x[0])); }},
    {TAN, "TAN", "tan", 1, [](const double* x, double* r) { return set(r, std::tan(x[0])); }},
    {ASIN, "ASIN", "asin", 1,
     [](const double* x, double* r) {
       return std::fabs(x[0]) > 1.0 ? NumDomainError : set(r, std::asin(x[0]));
     }},
    {ACOS, "ACOS", "acos", 1,
     [](const double* x, double* r) {
       return std::fabs(x[0]) > 1.0 ? NumDomainError : set(r, std::acos(x[0]));
     }},
    {ATAN, "ATAN", "atan", 1, [](const double* x, double* r) { return set(r, std::atan(x[0])); }},
    {ATAN2, "ATAN2", "atan2", 2,
     [](const double* x, double* r) { return set(r, std::atan2(x[0], x[1])); }},
    {SINH, "SINH", "sinh", 1, [](const double* x, double* r) { return set(r, std::sinh(x[0])); }},
    {COSH, "COSH", "cosh", 1, [](const double* x, double* r) { return set(r, std::cosh(x[0])); }},
    {TANH, "TANH", "tanh", 1, [](const double* x, double* r) { return set(r, std::tanh(x[0])); }},
    {FLOOR, "FLOOR", "floor", 1,
     [](const double* x, double* r) { return set(r, std::floor(x[0])); }},
    {CEIL, "CEIL", "ceil", 1, [](const double* x, double* r) { return set(r, std::ceil(x[0])); }},
    {FABS, "FABS", "abs", 1, [](const double* x, double* r) { return set(r, std::fabs(x[0])); }},
    {EXP, "EXP", "exp", 1, [](const double* x, double* r) { return set(r, std::exp(x[0])); }},
    {LOG, "LOG", "log", 1,
     [](const double* x, double* r) {
       return x[0] > 0.0 ? set(r, std::log(x[0])) : NumDomainError;
     }},
    {LOG10, "LOG10", "log10", 1,
     [](const double* x, double* r) {
       return x[0] > 0.0 ? set(r, std::log10(x[0])) : NumDomainError;
     }},
    {POW, "POW", "pow", 2, power},
    {SQRT, "SQRT", "sqrt", 1,
     [](const double* x, double* r) {
       return x[0] < 0.0 ? NumDomainError : set(r, std::sqrt(x[0]));
     }},
    {ROUND, "ROUND", "round", 1,
     [](const double* x, double* r) { return set(r, std::floor(x[0] + 0.5)); }},
    {GAMMA, "GAMMA", "gamma", 1, [](const double* x, double* r) { return set(r, gamma(x[0])); }},
    {FMIN, "FMIN", "min", 2,
     [](const double* x, double* r) { return set(r, x[0] < x[1] ? x[0] : x[1]); }},
    {FMAX, "FMAX", "max", 2,
     [](const double* x, double* r) { return set(r, x[1] < x[0] ? x[0] : x[1]); }},
    {DEGC2K, "DEGC2K", "degC2K", 1,
     [](const double* x, double* r) { return set(r, x[0] + kZeroCelsiusInKelvin); }},
    {K2DEGC, "K2DEGC", "K2degC", 1,
     [](const double* x, double* r) { return set(r, x[0] - kZeroCelsiusInKelvin); }},
    {DEGF2K, "DEGF2K", "degF2K", 1,
     [](const double* x, double* r) {
       return set(r, (x[0] - kFahrenheitAtZeroCelsius) * kKelvinPerFahrenheit +
                         kZeroCelsiusInKelvin);
     }},
    {K2DEGF, "K2DEGF", "K2degF", 1,
     [](const double* x, double* r) {
       return set(r, (x[0] - kZeroCelsiusInKelvin) * kFahrenheitPerKelvin +
                         kFahrenheitAtZeroCelsius);
     }},
    {DEGK2K, "DEGK2K", "degK2K", 1, [](const double* x, double* r) { return set(r, x[0]); }},
    {K2DEGK, "K2DEGK", "K2degK", 1, [](const double* x, double* r) { return set(r, x[0]); }},
    {DEGF2DEGC, "DEGF2DEGC", "degF2degC", 1,
     [](const double* x, double* r) {
       return set(r, (x[0] - kFahrenheitAtZeroCelsius) * kKelvinPerFahrenheit);
     }},
    {DEGC2DEGF, "DEGC2DEGF", "degC2degF", 1,
     [](const double* x, double* r) {
       return set(r, kFahrenheitPerKelvin * x[0] + kFahrenheitAtZeroCelsius);
     }},
};

// Every row sits at the index of its command. (Whether a row has its operation cannot be
// asked here: the sanitizer builds do not treat a function's address as a constant.)
constexpr bool commands_in_order() {
  for (int i = 0; i < EndNumCommand; ++i)
    if (kCommands[i].command != i) return false;
  return true;
}
static_assert(commands_in_order(), "kCommands: one row per NumCommand, in its order");

// Runs the operation of a command, with the operation of every row inlined at the call
// site: the chain of tests below compiles to a jump table, which a program run needs to
// stay as fast as a hand-written switch (a call through the table's pointer per instruction
// costs about a third more). Returns NumNoInstruction for the push instructions and for
// Invalid, which have no operation.
template <std::size_t I>
inline bool apply_row(int command, const double* x, double* r, int* err) {
  if constexpr (I > PUSHADDR) {
    if (command == static_cast<int>(I)) {
      *err = kCommands[I].operation(x, r);
      return true;
    }
  }
  return false;
}
template <std::size_t... I>
inline int apply_rows(int command, const double* x, double* r, std::index_sequence<I...>) {
  int err = NumNoInstruction;
  (void)(apply_row<I>(command, x, r, &err) || ...);
  return err;
}
inline int apply(int command, const double* x, double* r) {
  return apply_rows(command, x, r, std::make_index_sequence<EndNumCommand>{});
}

inline bool valid_command(int command) {
  return command > InValidNumCommand && command < EndNumCommand;
}

// White space as the grammars skip it (the C locale's, whatever the process locale).
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline const char* skip_space(const char* p) {
  while (is_space(*p)) ++p;
  return p;
}

// The module's debug level (numio_debug), process-wide.
int& debug_level();

// Looks up the longest constant or unit name at the beginning of p. Returns its length
// (0: none) and stores the value and, when dim is not null, its dimension.
std::size_t constant_lookup(const char* p, double* value, NumDimension* dim = nullptr);

// Parses the floating-point grammar at p (a conditional at level 0) and appends the postfix
// instructions to program->InstructionList. Variables of program may be referenced.
// With dims not null, one dimension per instruction is appended to *dims (that of the
// constant for a PUSHVAL of a unit, a plain number otherwise). Returns the error value;
// *end receives where parsing stopped.
int parse_double(NumProg* program, const char* p, const char** end,
                 std::vector<NumDimension>* dims = nullptr);

// The dimension of the result of command from the dimensions x and values v of its
// operands (see numio.h for the rules).
NumDimension command_dimension(int command, const NumDimension* x, const double* v);

// Runs n instructions that ran without error with their dimensions dims (one per
// instruction) and returns the dimension of the result.
NumDimension execute_dimension(const NumInstr* code, const NumDimension* dims, std::size_t n);

// Parses and evaluates the integer grammar at p.
int parse_long(const char* p, const char** end, long* value);

// Runs n instructions on a stack of cap slots; the result is the top value. Returns the
// error value. Allocates nothing.
int execute(const NumInstr* code, std::size_t n, double* stack, std::size_t cap, double* result,
            std::size_t* top = nullptr);

// Deepest stack the instructions need.
long stack_need(const std::vector<NumInstr>& code);

// Replaces the instruction list of program by its constant-folded form.
int fold(NumProg* program);

// Prints one program (format of num_prog_print_list).
void print_program(FILE* out, const NumProg* program, int verbose);

}  // namespace numio_internal

#endif
