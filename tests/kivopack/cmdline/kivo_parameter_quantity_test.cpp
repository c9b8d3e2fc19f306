// The quantity a parameter takes: what is accepted, what is refused, and the reason word for
// word (it names the parameter, the text as typed and what would fit).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kivo_error.h"
#include "kivo_parameter.h"

namespace {

TEST(ParameterQuantity, AcceptedValuesInSIUnits) {
  struct Case {
    int quantity;
    const char* text;
    double value;
  };
  // Each text is converted to SI. "12.4_keV" stays an energy in joules, which a wavelength
  // accepts. Text after '#' is ignored. An unchecked quantity is written as 0.0 without being
  // evaluated.
  const Case cases[] = {
      {QuantityWavelength, "0.1e-9", 1e-10},  // a plain number keeps its meaning: metres
      {QuantityWavelength, "1_Ao", 1e-10},
      {QuantityWavelength, "12.4_keV", 12.4e3 * 1.60217653e-19},  // the caller converts
      {QuantityLength, "172_um", 172e-6},
      {QuantityAngle, "5_deg", 5 * M_PI / 180},
      {QuantityAngle, "2*pi/180", 2 * M_PI / 180},  // radians
      {QuantityAngle, "0.3", 0.3},
      {QuantityInverseVolume, "10.0/nm3", 1e28},
      {QuantityTime, "10_ms", 0.01},
      {QuantityNumber, "exp(-1)", std::exp(-1.0)},
      {QuantityNumber, "1_mm/1_m", 1e-3},
      {QuantityCount, "30", 30},
      {QuantityPixel, "256.5 # the middle", 256.5},
      {QuantityUnchecked, "Schulz,10_nm,5", 0.0},  // not evaluated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // value and reason are preset so the checks show that success overwrites both: the number is
    // stored and the reason is cleared.
    double value = -1.0;
    char reason[256] = "untouched";
    EXPECT_EQ(Success, parameter_quantity_check("x", c.text, c.quantity, &value, nullptr, reason,
                                                sizeof reason));
    EXPECT_DOUBLE_EQ(c.value, value);
    EXPECT_STREQ("", reason);
  }
}

TEST(ParameterQuantity, RefusalsSayWhatFits) {
  struct Case {
    const char* name;
    int quantity;
    const char* text;
    int status;
    const char* reason;
  };
  // Wrong units give UnknownUnit with "name: text is X; give hint". Texts that do not evaluate
  // give "The value of name is no number: text", then the cause and the hint. A fraction where a
  // count is wanted gives OutOfRange. "2nm" has no underscore, so the text left over gives Failed.
  const Case cases[] = {
      {"wavelength", QuantityWavelength, "5_deg", UnknownUnit,
       "wavelength: 5_deg is an angle; give a length (0.1_nm, 1_Ao) or a photon energy "
       "(12.4_keV)"},
      {"wavelength", QuantityWavelength, "1_A", UnknownUnit,
       "wavelength: 1_A is an electric current; give a length (0.1_nm, 1_Ao) or a photon energy "
       "(12.4_keV)"},
      {"-d", QuantityLength, "1_kg*1_s", UnknownUnit,
       "-d: 1_kg*1_s is a quantity in kg s; give a length (1_mm, 172_um, 2.5_m)"},
      {"-d", QuantityLength, "1_nm+1_s", UnknownUnit,
       "-d: the units of 1_nm+1_s do not fit together; give a length (1_mm, 172_um, 2.5_m)"},
      {"-vfr", QuantityNumber, "5_deg", UnknownUnit,
       "-vfr: 5_deg is an angle; give a plain number (0.5)"},
      {"-ppsi", QuantityAngle, "1_sr", UnknownUnit,
       "-ppsi: 1_sr is a solid angle; give an angle (5_deg, 0.1_rad)"},
      {"-dre", QuantityInverseVolume, "10/nm2", UnknownUnit,
       "-dre: 10/nm2 is an inverse area; give an inverse volume (10.0/nm3, 1e28)"},
      {"-timv", QuantityTime, "1_Hz", UnknownUnit,
       "-timv: 1_Hz is a frequency; give a time (1_s, 10_ms)"},
      {"-sat", QuantityCount, "30.5", OutOfRange,
       "-sat: 30.5 is not a whole number; give a whole number (30)"},
      {"-dre", QuantityInverseVolume, "nan", NoFloatNumber,
       "The value of -dre is no number: nan\n       (expression is not a float number); give an "
       "inverse volume (10.0/nm3, 1e28)"},
      {"-trm", QuantityNumber, "1/0", DivByZero,
       "The value of -trm is no number: 1/0\n       (division by zero); give a plain number (0.5)"},
      {"wavelength", QuantityWavelength, "2nm", Failed,
       "The value of wavelength is no number: 2nm\n       (text left after the expression); give a "
       "length (0.1_nm, 1_Ao) or a photon energy (12.4_keV)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = -1.0;
    NumDimension dim;
    char reason[512] = "";
    EXPECT_EQ(c.status, parameter_quantity_check(c.name, c.text, c.quantity, &value, &dim, reason,
                                                 sizeof reason));
    EXPECT_STREQ(c.reason, reason);
    // On refusal the value is reset to 0 and the dimension comes back plain, whatever the text
    // held.
    EXPECT_EQ(0.0, value);
    EXPECT_TRUE(num_dimensionless(&dim));
  }
  // A short buffer gets a terminated beginning; none at all is allowed.
  char reason[12];
  // The 12-byte buffer holds 11 characters plus the terminator, exactly "wavelength:".
  EXPECT_EQ(UnknownUnit, parameter_quantity_check("wavelength", "5_deg", QuantityWavelength,
                                                  nullptr, nullptr, reason, sizeof reason));
  EXPECT_STREQ("wavelength:", reason);
  // With value, dim and reason all null, the status is still computed and returned.
  EXPECT_EQ(UnknownUnit, parameter_quantity_check("wavelength", "5_deg", QuantityWavelength,
                                                  nullptr, nullptr, nullptr, 0));
}

TEST(ParameterQuantity, FitsAndHints) {
  // Dimensions are taken by parsing one unit of each kind; a default-built NumDimension is a plain
  // number.
  NumDimension length, energy, angle;
  num_str2double_dim("1_m", nullptr, &length, nullptr);
  num_str2double_dim("1_J", nullptr, &energy, nullptr);
  num_str2double_dim("1_rad", nullptr, &angle, nullptr);
  const NumDimension plain;
  // A wavelength fits either a length or an energy, a plain length refuses an energy, and a plain
  // number refuses an angle.
  EXPECT_TRUE(parameter_quantity_fits(QuantityWavelength, &length));
  EXPECT_TRUE(parameter_quantity_fits(QuantityWavelength, &energy));
  EXPECT_FALSE(parameter_quantity_fits(QuantityLength, &energy));
  EXPECT_FALSE(parameter_quantity_fits(QuantityNumber, &angle));
  for (int q = QuantityUnchecked; q < EndParameterQuantity; ++q) {
    SCOPED_TRACE(q);
    EXPECT_TRUE(parameter_quantity_fits(q, &plain));  // a plain number fits everything
    EXPECT_STRNE("", parameter_quantity_hint(q));
  }
  // EndParameterQuantity lies past the last quantity and gets the catch-all hint.
  EXPECT_STREQ("anything", parameter_quantity_hint(EndParameterQuantity));
}

}  // namespace
