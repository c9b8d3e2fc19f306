// numio internals shared by the grammar, constant, program and text sources.
#ifndef ORBIS_NUMIO_INTERNAL_H
#define ORBIS_NUMIO_INTERNAL_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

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

// Name and number of stack operands of every command, indexed by NumCommand.
struct CommandInfo {
  const char* name;
  int nargs;
};
inline constexpr CommandInfo kCommands[EndNumCommand] = {
    {"Invalid", 0}, {"PUSHVAL", 0},   {"PUSHADDR", 0},  {"NEG", 1},    {"MUL", 2},
    {"NOT", 1},     {"EQU", 2},       {"NEQ", 2},       {"LE", 2},     {"LT", 2},
    {"GE", 2},      {"GT", 2},        {"AND", 2},       {"OR", 2},     {"IF", 3},
    {"DIV", 2},     {"FLOORDIV", 2},  {"REST", 2},      {"ADD", 2},    {"SUB", 2},
    {"RAD", 1},     {"DEG", 1},       {"PI", 0},        {"SIN", 1},    {"COS", 1},
    {"TAN", 1},     {"ASIN", 1},      {"ACOS", 1},      {"ATAN", 1},   {"ATAN2", 2},
    {"SINH", 1},    {"COSH", 1},      {"TANH", 1},      {"FLOOR", 1},  {"CEIL", 1},
    {"FABS", 1},    {"EXP", 1},       {"LOG", 1},       {"LOG10", 1},  {"POW", 2},
    {"SQRT", 1},    {"ROUND", 1},     {"GAMMA", 1},     {"FMIN", 2},   {"FMAX", 2},
    {"DEGC2K", 1},  {"K2DEGC", 1},    {"DEGF2K", 1},    {"K2DEGF", 1}, {"DEGK2K", 1},
    {"K2DEGK", 1},  {"DEGF2DEGC", 1}, {"DEGC2DEGF", 1},
};

inline bool valid_command(int command) {
  return command > InValidNumCommand && command < EndNumCommand;
}

// White space as the grammars skip it (the C locale's, whatever the process locale).
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline const char* skip_space(const char* p) {
  while (is_space(*p)) ++p;
  return p;
}

// The process-wide debug level.
int debug_level();

// Looks up the longest constant or unit name at the beginning of p. Returns its length
// (0: none) and stores the value.
std::size_t constant_lookup(const char* p, double* value);

// Parses the floating-point grammar at p (a conditional at level 0) and appends the postfix
// instructions to program->InstructionList. Variables of program may be referenced.
// Returns the error value; *end receives where parsing stopped.
int parse_double(NumProg* program, const char* p, const char** end);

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
