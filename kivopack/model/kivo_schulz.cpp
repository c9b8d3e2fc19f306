#include "kivo_schulz.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kQRMin = 0.04;      // the closed form is evaluated at qR >= kQRMin
constexpr double kLargeZ = 10000.0;  // above, small qR uses the limit formula
constexpr double kLargeA = 1000.0;   // above, a form of the terms that cannot overflow
constexpr double kEps1 = 0.1;        // beta above: the cosine form of G
constexpr double kEps2 = 0.05;       // beta above: the half-angle form; below: series
}  // namespace

double f2_schulz(double Z, double qR) {
  if (!(Z > -1.0)) return -1.0;
  const double Zp1 = Z + 1.0;
  const double Zp2 = Z + 2.0;
  const double Zp3 = Z + 3.0;
  const double Zp5 = Z + 5.0;
  if (Z > kLargeZ && qR < kQRMin) {
    return 3.0 * (Zp2 / Zp1) * std::pow(Zp3 / Zp1, 4.0) + 0.4 - 2.4 * std::pow(Zp2 / Zp1, 5.0);
  }
  // std::max would turn a not-a-number qR into kQRMin; let it propagate instead.
  const double x = std::isnan(qR) ? qR : std::max(qR, kQRMin);
  const double a = Zp1 / x;
  const double alpha = std::atan(2.0 * x / Zp1);
  const double beta = Zp1 * alpha;
  const double C = (Zp2 / Zp1) * x * x;
  double A, D, E, G;
  if (a < kLargeA) {
    const double L = std::log(a);
    const double M = std::log(a * a + 4.0);
    A = std::exp(Zp1 * L - 0.5 * Zp1 * M);
    D = Zp1 * Zp2 * std::exp(Zp1 * L - 0.5 * Zp3 * M);
    E = -2.0 * Zp1 * std::exp(Zp1 * L - 0.5 * Zp2 * M);
    if (beta > kEps1) {
      G = 1.0 - A * std::cos(beta);
    } else if (beta > kEps2) {
      const double h = std::sin(0.5 * beta);
      G = 1.0 - A + 2.0 * A * h * h;
    } else {
      G = 1.0 - A + 2.0 * A * x * x;
    }
  } else {
    // ln(4/a^2 + 1) with log1p: a plain log of 1 + 4/a^2 keeps only a few digits of this
    // tiny number, and 1 - A below (about Zp1 * T / 2) would lose them all for large Z.
    const double T = std::log1p(4.0 / (a * a));
    A = std::exp(-0.5 * Zp1 * T);
    D = C * std::exp(-0.5 * Zp3 * T);
    E = -2.0 * x * std::exp(-0.5 * Zp2 * T);
    const double h = std::sin(0.5 * beta);
    if (beta > kEps1) {
      G = 1.0 - A * std::cos(beta);
    } else if (beta > kEps2) {
      G = 1.0 - A + 2.0 * A * h * h;
    } else {
      const double u = 1.0 / (a * a);
      G = (2.0 * Zp1 - (2.0 * Zp1 * Zp3 + (8.0 / 3.0) * (Zp5 + Zp1 + Zp3) * u) * u) * u +
          2.0 * A * h * h;
    }
  }
  const double x2 = x * x;
  const double x6 = x2 * x2 * x2;
  return 4.5 * (((G + C) + D * std::cos(Zp3 * alpha)) + E * std::sin(Zp2 * alpha)) / x6;
}

double R3_schulz(double R, double Z) {
  if (!(Z > -1.0)) return -1.0;
  return R * (R * R) * (((Z + 3.0) * (Z + 2.0) / (Z + 1.0)) / (Z + 1.0));
}
