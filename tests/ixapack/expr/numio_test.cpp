/*
 * Exercises the numio expression reader and writers through their public functions. num_str2double
 * and num_str2long evaluate a text as a float or integer expression with units, constants and
 * casts, report a code through errval, and return the unread rest through tail. Most tests loop
 * over a table of cases and tag each one with SCOPED_TRACE, so a failure names its text. Further
 * tests pin the nesting limit, the error texts, the number-to-text writers with units, a
 * case-blind compare and the debug trace, whose level is set and reset within its own test.
 */
#include "numio.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// The double nearest pi, so expected values built from it compare with EXPECT_DOUBLE_EQ, which
// allows four units in the last place.
constexpr double kPi = 3.141592653589793;

// One text that must be read to its very end with success, and the value it must give.
struct DoubleCase {
  const char* text;
  double value;
};

// Every text is read completely (nothing left after the expression).
const DoubleCase kDoubleValues[] = {
    // numbers
    {"1e-7", 1e-7},
    {"  42", 42},
    {".5", 0.5},
    {"0x10", 16},
    {"1e999999", HUGE_VAL},  // overflow to infinity is not an error
    // operators and precedence
    {"1+2*3", 7},
    {"(1+2)*3", 9},
    {"2*3_mm", 0.006},
    {"-2*3", -6},
    {"+4-1-1", 2},
    {"8/2/2", 2},
    {"7//2", 3},
    {"(-7)//2", -4},
    {"-7//2", -3},
    {"(-7)%3", 2},
    {"7%(-3)", -2},
    {"7.5%2", 1.5},
    {"1<2", 1},
    {"2<1", 0},
    {"2<=2", 1},
    {"3>=4", 0},
    {"3>2", 1},
    {"1==1", 1},
    {"1!=1", 0},
    {"1+1==2", 1},
    {"!0", 1},
    {"!3", 0},
    {"1&&0", 0},
    {"1&&2", 1},
    {"0||0", 0},
    {"0||2", 1},
    {"1&&0||1", 1},
    {"1?2:3", 2},
    {"0?2:3", 3},
    {"1>2?10:20", 20},
    {"(0?1:0)?5:6", 6},
    // functions
    {"rad(180)", kPi},
    {"deg(pi())", 180},
    {"pi()", kPi},
    {"sin(rad(90))", 1},
    {"cos(0)", 1},
    {"tan(0)", 0},
    {"asin(1)", kPi / 2},
    {"acos(1)", 0},
    {"atan(1)", kPi / 4},
    {"atan2(1,1)", kPi / 4},
    {"atan2(1,-1)", 3 * kPi / 4},
    {"sinh(0)+cosh(0)+tanh(0)", 1},
    {"floor(2.7)", 2},
    {"ceil(2.1)", 3},
    {"abs(0-3)", 3},
    {"exp(0)", 1},
    {"log(e)", 1},
    {"log10(1000)", 3},
    {"pow(2,10)", 1024},
    {"pow(-2,3)", -8},
    {"pow(0,0)", 1},
    {"pow(0,2)", 0},
    {"pow(-8,0)", 1},
    {"sqrt(16)", 4},
    {"round(2.5)", 3},
    {"round(0-2.5)", -2},
    {"gamma(5)", 24},
    {"min(2,3)", 2},
    {"max(2,3)", 3},
    {"degC2K(0)", 273.15},
    {"K2degC(273.15)", 0},
    {"degF2K(32)", 273.15},
    {"K2degF(273.15)", 32},
    {"degK2K(5)", 5},
    {"K2degK(5)", 5},
    {"degF2degC(212)", 100},
    {"degC2degF(100)", 212},
    {"sqrt(pow(3,2)+pow(4,2))", 5},
    // constants and units with prefixes
    {"pi", kPi},
    {"e", 2.718281828459045},
    {"gamma", 0.5772156649015329},
    {"inf", DBL_MAX},
    {"-inf", -DBL_MAX},
    {"2_nm", 2e-9},
    {"10.0/nm3", 1e28},
    {"0.0_deg", 0},
    {"0.5_deg", 0.5 * kPi / 180},
    {"2_mm", 2e-3},
    {"1_mm2", 1e-6},
    {"1_zm3", 1e-63},
    {"1_keV", 1.60217653e-16},
    {"1_kg", 1},
    {"1_g", 1e-3},
    {"1_ms", 1e-3},
    {"1_kHz", 1e3},
    {"1_hPa", 100},
    {"1_mbar", 100},
    {"1_ml", 1e-6},
    {"1_l", 1e-3},
    {"1_nmi", 1852},  // the longest name wins over nm
    {"1_Ao", 1e-10},
    {"1_KiB", 1024},
    {"1_MiB", 1048576},
    {"1_YiB", 1208925819614629174706176.0},
    {"1_GB", 1e9},
    {"1_G", 1e-4},
    {"1_kG", 0.1},
    {"1_arcmin", 0.0002908882086657216},
    {"1_mrad", 1e-3},
    {"1_min", 60},
    {"1_d", 86400},
    {"2_hr", 7200},
    {"1_atm", 101325},
    {"1_ps", 1e-12},
    {"1_psi", 6894.757293168361},
    {"1_us2", 1e-12},
    {"1_Ym2", 1e48},
    {"1_ym2", 1e-48},
    {"c", 299792458},
    {"h", 6.6260693e-34},
    {"NA", 6.0221415e23},
    {"re", 2.817940325e-15},
    {"1_mK", 1e-3},
    {"1_degF", 0.5555555555555556},
    {"2_m_m", 2},
    {"1.5_kcal", 6280.2},
    {"1_mmol", 1e-3},
    // casts into the integer grammar
    {"(double)7/2", 3.5},
    {"(double)(7/2)", 3},
    {"(double)true", 1},
};

// errval starts at -1 and tail at null, so a call that leaves either untouched fails the checks
// instead of passing by accident.
TEST(FloatExpr, ValuesOperatorsFunctionsUnits) {
  for (const DoubleCase& c : kDoubleValues) {
    SCOPED_TRACE(c.text);
    int errval = -1;
    const char* tail = nullptr;
    const double v = num_str2double(c.text, &tail, &errval);
    EXPECT_EQ(NumSuccess, errval);
    // A tolerant compare, so derived values such as 0.5_deg = 0.5 * pi / 180 need not match bit
    // for bit.
    EXPECT_DOUBLE_EQ(c.value, v);
    // ASSERT returns from the whole test, so a null tail stops it before EXPECT_STREQ would read
    // through the pointer.
    ASSERT_NE(nullptr, tail);
    EXPECT_STREQ("", tail);
  }
}

// value is what the part before tail evaluates to, and tail is the exact text left unread.
struct TailCase {
  const char* text;
  double value;
  const char* tail;
};

// The expression ends without error before the end of the text; the caller judges the rest.
const TailCase
    kTails[] =
        {
            {"2nm", 2, "nm"},         {"1<2<3", 1, "<3"},
            {"1 + 2", 1, " + 2"},     {"1,2", 1, ",2"},
            {"zm2", 1e-21, "2"},  // there is no "zm2": zm, then the digit
            {"1?2:3?4:5", 2, "?4:5"}, {"1==1==1", 1, "==1"},
            {"(double)1.5", 1, ".5"},  // an integer primary ends at the point
};

// The same checks, but the expected rest is not empty: "1<2<3" reads 1<2 as 1 and leaves "<3", so
// comparisons do not chain.
TEST(FloatExpr, StopsWhereTheExpressionEnds) {
  for (const TailCase& c : kTails) {
    SCOPED_TRACE(c.text);
    int errval = -1;
    const char* tail = nullptr;
    EXPECT_DOUBLE_EQ(c.value, num_str2double(c.text, &tail, &errval));
    EXPECT_EQ(NumSuccess, errval);
    ASSERT_NE(nullptr, tail);
    EXPECT_STREQ(c.tail, tail);
  }
}

// A std::string rather than a const char*, so the generated texts of tens of thousands of
// characters fit in the same table.
struct ErrorCase {
  std::string text;
  int errval;
};

// Each text must give 0.0 and the listed code. A sign right after a binary operator is refused
// ("2*-3", "2--3"), while a leading sign is read ("-2*3" in the value table).
const ErrorCase kDoubleErrors[] = {
    {"", NumNoFloatNumber},
    {"   ", NumNoFloatNumber},
    {"*", NumNoFloatNumber},
    {"+", NumNoFloatNumber},
    {".", NumNoFloatNumber},
    {"foo", NumNoFloatNumber},
    {"2*-3", NumNoFloatNumber},
    {"2--3", NumNoFloatNumber},
    {"1_furlong", NumNoFloatNumber},
    {"_x", NumNoVariable},
    {"foo(1)", NumNoFloatFunction},
    {"Sin(1)", NumNoFloatFunction},
    {"1?2", NumScanError},
    {"(1+2", NumBadParenthesis},
    {"1+2)", NumBadParenthesis},
    {")", NumNoFloatNumber},
    {"sin(1", NumBadParenthesis},
    {"pi(1)", NumBadParenthesis},
    {"atan2(12)", NumCommaExpected},
    {"1/0", NumDivByZero},
    {"1//0", NumDivByZero},
    {"1%0", NumDivByZero},
    {"1/(1-1)", NumDivByZero},
    {"pow(-8,1/3)", NumDomainError},
    {"pow(0,-1)", NumDomainError},
    {"pow(0,0-1)", NumDomainError},
    {"sqrt(0-1)", NumDomainError},
    {"log(0)", NumDomainError},
    {"log10(0-1)", NumDomainError},
    {"asin(2)", NumDomainError},
    {"acos(0-2)", NumDomainError},
    // a syntax error is found before the division by zero is computed
    {"1/0+(", NumNoFloatNumber},
    {"1/0+foo(2)", NumNoFloatFunction},
    // the integer side of a cast
    {"(double)(1/0)", NumDivByZero},
    // nesting is bounded
    {std::string(100000, '('), NumScanError},
    {std::string(100000, '(') + "1" + std::string(100000, ')'), NumScanError},
    {[] {
       std::string s;
       // Casts that alternate between the two grammars, 20000 deep, must end in NumScanError just
       // as deep parentheses do.
       for (int i = 0; i < 20000; ++i) s += "(double)(round)";
       return s + "1";
     }(),
     NumScanError},
    {[] {
       std::string s;
       // 20000 open calls of sin with no closing parenthesis: the nesting bound is reached first,
       // so the code is NumScanError and not NumBadParenthesis.
       for (int i = 0; i < 20000; ++i) s += "sin(";
       return s + "1";
     }(),
     NumScanError},
};

TEST(FloatExpr, Errors) {
  for (const ErrorCase& c : kDoubleErrors) {
    // Only the first 60 characters go into the trace, so the 100000-character texts do not flood a
    // failure message.
    SCOPED_TRACE(c.text.substr(0, 60));
    int errval = -1;
    // tail is passed as null here, and the reader accepts that; every error case returns exactly
    // 0.0.
    EXPECT_EQ(0.0, num_str2double(c.text.c_str(), nullptr, &errval));
    EXPECT_EQ(c.errval, errval);
  }
}

TEST(FloatExpr, NestingWithinTheLimitIsRead) {
  // One level below the limit; Nesting.LimitIsExact pins the exact edge.
  const int depth = NUM_MAX_NESTING - 1;
  const std::string text = std::string(depth, '(') + "1+2" + std::string(depth, ')');
  int errval = -1;
  EXPECT_EQ(3.0, num_str2double(text.c_str(), nullptr, &errval));
  EXPECT_EQ(NumSuccess, errval);
}

// The limit is exact: NUM_MAX_NESTING levels of parentheses or function calls are read,
// one more level is refused, in both grammars.
TEST(Nesting, LimitIsExact) {
  // open is repeated depth times around inner; integer picks num_str2long over num_str2double;
  // value is the result expected at the allowed depth.
  struct Case {
    const char* open;
    const char* inner;
    bool integer;
    double value;
  };
  // The "sin(" case checks that a function call counts as a level just like a bare parenthesis.
  // The third case repeats the parenthesis check in the integer grammar.
  const Case kCases[] = {{"(", "1", false, 1.0}, {"sin(", "0", false, 0.0}, {"(", "1", true, 1.0}};
  for (const Case& c : kCases) {
    // Exactly at the limit, then one level above it.
    for (const int depth : {NUM_MAX_NESTING, NUM_MAX_NESTING + 1}) {
      std::string text;
      for (int i = 0; i < depth; ++i) text += c.open;
      // The closing parentheses match the openings, so only the depth decides the outcome; depth 3
      // with "sin(" gives "sin(sin(sin(0)))".
      text += c.inner + std::string(static_cast<std::size_t>(depth), ')');
      SCOPED_TRACE(std::string(c.open) + c.inner + (c.integer ? " (integer)" : " (float)") +
                   " at depth " + std::to_string(depth));
      int errval = -1;
      const char* tail = nullptr;
      // The long result is widened to double, so both grammars share one comparison.
      const double value = c.integer
                               ? static_cast<double>(num_str2long(text.c_str(), &tail, &errval))
                               : num_str2double(text.c_str(), &tail, &errval);
      if (depth <= NUM_MAX_NESTING) {
        EXPECT_EQ(NumSuccess, errval);
        EXPECT_EQ(c.value, value);
        // Success also requires that the whole text was read, so tail must point at the
        // terminating null.
        EXPECT_EQ('\0', *tail);
      } else {
        EXPECT_EQ(NumScanError, errval);
        EXPECT_EQ(0.0, value);
      }
    }
  }
}

TEST(FloatExpr, LongNumbersAndNullText) {
  int errval = -1;
  // A 10001-digit integer overflows to HUGE_VAL and a fraction with 10000 leading zeros underflows
  // to 0.0, both without error.
  const std::string digits = "1" + std::string(10000, '0');
  EXPECT_EQ(HUGE_VAL, num_str2double(digits.c_str(), nullptr, &errval));
  EXPECT_EQ(NumSuccess, errval);
  const std::string small = "0." + std::string(10000, '0') + "1";
  EXPECT_EQ(0.0, num_str2double(small.c_str(), nullptr, &errval));
  EXPECT_EQ(NumSuccess, errval);
  // tail starts at a non-empty text, so the check below proves the reader replaced it with an
  // empty one.
  const char* tail = "unset";
  EXPECT_EQ(0.0, num_str2double(nullptr, &tail, &errval));
  EXPECT_EQ(NumNoFloatNumber, errval);
  EXPECT_STREQ("", tail);
  // Neither out-parameter is required.
  EXPECT_EQ(3.0, num_str2double("1+2", nullptr, nullptr));
}

// inf - inf is NaN. By IEEE rules NaN == NaN is 0 and NaN != 1 is 1; as a condition NaN counts as
// nonzero, so it picks 5; and log of NaN is a domain error.
TEST(FloatExpr, NotANumberOperands) {
  // 1e999999-1e999999 is inf - inf.
  int errval = -1;
  EXPECT_EQ(0.0, num_str2double("(1e999999-1e999999)==(1e999999-1e999999)", nullptr, &errval));
  EXPECT_EQ(NumSuccess, errval);
  EXPECT_EQ(1.0, num_str2double("(1e999999-1e999999)!=1", nullptr, &errval));
  EXPECT_EQ(5.0, num_str2double("(1e999999-1e999999)?5:6", nullptr, &errval));
  EXPECT_EQ(0.0, num_str2double("log(1e999999-1e999999)", nullptr, &errval));
  EXPECT_EQ(NumDomainError, errval);
}

// Like ErrorCase, std::string lets the table hold generated or long texts.
struct LongCase {
  std::string text;
  long value;
};

// Integer / and % truncate toward zero ("-7/2" is -3, "-7%3" is -1), and a leading zero is not
// octal ("010" is 10). LONG_MIN is written as -LONG_MAX-1 because 9223372036854775808 alone
// overflows. Float values such as pi or floor(2.7) are cut to their integer part.
const LongCase kLongValues[] = {
    {"7/2", 3},
    {"-7/2", -3},
    {"-7%3", -1},
    {"1+2*3", 7},
    {"(1+2)*3", 9},
    {"010", 10},
    {"9223372036854775807", LONG_MAX},
    {"-9223372036854775807-1", LONG_MIN},
    {"(round)1.5", 2},
    {"(round)(0-1.5)", -1},
    {"(round)2000_mm", 2},
    {"(long int)2.9", 2},
    {"(long int)(0-2.9)", -2},
    {"TRUE", 1},
    {"yes", 1},
    {"False", 0},
    {"no", 0},
    {"KiB", 1024},
    {"2*KiB", 2048},
    {"floor(2.7)", 2},
    {"round(2.5)", 3},
    {"sqrt(16)+1", 5},
    {"pi", 3},
    {"(round)9.2e18", 9200000000000000000L},
};

// The same checks as the float table, run in the integer grammar.
TEST(IntegerExpr, Values) {
  for (const LongCase& c : kLongValues) {
    SCOPED_TRACE(c.text);
    int errval = -1;
    const char* tail = nullptr;
    EXPECT_EQ(c.value, num_str2long(c.text.c_str(), &tail, &errval));
    EXPECT_EQ(NumSuccess, errval);
    ASSERT_NE(nullptr, tail);
    EXPECT_STREQ("", tail);
  }
}

// ',', ';' and white space end the integer expression, and the rest, down to a single trailing
// blank, is left in tail.
TEST(IntegerExpr, EndsAtSeparators) {
  const struct {
    const char* text;
    long value;
    const char* tail;
  } cases[] = {{"1,2", 1, ",2"}, {"1;2", 1, ";2"}, {"5 # five", 5, " # five"}, {"(3) ", 3, " "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int errval = -1;
    const char* tail = nullptr;
    EXPECT_EQ(c.value, num_str2long(c.text, &tail, &errval));
    EXPECT_EQ(NumSuccess, errval);
    EXPECT_STREQ(c.tail, tail);
  }
}

// Float-only syntax is a scan error ("1.5", "1e30", "2nm"). (round) accepts 9.2e18 but not 9.3e18,
// because LONG_MAX is about 9.22e18. "(round)-1.5" fails because the cast's operand may not start
// with a sign.
const ErrorCase kLongErrors[] = {
    {"", NumNoIntegerNumber},
    {"*", NumNoIntegerNumber},
    {"-", NumNoIntegerNumber},
    {"xyz", NumNoIntegerNumber},
    {"abc", NumScanError},  // the unit "a", then "bc"
    {"7%-3", NumNoIntegerNumber},
    {"1.5", NumScanError},
    {"1e30", NumScanError},
    {"2nm", NumScanError},
    {"nothing", NumScanError},  // "no", then "thing"
    {"(1+2", NumBadParenthesis},
    {"1+2)", NumBadParenthesis},
    {"1/0", NumDivByZero},
    {"1%0", NumDivByZero},
    {"5/(2-2)", NumDivByZero},
    {"(round)1e30", NumIntegerOverflow},
    {"(round)(0-1e30)", NumIntegerOverflow},
    {"(round)9.3e18", NumIntegerOverflow},
    {"(long int)inf", NumIntegerOverflow},
    {"(round)inf", NumIntegerOverflow},
    {"(round)(1e999999-1e999999)", NumIntegerOverflow},
    {"(round)-1.5", NumNoFloatNumber},
    {"(round)(1/0)", NumDivByZero},
    {"exp(100)", NumIntegerOverflow},
    {"foo(1)", NumNoFloatFunction},
    {"sqrt(0-1)", NumDomainError},
    {"9223372036854775808", NumIntegerOverflow},
    {std::string(10000, '9'), NumIntegerOverflow},
    {"9223372036854775807+1", NumIntegerOverflow},
    {"-9223372036854775807-2", NumIntegerOverflow},
    {"4611686018427387904*2", NumIntegerOverflow},
    {"-(-9223372036854775807-1)", NumIntegerOverflow},
    {"(-9223372036854775807-1)/(0-1)", NumIntegerOverflow},
    {"(-9223372036854775807-1)*(0-1)", NumIntegerOverflow},
    {std::string(100000, '('), NumScanError},
    {[] {
       std::string s;
       for (int i = 0; i < 20000; ++i) s += "(round)(double)";
       return s + "1";
     }(),
     NumScanError},
};

TEST(IntegerExpr, Errors) {
  for (const ErrorCase& c : kLongErrors) {
    SCOPED_TRACE(c.text.substr(0, 60));
    int errval = -1;
    // An error yields 0 as a long, whatever was computed before it.
    EXPECT_EQ(0, num_str2long(c.text.c_str(), nullptr, &errval));
    EXPECT_EQ(c.errval, errval);
  }
}

TEST(IntegerExpr, MinimumDividedByMinusOneRemainder) {
  // LONG_MIN % -1 is 0, computed without the trap of the machine division.
  int errval = -1;
  // The operands are spelled so that no literal overflows and no sign follows %: -LONG_MAX-1 for
  // LONG_MIN and 0-1 for -1.
  EXPECT_EQ(0, num_str2long("(-9223372036854775807-1)%(0-1)", nullptr, &errval));
  EXPECT_EQ(NumSuccess, errval);
}

// Each known code has its own text. 18 and -1, outside the listed values, fall back to "unknown
// error value", the same text NumVariableError has.
TEST(ErrorTexts, EveryValueAndUnknownOnes) {
  const struct {
    int errval;
    const char* text;
  } cases[] = {
      {NumSuccess, "success"},
      {NumMemoryAllocationError, "memory allocation failed"},
      {NumScanError, "error scanning expression"},
      {NumCommaExpected, "missing comma in expression"},
      {NumBadParenthesis, "bad parenthesis in expression"},
      {NumNoFloatNumber, "expression is not a float number"},
      {NumNoFloatFunction, "unknown float function in expression"},
      {NumDomainError, "domain error"},
      {NumNoIntegerNumber, "expression is not an integer number"},
      {NumIntegerOverflow, "integer overflow"},
      {NumDivByZero, "division by zero"},
      {NumWriteError, "error writing value"},
      {NumNoVariable, "undefined variable"},
      {NumVariableError, "unknown error value"},
      {NumProgramError, "error creating program"},
      {NumNoInstruction, "unknown program instruction"},
      {NumNoAccumulator, "not enough program registers"},
      {NumBadUnit, "bad unit"},
      {18, "unknown error value"},
      {-1, "unknown error value"},
  };
  char buffer[64];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errval);
    // On success the function returns the buffer it was given.
    EXPECT_EQ(buffer, num_errval2str(buffer, sizeof buffer, c.errval));
    EXPECT_STREQ(c.text, buffer);
  }
  // A 7-byte buffer holds 6 characters and the terminator, so "domain error" is cut to "domain".
  char small[7];
  EXPECT_STREQ("domain", num_errval2str(small, sizeof small, NumDomainError));
  // A null buffer or a zero size gives null instead of a text.
  EXPECT_EQ(nullptr, num_errval2str(nullptr, 10, 0));
  EXPECT_EQ(nullptr, num_errval2str(buffer, 0, 0));
}

TEST(NumberText, Double2sFormats) {
  char buffer[NUM_DOUBLE2S_BUFLEN];
  // ndigits 0 gives six digits, and a negative count acts like its magnitude: -3 prints 1/3 as
  // 0.333.
  EXPECT_STREQ("0.333333", double2s(buffer, sizeof buffer, 1.0 / 3, 0));
  EXPECT_STREQ("0.333", double2s(buffer, sizeof buffer, 1.0 / 3, 3));
  EXPECT_STREQ("0.333", double2s(buffer, sizeof buffer, 1.0 / 3, -3));
  EXPECT_STREQ("1e+300", double2s(buffer, sizeof buffer, 1e300, 6));
  // More than 80 digits are 80 digits; 1e300 has far more than 80 in decimal.
  ASSERT_NE(nullptr, double2s(buffer, sizeof buffer, 1e300, 1000));
  const std::string capped = buffer;
  // 1000 digits must match 80 digits while 79 must differ, which pins the cap at exactly 80.
  EXPECT_EQ(capped, double2s(buffer, sizeof buffer, 1e300, 80));
  EXPECT_NE(capped, double2s(buffer, sizeof buffer, 1e300, 79));
  char small[4];
  // "12345" needs 6 bytes with its terminator, more than 4, so double2s refuses with null rather
  // than cutting.
  EXPECT_EQ(nullptr, double2s(small, sizeof small, 12345.0, 0));
}

TEST(NumberText, DoubleWithUnit) {
  // The value is divided by the unit and written as number_unit. A unit that is an expression is
  // wrapped in parentheses: 4.0 over "2+2" is 1, written "1_(2+2)". An empty or null unit writes
  // the bare number.
  const struct {
    double value;
    const char* unit;
    int ndigits;
    const char* text;
  } cases[] = {
      {1e-10, "nm", 7, "0.1_nm"},    {0.001, "mm", 7, "1_mm"},
      {2.5e-3, "", 7, "0.0025"},     {2.5e-3, nullptr, 2, "0.0025"},
      {kPi / 2, "deg", 7, "90_deg"}, {1e28, "1/nm3", 7, "10_1/nm3"},
      {4.0, "2+2", 7, "1_(2+2)"},    {273.15, "degC2K(1)-1", 7, "1_(degC2K(1)-1)"},
  };
  char buffer[64];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int errval = -1;
    EXPECT_EQ(buffer, num_double2str(buffer, sizeof buffer, c.value, c.unit, c.ndigits, &errval));
    EXPECT_EQ(NumSuccess, errval);
    EXPECT_STREQ(c.text, buffer);
  }
  // Read back.
  int errval = -1;
  // 15 digits keep enough precision that reading the text back returns the value within
  // EXPECT_DOUBLE_EQ's tolerance.
  num_double2str(buffer, sizeof buffer, 1.234e-10, "nm", 15, &errval);
  EXPECT_DOUBLE_EQ(1.234e-10, num_str2double(buffer, nullptr, &errval));
}

TEST(NumberText, DoubleWithUnitErrors) {
  // Each case is refused with null and the code from reading the unit: an unknown name, extra text
  // after it, an unmatched parenthesis, a unit that evaluates to 0, or a buffer too small for the
  // text or of size 0.
  const struct {
    const char* unit;
    std::size_t buflen;
    int errval;
  } cases[] = {
      {"furlong", 64, NumNoFloatNumber}, {"nm xyz", 64, NumBadUnit}, {"nm)", 64, NumBadParenthesis},
      {"0_nm", 64, NumDivByZero},        {"nm", 5, NumWriteError},  // "0.1_nm" does not fit
      {"nm", 0, NumWriteError},
  };
  char buffer[64];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    int errval = -1;
    EXPECT_EQ(nullptr, num_double2str(buffer, c.buflen, 1e-10, c.unit, 7, &errval));
    EXPECT_EQ(c.errval, errval);
  }
  int errval = -1;
  // A null buffer is a write error even without a unit.
  EXPECT_EQ(nullptr, num_double2str(nullptr, 10, 1.0, nullptr, 7, &errval));
  EXPECT_EQ(NumWriteError, errval);
  // Without a unit the text is cut, not refused.
  char small[4];
  // Unlike double2s, which returns null for the same value and size, this writer cuts 12345 to the
  // three characters that fit.
  EXPECT_STREQ("123", num_double2str(small, sizeof small, 12345.0, nullptr, 0, &errval));
  EXPECT_EQ(NumSuccess, errval);
  // Trailing white space after a unit is fine.
  EXPECT_STREQ("0.1_nm  ", num_double2str(buffer, sizeof buffer, 1e-10, "nm  ", 7, &errval));
}

TEST(NumberText, Long2str) {
  char buffer[32];
  int errval = -1;
  // LONG_MIN takes 20 characters plus the terminator, which the 32-byte buffer holds.
  EXPECT_STREQ("-9223372036854775808", num_long2str(buffer, sizeof buffer, LONG_MIN, &errval));
  EXPECT_EQ(NumSuccess, errval);
  char small[4];
  // A small buffer cuts the digits to what fits rather than failing.
  EXPECT_STREQ("123", num_long2str(small, sizeof small, 12345, &errval));
  EXPECT_EQ(nullptr, num_long2str(nullptr, 4, 1, &errval));
  EXPECT_EQ(NumWriteError, errval);
  EXPECT_EQ(nullptr, num_long2str(buffer, 0, 1, &errval));
  EXPECT_EQ(NumWriteError, errval);
}

TEST(NumberText, Strncasecmp) {
  // At most n characters are compared, ignoring case. A string that ends first sorts lower ("ab"
  // before "abc"), and null compares equal to the empty string.
  EXPECT_EQ(0, num_strncasecmp("ABCdef", "abcXYZ", 3));
  EXPECT_LT(num_strncasecmp("abc", "ABD", 3), 0);
  EXPECT_GT(num_strncasecmp("abd", "ABC", 3), 0);
  EXPECT_EQ(0, num_strncasecmp("ab", "AB", 10));
  EXPECT_LT(num_strncasecmp("ab", "abc", 10), 0);
  EXPECT_EQ(0, num_strncasecmp(nullptr, "", 5));
}

TEST(Module, DebugTracesConstantLookups) {
  // Level 1 prints each constant or unit looked up, with its value and description, on stdout. The
  // level is reset right after the capture, so later tests run without tracing.
  numio_debug(1);
  testing::internal::CaptureStdout();
  int errval = -1;
  const double v = num_str2double("2_nm+pi", nullptr, &errval);
  const std::string out = testing::internal::GetCapturedStdout();
  numio_debug(0);
  EXPECT_DOUBLE_EQ(2e-9 + kPi, v);
  EXPECT_EQ("  nm = 1e-09 m (length)\n  pi = 3.14159265358979 (circle number)\n", out);
}

// The table listing at level 2 happens while the constant table is first built; a fresh
// process (threadsafe death-test style re-runs the binary) is needed to reach that moment.
TEST(ModuleDeathTest, DebugLevelTwoListsTheTableOnFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if the read succeeded with the right value. Its listing output is
  // not checked, hence the empty pattern.
  EXPECT_EXIT(
      {
        numio_debug(2);
        int errval = -1;
        const double v = num_str2double("2_nm", nullptr, &errval);
        std::exit(errval == 0 && v == 2e-9 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Module, VersionText) { EXPECT_STREQ("numio : V1.42 2015-12-08", numio_version()); }

}  // namespace
