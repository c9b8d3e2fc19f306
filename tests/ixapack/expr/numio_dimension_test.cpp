// Dimensions of expressions: units carry theirs through the arithmetic, the value is that of
// num_str2double, and units that do not fit together are marked.
#include <gtest/gtest.h>

#include <string>

#include "numio.h"

namespace {

std::string dimension_text(const char* expression, double* value = nullptr, int* errval = nullptr) {
  NumDimension dim;
  int err = -1;
  const double v = num_str2double_dim(expression, nullptr, &dim, &err);
  if (value) *value = v;
  if (errval) *errval = err;
  char text[64];
  num_dimension2str(text, sizeof text, &dim);
  return text;
}

TEST(Dimension, UnitsAndArithmetic) {
  struct Case {
    const char* text;
    const char* dimension;
  };
  const Case cases[] = {
      // Plain numbers and functions of plain numbers.
      {"1e-7", "1"},
      {"exp(-1)", "1"},
      {"2*pi/180", "1"},
      {"deg(pi())", "1"},
      {"(double)5", "1"},
      {"1_m/1_mm", "1"},
      {"7_nm//2_nm", "1"},
      {"1_m<2_m", "1"},
      // Units of the table, prefixed, squared and cubed.
      {"2_nm", "m"},
      {"1_Ao", "m"},
      {"1_\u00C5", "m"},
      {"1_\u212B", "m"},
      {"1_angstrom", "m"},
      {"3_mm2", "m^2"},
      {"1_ml", "m^3"},
      {"10.0/nm3", "m^-3"},
      {"2*pi/0.1_nm", "m^-1"},
      {"1_kHz", "s^-1"},
      {"1_ms", "s"},
      {"5_kg", "kg"},
      {"1_A", "A"},
      {"12.4_keV", "m^2 kg s^-2"},
      {"1_hPa", "m^-1 kg s^-2"},
      {"h", "m^2 kg s^-1"},
      {"k", "m^2 kg s^-2 K^-1"},
      {"NA", "mol^-1"},
      {"h*c/12.4_keV", "m"},
      {"1_GiB", "B"},
      {"degC2K(20)", "K"},
      // Angles.
      {"5_deg", "rad"},
      {"rad(180)", "rad"},
      {"asin(0.5)", "rad"},
      {"atan2(1_mm,2_mm)", "rad"},
      {"sin(5_deg)", "1"},
      {"1_sr", "rad^2"},
      {"5_deg+0.1", "rad"},  // a plain number next to an angle is in radians
      // Products, powers and the operators that keep a dimension.
      {"2_mm*3_mm", "m^2"},
      {"pow(2_nm,3)", "m^3"},
      {"pow(2_nm,-1)", "m^-1"},
      {"sqrt(4_mm2)", "m"},
      {"-2_nm", "m"},
      {"floor(2.5_nm)", "m"},
      {"min(1_nm,2_um)", "m"},
      {"1_nm+1e-9", "m"},  // a plain number stands for metres
      {"1?2_nm:3_nm", "m"},
      {"(-7)_nm%3_nm", "m"},
      // Units that do not fit together.
      {"1_nm+1_s", "inconsistent units"},
      {"1_m<1_s", "inconsistent units"},
      {"exp(1_m)", "inconsistent units"},
      {"sin(1_m)", "inconsistent units"},
      {"pow(2_nm,0.5)", "inconsistent units"},
      {"pow(2,1_m)", "inconsistent units"},
      {"sqrt(1_m)", "inconsistent units"},
      {"1?2_nm:3_s", "inconsistent units"},
      {"atan2(1_mm,2_s)", "inconsistent units"},
      {"rad(5_deg)", "inconsistent units"},
      {"2_nm*(1_m+1_s)", "inconsistent units"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 0.0;
    int err = -1;
    EXPECT_EQ(c.dimension, dimension_text(c.text, &value, &err));
    EXPECT_EQ(NumSuccess, err);
    int plain_err = -1;
    EXPECT_EQ(num_str2double(c.text, nullptr, &plain_err), value);
    EXPECT_EQ(NumSuccess, plain_err);
  }
}

TEST(Dimension, ErrorsAndTailAreThoseOfThePlainEvaluation) {
  for (const char* text : {"2nm", "nan", "1/0", "(1+2", "1?2", "foo(1)", "1 +2_mm"}) {
    SCOPED_TRACE(text);
    const char* tail_plain = nullptr;
    const char* tail_dim = nullptr;
    int err_plain = -1, err_dim = -1;
    NumDimension dim;
    dim.Consistent = false;
    const double plain = num_str2double(text, &tail_plain, &err_plain);
    const double with_dim = num_str2double_dim(text, &tail_dim, &dim, &err_dim);
    EXPECT_EQ(plain, with_dim);
    EXPECT_EQ(err_plain, err_dim);
    EXPECT_EQ(tail_plain, tail_dim);
    if (err_dim != NumSuccess) {
      EXPECT_TRUE(num_dimensionless(&dim));
    }
  }
  // "2nm" stops after the 2: the part read is a plain number.
  EXPECT_EQ("1", dimension_text("2nm"));
}

TEST(Dimension, Names) {
  struct Case {
    const char* text;
    const char* name;  // null: no name
  };
  const Case cases[] = {
      {"0.5", "a plain number"},
      {"1_Ao", "a length"},
      {"5_deg", "an angle"},
      {"12.4_keV", "an energy"},
      {"10/nm3", "an inverse volume"},
      {"1_s", "a time"},
      {"1_kg", "a mass"},
      {"1_A", "an electric current"},
      {"1_sr", "a solid angle"},
      {"1_kg*1_s", nullptr},
      {"1_m+1_s", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NumDimension dim;
    int err = -1;
    num_str2double_dim(c.text, nullptr, &dim, &err);
    ASSERT_EQ(NumSuccess, err);
    const char* name = num_dimension_name(&dim);
    if (c.name) {
      ASSERT_NE(nullptr, name);
      EXPECT_STREQ(c.name, name);
    } else {
      EXPECT_EQ(nullptr, name);
    }
  }
  char small[4];
  NumDimension energy;
  num_str2double_dim("1_J", nullptr, &energy, nullptr);
  EXPECT_STREQ("m^2", num_dimension2str(small, sizeof small, &energy));  // cut, terminated
  EXPECT_EQ(nullptr, num_dimension2str(small, 0, &energy));
}

// The angstrom as the vocabulary spells it (Ao) and as users type it; "A" stays the ampere.
TEST(Dimension, AngstromAsUsersTypeIt) {
  EXPECT_EQ("A", dimension_text("1_A"));
  for (const char* text : {"1_\u00C5", "1_\u212B", "1_Angstrom", "1_angstrom", "1_Ao"}) {
    SCOPED_TRACE(text);
    int err = -1;
    EXPECT_DOUBLE_EQ(1e-10, num_str2double(text, nullptr, &err));
    EXPECT_EQ(NumSuccess, err);
  }
}

}  // namespace
