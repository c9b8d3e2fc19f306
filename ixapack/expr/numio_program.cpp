// Compiled programs: running stack instructions, constant folding, the process-wide program
// list and the program listings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "numio_internal.h"

namespace {

// The process-wide program list, in descending byte order of the names; it owns the
// programs.
std::vector<std::unique_ptr<NumProg>>& programs() {
  // Built on first use and destroyed at process exit, which destroys every program still
  // registered.
  static std::vector<std::unique_ptr<NumProg>> list;
  return list;
}

// Matches by pointer identity, so a pointer to a program that has been erased is no longer found;
// runprog and num_rmprog rely on this to reject such pointers.
std::vector<std::unique_ptr<NumProg>>::iterator find_program(const NumProg* program) {
  auto& list = programs();
  return std::find_if(list.begin(), list.end(),
                      [&](const std::unique_ptr<NumProg>& p) { return p.get() == program; });
}

bool registered(const NumProg* program) {
  return program && find_program(program) != programs().end();
}

// Only the first match is erased. Since str2prog calls this before every registration, each name
// occurs at most once in the list. Erasing destroys the program, so pointers handed out for it
// stop being registered.
void release_named(const std::string& name) {
  auto& list = programs();
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const std::unique_ptr<NumProg>& p) { return p->Name == name; });
  if (it != list.end()) list.erase(it);
}

// Inserts before the first program whose name sorts lower, which keeps the list in descending
// order. For example, with "c","a" in the list, "b" stops at "a" and goes between them.
void register_program(std::unique_ptr<NumProg> program) {
  auto& list = programs();
  auto pos = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<NumProg>& p) {
    return p->Name < program->Name;
  });
  list.insert(pos, std::move(program));
}

// A variable name is a letter followed by letters and digits; the empty name passes.
bool valid_variable_name(const char* name) {
  if (!name) return false;
  // An empty key makes the parser's variable() match at any underscore, because a comparison of
  // zero characters always succeeds.
  if (!*name) return true;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(*name)) return false;
  for (const char* p = name + 1; *p; ++p)
    if (!letter(*p) && !(*p >= '0' && *p <= '9')) return false;
  return true;
}

// Instruction text of the listings; empty when the buffer is shorter than 50 characters.
const char* instr2str(char* buffer, std::size_t buflen, const NumInstr& in) {
  // Callers pass 128 bytes, well above the minimum that the fixed-width formats below need.
  if (buflen < 50) {
    if (buflen > 0) buffer[0] = '\0';
    return buffer;
  }
  const char* name = numprog_cmd2str(in.Command);
  if (in.Command == PUSHVAL)
    std::snprintf(buffer, buflen, "%10s  %10g", name, in.Value);
  else if (in.Command == PUSHADDR)
    std::snprintf(buffer, buflen, "%10s *%10p", name, static_cast<const void*>(in.Address));
  else
    std::snprintf(buffer, buflen, "%10s  %10s (%d args)", name, "", in.Nargs);
  return buffer;
}

void print_verbose(FILE* out, const NumProg* program) {
  const auto& vars = program->VariableList;
  const auto& code = program->InstructionList;
  const long naccu = program->AccumulatorsUsed;
  std::fprintf(out, "-   -   -\n");
  std::fprintf(out, " Name                = %s\n", program->Name.c_str());
  std::fprintf(out, " CurrentAccumulator  = #%ld", program->CurrentAccumulator);
  // CurrentAccumulator counts values, so the top value sits at index count-1. The bounds test
  // keeps the read inside AccumulatorList, including before any run, when the count is 0.
  if (program->CurrentAccumulator > 0 &&
      program->CurrentAccumulator <= static_cast<long>(program->AccumulatorList.size()))
    std::fprintf(
        out, " (Value = %lg)\n",
        program->AccumulatorList[static_cast<std::size_t>(program->CurrentAccumulator - 1)]);
  else
    std::fprintf(out, "\n");
  for (std::size_t i = 0; i < vars.size(); ++i) {
    std::fprintf(out, "-   -   -\n");
    std::fprintf(out, "  Variable            = %s\n", vars[i].Key.c_str());
    std::fprintf(out, "  Value               = %lg\n", vars[i].Value);
    std::fprintf(out, "  Used                = %d\n", vars[i].Used);
    if (i > 0)
      std::fprintf(out, "  Previous            = %s\n", vars[i - 1].Key.c_str());
    else
      std::fprintf(out, "  (no previous variable)\n");
    if (i + 1 < vars.size())
      std::fprintf(out, "  Next                = %s\n", vars[i + 1].Key.c_str());
    else
      std::fprintf(out, "  (no next variable)\n");
  }
  char text[128];
  for (std::size_t i = 0; i < code.size(); ++i) {
    std::fprintf(out, "-   -   -\n");
    std::fprintf(out, "  Command              = %s\n", numprog_cmd2str(code[i].Command));
    std::fprintf(out, "  Instruction          = %s\n", instr2str(text, sizeof text, code[i]));
    if (i > 0)
      std::fprintf(out, "  Previous             = %s\n", numprog_cmd2str(code[i - 1].Command));
    else
      std::fprintf(out, "  (no previous instruction)\n");
    if (i + 1 < code.size())
      std::fprintf(out, "  Next                 = %s\n", numprog_cmd2str(code[i + 1].Command));
    else
      std::fprintf(out, "  (no next instruction)\n");
  }
  // runprog sets AccumulatorsUsed to the list size, so these reads stay in range. Before the first
  // run it is 0 and nothing is printed.
  for (long i = 0; i < naccu; ++i) {
    std::fprintf(out, "-   -   -\n");
    std::fprintf(out, "  Accumulator          = #%ld\n", i + 1);
    std::fprintf(out, "  Value               = %lg\n",
                 program->AccumulatorList[static_cast<std::size_t>(i)]);
  }
  std::fprintf(out, "-   -   -\n");
}

}  // namespace

namespace numio_internal {

// The stack grows from slot 0 and top counts the values on it. For "2*_x" (PUSHVAL 2, PUSHADDR,
// MUL), top goes 1, 2, then 1, and the result is stack[0].
int execute(const NumInstr* code, std::size_t n, double* stack, std::size_t cap, double* result,
            std::size_t* ptop) {
  std::size_t top = 0;
  int err = NumSuccess;
  if (n == 0) err = NumNoInstruction;
  for (std::size_t i = 0; i < n && err == NumSuccess; ++i) {
    const NumInstr& in = code[i];
    // A PUSHADDR reads the variable at run time, so values stored by runprog take effect without
    // recompiling.
    if (in.Command == PUSHVAL || in.Command == PUSHADDR) {
      if (top >= cap) {
        err = NumNoAccumulator;
        break;
      }
      stack[top++] = in.Command == PUSHVAL ? in.Value : *in.Address;
      continue;
    }
    if (!valid_command(in.Command)) {
      err = NumNoInstruction;
      break;
    }
    const std::size_t nargs = static_cast<std::size_t>(kCommands[in.Command].nargs);
    // A command with no operands adds one value, so it needs a free slot like a push.
    if (nargs == 0) {  // PI pushes its value
      if (top >= cap) {
        err = NumNoAccumulator;
        break;
      }
      err = apply(in.Command, nullptr, &stack[top]);
      ++top;
      continue;
    }
    // Too few operands is reported with the same error as a full stack.
    if (top < nargs) {
      err = NumNoAccumulator;
      break;
    }
    // The result replaces the lowest operand (0 after an error, as the listings show it).
    double* x = stack + (top - nargs);
    double r = 0.0;
    err = apply(in.Command, x, &r);
    x[0] = r;
    // The operands collapse into one slot. For IF with top 5, the operands are slots 2 to 4, the
    // result goes to slot 2, and top becomes 3.
    top -= nargs - 1;
  }
  // Values left below the top are ignored; only an empty stack is an error.
  if (err == NumSuccess && top == 0) err = NumNoAccumulator;
  if (err == NumSuccess) *result = stack[top - 1];
  // Set even on error, so runprog records how deep the run got.
  if (ptop) *ptop = top;
  return err;
}

// Simulates the depth: a push or a command with no operands adds 1, and a command with n operands
// adds 1-n. For "2*_x" the depths are 1, 2, 1, so the need is 2. Invalid commands are skipped.
long stack_need(const std::vector<NumInstr>& code) {
  long depth = 0;
  long need = 0;
  for (const NumInstr& in : code) {
    if (in.Command == PUSHVAL || in.Command == PUSHADDR) {
      ++depth;
    } else if (valid_command(in.Command)) {
      const long nargs = kCommands[in.Command].nargs;
      depth += nargs == 0 ? 1 : 1 - nargs;
    }
    need = std::max(need, depth);
  }
  return need;
}

// Executes the instructions that depend only on values computed since the current block
// started; a PUSHADDR, or an instruction that needs more operands than the block produced,
// ends the block: its values become PUSHVAL instructions, followed by that instruction.
int fold(NumProg* program) {
  std::vector<NumInstr>& out = program->CompiledList;
  out.clear();
  // block holds the values computed since the current constant block started, in stack order.
  std::vector<double> block;
  auto flush = [&] {
    for (double v : block) {
      NumInstr push;
      push.Command = PUSHVAL;
      push.Value = v;
      out.push_back(push);
    }
    block.clear();
  };
  // For "_x+2*3": PUSHADDR flushes an empty block, PUSHVAL 2 and 3 fill the block, and MUL folds
  // them to [6]. ADD needs 2 operands but the block holds 1, so the result is PUSHADDR, PUSHVAL 6,
  // ADD.
  for (const NumInstr& in : program->InstructionList) {
    if (in.Command == PUSHVAL) {
      block.push_back(in.Value);
      continue;
    }
    if (in.Command != PUSHADDR && valid_command(in.Command)) {
      const std::size_t nargs = static_cast<std::size_t>(kCommands[in.Command].nargs);
      if (nargs <= block.size()) {
        const std::size_t base = block.size() - nargs;
        double r = 0.0;
        const int err = apply(in.Command, block.data() + base, &r);
        // Any failing constant subexpression, such as "1/0" or "log(0)", fails the whole compile.
        // Both IF branches count, because they are computed before IF.
        if (err != NumSuccess) {
          out.clear();
          return err;
        }
        block.resize(base);
        block.push_back(r);
        continue;
      }
    }
    flush();
    out.push_back(in);
  }
  flush();
  // InstructionList receives the folded code. CompiledList gets the old list and is emptied and
  // released, so it is empty after fold either way.
  program->InstructionList.swap(out);
  out.clear();
  out.shrink_to_fit();
  return NumSuccess;
}

void print_program(FILE* out, const NumProg* program, int verbose) {
  if (!out || !program) return;
  std::fprintf(out, " Program             = '%s'\n", program->Name.c_str());
  for (const NumVar& var : program->VariableList)
    std::fprintf(out, "  '%s' = %lg = *%p\n", var.Key.c_str(), var.Value,
                 static_cast<const void*>(&var.Value));
  std::fprintf(out, "  %s\n", "InstructionList");
  char text[128];
  for (const NumInstr& in : program->InstructionList)
    std::fprintf(out, "  %s\n", instr2str(text, sizeof text, in));
  for (long i = 0; i < program->AccumulatorsUsed; ++i) {
    std::fprintf(out, "  Accumulator #%ld =", i + 1);
    std::fprintf(out, " %lg\n", program->AccumulatorList[static_cast<std::size_t>(i)]);
  }
  if (verbose) print_verbose(out, program);
}

}  // namespace numio_internal

using numio_internal::debug_level;
using numio_internal::print_program;

// Out-of-range codes get the same text as the Invalid row.
const char* numprog_cmd2str(int command) {
  if (!numio_internal::valid_command(command)) return "Invalid";
  return numio_internal::kCommands[command].name;
}

NumProg* numio_detail::str2prog(const char* name, const char* str, const char** tail, int* perrval,
                                int nvar, const char* const* names, int nnames) {
  // A null text is parsed as an empty one.
  const char* p = numio_internal::skip_space(str ? str : "");
  const char* end = p;
  int err = NumSuccess;
  NumProg* result = nullptr;
  try {
    const std::string pname = name ? name : "";
    // A name always refers to the newest program.
    release_named(pname);
    // The release above happens before parsing, so a failed compile still removes the previous
    // program of that name.
    auto program = std::make_unique<NumProg>();
    program->Name = pname;
    if (nvar < 0 || nvar != nnames) err = NumVariableError;
    if (err == NumSuccess) {
      // Reserving first means the push_backs below never move earlier values. Once parsing starts,
      // PUSHADDR instructions hold those values' addresses.
      program->VariableList.reserve(static_cast<std::size_t>(nvar));
      for (int i = 0; i < nvar && err == NumSuccess; ++i) {
        const char* key = names[i];
        if (!valid_variable_name(key)) {
          err = NumVariableError;
          break;
        }
        // A duplicate sets the error but is still appended; the loop stops at its next test.
        for (const NumVar& var : program->VariableList)
          if (var.Key == key) err = NumVariableError;
        NumVar var;
        var.Key = key;
        program->VariableList.push_back(std::move(var));
      }
    }
    if (err == NumSuccess) err = numio_internal::parse_double(program.get(), p, &end);
    if (err == NumSuccess) err = numio_internal::fold(program.get());
    // The stack is sized from the folded code once, so runs allocate nothing.
    if (err == NumSuccess)
      program->AccumulatorList.assign(
          static_cast<std::size_t>(numio_internal::stack_need(program->InstructionList)), 0.0);
    // Errors ordered after NumVariableError print the program to stderr. Lower errors print only
    // at debug level above 2.
    if (err > NumVariableError)
      print_program(stderr, program.get(), 0);
    else if (debug_level() > 2)
      print_program(stdout, program.get(), 0);
    // Only a successful program is registered; a failed one is destroyed when program goes out of
    // scope.
    if (err == NumSuccess) {
      result = program.get();
      register_program(std::move(program));
    }
  } catch (const std::bad_alloc&) {
    err = NumMemoryAllocationError;
    result = nullptr;
  }
  // Receives where parsing stopped; if parsing was never reached, it points at the first non-space
  // character.
  if (tail) *tail = end;
  if (perrval) *perrval = err;
  return result;
}

double numio_detail::runprog(NumProg* program, int* perrval, const double* values, int nvalues) {
  int err = NumSuccess;
  double result = 0.0;
  // Rejects null pointers and programs that were removed or replaced by name.
  if (!registered(program)) {
    err = NumProgramError;
  } else if (nvalues != static_cast<int>(program->VariableList.size())) {
    err = NumVariableError;
  } else {
    // Values are assigned in the order the names were declared to str2prog.
    for (int i = 0; i < nvalues; ++i)
      program->VariableList[static_cast<std::size_t>(i)].Value = values[i];
    const auto& code = program->InstructionList;
    std::size_t top = 0;
    err = numio_internal::execute(code.data(), code.size(), program->AccumulatorList.data(),
                                  program->AccumulatorList.size(), &result, &top);
    program->CurrentAccumulator = static_cast<long>(top);
    program->AccumulatorsUsed = static_cast<long>(program->AccumulatorList.size());
    if (err > NumVariableError) print_program(stderr, program, 0);
    if (debug_level() > 2) print_program(stdout, program, 0);
  }
  // Any failure yields 0.0, so callers must test *perrval to tell it from a real zero.
  if (err != NumSuccess) result = 0.0;
  if (perrval) *perrval = err;
  return result;
}

void num_rmprog(NumProg* program, int* perrval) {
  int err = NumProgramError;
  if (program) {
    // Only a registered program is erased, which destroys it; the caller's pointer is invalid
    // afterwards.
    auto it = find_program(program);
    if (it != programs().end()) {
      programs().erase(it);
      err = NumSuccess;
    }
  }
  if (perrval) *perrval = err;
}

// n is 1-based. The result counts how often the parsed text referenced that variable, since the
// parser increments Used per reference.
int num_chkvar(NumProg* program, int n, int* perrval) {
  int err = NumSuccess;
  int used = 0;
  if (!program) {
    err = NumProgramError;
  } else if (n < 1 || n > static_cast<int>(program->VariableList.size())) {
    err = NumNoVariable;
  } else {
    used = program->VariableList[static_cast<std::size_t>(n - 1)].Used;
  }
  if (perrval) *perrval = err;
  return used;
}

long num_prog_variables(NumProg* program) {
  return program ? static_cast<long>(program->VariableList.size()) : 0;
}

long num_prog_accumulators(NumProg* program) { return program ? program->AccumulatorsUsed : 0; }

long num_prog_instructions(NumProg* program, int mode) {
  if (!program) return 0;
  const long instructions = static_cast<long>(program->InstructionList.size());
  const long compiled = static_cast<long>(program->CompiledList.size());
  // Mode 0 gives the run list, 1 the folding scratch list (empty once fold has returned), and 2
  // the scratch list when filled, otherwise the run list.
  switch (mode) {
    case 0:
      return instructions;
    case 1:
      return compiled;
    case 2:
      return compiled > 0 ? compiled : instructions;
    default:
      return 0;
  }
}

long num_prog_size(NumProg* program) {
  if (!program) return 0;
  // Counts capacities plus one byte per string terminator. Allocator overhead is not included.
  std::size_t size = sizeof(NumProg) + program->Name.capacity() + 1;
  for (const NumVar& var : program->VariableList) size += sizeof(NumVar) + var.Key.capacity() + 1;
  size += program->AccumulatorList.capacity() * sizeof(double);
  size +=
      (program->InstructionList.capacity() + program->CompiledList.capacity()) * sizeof(NumInstr);
  return static_cast<long>(size);
}

void num_prog_print_list(FILE* out, NumProg* program, int level, int verbose) {
  (void)level;
  if (!out) out = stdout;
  if (program) {
    print_program(out, program, verbose);
    return;
  }
  // With no program given, every registered program is printed, in descending name order.
  for (const auto& p : programs()) print_program(out, p.get(), verbose);
}
