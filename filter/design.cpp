#include "filter/design.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <Eigen/Dense>

#include "filter/deterministic.hpp"
#include "filter/figures.hpp"
#include "numbers/elementary.hpp"

namespace pizora::filter {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// The lossless crystal's reactance at f, ohm (positive between fr and fp).
double reactance(const Crystal& crystal, double f) {
  Crystal lossless = crystal;
  lossless.Rs = 0;
  return branchImpedance(lossless, 0, f).imag();
}

struct Arm {
  double L = 0;          // H
  double elastance = 0;  // 1 / F
};

// The series LC with the crystal's reactance at fa and fb: X = w L - S / w at both.
Arm effectiveArm(const Crystal& crystal, double fa, double fb) {
  const double wa = kTwoPi * fa;
  const double wb = kTwoPi * fb;
  const double xa = reactance(crystal, fa);
  const double xb = reactance(crystal, fb);
  // [wa -1/wa; wb -1/wb] [L; S] = [xa; xb]
  const double det = -wa / wb + wb / wa;
  return Arm{.L = (-xa / wb + xb / wa) / det, .elastance = (wa * xb - wb * xa) / det};
}

// The rounds of the classical design's centre: away from the bandwidth's limit each takes two
// thirds or so of the remaining move, and the refinement starts from what they leave.
constexpr int kCentreRounds = 6;

}  // namespace

std::vector<Crystal> closestCrystals(const std::vector<Crystal>& crystals, int n) {
  std::vector<std::size_t> index(crystals.size());
  for (std::size_t i = 0; i < index.size(); ++i) {
    index[i] = i;
  }
  std::stable_sort(index.begin(), index.end(),
                   [&](std::size_t a, std::size_t b) { return crystals[a].fr < crystals[b].fr; });
  std::size_t start = 0;
  double narrowest = INFINITY;
  for (std::size_t i = 0; i + n <= index.size(); ++i) {
    const double width = crystals[index[i + n - 1]].fr - crystals[index[i]].fr;
    if (width < narrowest) {
      narrowest = width;
      start = i;
    }
  }
  std::vector<std::size_t> chosen(index.begin() + start, index.begin() + start + n);
  std::sort(chosen.begin(), chosen.end());
  std::vector<Crystal> result;
  for (std::size_t i : chosen) {
    result.push_back(crystals[i]);
  }
  return result;
}

std::vector<Crystal> ladderOrder(std::vector<Crystal> crystals) {
  std::stable_sort(crystals.begin(), crystals.end(),
                   [](const Crystal& a, const Crystal& b) { return a.fr > b.fr; });
  const std::size_t n = crystals.size();
  std::vector<Crystal> ordered(n);
  std::size_t front = 0;
  std::size_t back = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      ordered[front++] = crystals[i];
    } else {
      ordered[--back] = crystals[i];
    }
  }
  return ordered;
}

Result<Classical> classicalDesign(const std::vector<Crystal>& ordered, const Prototype& prototype,
                                  double bandwidth) {
  const std::size_t n = ordered.size();
  Classical design;
  design.g = prototypeG(prototype);
  design.qIn = design.g[0] * design.g[1];
  design.qOut = design.g[n] * design.g[n + 1];
  for (std::size_t i = 1; i < n; ++i) {
    design.k.push_back(1 / std::sqrt(design.g[i] * design.g[i + 1]));
  }
  double f0 = 0;
  for (const Crystal& c : ordered) {
    f0 = std::max(f0, c.fr);
  }
  Ladder& ladder = design.ladder;
  ladder.crystals = ordered;
  // The centre rises with the coupling capacitors, which depend on it, and the capacitors grow
  // smaller as the crystals' reactance bends up towards fp: a few rounds bring the centre close
  // to the one that gives itself back. Near the bandwidth the holder capacitance allows there is
  // none, and the rounds would climb on, each further than the last, until the passband reached
  // a parallel resonance: they stop at the first round that moves further than the one before,
  // and the refinement, whose centre is free, takes it from there.
  bool runaway = false;
  double lastMove = INFINITY;
  for (int round = 0; round < kCentreRounds && !runaway; ++round) {
    std::vector<Arm> arms;
    for (const Crystal& c : ordered) {
      if (f0 + bandwidth / 2 >= parallelResonance(c)) {
        return problem("crystal " + c.name +
                       ": its parallel resonance lies below the passband's upper edge");
      }
      arms.push_back(effectiveArm(c, f0 - bandwidth / 2, f0 + bandwidth / 2));
    }
    const double w0 = kTwoPi * f0;
    ladder.couplingC.assign(n - 1, 0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const double coupling = design.k[i] * bandwidth / f0;
      ladder.couplingC[i] = 1 / (w0 * w0 * std::sqrt(arms[i].L * arms[i + 1].L) * coupling);
    }
    std::vector<double> mesh(n);
    double top = 0;
    for (std::size_t i = 0; i < n; ++i) {
      mesh[i] = arms[i].elastance;
      if (i > 0) {
        mesh[i] += 1 / ladder.couplingC[i - 1];
      }
      if (i + 1 < n) {
        mesh[i] += 1 / ladder.couplingC[i];
      }
      top = std::max(top, mesh[i] / arms[i].L);
    }
    ladder.seriesC.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const double raise = top * arms[i].L - mesh[i];
      if (raise > 1e-12 * mesh[i]) {
        ladder.seriesC[i] = 1 / raise;
      }
    }
    const double next = std::sqrt(top) / kTwoPi;
    const double move = std::abs(next - f0);
    runaway = move > lastMove;
    lastMove = move;
    f0 = next;
    ladder.R1 = kTwoPi * arms.front().L * bandwidth / design.qIn;
    ladder.R2 = kTwoPi * arms.back().L * bandwidth / design.qOut;
  }
  design.f0 = f0;
  return design;
}

double widestBandwidth(const std::vector<Crystal>& ordered, const Prototype& prototype) {
  double low = 0;
  double high = 0;
  for (const Crystal& c : ordered) {
    high = std::max(high, 2 * (parallelResonance(c) - c.fr));
  }
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2;
    if (classicalDesign(ordered, prototype, mid)) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

Ladder lossless(Ladder ladder) {
  for (Crystal& c : ladder.crystals) {
    c.Rs = 0;
  }
  return ladder;
}

double normalisedQ(const std::vector<Crystal>& crystals, double bandwidth, double f0) {
  double worst = INFINITY;
  for (const Crystal& c : crystals) {
    worst = std::min(worst, unloadedQ(c));
  }
  return worst * bandwidth / f0;
}

namespace {

// The passband's rms difference from the shape aimed at, dB, within which a fit holds it.
constexpr double kHeld = 2e-3;
// How far beyond the classical lossless design's skirts the refined ones may lie, as a share.
constexpr double kSkirtMargin = 1.04;
// The shortfall from the skirts' attenuation within which a fit holds them, dB.
constexpr double kSkirtHeld = 0.1;
// The ripple a Butterworth design may show, dB, and the share of the bandwidth its edges may
// move, within which a design holds the response asked for.
constexpr double kButterworthRipple = 0.02;
constexpr double kBandwidthHeld = 0.005;
// The share of its cost below which an iteration's gain means the fit has settled: the fits
// follow a path of designs, and a path followed closely buys nothing at its end.
constexpr double kSettledGain = 1e-3;
// The iterations of a fit that starts from a design near its own: a step of the crystals' loss
// or of the flat loss.
constexpr int kStepIterations = 80;
// A step of the flat loss down, from a design that held the shape: one that holds it again does
// so within a few iterations.
constexpr int kLossStepIterations = 25;

// The response the refinement aims at: the prototype's, over the reactance of a crystal of the
// set's mean values rather than over frequency. A crystal's reactance, its motional arm with Co
// across it, bends upwards towards fp; a ladder of crystals follows the prototype in that
// reactance, with the same ripple and band edges, and the bend only moves the ripple's peaks.
struct Warp {
  Crystal mean;
  double fp = 0;

  explicit Warp(const std::vector<Crystal>& crystals) {
    for (const Crystal& c : crystals) {
      mean.fr += c.fr / crystals.size();
      mean.Ls += c.Ls / crystals.size();
      mean.Co += c.Co / crystals.size();
    }
    fp = parallelResonance(mean);
  }

  // The prototype's Omega at f, for a design band f0 +- bandwidth / 2.
  double omega(double f0, double bandwidth, double f) const {
    if (f >= fp) {
      return 1e9;
    }
    const double lowX = reactance(mean, f0 - bandwidth / 2);
    const double highX = reactance(mean, f0 + bandwidth / 2);
    return (2 * reactance(mean, f) - lowX - highX) / (highX - lowX);
  }
};

// The refinement's unknowns, scaled so that each moves the response by about as much: the
// coupling capacitors and terminations as logarithms, each series capacitor as the rise of its
// mesh in bandwidths (0 for none, never below: a series capacitor only raises a mesh), the
// centre's move in bandwidths and, last, the flat loss in dB.
struct Fit {
  const Prototype& prototype;
  Ladder start;  // the classical design; the crystals' loss as far as the fit has come
  double bandwidth = 0;
  double f0 = 0;  // the classical centre, from which the centre's move counts
  Warp warp;
  std::vector<double> omega;   // the residuals' offsets from the centre, in half bandwidths
  std::vector<double> weight;  // their weights
  // For a point of the skirts, the least attenuation it must have, dB above the flat loss: the
  // residual is then one-sided, the shortfall alone (NaN for a point of the shape).
  std::vector<double> least;
  bool lossFree = true;
  // A weight on the flat loss itself, which pulls the fit towards the least loss that still
  // holds the shape (0: none).
  double lossWeight = 0;

  std::size_t n() const { return start.crystals.size(); }
  Eigen::Index rise(std::size_t i) const { return static_cast<Eigen::Index>(n() - 1 + i); }
  Eigen::Index centre() const { return static_cast<Eigen::Index>(2 * n() + 1); }
  Eigen::Index loss() const { return static_cast<Eigen::Index>(2 * n() + 2); }
  double centreOf(const Eigen::VectorXd& x) const { return f0 + x[centre()] * bandwidth; }

  Ladder ladderOf(const Eigen::VectorXd& x) const {
    Ladder ladder = start;
    const std::size_t m = n();
    const double centreHz = centreOf(x);
    for (std::size_t i = 0; i + 1 < m; ++i) {
      ladder.couplingC[i] = exponential(x[static_cast<Eigen::Index>(i)]);
    }
    for (std::size_t i = 0; i < m; ++i) {
      const double r = x[rise(i)];
      ladder.seriesC[i] =
          r <= 0 ? 0 : motionalCs(ladder.crystals[i]) * centreHz / (2 * r * bandwidth);
    }
    ladder.R1 = exponential(x[static_cast<Eigen::Index>(2 * m - 1)]);
    ladder.R2 = exponential(x[static_cast<Eigen::Index>(2 * m)]);
    return ladder;
  }

  // The prototype's loss at each point of the shape for a centre (NaN at the skirts' points):
  // the Jacobian's columns but the centre's share it.
  std::vector<double> targetsAt(double centreHz) const {
    std::vector<double> targets(omega.size(), NAN);
    for (std::size_t j = 0; j < omega.size(); ++j) {
      if (std::isnan(least[j])) {
        const double f = centreHz + omega[j] * bandwidth / 2;
        targets[j] = prototypeLossDb(prototype, warp.omega(centreHz, bandwidth, f));
      }
    }
    return targets;
  }

  Eigen::VectorXd residuals(const Eigen::VectorXd& x) const {
    return residuals(x, targetsAt(centreOf(x)));
  }

  Eigen::VectorXd residuals(const Eigen::VectorXd& x, const std::vector<double>& targets) const {
    const Ladder ladder = ladderOf(x);
    const double centreHz = centreOf(x);
    Eigen::VectorXd r(omega.size() + 1);
    r[static_cast<Eigen::Index>(omega.size())] = lossWeight * x[loss()];
    for (std::size_t j = 0; j < omega.size(); ++j) {
      const double f = centreHz + omega[j] * bandwidth / 2;
      const double loss = lossDb(analyse(ladder, Matching{}, f));
      r[static_cast<Eigen::Index>(j)] =
          std::isnan(least[j]) ? weight[j] * (loss - (targets[j] + x[this->loss()]))
                               : weight[j] * std::min(0.0, loss - x[this->loss()] - least[j]);
    }
    // A circuit the analysis cannot solve (or a target beyond fp) is as far off as can be.
    if (!r.allFinite() || r.cwiseAbs().maxCoeff() > 1e6) {
      r.setConstant(1e6);
    }
    return r;
  }

  // The unknowns the fit moves: all but the loss where it is held.
  std::vector<Eigen::Index> unknowns() const {
    std::vector<Eigen::Index> list;
    for (Eigen::Index p = 0; p <= loss(); ++p) {
      if (lossFree || p != loss()) {
        list.push_back(p);
      }
    }
    return list;
  }

  // Whether x stays within reach of the classical design: capacitors and terminations within a
  // factor of 20 of it, the meshes and the centre within a few bandwidths. A step beyond is
  // refused as a step that does not improve.
  bool withinReach(const Eigen::VectorXd& x, const Eigen::VectorXd& from) const {
    for (std::size_t i = 0; i + 1 < n(); ++i) {
      const auto p = static_cast<Eigen::Index>(i);
      if (std::abs(x[p] - from[p]) > 3) {
        return false;
      }
    }
    for (const Eigen::Index p :
         {static_cast<Eigen::Index>(2 * n() - 1), static_cast<Eigen::Index>(2 * n())}) {
      if (std::abs(x[p] - from[p]) > 3) {
        return false;
      }
    }
    for (std::size_t i = 0; i < n(); ++i) {
      if (std::abs(x[rise(i)]) > 20) {
        return false;
      }
    }
    return std::abs(x[centre()]) <= 5 && x[loss()] >= -0.1;
  }
};

Eigen::VectorXd startOf(const Fit& fit) {
  const Ladder& ladder = fit.start;
  const std::size_t m = ladder.crystals.size();
  Eigen::VectorXd x = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(2 * m + 3));
  for (std::size_t i = 0; i + 1 < m; ++i) {
    x[static_cast<Eigen::Index>(i)] = lnOf(ladder.couplingC[i]);
  }
  for (std::size_t i = 0; i < m; ++i) {
    const double c = ladder.seriesC[i];
    x[fit.rise(i)] = c == 0 ? 0 : motionalCs(ladder.crystals[i]) * fit.f0 / (2 * c * fit.bandwidth);
  }
  x[static_cast<Eigen::Index>(2 * m - 1)] = lnOf(ladder.R1);
  x[static_cast<Eigen::Index>(2 * m)] = lnOf(ladder.R2);
  return x;
}

// Levenberg-Marquardt on the fit's residuals from x; the Jacobian by forward differences.
Eigen::VectorXd levenbergMarquardt(const Fit& fit, Eigen::VectorXd x, int iterations) {
  const Eigen::VectorXd from = startOf(fit);
  const std::vector<Eigen::Index> unknowns = fit.unknowns();
  const auto count = static_cast<Eigen::Index>(unknowns.size());
  Eigen::VectorXd r = fit.residuals(x);
  double cost = r.squaredNorm();
  double lambda = 1e-3;
  Eigen::MatrixXd jacobian(r.size(), count);
  for (int iteration = 0; iteration < iterations; ++iteration) {
    const std::vector<double> targets = fit.targetsAt(fit.centreOf(x));
    for (Eigen::Index k = 0; k < count; ++k) {
      const Eigen::Index p = unknowns[static_cast<std::size_t>(k)];
      Eigen::VectorXd moved = x;
      const double step = 1e-7 * std::max(1.0, std::abs(x[p]));
      moved[p] += step;
      jacobian.col(k) =
          ((p == fit.centre() ? fit.residuals(moved) : fit.residuals(moved, targets)) - r) / step;
    }
    const Eigen::MatrixXd normal = jacobian.transpose() * jacobian;
    const Eigen::VectorXd gradient = jacobian.transpose() * r;
    bool improved = false;
    for (int attempt = 0; attempt < 12 && !improved; ++attempt) {
      Eigen::MatrixXd damped = normal;
      for (Eigen::Index k = 0; k < count; ++k) {
        damped(k, k) += lambda * normal(k, k) + 1e-12;
      }
      Eigen::VectorXd step = damped.ldlt().solve(-gradient);
      // A mesh with no series capacitor that the step would lower stays where it is: the step is
      // solved again without it (its row and column taken out), so the others make up for it.
      Eigen::VectorXd keep = Eigen::VectorXd::Ones(count);
      for (Eigen::Index k = 0; k < count; ++k) {
        const Eigen::Index p = unknowns[static_cast<std::size_t>(k)];
        if (p >= fit.rise(0) && p <= fit.rise(fit.n() - 1) && x[p] <= 0 && step[k] < 0) {
          keep[k] = 0;
        }
      }
      if (keep.sum() < count) {
        Eigen::MatrixXd reduced = damped;
        Eigen::VectorXd right = -gradient;
        for (Eigen::Index k = 0; k < count; ++k) {
          if (keep[k] == 0) {
            reduced.row(k).setZero();
            reduced.col(k).setZero();
            reduced(k, k) = 1;
            right[k] = 0;
          }
        }
        step = reduced.ldlt().solve(right);
      }
      Eigen::VectorXd trial = x;
      for (Eigen::Index k = 0; k < count; ++k) {
        trial[unknowns[static_cast<std::size_t>(k)]] += step[k];
      }
      // A series capacitor only raises a mesh: a rise asked below zero stays at none, and the
      // centre and the other meshes move instead.
      for (std::size_t i = 0; i < fit.n(); ++i) {
        trial[fit.rise(i)] = std::max(trial[fit.rise(i)], 0.0);
      }
      if (!fit.withinReach(trial, from)) {
        lambda *= 8;
        continue;
      }
      const Eigen::VectorXd trialR = fit.residuals(trial);
      const double trialCost = trialR.squaredNorm();
      if (std::isfinite(trialCost) && trialCost < cost) {
        const double gain = cost - trialCost;
        const double moved = (trial - x).norm();
        x = trial;
        r = trialR;
        cost = trialCost;
        lambda = std::max(lambda / 3, 1e-9);
        improved = true;
        if (gain < kSettledGain * cost || moved < 1e-10) {
          return x;
        }
      } else {
        lambda *= 8;
      }
    }
    if (!improved) {
      return x;
    }
  }
  return x;
}

// The largest shortfall of the skirts from the attenuation they must have, dB (0 for none).
double skirtShortfall(const Fit& fit, const Eigen::VectorXd& x) {
  const Eigen::VectorXd r = fit.residuals(x);
  double worst = 0;
  for (std::size_t j = 0; j < fit.omega.size(); ++j) {
    if (!std::isnan(fit.least[j])) {
      worst = std::max(worst, std::abs(r[static_cast<Eigen::Index>(j)]) / fit.weight[j]);
    }
  }
  return worst;
}

// Where the loss of the ladder first rises `level` above `least`, walking out from `centre` to
// the side `side` (-1 below, +1 above), Hz from the centre; NaN where it does not within
// `reach`.
double skirtEdge(const Ladder& ladder, double centre, double least, double level, double side,
                 double bandwidth, double reach) {
  auto above = [&](double offset) {
    return lossDb(analyse(ladder, Matching{}, centre + side * offset)) - least > level;
  };
  const double step = bandwidth / 20;
  double inside = 0;
  while (!above(inside + step)) {
    inside += step;
    if (inside > reach) {
      return NAN;
    }
  }
  double outside = inside + step;
  for (int i = 0; i < 40; ++i) {
    const double mid = (inside + outside) / 2;
    (above(mid) ? outside : inside) = mid;
  }
  return (inside + outside) / 2;
}

double passbandRms(const Fit& fit, const Eigen::VectorXd& x) {
  const Eigen::VectorXd r = fit.residuals(x);
  double sum = 0;
  int count = 0;
  for (std::size_t j = 0; j < fit.omega.size(); ++j) {
    if (std::abs(fit.omega[j]) <= 1) {
      const double e = r[static_cast<Eigen::Index>(j)] / fit.weight[j];
      sum += e * e;
      ++count;
    }
  }
  return std::sqrt(sum / count);
}

// Where the ideal response (the prototype over the mean crystal's reactance, on the design band
// f0 +- bandwidth / 2) first rises `level` above its least, to the side `side`, Hz from f0.
double idealEdge(const Warp& warp, const Prototype& prototype, double f0, double bandwidth,
                 double level, double side) {
  const double omega = prototypeOmegaAt(prototype, level);
  // The Omega of the warp rises with f: below the band it falls to -omega far out, above it
  // reaches omega before fp.
  double inside = f0 + side * bandwidth / 2;
  double outside = side > 0 ? warp.fp : f0 - 100 * bandwidth;
  for (int i = 0; i < 100; ++i) {
    const double mid = (inside + outside) / 2;
    (side * warp.omega(f0, bandwidth, mid) < omega ? inside : outside) = mid;
  }
  return std::abs((inside + outside) / 2 - f0);
}

}  // namespace

double rippleWithin(const Prototype& prototype) {
  return prototype.response == Response::Chebyshev ? prototype.rippleDb + 0.005 : 0.05;
}

Skirts referenceSkirts(const Classical& classical, const Prototype& prototype, double bandwidth) {
  const Ladder plainLadder = lossless(classical.ladder);
  const Span span = spanFor(prototype, classical.f0, bandwidth);
  const Figures plain = measureFigures(
      [&](double f) { return analyse(plainLadder, Matching{}, f); }, prototype, span);
  Skirts skirts;
  skirts.bandwidth60 = plain.bandwidth60;
  skirts.below =
      skirtEdge(plainLadder, plain.centre, plain.lossDb, 60, -1, bandwidth, span.high - span.low);
  skirts.above =
      skirtEdge(plainLadder, plain.centre, plain.lossDb, 60, 1, bandwidth, span.high - span.low);
  if (std::isnan(plain.bandwidth60) || plain.rippleDb <= rippleWithin(prototype)) {
    return skirts;
  }
  const Warp warp(classical.ladder.crystals);
  const double below = idealEdge(warp, prototype, classical.f0, bandwidth, 60, -1);
  const double above = idealEdge(warp, prototype, classical.f0, bandwidth, 60, 1);
  if (below + above > plain.bandwidth60) {
    skirts.reference = SkirtReference::IdealResponse;
    skirts.bandwidth60 = below + above;
    skirts.below = below;
    skirts.above = above;
  }
  return skirts;
}

double compensationLossDb(const Prototype& prototype, double q0) {
  // |P(jw - d)| against |P(jw)| at their least over the band and well beyond, P the poles'
  // polynomial: the compensated network is the prototype with every pole moved right by d.
  const std::vector<std::complex<double>> poles = prototypePoles(prototype);
  const double d = 1 / q0;
  double plain = INFINITY;
  double moved = INFINITY;
  const int points = 20000;
  for (int i = 0; i <= points; ++i) {
    const double w = -1.5 + 3.0 * i / points;
    std::complex<double> a = 1;
    std::complex<double> b = 1;
    for (const std::complex<double>& p : poles) {
      a *= std::complex<double>{0, w} - p;
      b *= std::complex<double>{-d, w} - p;
    }
    plain = std::min(plain, magnitude(a));
    moved = std::min(moved, magnitude(b));
  }
  return 20 * log10Of(plain / moved);
}

// Where the refinement starts from: the lift of every mesh and of the centre, in bandwidths (a
// lift leaves the response as it was but gives each mesh, the highest ones too, a series
// capacitor the fit can lower), and the weight on the flat loss while the crystals' loss is
// brought in, per dB.
struct Start {
  double lift = 0;
  double lossWeight = 0;
};

namespace {

// The fit of one refinement: its points are the passband at Chebyshev nodes (closer together
// towards the edges, where the loss moves fastest), then the skirts at levels down to -10 dB,
// which keep the selectivity, and the skirts' bound beyond the -60 dB points.
Fit fitFor(const Classical& classical, const Prototype& prototype, double bandwidth,
           const Skirts& skirts) {
  const std::size_t n = classical.ladder.crystals.size();
  Fit fit{.prototype = prototype,
          .start = classical.ladder,
          .bandwidth = bandwidth,
          .f0 = classical.f0,
          .warp = Warp(classical.ladder.crystals),
          .omega = {},
          .weight = {},
          .least = {}};
  const int inside = 5 * static_cast<int>(n) + 6;
  for (int j = 0; j < inside; ++j) {
    fit.omega.push_back(cosPi((j + 0.5) / inside));
    fit.weight.push_back(1);
    fit.least.push_back(NAN);
  }
  for (const double level : {1.0, 3.0, 6.0, 10.0}) {
    if (level <= prototype.rippleDb && prototype.response == Response::Chebyshev) {
      continue;
    }
    const double at = prototypeOmegaAt(prototype, level);
    for (const double side : {-1.0, 1.0}) {
      // Above the passband, only as near the parallel resonance as the reactance still bends
      // little: beyond it the crystals turn capacitive and the prototype means nothing.
      const double f = fit.f0 + side * at * bandwidth / 2;
      if (f > fit.warp.fp - 0.25 * (fit.warp.fp - fit.warp.mean.fr)) {
        continue;
      }
      fit.omega.push_back(side * at);
      fit.weight.push_back(0.5);
      fit.least.push_back(NAN);
    }
  }
  // Further down, the skirts are a bound, not a target: the refinement must not buy flatness with
  // selectivity. A little beyond the -60 dB points of the reference (on both sides), the loss
  // must be 60 dB above the flat loss at least.
  for (const double side : {-1.0, 1.0}) {
    const double edge = side < 0 ? skirts.below : skirts.above;
    if (!std::isnan(edge)) {
      fit.omega.push_back(side * kSkirtMargin * edge / (bandwidth / 2));
      fit.weight.push_back(0.3);
      fit.least.push_back(60);
    }
  }

  return fit;
}

// A design on the way, with how closely the crystals' Co lets a ladder follow the shape at all
// (the passband's rms difference within which a fit holds it).
struct Progress {
  Eigen::VectorXd x;
  double held = kHeld;
};

// The crystals' loss brought in by steps from the start `from`, each fit starting from the last:
// from the classical design a lossless fit is close, and each step moves the design a little.
// The fits weigh the flat loss itself a little, which settles them just below the least loss
// that holds the shape (below it, the shape gives way in proportion); a fit with the loss held a
// little above that then holds the shape exactly.
Progress bringInLoss(Fit& fit, const Classical& classical, const Start& from) {
  const std::size_t n = classical.ladder.crystals.size();
  Eigen::VectorXd best = startOf(fit);
  for (std::size_t i = 0; i < n; ++i) {
    best[fit.rise(i)] += from.lift;
  }
  best[fit.centre()] += from.lift;
  double held = kHeld;
  fit.lossWeight = from.lossWeight;
  for (const double share : {0.0, 0.15, 0.3, 0.5, 0.7, 0.85, 1.0}) {
    for (std::size_t i = 0; i < n; ++i) {
      fit.start.crystals[i].Rs = share * classical.ladder.crystals[i].Rs;
    }
    // From the classical design the first fit has furthest to go; each step after it, little.
    best = levenbergMarquardt(fit, best, share == 0 ? 200 : kStepIterations);
    if (share == 0) {
      // How closely the crystals' Co lets a ladder follow the shape at all.
      held = std::max(kHeld, 1.5 * passbandRms(fit, best));
    }
  }
  return Progress{.x = best, .held = held};
}

// The designs that held the shape on the way down to the least loss, the last of least loss.
std::vector<Eigen::VectorXd> lowerLoss(Fit& fit, const Classical& classical,
                                       const Progress& progress) {
  // The least loss that still holds the shape, by continuation: the flat loss held and lowered
  // by steps from where the fits settled, each fit starting from the last that held; a step that
  // loses the shape is taken back and halved. No design holds it below the loss of an exact
  // compensation of the crystals' mean loss.
  const std::size_t n = classical.ladder.crystals.size();
  const double held = progress.held;
  Eigen::VectorXd best = progress.x;
  double dissipation = 0;
  for (const Crystal& c : classical.ladder.crystals) {
    dissipation += classical.f0 / (unloadedQ(c) * fit.bandwidth) / static_cast<double>(n);
  }
  const double floorDb = dissipation * predistortionLimit(fit.prototype) < 1
                             ? 0.95 * compensationLossDb(fit.prototype, 1 / dissipation)
                             : 0;
  fit.lossFree = false;
  fit.lossWeight = 0;
  auto holds = [&](const Eigen::VectorXd& x) {
    return passbandRms(fit, x) <= held && skirtShortfall(fit, x) <= kSkirtHeld;
  };
  // Where the weighted fits settled below the least loss that holds the shape, the loss is first
  // raised until it does.
  Eigen::VectorXd trial = levenbergMarquardt(fit, best, kStepIterations);
  for (int i = 0; i < 6 && !holds(trial); ++i) {
    trial[fit.loss()] += 0.05 * (1 << i);
    trial = levenbergMarquardt(fit, trial, kStepIterations);
  }
  if (holds(trial)) {
    best = trial;
  }
  std::vector<Eigen::VectorXd> heldFits = {best};
  double step = std::max(0.1, 0.25 * (best[fit.loss()] - floorDb));
  for (int i = 0; i < 24 && step >= 0.02; ++i) {
    trial = best;
    trial[fit.loss()] = std::max(best[fit.loss()] - step, floorDb);
    if (trial[fit.loss()] >= best[fit.loss()] - 1e-3) {
      break;
    }
    trial = levenbergMarquardt(fit, trial, kLossStepIterations);
    if (holds(trial)) {
      best = trial;
      heldFits.push_back(best);
      step *= 1.5;
    } else {
      step /= 2;
    }
  }
  return heldFits;
}

// Of the designs that held the shape, the one of least loss whose figures are those asked for.
Eigen::VectorXd leastLossAsAsked(const Fit& fit, const std::vector<Eigen::VectorXd>& heldFits,
                                 double rippleAllowed) {
  const Prototype& prototype = fit.prototype;
  const double bandwidth = fit.bandwidth;
  // Near the least loss the shape gives way a little at a time: of the designs that held it,
  // the one of least loss whose measured ripple and bandwidth are those asked for.
  Eigen::VectorXd best = heldFits.back();
  for (auto candidate = heldFits.rbegin(); candidate != heldFits.rend(); ++candidate) {
    const Ladder ladder = fit.ladderOf(*candidate);
    const Figures figures =
        measureFigures([&](double f) { return analyse(ladder, Matching{}, f); }, prototype,
                       spanFor(prototype, fit.centreOf(*candidate), bandwidth));
    if (figures.rippleDb <= rippleAllowed &&
        std::abs(figures.bandwidth / bandwidth - 1) <= kBandwidthHeld) {
      best = *candidate;
      break;
    }
  }
  return best;
}

Refined refineTo(const Classical& classical, const Prototype& prototype, double bandwidth,
                 double rippleAllowed, const Skirts& skirts, const Start& from) {
  Fit fit = fitFor(classical, prototype, bandwidth, skirts);
  const Progress progress = bringInLoss(fit, classical, from);
  const std::vector<Eigen::VectorXd> heldFits = lowerLoss(fit, classical, progress);
  const Eigen::VectorXd best = leastLossAsAsked(fit, heldFits, rippleAllowed);
  Refined refined;
  refined.ladder = fit.ladderOf(best);
  refined.f0 = fit.centreOf(best);
  refined.lossDb = best[fit.loss()];
  refined.residualDb = passbandRms(fit, best);
  return refined;
}

// The refinement's starts, in turn. The first weighs the flat loss little, so the fits settle
// just below the least loss that holds the shape. Its fits follow a path of designs that the last
// bits of each step decide, and where that path leaves the response unmet, or met at a loss well
// above that of an exact compensation with every crystal padded to the worst one's Q, the other
// starts take other paths: the flat loss weighed more, so the fits keep to designs of less loss,
// and then every mesh lifted as well, so a mesh with no series capacitor can come down. Of the
// designs that meet the response, the one of least loss.
const Start kStarts[] = {{.lift = 0, .lossWeight = 0.002},
                         {.lift = 0.3, .lossWeight = 0.3},
                         {.lift = 0, .lossWeight = 0.3}};
// How far above the padded compensation's loss the first start's design may lie, dB, before the
// second is tried.
constexpr double kPaddedMargin = 0.3;

Figures refinedFigures(const Refined& refined, const Prototype& prototype, double bandwidth) {
  return measureFigures([&](double f) { return analyse(refined.ladder, Matching{}, f); }, prototype,
                        spanFor(prototype, refined.f0, bandwidth));
}

// The refinement from one start, with the Chebyshev ripple aimed lower where the fit leaves it
// above the one asked.
Refined refineFrom(const Classical& classical, const Prototype& prototype, double bandwidth,
                   const Skirts& skirts, const Start& from) {
  if (prototype.response != Response::Chebyshev) {
    return refineTo(classical, prototype, bandwidth, kButterworthRipple, skirts, from);
  }
  // Where the fit cannot hold the shape quite exactly, the ripple can come out a little above the
  // one asked: then the fit aims at a ripple lower by as much again, once or twice.
  Prototype aimed = prototype;
  const double goal = prototype.rippleDb;
  Refined best = refineTo(classical, aimed, bandwidth, prototype.rippleDb, skirts, from);
  auto rippleOf = [&](const Refined& refined) {
    return refinedFigures(refined, prototype, bandwidth).rippleDb;
  };
  double ripple = rippleOf(best);
  for (int attempt = 0; attempt < 2 && ripple > goal + 1e-3; ++attempt) {
    aimed.rippleDb -= 1.5 * (ripple - goal);
    if (aimed.rippleDb <= 0.2 * prototype.rippleDb) {
      break;
    }
    const Refined again = refineTo(classical, aimed, bandwidth, prototype.rippleDb, skirts, from);
    const double againRipple = rippleOf(again);
    if (againRipple < ripple) {
      best = again;
      ripple = againRipple;
    }
  }
  return best;
}

// How far a design falls short of the response asked for, in shares of what each figure may
// be off: the bandwidth beyond 1 %, the ripple beyond rippleWithin (in the ripple asked, or a
// Butterworth response's 0.05 dB), the -60 dB bandwidth beyond 5 % over the reference's. 0 where
// it meets the response.
double shortfallOf(const Figures& figures, const Prototype& prototype, double bandwidth,
                   const Skirts& skirts) {
  const double within = rippleWithin(prototype);
  const double ripple = prototype.response == Response::Chebyshev ? prototype.rippleDb : within;
  double shortfall = std::max(0.0, std::abs(figures.bandwidth / bandwidth - 1) - 0.01) / 0.01 +
                     std::max(0.0, figures.rippleDb - within) / ripple;
  if (!std::isnan(skirts.bandwidth60)) {
    shortfall += std::max(0.0, figures.bandwidth60 / (1.05 * skirts.bandwidth60) - 1) / 0.05;
  }
  // A figure the analysis could not find (a level not reached within the span) is as far off as
  // can be.
  return std::isnan(shortfall) ? INFINITY : shortfall;
}

}  // namespace

Refined refine(const Classical& classical, const Prototype& prototype, double bandwidth) {
  const Skirts skirts = referenceSkirts(classical, prototype, bandwidth);
  const double padded = compensationLossDb(
      prototype, normalisedQ(classical.ladder.crystals, bandwidth, classical.f0));
  // Of the designs that meet the response, the one of least loss; where none does, the one that
  // falls least short of it.
  Refined best;
  double bestShortfall = INFINITY;
  double bestLoss = INFINITY;
  int met = 0;
  for (const Start& start : kStarts) {
    const Refined refined = refineFrom(classical, prototype, bandwidth, skirts, start);
    const Figures figures = refinedFigures(refined, prototype, bandwidth);
    const double shortfall = shortfallOf(figures, prototype, bandwidth, skirts);
    const bool better = best.ladder.crystals.empty() || shortfall < bestShortfall ||
                        (shortfall == 0 && bestShortfall == 0 && figures.lossDb < bestLoss);
    if (better) {
      best = refined;
      bestShortfall = shortfall;
      bestLoss = figures.lossDb;
    }
    met += shortfall == 0 ? 1 : 0;
    if (met == 2 || (bestShortfall == 0 && bestLoss <= padded + kPaddedMargin)) {
      break;
    }
  }
  if (bestShortfall > 0) {
    // Where every start lost the shape, the classical design as it is may be the better one.
    const Refined plain{
        .ladder = classical.ladder, .f0 = classical.f0, .lossDb = NAN, .residualDb = NAN};
    if (shortfallOf(refinedFigures(plain, prototype, bandwidth), prototype, bandwidth, skirts) <
        bestShortfall) {
      return plain;
    }
  }
  return best;
}

}  // namespace pizora::filter
