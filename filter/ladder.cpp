#include "filter/ladder.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "filter/deterministic.hpp"

namespace pizora::filter {

namespace {

using Complex = std::complex<double>;

// The chain the analysis solves: node k has a shunt admittance, a series admittance joins node k
// to node k + 1; a source of EMF 1 behind `sourceOhms` drives node 0, `loadOhms` loads the last.
// The nodes a ladder's analysis can hold: twelve crystals, the node before them and the two of
// the L networks are 15. Fixed, so the analysis, the refinement's inner loop, allocates nothing.
constexpr std::size_t kMaxNodes = 32;

// The nodes' shunt admittances and the series admittances between them.
struct Chain {
  std::array<Complex, kMaxNodes> shunt{};
  std::array<Complex, kMaxNodes> series{};
  std::size_t nodes = 0;
  std::size_t links = 0;

  void addShunt(Complex y) { shunt[nodes++] = y; }
  void addSeries(Complex y) { series[links++] = y; }
};

void addLNetwork(Chain& chain, const LNetwork& network, const Matching& matching, double w,
                 bool atInput) {
  const double w0 = 2 * std::numbers::pi * matching.f0;
  const Complex inductor{w0 * network.L / matching.inductorQ, w * network.L};
  const Complex capacitor{0, w * network.C};
  // At the input the system comes first, at the output the filter does.
  const bool capacitorFirst = atInput != network.shuntAtFilter;
  if (capacitorFirst) {
    chain.shunt[chain.nodes - 1] += capacitor;
    chain.addSeries(quotient(1.0, inductor));
    chain.addShunt(0);
  } else {
    chain.addSeries(quotient(1.0, inductor));
    chain.addShunt(capacitor);
  }
}

}  // namespace

std::complex<double> branchImpedance(const Crystal& crystal, double seriesC, double f) {
  const double w = 2 * std::numbers::pi * f;
  const double wr = 2 * std::numbers::pi * crystal.fr;
  // w Ls - 1 / (w Cs) = w Ls (w - wr)(w + wr) / w^2, without the cancellation of two large terms.
  const double x = w * crystal.Ls * ((w - wr) / w) * ((w + wr) / w);
  const Complex arm{crystal.Rs, x};
  Complex z = quotient(arm, 1.0 + arm * Complex{0, w * crystal.Co});
  if (seriesC != 0) {
    z += Complex{0, -1 / (w * seriesC)};
  }
  return z;
}

Point analyse(const Ladder& ladder, const Matching& matching, double f) {
  const double w = 2 * std::numbers::pi * f;
  const std::size_t n = ladder.crystals.size();
  if (n + 3 > kMaxNodes) {
    return Point{.f = f, .s21 = NAN, .s11 = NAN};
  }
  Chain chain;
  chain.addShunt(0);
  double sourceOhms = ladder.R1;
  double loadOhms = ladder.R2;
  if (matching.kind == MatchingKind::LNetwork) {
    sourceOhms = matching.systemOhms;
    loadOhms = matching.systemOhms;
    addLNetwork(chain, matching.input, matching, w, true);
  } else if (matching.kind == MatchingKind::Transformer) {
    // An ideal transformer shows the system's resistance times the turns ratio squared; the
    // transmission between the system's ports is that between the reflected resistances.
    sourceOhms = matching.systemOhms * matching.turnsIn * matching.turnsIn;
    loadOhms = matching.systemOhms * matching.turnsOut * matching.turnsOut;
  }
  for (std::size_t i = 0; i < n; ++i) {
    chain.addSeries(quotient(1.0, branchImpedance(ladder.crystals[i], ladder.seriesC[i], f)));
    chain.addShunt(i + 1 < n ? Complex{0, w * ladder.couplingC[i]} : Complex{0});
  }
  if (matching.kind == MatchingKind::LNetwork) {
    addLNetwork(chain, matching.output, matching, w, false);
  }
  // Tridiagonal elimination (the Thomas algorithm) of Y V = I, I = e0 / sourceOhms.
  const std::size_t m = chain.nodes;
  std::array<Complex, kMaxNodes> diag{};
  for (std::size_t k = 0; k < m; ++k) {
    diag[k] = chain.shunt[k];
    if (k > 0) {
      diag[k] += chain.series[k - 1];
    }
    if (k + 1 < m) {
      diag[k] += chain.series[k];
    }
  }
  diag[0] += 1 / sourceOhms;
  diag[m - 1] += 1 / loadOhms;
  std::array<Complex, kMaxNodes> rhs{};
  rhs[0] = 1 / sourceOhms;
  for (std::size_t k = 1; k < m; ++k) {
    const Complex factor = quotient(-chain.series[k - 1], diag[k - 1]);
    diag[k] -= factor * -chain.series[k - 1];
    rhs[k] -= factor * rhs[k - 1];
  }
  std::array<Complex, kMaxNodes> v{};
  v[m - 1] = quotient(rhs[m - 1], diag[m - 1]);
  for (std::size_t k = m - 1; k-- > 0;) {
    v[k] = quotient(rhs[k] + chain.series[k] * v[k + 1], diag[k]);
  }
  Point point;
  point.f = f;
  point.s21 = 2.0 * std::sqrt(sourceOhms / loadOhms) * v[m - 1];
  // The input impedance from the node's voltage and the current the source drives into it.
  const Complex zin = quotient(v[0] * sourceOhms, 1.0 - v[0]);
  point.s11 = quotient(zin - sourceOhms, zin + sourceOhms);
  return point;
}

double lossDb(const Point& point) {
  return -20 * log10Of(magnitude(point.s21));
}

}  // namespace pizora::filter
