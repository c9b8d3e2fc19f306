/*
 * Checks the expression evaluators against tables of text, expected value and status: doubleexpr
 * through one table, floatexpr on narrowing and failure cases, and longexpr through its own table
 * plus one deeply nested input. Each call starts with a status of 12345, so a status check can
 * only pass if the call wrote a status.
 */
#include "kivo_expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kivo_error.h"

namespace {

// Used to build the expected radian value of "0.5_deg": 0.5 * kPi / 180 is about 0.0087266.
constexpr double kPi = 3.141592653589793;

struct DoubleCase {
  const char* text;
  double value;
  int status;
};

// A comma ends the expression with Success, so "1,2" gives 1, while other trailing text such as
// "2nm" or "1;2" gives Failed; every failing case expects a value of 0.
const DoubleCase kDoubleCases[] = {
    {"10.0/nm3", 1e28, Success},
    {" 2 _ nm ", 2e-9, Success},  // blanks are removed first
    {"0.5_deg # half a degree", 0.5 * kPi / 180, Success},
    {"\t1 +\t2", 3, Success},
    {"1,2", 1, Success},
    {"2nm", 0, Failed},
    {"1<2<3", 0, Failed},
    {"zm2", 0, Failed},
    {"1;2", 0, Failed},
    {"2*-3", 0, NoFloatNumber},
    {"2--3", 0, NoFloatNumber},
    {"", 0, NoFloatNumber},
    {"# only a comment", 0, NoFloatNumber},
    {"atan2(1 2)", 0, CommaExpected},
    {"1?2", 0, ScanError},
    {"(1+2", 0, BadParenthesis},
    {"1/0", 0, DivByZero},
    {"sqrt(-1)", 0, DomainError},  // an argument is a sum: it may begin with a sign
    {"foo(1)", 0, UnknownFloatFunction},
    {"log(0)", 0, DomainError},
};

TEST(DoubleExpr, ValuesAndStatus) {
  for (const DoubleCase& c : kDoubleCases) {
    SCOPED_TRACE(c.text);
    int status = 12345;
    // EXPECT_DOUBLE_EQ allows four units in the last place, so a unit conversion such as
    // 0.5*kPi/180 need not match bit for bit.
    EXPECT_DOUBLE_EQ(c.value, doubleexpr(c.text, &status));
    EXPECT_EQ(c.status, status);
  }
}

TEST(FloatExpr, NarrowsTheDouble) {
  int status = 12345;
  EXPECT_EQ(static_cast<float>(0.1), floatexpr("0.1", &status));
  EXPECT_EQ(Success, status);
  EXPECT_EQ(0.0f, floatexpr("2nm", &status));
  EXPECT_EQ(Failed, status);
  // 1e300 is beyond the float range: narrowing gives HUGE_VALF while the status stays Success, so
  // the overflow is not reported as an error.
  EXPECT_EQ(HUGE_VALF, floatexpr("1e300", &status));
  EXPECT_EQ(Success, status);
  EXPECT_EQ(-HUGE_VALF, floatexpr("-inf", &status));
}

// A cast such as "( round )" rounds 1.5 up to 2, while "(long int)" and a bare fraction are
// ScanError; "7 / 2" truncates to 3, and a null text gives NoIntegerNumber.
TEST(LongExpr, ValuesAndStatus) {
  const struct {
    const char* text;
    long value;
    int status;
  } cases[] = {
      {"5 # five", 5, Success},
      {"1,2", 1, Success},
      {"1;2", 0, Failed},
      {"( round ) 1.5", 2, Success},
      {"(long int)2.5", 0, ScanError},
      {"TRUE", 1, Success},
      {"1.5", 0, ScanError},
      {"7 / 2", 3, Success},
      {"KiB", 1024, Success},
      {"(round)1e30", 0, IntegerOverflow},
      {"1/0", 0, DivByZero},
      {nullptr, 0, NoIntegerNumber},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    int status = 12345;
    EXPECT_EQ(c.value, longexpr(c.text, &status));
    EXPECT_EQ(c.status, status);
  }
}

// 100000 open parentheses must give 0 and some status other than Success; which error it is does
// not matter here.
TEST(LongExpr, DeepNestingIsAnError) {
  const std::string text(100000, '(');
  int status = Success;
  EXPECT_EQ(0, longexpr(text.c_str(), &status));
  EXPECT_NE(Success, status);
}

}  // namespace
