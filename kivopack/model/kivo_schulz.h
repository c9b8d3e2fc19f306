// kivo_schulz: averages over spheres whose radii follow a Schulz distribution.
//
// The Schulz distribution of radii R with mean Rm and width parameter Z > -1 has the density
// p(R) = ((Z+1)/Rm)^(Z+1) R^Z exp(-(Z+1) R/Rm) / gamma(Z+1); its relative width is
// 1/sqrt(Z+1), so large Z approaches one radius. F(x) = 3 (sin x - x cos x) / x^3 is the
// form factor amplitude of a homogeneous sphere.
#ifndef ORBIS_KIVO_SCHULZ_H
#define ORBIS_KIVO_SCHULZ_H

// <R^6 F^2(qR * R/Rm)> / Rm^6 for the Schulz distribution of parameter Z, where qR is the
// scattering vector q times the mean radius Rm: the intensity of the distribution relative
// to spheres of the mean radius. It tends to <R^6>/Rm^6 as qR -> 0 and to F^2(qR) as Z
// grows. A closed form; below qR = 0.04, where it loses its precision, the value at 0.04 is
// returned (the true average lies higher by about <R^8>/<R^6> (0.04^2 - qR^2)/5 relative:
// up to 2 percent for Z = 0), and for Z > 10000 the limit for qR -> 0. Returns -1 for Z <= -1 (and
// Z not a number).
double f2_schulz(double Z, double qR);

// The mean of R^3 for the Schulz distribution of mean R and parameter Z:
// R^3 (Z+3)(Z+2)/(Z+1)^2. Returns -1 for Z <= -1 (and Z not a number).
double R3_schulz(double R, double Z);

#endif
