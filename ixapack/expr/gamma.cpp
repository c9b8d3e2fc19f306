#include "gamma.h"

#include <cmath>

namespace {
constexpr double kLargest = 1.7976931348623157e308;
}  // namespace

double _loggamma(double x) noexcept {
  const double y = x - 1.0;
  if (y <= 1.0) return 1.0;
  const double y2 = y * y;
  const double y3 = y2 * y;
  const double y5 = y3 * y2;
  const double y7 = y5 * y2;
  return (y + 0.5) * std::log(y) - y + 0.9189385332046727 + 1.0 / (12.0 * y) - 1.0 / (360.0 * y3) +
         1.0 / (1260.0 * y5) - 1.0 / (1680.0 * y7);
}

double gamma(double X) noexcept {
  // A not-a-number argument would never leave the recursion; it has no gamma value.
  if (std::isnan(X)) return X;
  double H = 1.0;
  while (std::fabs(X - 2.0) >= 1e-6) {
    if (std::fabs(X) < 1e-30) return kLargest;
    if (X < 2.0) {
      // Very negative arguments would take ~|X| steps. Below -1000 the recursion can only
      // end at a pole (a whole number) or with H underflowed to 0: |H| is at most
      // 1/(999! * 1e-13), far below the smallest double.
      if (X < -1000.0) return X == std::floor(X) ? kLargest : 0.0;
      H = H / X;
      X = X + 1.0;
    } else if (X >= 20.0) {
      return H * std::exp(_loggamma(X));
    } else if (X >= 3.0) {
      X = X - 1.0;
      H = H * X;
    } else {
      const double Y = X - 2.0;
      return H * (0.9999999758 +
                  Y * (0.4227874605 +
                       Y * (0.4117741955 +
                            Y * (0.0821117404 +
                                 Y * (0.0721101567 +
                                      Y * (0.00445114 + Y * (0.0051589951 + Y * 0.0016063118)))))));
    }
  }
  return H;
}
