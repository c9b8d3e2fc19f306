/*
 * Checks gamma against fixed values and against std::tgamma, then its edge cases: poles give
 * DBL_MAX, very negative non-integers give 0, NaN stays NaN, and 1000 overflows to HUGE_VAL. It
 * also checks _loggamma against std::lgamma for large arguments.
 */
#include "gamma.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

TEST(Gamma, KnownValues) {
  const struct {
    double x, value;
  } cases[] = {
      {1, 1},
      {2, 1},
      {3, 2},
      {5, 24},
      {10, 362880},
      {0.5, 1.7724538509055159},
      {1.5, 0.886226925452758},
      {2.5, 1.329340388179137},
      {-0.5, -3.5449077018110318},
      {-1.5, 2.3632718012073548},
      {0.1, 9.513507698668732},
      {19.5, 2.772432298633372e16},
      {20, 1.21645100408832e17},
      {25.5, 3.0867705405286966e24},
      {100, 9.332621544394415e155},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    // The tolerance is scaled by the size of the expected value, so the check is relative and
    // works for values from 1 up to about 1e155.
    EXPECT_NEAR(c.value, gamma(c.x), std::fabs(c.value) * 1e-7);
    // The independent value from the C library.
    EXPECT_NEAR(std::tgamma(c.x), gamma(c.x), std::fabs(c.value) * 1e-7);
  }
}

TEST(Gamma, PolesGiveTheLargestDouble) {
  for (double x : {0.0, -1.0, -2.0, -7.0, -2e6}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(DBL_MAX, gamma(x));
  }
}

TEST(Gamma, ExtremeArgumentsEnd) {
  EXPECT_EQ(0.0, gamma(-2e6 - 0.5));
  EXPECT_EQ(0.0, gamma(-1000.5));
  EXPECT_EQ(0.0, gamma(-999.5));  // through the recursion
  EXPECT_EQ(DBL_MAX, gamma(-999.0));
  EXPECT_NEAR(std::tgamma(-170.5), gamma(-170.5), 1e-7 * std::fabs(std::tgamma(-170.5)));
  EXPECT_TRUE(std::isnan(gamma(NAN)));
  EXPECT_EQ(HUGE_VAL, gamma(1000));
  // At -1e5+0.5 the true value is far below any double, so the absolute tolerance of 1e-300
  // accepts a result of 0 or any value that small.
  EXPECT_NEAR(std::tgamma(-1e5 + 0.5), gamma(-1e5 + 0.5), 1e-300);
}

TEST(Gamma, LogGammaStirling) {
  EXPECT_NEAR(std::lgamma(30.0), _loggamma(30.0), 1e-10);
  EXPECT_NEAR(std::lgamma(150.0), _loggamma(150.0), 1e-9);
  EXPECT_EQ(1.0, _loggamma(2.0));
}

}  // namespace
