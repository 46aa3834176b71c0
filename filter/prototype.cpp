/*
 * Works out lowpass prototypes directly from formulas, with no state kept between calls. The
 * element values have a path of their own, while the Chebyshev poles, the loss and its inverse
 * share one ripple factor and so describe the same response. The compensation limit is read off
 * the poles. Sines and cosines take their angles in units of pi, and the order must be at least 1,
 * since several formulas divide by it.
 */
#include "filter/prototype.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "filter/deterministic.hpp"

namespace pizora::filter {

namespace {

// The Chebyshev ripple factor: eps^2 = 10^(ripple / 10) - 1.
double epsilon(const Prototype& prototype) {
  // A factor of 1 puts the Butterworth loss at Omega = 1 at 10 log10(2), about 3.01 dB.
  if (prototype.response == Response::Butterworth) {
    return 1;
  }
  return std::sqrt(powerOf(10.0, prototype.rippleDb / 10) - 1);
}

// T_n(x) by its recurrence, T_(k+1) = 2 x T_k - T_(k-1): + - * alone.
double chebyshevT(int n, double x) {
  double previous = 1;
  double t = x;
  // Runs n - 1 times, so n must be at least 1: T_3(2) goes 2, 7, 26.
  for (int k = 1; k < n; ++k) {
    const double next = 2 * x * t - previous;
    previous = t;
    t = next;
  }
  return t;
}

double powerN(double x, int n) {
  double p = 1;
  for (int k = 0; k < n; ++k) {
    p *= x;
  }
  return p;
}

}  // namespace

std::vector<double> prototypeG(const Prototype& prototype) {
  const int n = prototype.order;
  std::vector<double> g(n + 2);
  g[0] = 1;
  if (prototype.response == Response::Butterworth) {
    for (int k = 1; k <= n; ++k) {
      g[k] = 2 * sinPi((2.0 * k - 1) / (2 * n));
    }
    g[n + 1] = 1;
    return g;
  }
  // The Chebyshev values by the classical recursion: beta = ln coth(ripple / 17.37),
  // gamma = sinh(beta / 2n), a_k = sin((2k - 1) pi / 2n), b_k = gamma^2 + sin^2(k pi / n).
  const double x = prototype.rippleDb / (40 / std::numbers::ln10);
  const double beta = lnOf(coshOf(x) / sinhOf(x));
  const double gamma = sinhOf(beta / (2 * n));
  auto a = [&](int k) { return sinPi((2.0 * k - 1) / (2 * n)); };
  auto b = [&](int k) {
    const double s = sinPi(static_cast<double>(k) / n);
    return gamma * gamma + s * s;
  };
  g[1] = 2 * a(1) / gamma;
  for (int k = 2; k <= n; ++k) {
    // Divides by the value before it, so k has to rise from 2 with g[1] already set.
    g[k] = 4 * a(k - 1) * a(k) / (b(k - 1) * g[k - 1]);
  }
  const double coth = coshOf(beta / 4) / sinhOf(beta / 4);
  // An even order ends in an unequal termination: 0.1 dB at order 2 gives g[3] of about 1.355.
  g[n + 1] = n % 2 == 1 ? 1 : coth * coth;
  return g;
}

std::vector<std::complex<double>> prototypePoles(const Prototype& prototype) {
  const int n = prototype.order;
  double sigma = 1;
  double omega = 1;
  if (prototype.response == Response::Chebyshev) {
    const double a = asinhOf(1 / epsilon(prototype)) / n;
    sigma = sinhOf(a);
    omega = coshOf(a);
  }
  std::vector<std::complex<double>> poles;
  for (int k = 1; k <= n; ++k) {
    const double theta = (2.0 * k - 1) / (2 * n);  // of pi
    poles.emplace_back(-sigma * sinPi(theta), omega * cosPi(theta));
  }
  return poles;
}

double prototypeLossDb(const Prototype& prototype, double omega) {
  const double e = epsilon(prototype);
  const double t = prototype.response == Response::Butterworth
                       ? powerN(std::abs(omega), prototype.order)
                       : chebyshevT(prototype.order, omega);
  return 10 * log10Of(1 + e * e * t * t);
}

double prototypeOmegaAt(const Prototype& prototype, double lossDb) {
  const double e = epsilon(prototype);
  const double t = std::sqrt(powerOf(10.0, lossDb / 10) - 1) / e;
  if (prototype.response == Response::Butterworth) {
    return powerOf(t, 1.0 / prototype.order);
  }
  // For x >= 1, T_n(x) = cosh(n acosh x), inverted here; the floor of 1 keeps acosh defined when
  // lossDb is not above the ripple.
  return coshOf(acoshOf(std::max(t, 1.0)) / prototype.order);
}

double predistortionLimit(const Prototype& prototype) {
  double least = INFINITY;
  for (const std::complex<double>& p : prototypePoles(prototype)) {
    // For Butterworth of order 2 both real parts are -0.707, which makes the limit 1.414.
    least = std::min(least, std::abs(p.real()));
  }
  return 1 / least;
}

}  // namespace pizora::filter
