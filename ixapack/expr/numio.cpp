// The evaluator's entry points, error texts and number-to-text helpers.
#include "numio.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "numio_internal.h"
#include "strlib.h"

namespace {

// Significant digits that double2s writes at most.
constexpr int kMaxDigits = 80;

// Indexed by NumErrorValue.
constexpr const char* kErrorTexts[] = {
    "success",
    "memory allocation failed",
    "error scanning expression",
    "missing comma in expression",
    "bad parenthesis in expression",
    "expression is not a float number",
    "unknown float function in expression",
    "domain error",
    "expression is not an integer number",
    "integer overflow",
    "division by zero",
    "error writing value",
    "undefined variable",
    "unknown error value",
    "error creating program",
    "unknown program instruction",
    "not enough program registers",
    "bad unit",
};
// The count comes from the table itself, and the static_assert ties it to the enum, so adding an
// error value without its text (or the reverse) stops the build.
constexpr int kErrorCount = static_cast<int>(sizeof kErrorTexts / sizeof kErrorTexts[0]);
static_assert(kErrorCount == NumBadUnit + 1, "one text per error value");

// Copies src into buffer, cut to buflen-1 characters.
void copy_cut(char* buffer, std::size_t buflen, const char* src) {
  // strnlen reads at most buflen-1 bytes of src, so a long src is cut without scanning past that
  // point. Callers must reject buflen 0 first, since buflen-1 would wrap around. Example: buflen 4
  // with "domain error" gives "dom".
  const std::size_t n = strnlen(src, buflen - 1);
  std::memcpy(buffer, src, n);
  buffer[n] = '\0';
}

}  // namespace

using numio_internal::skip_space;

namespace numio_internal {
// The function-local static starts at 0 on first use and is shared by numio_debug, which sets it,
// and by evaluate, which reads it.
int& debug_level() {
  static int level = 0;
  return level;
}
}  // namespace numio_internal

const char* numio_version(void) { return "numio : V1.42 2015-12-08"; }

void numio_debug(int debug) { numio_internal::debug_level() = debug; }

namespace {

// One-shot evaluation: parsed completely before anything is computed, never folded. With
// pdim not null the dimension of the result is worked out too; the value is the same.
double evaluate(const char* str, const char** tail, NumDimension* pdim, int* perrval) {
  // end starts at p, so if parsing stops before advancing, *tail points just past the leading
  // white space.
  const char* p = skip_space(str ? str : "");
  const char* end = p;
  double result = 0.0;
  int err = NumSuccess;
  NumDimension dim;
  try {
    NumProg program;
    std::vector<NumDimension> dims;
    // Per-instruction dimensions are collected only when the caller asked for them.
    err = numio_internal::parse_double(&program, p, &end, pdim ? &dims : nullptr);
    if (err == NumSuccess) {
      const auto& code = program.InstructionList;
      // The stack is sized from the instruction list before running, and execute is given that
      // size.
      program.AccumulatorList.assign(static_cast<std::size_t>(numio_internal::stack_need(code)),
                                     0.0);
      std::size_t top = 0;
      err = numio_internal::execute(code.data(), code.size(), program.AccumulatorList.data(),
                                    program.AccumulatorList.size(), &result, &top);
      // The stack position and size are stored in the program only so that print_program can show
      // them.
      program.CurrentAccumulator = static_cast<long>(top);
      program.AccumulatorsUsed = static_cast<long>(program.AccumulatorList.size());
      if (err == NumSuccess && pdim)
        dim = numio_internal::execute_dimension(code.data(), dims.data(), code.size());
    }
    // Program-level errors (values 14 to 17) are printed to stderr. Otherwise, at debug level 3
    // and above, the program goes to stdout. This happens inside the try block, while the program
    // still exists.
    if (err > NumVariableError)
      numio_internal::print_program(stderr, &program, 0);
    else if (numio_internal::debug_level() > 2)
      numio_internal::print_program(stdout, &program, 0);
  } catch (const std::bad_alloc&) {
    // An allocation failure anywhere in parsing, stack sizing or running ends up as the same error
    // value.
    err = NumMemoryAllocationError;
  }
  // Resetting on error means a caller always gets 0 and a plain-number dimension after any
  // failure, even if execute had already written a partial result.
  if (err != NumSuccess) {
    result = 0.0;
    dim = NumDimension{};
  }
  if (tail) *tail = end;
  if (perrval) *perrval = err;
  if (pdim) *pdim = dim;
  return result;
}

}  // namespace

double num_str2double(const char* str, const char** tail, int* perrval) {
  return evaluate(str, tail, nullptr, perrval);
}

double num_str2double_dim(const char* str, const char** tail, NumDimension* pdim, int* perrval) {
  return evaluate(str, tail, pdim, perrval);
}

long num_str2long(const char* str, const char** tail, int* perrval) {
  const char* p = skip_space(str ? str : "");
  const char* end = p;
  long value = 0;
  const int err = numio_internal::parse_long(p, &end, &value);
  if (tail) *tail = end;
  if (perrval) *perrval = err;
  return err == NumSuccess ? value : 0;
}

char* double2s(char* buffer, std::size_t buflen, double value, int ndigits) {
  if (!buffer || buflen == 0) return nullptr;
  // INT_MIN has no magnitude: it takes the cap too.
  int n = ndigits == INT_MIN ? kMaxDigits : (ndigits < 0 ? -ndigits : ndigits);
  if (n > kMaxDigits) n = kMaxDigits;
  const int len = ndigits == 0 ? std::snprintf(buffer, buflen, "%lg", value)
                               : std::snprintf(buffer, buflen, "%.*lg", n, value);
  // A result that would not fit returns null rather than a cut number, though buffer still holds
  // the truncated text.
  if (len < 0 || static_cast<std::size_t>(len) >= buflen) return nullptr;
  return buffer;
}

char* num_double2str(char* buffer, std::size_t buflen, double value, const char* unit, int ndigits,
                     int* perrval) {
  int err = NumSuccess;
  char* result = nullptr;
  char number[NUM_DOUBLE2S_BUFLEN];
  if (!buffer || buflen == 0) {
    err = NumWriteError;
  } else if (!unit || !*unit) {
    if (double2s(number, sizeof number, value, ndigits)) {
      copy_cut(buffer, buflen, number);
      result = buffer;
    } else {
      err = NumWriteError;
    }
  } else {
    const char* tail = nullptr;
    const double unit_value = num_str2double(unit, &tail, &err);
    // The unit must be the whole text. Anything after it other than white space makes it a bad
    // unit.
    if (err == NumSuccess && *skip_space(tail) != '\0') err = NumBadUnit;
    if (err == NumSuccess && unit_value == 0.0) err = NumDivByZero;
    if (err == NumSuccess) {
      // A unit that is not a pure factor (one with an offset or an operator of lower rank
      // than the unit product) is written in parentheses.
      bool pure = false;
      try {
        int err0 = NumSuccess;
        // This probes the unit by multiplying 0 with it. A plain factor such as "nm" or "m/s"
        // gives 0. A unit with an offset or a looser operator, such as "nm+1", gives a nonzero
        // value or an error, so it is written in parentheses. If building the probe string fails,
        // the safe choice is parentheses.
        const double zero = num_str2double(("0_" + std::string(unit)).c_str(), nullptr, &err0);
        pure = err0 == NumSuccess && zero == 0.0;
      } catch (const std::bad_alloc&) {
        pure = false;
      }
      // Example: 1e-10 with "nm" (1e-9) gives 0.1, which is written as "0.1_nm".
      if (!double2s(number, sizeof number, value / unit_value, ndigits)) {
        err = NumWriteError;
      } else {
        const int len = std::snprintf(buffer, buflen, pure ? "%s_%s" : "%s_(%s)", number, unit);
        if (len < 0 || static_cast<std::size_t>(len) >= buflen) {
          // On overflow the buffer is emptied, so a cut text is never left behind. This differs
          // from the unit-free path, which cuts.
          buffer[0] = '\0';
          err = NumWriteError;
        } else {
          result = buffer;
        }
      }
    }
  }
  if (perrval) *perrval = err;
  return result;
}

char* num_long2str(char* buffer, std::size_t buflen, long value, int* perrval) {
  char text[32];
  // 32 bytes hold any 64-bit long with its sign, so len is negative only when formatting fails.
  const int len = std::snprintf(text, sizeof text, "%ld", value);
  if (!buffer || buflen == 0 || len < 0) {
    if (perrval) *perrval = NumWriteError;
    return nullptr;
  }
  copy_cut(buffer, buflen, text);
  if (perrval) *perrval = NumSuccess;
  return buffer;
}

char* num_errval2str(char* buffer, std::size_t buflen, int errval) {
  if (!buffer || buflen == 0) return nullptr;
  // The text of NumVariableError is also the text of every unknown value.
  const char* text =
      errval >= 0 && errval < kErrorCount ? kErrorTexts[errval] : kErrorTexts[NumVariableError];
  copy_cut(buffer, buflen, text);
  return buffer;
}

int num_strncasecmp(const char* s1, const char* s2, std::size_t n) {
  return strlib_ncasecmp(s1, s2, n);
}
