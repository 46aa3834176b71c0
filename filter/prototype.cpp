#include "filter/prototype.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pizora::filter {

namespace {

// The Chebyshev ripple factor: eps^2 = 10^(ripple / 10) - 1.
double epsilon(const Prototype& prototype) {
  if (prototype.response == Response::Butterworth) {
    return 1;
  }
  return std::sqrt(std::pow(10.0, prototype.rippleDb / 10) - 1);
}

double chebyshevT(int n, double x) {
  if (std::abs(x) <= 1) {
    return std::cos(n * std::acos(x));
  }
  const double t = std::cosh(n * std::acosh(std::abs(x)));
  return (x < 0 && n % 2 == 1) ? -t : t;
}

}  // namespace

std::vector<double> prototypeG(const Prototype& prototype) {
  const int n = prototype.order;
  const double pi = std::numbers::pi;
  std::vector<double> g(n + 2);
  g[0] = 1;
  if (prototype.response == Response::Butterworth) {
    for (int k = 1; k <= n; ++k) {
      g[k] = 2 * std::sin((2 * k - 1) * pi / (2 * n));
    }
    g[n + 1] = 1;
    return g;
  }
  // The Chebyshev values by the classical recursion: beta = ln coth(ripple / 17.37),
  // gamma = sinh(beta / 2n), a_k = sin((2k - 1) pi / 2n), b_k = gamma^2 + sin^2(k pi / n).
  const double beta = std::log(1 / std::tanh(prototype.rippleDb / (40 / std::numbers::ln10)));
  const double gamma = std::sinh(beta / (2 * n));
  auto a = [&](int k) { return std::sin((2 * k - 1) * pi / (2 * n)); };
  auto b = [&](int k) { return gamma * gamma + std::pow(std::sin(k * pi / n), 2); };
  g[1] = 2 * a(1) / gamma;
  for (int k = 2; k <= n; ++k) {
    g[k] = 4 * a(k - 1) * a(k) / (b(k - 1) * g[k - 1]);
  }
  g[n + 1] = n % 2 == 1 ? 1 : std::pow(1 / std::tanh(beta / 4), 2);
  return g;
}

std::vector<std::complex<double>> prototypePoles(const Prototype& prototype) {
  const int n = prototype.order;
  double sigma = 1;
  double omega = 1;
  if (prototype.response == Response::Chebyshev) {
    const double a = std::asinh(1 / epsilon(prototype)) / n;
    sigma = std::sinh(a);
    omega = std::cosh(a);
  }
  std::vector<std::complex<double>> poles;
  for (int k = 1; k <= n; ++k) {
    const double theta = (2 * k - 1) * std::numbers::pi / (2 * n);
    poles.emplace_back(-sigma * std::sin(theta), omega * std::cos(theta));
  }
  return poles;
}

double prototypeLossDb(const Prototype& prototype, double omega) {
  const double e = epsilon(prototype);
  const double t = prototype.response == Response::Butterworth
                       ? std::pow(std::abs(omega), prototype.order)
                       : chebyshevT(prototype.order, omega);
  return 10 * std::log10(1 + e * e * t * t);
}

double prototypeOmegaAt(const Prototype& prototype, double lossDb) {
  const double e = epsilon(prototype);
  const double t = std::sqrt(std::pow(10.0, lossDb / 10) - 1) / e;
  if (prototype.response == Response::Butterworth) {
    return std::pow(t, 1.0 / prototype.order);
  }
  return std::cosh(std::acosh(std::max(t, 1.0)) / prototype.order);
}

double predistortionLimit(const Prototype& prototype) {
  double least = INFINITY;
  for (const std::complex<double>& p : prototypePoles(prototype)) {
    least = std::min(least, std::abs(p.real()));
  }
  return 1 / least;
}

}  // namespace pizora::filter
