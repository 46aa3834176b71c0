// The exponential, the logarithm and the sine and cosine of an angle in degrees in double
// precision, worked
// from + - * / alone (and exact scaling by powers of two), so that Linux and Windows give the
// same bits where the C libraries' exp, pow, sin and cos differ in the last place. Held to MPFR
// by tests/elementary_accuracy_tests.cpp: within 1.5 ulp of the exact value.
#pragma once

namespace pizora {

// e^x; 0 below -745.2, infinity above 709.79, NaN for NaN.
double exponential(double x);

// ln x; -infinity at 0, NaN below it or for NaN, infinity at infinity.
double logarithm(double x);

// 10 log10(power): the level in dB of a power ratio (|S21|^2), the product by 10 / ln(10) in two
// parts.
double powerDecibels(double power);

// 10^(dB / 20): the amplitude ratio of a level in dB, from the exact product of dB and
// ln(10) / 20 (so a large level loses no digits to the product's rounding).
double decibelsToRatio(double dB);

struct SineCosine {
  double sine = 0;
  double cosine = 0;
};

// sin and cos of `degrees`: the angle is reduced by exact multiples of 90 degrees before it is
// turned into radians, so multiples of 90 give exactly 0 and +-1. NaN for an angle that is not
// finite.
SineCosine sinCosDegrees(double degrees);

}  // namespace pizora
