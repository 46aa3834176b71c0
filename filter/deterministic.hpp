// The few elementary functions the design needs, worked from + - * / and exact scaling alone (or
// from numbers/elementary's exponential), so that the refinement, which follows the last bits of
// every step, takes the same path on Linux and Windows, where the C libraries' log, pow and cosh
// differ in the last place. Within a few ulp of the exact values; double precision.
#pragma once

#include <complex>

namespace pizora::filter {

// ln x for x > 0 (NaN below, -infinity at 0, infinity at infinity).
double lnOf(double x);
double log10Of(double x);
// x^y for x > 0.
double powerOf(double x, double y);
double coshOf(double x);
double sinhOf(double x);
double acoshOf(double x);  // x >= 1
double asinhOf(double x);
// |z| as sqrt(re^2 + im^2) (the values here are far from overflow).
double magnitude(std::complex<double> z);
// a / b by the textbook formula, (a conj b) / |b|^2: the values here are far from overflow and
// underflow, and the library's division, which guards against both, is a call of its own.
std::complex<double> quotient(std::complex<double> a, std::complex<double> b);
// sin and cos of an angle in radians given as a fraction of pi (angle = share * pi).
double sinPi(double share);
double cosPi(double share);

}  // namespace pizora::filter
