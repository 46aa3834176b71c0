/*
 * Logarithms, powers, hyperbolic functions, complex helpers and sines, each a pure function with
 * no shared state. lnOf does the real work for the logarithms, and log10Of, powerOf, acoshOf and
 * asinhOf all pass through it, so its error carries into theirs. Powers, cosh and sinh end in
 * exponential, the sines in sinCosDegrees.
 */
#include "filter/deterministic.hpp"

#include <cmath>
#include <limits>

#include "numbers/elementary.hpp"

namespace pizora::filter {

namespace {

// ln 2 in two parts: the high part has trailing zero bits, so k * high is exact.
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;
constexpr double kLn10 = 2.302585092994045684;

}  // namespace

double lnOf(double x) {
  if (std::isnan(x) || x < 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (x == 0) {
    return -std::numeric_limits<double>::infinity();
  }
  if (std::isinf(x)) {
    return x;
  }
  int exponent = 0;
  double m = std::frexp(x, &exponent);  // exact: x = m 2^exponent, m in [0.5, 1)
  // Keeps m within sqrt(1/2) to sqrt(2), so s stays small: x = 5 gives 0.625 and 3, then 1.25 and
  // 2, s = 0.111.
  if (m < 0.70710678118654752440) {
    m *= 2;
    --exponent;
  }
  // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716: the series to s^23.
  const double s = (m - 1) / (m + 1);
  const double s2 = s * s;
  double term = s;
  double sum = 0;
  for (int k = 1; k <= 23; k += 2) {
    sum += term / k;
    term *= s2;
  }
  // The small terms are summed first, so their low bits survive the addition to the large exact
  // product.
  return exponent * kLn2High + (exponent * kLn2Low + 2 * sum);
}

double log10Of(double x) {
  return lnOf(x) / kLn10;
}

double powerOf(double x, double y) {
  return exponential(y * lnOf(x));
}

double coshOf(double x) {
  const double e = exponential(x);
  return (e + 1 / e) / 2;
}

double sinhOf(double x) {
  // Near zero e and 1 / e almost cancel; the first omitted term, x^5 / 120, is negligible here.
  if (std::abs(x) < 1e-5) {
    return x + x * x * x / 6;
  }
  const double e = exponential(x);
  return (e - 1 / e) / 2;
}

double acoshOf(double x) {
  return lnOf(x + std::sqrt(x * x - 1));
}

double asinhOf(double x) {
  // Works on |x| because x + sqrt(x^2 + 1) cancels for large negative x; asinh is odd, so the sign
  // is restored afterwards.
  const double a = std::abs(x);
  const double r = lnOf(a + std::sqrt(a * a + 1));
  return x < 0 ? -r : r;
}

double magnitude(std::complex<double> z) {
  return std::sqrt(z.real() * z.real() + z.imag() * z.imag());
}

std::complex<double> quotient(std::complex<double> a, std::complex<double> b) {
  const double norm = b.real() * b.real() + b.imag() * b.imag();
  return {(a.real() * b.real() + a.imag() * b.imag()) / norm,
          (a.imag() * b.real() - a.real() * b.imag()) / norm};
}

double sinPi(double share) {
  return sinCosDegrees(180 * share).sine;
}

double cosPi(double share) {
  return sinCosDegrees(180 * share).cosine;
}

}  // namespace pizora::filter
