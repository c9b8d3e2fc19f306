#include "kivo_expression.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "kivo_error.h"
#include "kivo_input.h"
#include "numio.h"

namespace {

// Copies and cleans s, evaluates it with eval and sets the status. T is the result type.
template <class T, class Eval>
T evaluate(const char* s, int* pstatus, Eval eval) {
  int status = Success;
  T value = 0;
  try {
    const char* text = s ? s : "";
    std::vector<char> copy(text, text + std::strlen(text) + 1);
    EditLine(Collapse | UnComment, copy.data());
    int errval = NumSuccess;
    const char* tail = nullptr;
    value = eval(copy.data(), &tail, &errval);
    status = errval2status(errval);
    if (status == Success && tail && *tail != '\0' && *tail != ',') status = Failed;
  } catch (const std::bad_alloc&) {
    status = NotEnoughMemoryAvailable;
  }
  if (status != Success) value = 0;
  if (pstatus) *pstatus = status;
  return value;
}

}  // namespace

double doubleexpr(const char* s, int* pstatus) {
  return evaluate<double>(s, pstatus, num_str2double);
}

float floatexpr(const char* s, int* pstatus) {
  const double v = doubleexpr(s, pstatus);
  // Beyond the float range the narrowed value is an infinity of the same sign (a plain
  // conversion would be undefined there).
  if (v > FLT_MAX) return HUGE_VALF;
  if (v < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(v);
}

double doubleexpr_dim(const char* s, NumDimension* pdim, int* pstatus) {
  NumDimension dim;
  int status = Success;
  const double v = evaluate<double>(s, &status, [&](const char* text, const char** tail, int* e) {
    return num_str2double_dim(text, tail, &dim, e);
  });
  if (pdim) *pdim = status == Success ? dim : NumDimension{};
  if (pstatus) *pstatus = status;
  return v;
}

long longexpr(const char* s, int* pstatus) {
  int status = Success;
  const long v = evaluate<long>(s, &status, num_str2long);
  // A number with a unit ("1024_nm", "2_deg") is no whole number of anything: said as such,
  // not as a text that does not scan.
  if (status != Success) {
    NumDimension dim;
    int float_status = Success;
    doubleexpr_dim(s, &dim, &float_status);
    if (float_status == Success && !num_dimensionless(&dim)) status = UnknownUnit;
  }
  if (pstatus) *pstatus = status;
  return v;
}

void integer_unit_reason(const char* name, const char* text, char* reason, std::size_t reasonlen) {
  if (reason == nullptr || reasonlen == 0) return;
  constexpr const char* kFits = "a whole number, no unit (1024)";
  NumDimension dim;
  int status = Success;
  doubleexpr_dim(text, &dim, &status);
  const char* what = num_dimension_name(&dim);
  if (what) {
    std::snprintf(reason, reasonlen, "%s: %s is %s; give %s", name, text, what, kFits);
    return;
  }
  char units[64];
  num_dimension2str(units, sizeof units, &dim);
  std::snprintf(reason, reasonlen, "%s: %s is a quantity in %s; give %s", name, text, units, kFits);
}
