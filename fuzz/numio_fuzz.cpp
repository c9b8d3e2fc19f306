// libFuzzer entry point: every text gets a value or an error value through both grammars,
// as a compiled program with two variables (run twice), and as the unit of num_double2str,
// which evaluates it alone and behind "0_"; then through the framework's wrappers, which
// edit the text (comments and blanks removed) before they evaluate it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kivo_expression.h"
#include "numio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int errval = 0;
  const char* tail = nullptr;
  num_str2double(text.c_str(), &tail, &errval);
  num_str2long(text.c_str(), &tail, &errval);
  NumProg* prog = num_str2prog("fuzz", text.c_str(), &tail, &errval, 2, "s", "q");
  if (prog) {
    num_runprog(prog, &errval, 0.0, 0.0);
    num_runprog(prog, &errval, 0.5, 3.14);
    num_rmprog(prog, &errval);
  }
  char buffer[64];
  num_double2str(buffer, sizeof buffer, 1.5e-9, text.c_str(), 7, &errval);
  int status = 0;
  doubleexpr(text.c_str(), &status);
  floatexpr(text.c_str(), &status);
  longexpr(text.c_str(), &status);
  return 0;
}
