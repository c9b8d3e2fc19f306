#include "kivo_schulz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// ---- gold model: the average over the Schulz density by quadrature --------------------------

// Sphere form factor amplitude F(x) = 3 (sin x - x cos x) / x^3.
double sphere_amplitude(double x) {
  if (std::fabs(x) < 1e-2) {
    const double x2 = x * x;
    return 1.0 - x2 / 10.0 + x2 * x2 / 280.0;
  }
  return 3.0 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
}

// Composite Simpson over [lo, hi] with n (even) intervals.
template <class F>
double simpson(F f, double lo, double hi, int n) {
  const double h = (hi - lo) / n;
  double sum = f(lo) + f(hi);
  for (int i = 1; i < n; ++i) sum += f(lo + i * h) * (i % 2 ? 4.0 : 2.0);
  return sum * h / 3.0;
}

// <R^k g(R)> / <1> over the Schulz density of mean 1 and parameter Z, p(R) ~ R^Z e^-(Z+1)R.
// The weight is scaled to 1 at its mode so that large Z neither overflows nor underflows.
template <class G>
double schulz_average(double Z, int k, G g) {
  const double mode = Z / (Z + 1.0);
  const double log_peak = Z > 0 ? Z * std::log(mode) - (Z + 1.0) * mode : 0.0;
  auto weight = [&](double R) {
    if (R <= 0.0) return Z == 0.0 ? 1.0 : 0.0;
    return std::exp(Z * std::log(R) - (Z + 1.0) * R - log_peak);
  };
  // Wide enough for the density and for R^k times it (a gamma density of shape Z+k+1).
  const double lo = std::max(0.0, 1.0 - 40.0 / std::sqrt(Z + 1.0));
  const double hi = (Z + k + 1.0) / (Z + 1.0) + 40.0 * std::sqrt(Z + k + 1.0) / (Z + 1.0);
  const int n = 200000;
  const double num =
      simpson([&](double R) { return weight(R) * std::pow(R, k) * g(R); }, lo, hi, n);
  const double den = simpson(weight, lo, hi, n);
  return num / den;
}

// <R^6 F^2(qR R)> for mean radius 1.
double gold_f2(double Z, double qR) {
  return schulz_average(Z, 6, [&](double R) {
    const double f = sphere_amplitude(qR * R);
    return f * f;
  });
}

// ---- tests -------------------------------------------------------------------------------

TEST(F2Schulz, QuotedValuesAgreeWithQuadrature) {
  const struct {
    double Z, qR, quoted;
  } cases[] = {{10, 2.0, 0.495503}, {3, 1.0, 4.45716}, {5, 0.04, 7.11976}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "Z=" << c.Z << " qR=" << c.qR);
    const double value = f2_schulz(c.Z, c.qR);
    EXPECT_NEAR(c.quoted, value, 1e-6 * c.quoted + 5e-7);
    EXPECT_NEAR(gold_f2(c.Z, c.qR), value, 1e-6 * c.quoted);
  }
}

// The closed form over the range of qR a profile uses, against the quadrature, including
// the deep minima of narrow distributions near the zeros of F.
TEST(F2Schulz, ClosedFormMatchesQuadratureOverZAndQR) {
  double max_rel = 0.0, max_rel_q = 0.0, max_rel_z = 0.0;
  for (double Z : {0.0, 1.0, 5.0, 50.0, 1e5}) {
    for (double qR = 0.04; qR <= 20.0 * 1.0001; qR *= 1.17) {
      SCOPED_TRACE(testing::Message() << "Z=" << Z << " qR=" << qR);
      const double gold = gold_f2(Z, qR);
      const double value = f2_schulz(Z, qR);
      EXPECT_NEAR(gold, value, 2e-6 * gold);
      const double rel = std::fabs(value - gold) / gold;
      if (rel > max_rel) {
        max_rel = rel;
        max_rel_q = qR;
        max_rel_z = Z;
      }
    }
  }
  std::printf("f2_schulz vs quadrature, qR 0.04..20: max relative deviation %.3g (Z=%g, qR=%g)\n",
              max_rel, max_rel_z, max_rel_q);
}

// Below qR = 0.04 the closed form is held at its value there. Since F^2(x) = 1 - x^2/5 + ...,
// the true average falls by about <R^8>/<R^6> (qR^2 - 0.04^2)/5 relative to that, which for
// the broad Z = 0 reaches 2 percent; the held value must not be further off than that. For
// Z > 10000 the forward value itself is used, off by the fall from qR = 0 instead.
TEST(F2Schulz, HeldAtItsValueBelowQR004) {
  EXPECT_EQ(f2_schulz(5, 0.04), f2_schulz(5, 0.01));
  EXPECT_EQ(f2_schulz(5, 0.04), f2_schulz(5, 0.0));
  double max_rel = 0.0;
  for (double Z : {0.0, 1.0, 5.0, 50.0, 1e5}) {
    const double r8_over_r6 = (Z + 7.0) * (Z + 8.0) / ((Z + 1.0) * (Z + 1.0));
    for (double qR : {0.0, 0.001, 0.01, 0.02, 0.039}) {
      SCOPED_TRACE(testing::Message() << "Z=" << Z << " qR=" << qR);
      const double gold = gold_f2(Z, qR);
      const double rel = std::fabs(f2_schulz(Z, qR) - gold) / gold;
      const double span = Z > 10000 ? qR * qR : 0.04 * 0.04 - qR * qR;
      EXPECT_LT(rel, 1.1 * r8_over_r6 * span / 5.0 + 2e-6);
      max_rel = std::max(max_rel, rel);
    }
  }
  std::printf("f2_schulz below qR=0.04 (held): max relative deviation %.3g\n", max_rel);
  // For very large Z the small-qR limit is that of one radius.
  EXPECT_NEAR(1.0, f2_schulz(1e9, 0.01), 1e-6);
}

TEST(F2Schulz, LargeZApproachesMonodisperseSpheres) {
  for (double qR : {0.5, 2.0, 4.0, 9.0}) {
    SCOPED_TRACE(qR);
    const double f = sphere_amplitude(qR);
    EXPECT_NEAR(f * f, f2_schulz(1e7, qR), 1e-5 * f * f + 1e-9);
  }
}

TEST(R3Schulz, MeanCubeOfTheDistribution) {
  for (double Z : {0.0, 1.0, 5.0, 50.0}) {
    SCOPED_TRACE(Z);
    const double gold = schulz_average(Z, 3, [](double) { return 1.0; });
    EXPECT_NEAR(gold * 8.0, R3_schulz(2.0, Z), 1e-8 * gold * 8.0);
  }
}

TEST(Schulz, ZAtOrBelowMinusOneIsRefused) {
  for (double Z : {-1.0, -1.5, -100.0, std::nan("")}) {
    SCOPED_TRACE(Z);
    EXPECT_EQ(-1.0, f2_schulz(Z, 1.0));
    EXPECT_EQ(-1.0, R3_schulz(1.0, Z));
  }
}

}  // namespace
