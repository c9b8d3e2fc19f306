// gamma: the gamma function of the expression evaluator and the scattering models.
#ifndef ORBIS_GAMMA_H
#define ORBIS_GAMMA_H

// The C library may declare an obsolete gamma (a logarithmic alias) in <cmath>; this
// declaration replaces it for the whole program, with the same C linkage.
#include <cmath>

extern "C" {

// The gamma function, by recursion to the interval [2, 3] and a polynomial there (relative
// error about 1e-8). Arguments of 20 and above go through _loggamma. At a pole (0 or a
// negative integer, an argument that reaches |X| < 1e-30 in the recursion) returns the
// largest double, 1.7976931348623157e308.
double gamma(double X) noexcept;

// Stirling's series for ln(gamma(x)), meant for x >= 20; returns 1.0 for x <= 2.
double _loggamma(double x) noexcept;
}

#endif
