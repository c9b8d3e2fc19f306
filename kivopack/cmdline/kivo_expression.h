// KivoExpression: numbers typed by the user, evaluated into a Status.
//
// The framework reads every number (option values, prompt answers) through these wrappers of
// the expression evaluator (numio.h), so the user may write "10.0/nm3", "0.5_deg" or
// "2*pi()". Each wrapper works on a copy of the text from which tabs, comments (from the
// first "#" on) and all white space are removed, evaluates it and turns the evaluator's error
// value into a Status (errval2status). A text that is read only in part (as "2nm", or
// "1<2<3") gives Failed; a comma may follow a complete expression ("1,2" gives 1 and
// Success). Because all white space is removed first, the cast "(long int)" cannot be written
// through these wrappers; "(round)" can.
//
// *pstatus on exit: Success; the Status of the evaluator's error (Failed for one without
// its own status); Failed for text left after the expression; NotEnoughMemoryAvailable when
// the copy cannot be made. The result is 0 on every failure. A null text counts as empty.
// The error block of KivoError is not touched: the caller records where it was reading.
#ifndef ORBIS_KIVO_EXPRESSION_H
#define ORBIS_KIVO_EXPRESSION_H

#include <cstddef>

#include "numio.h"

// A floating-point expression.
double doubleexpr(const char* s, int* pstatus);

// A floating-point expression and, in *pdim (when not null), the dimension of its units
// (num_str2double_dim); the value and the status are those of doubleexpr.
double doubleexpr_dim(const char* s, NumDimension* pdim, int* pstatus);

// A floating-point expression, narrowed to float (beyond the float range: an infinity of
// the same sign).
float floatexpr(const char* s, int* pstatus);

// An integer expression (64-bit arithmetic, overflow reported). A text that is no integer
// expression but a number with a unit ("1024_nm", "2_deg") gives UnknownUnit.
long longexpr(const char* s, int* pstatus);

// What to tell the user when text, the value of the integer parameter called name, gave
// UnknownUnit: "-msz1: 1024_nm is a length; give a whole number, no unit (1024)", written into
// reason (reasonlen bytes).
void integer_unit_reason(const char* name, const char* text, char* reason, std::size_t reasonlen);

#endif
