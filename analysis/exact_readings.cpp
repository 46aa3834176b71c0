#include "analysis/exact_readings.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "numbers/elementary.hpp"

namespace pizora {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
using Complex = std::complex<double>;

// |S21|^2 of the model and its derivative by the frequency in Hz, from the admittances:
// S = 2 R0 / (2 R0 + Z), Z = 1 / Y, Y = 1 / Zarm + j w Co.
struct Power {
  double value = 0;
  double slope = 0;
};

Power powerAt(const CrystalModel& m, double fixture, double hertz) {
  const double w = kTwoPi * hertz;
  const Complex arm(m.Rs, w * m.Ls - 1 / (w * m.Cs));
  const Complex armSlope(0, m.Ls + 1 / (w * w * m.Cs));
  const Complex Y = 1.0 / arm + Complex(0, w * m.Co);
  const Complex YSlope = -armSlope / (arm * arm) + Complex(0, m.Co);
  const Complex Z = 1.0 / Y;
  const Complex ZSlope = -YSlope / (Y * Y);
  const double twoR0 = 2 * fixture;
  const Complex S = twoR0 / (twoR0 + Z);
  const Complex SSlope = -twoR0 * ZSlope / ((twoR0 + Z) * (twoR0 + Z));
  return {std::norm(S), 2 * kTwoPi * (std::conj(S) * SSlope).real()};
}

// The root of `f` between `low` and `high`, where it changes sign, to the last bit.
template <class F>
std::optional<double> bisect(F f, double low, double high) {
  const double fLow = f(low);
  const double fHigh = f(high);
  if (!(fLow * fHigh <= 0)) {
    return std::nullopt;
  }
  const bool rising = fLow < fHigh;
  for (int i = 0; i < 200; ++i) {
    const double mid = low + (high - low) / 2;
    if (mid <= low || mid >= high) {
      break;
    }
    if ((f(mid) < 0) == rising) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low + (high - low) / 2;
}

// The power ratio of 3 dB, 10^(-0.3).
double threeDbRatio() {
  const double amplitude = decibelsToRatio(-3);
  return amplitude * amplitude;
}

struct Parameters {
  std::array<double, 4> p{};  // fr (Hz), ln Rs, ln Ls, ln Co
};

CrystalModel modelOf(const Parameters& x) {
  CrystalModel m;
  const double w = kTwoPi * x.p[0];
  m.Rs = exponential(x.p[1]);
  m.Ls = exponential(x.p[2]);
  m.Cs = 1 / (w * w * m.Ls);
  m.Co = exponential(x.p[3]);
  return m;
}

constexpr int kReadings = 5;
using Residuals = Eigen::Matrix<double, kReadings, 1>;

// The weighted residuals of the model's readings against those typed.
std::optional<Residuals> residuals(const Parameters& x, double fixture, const ExactReadings& read,
                                   const ReadingResolution& r, bool withoutF1 = false) {
  if (!(x.p[0] > 0)) {
    return std::nullopt;
  }
  const Result<ExactReadings> got = modelReadings(modelOf(x), fixture);
  if (!got) {
    return std::nullopt;
  }
  Residuals v;
  v << (got->f1 - read.f1) / r.hertz, (got->f2 - read.f2) / r.hertz, (got->fs - read.fs) / r.hertz,
      (got->fp - read.fp) / r.hertz, (got->As - read.As) / r.dB;
  if (withoutF1) {
    v[0] = 0;
  }
  if (!v.allFinite()) {
    return std::nullopt;
  }
  return v;
}

// The roots of a x^2 + b x + c, the lesser first, worked so that neither loses digits to the
// other; none when they are not real (or a is 0).
std::optional<std::array<double, 2>> quadraticRoots(double a, double b, double c) {
  const double discriminant = b * b - 4 * a * c;
  if (!(discriminant >= 0) || a == 0) {
    return std::nullopt;
  }
  const double q = -(b + (b < 0 ? -1 : 1) * std::sqrt(discriminant)) / 2;
  if (q == 0) {
    return std::array<double, 2>{0, 0};
  }
  const double r1 = q / a;
  const double r2 = c / q;
  return std::array<double, 2>{std::min(r1, r2), std::max(r1, r2)};
}

// The shape of the curve where Co's admittance barely changes across the band: with the arm's
// impedance (Rs + jX) = 2 R0 (rho + j xi) and b = w Co 2 R0, |S21|^2 = N / D,
//   N = (1 - b xi)^2 + (b rho)^2,  D = (1 + rho - b xi)^2 + (xi + b rho)^2,
// whose slope is 0 where b xi^2 + (2 b^2 rho - 1) xi - b rho (2 + rho) = 0 (the least loss at
// the negative root, the notch at the positive one), and which is 3 dB below its peak t where
// N - t D = 0. The readings in xi, and the loss at the least, for one rho and b.
struct Shape {
  double xi1 = 0;
  double xis = 0;
  double xi2 = 0;
  double peak = 0;  // |S21|^2 at the least loss
};

std::optional<Shape> shapeOf(double rho, double b) {
  const auto extremes = quadraticRoots(b, 2 * b * b * rho - 1, -b * rho * (2 + rho));
  if (!extremes) {
    return std::nullopt;
  }
  const double xs = (*extremes)[0];
  const auto N = [&](double xi) { return (1 - b * xi) * (1 - b * xi) + b * b * rho * rho; };
  const auto D = [&](double xi) {
    return (1 + rho - b * xi) * (1 + rho - b * xi) + (xi + b * rho) * (xi + b * rho);
  };
  Shape shape;
  shape.peak = N(xs) / D(xs);
  const double t = shape.peak * threeDbRatio();
  const double n0 = 1 + b * b * rho * rho;
  const double d0 = (1 + rho) * (1 + rho) + b * b * rho * rho;
  const auto band = quadraticRoots(b * b - t * (1 + b * b), -2 * b * (1 - t), n0 - t * d0);
  if (!band || !((*band)[0] < xs && xs < (*band)[1] && (*band)[1] < (*extremes)[1])) {
    return std::nullopt;
  }
  shape.xi1 = (*band)[0];
  shape.xis = xs;
  shape.xi2 = (*band)[1];
  return shape;
}

// A start of the search for one b: rho from As (the peak falls as rho grows, from 1 at rho 0
// towards b^2 / (1 + b^2)), then Ls and fr from xi = (Ls / 2 R0) (w - wr^2 / w) at f1 and f2, Co
// from b at fs. With `fromPeak` Ls and fr from fs and f2 instead, for the curves whose f1 lies
// far down Co's own skirt, where b has changed. None when no rho gives As at this b.
std::optional<Parameters> startFor(double b, bool fromPeak, const ExactReadings& read,
                                   double fixture) {
  const double R = 2 * fixture;
  const double peak = decibelsToRatio(-read.As) * decibelsToRatio(-read.As);
  const auto peakAt = [&](double rho) -> std::optional<double> {
    const std::optional<Shape> shape = shapeOf(rho, b);
    return shape ? std::optional<double>(shape->peak) : std::nullopt;
  };
  double low = 0;
  double high = 1;
  for (int i = 0; i < 64; ++i) {
    const std::optional<double> at = peakAt(high);
    if (!at || *at < peak) {
      break;
    }
    low = high;
    high *= 2;
  }
  for (int i = 0; i < 100 && high - low > 1e-15 * high; ++i) {
    const double mid = low + (high - low) / 2;
    const std::optional<double> at = peakAt(mid);
    if (at && *at > peak) {
      low = mid;
    } else {
      high = mid;
    }
  }
  const double rho = low + (high - low) / 2;
  const std::optional<Shape> shape = shapeOf(rho, b);
  if (!shape || !(rho > 0)) {
    return std::nullopt;
  }
  const double w1 = kTwoPi * (fromPeak ? read.fs : read.f1);
  const double w2 = kTwoPi * read.f2;
  const double xi1 = fromPeak ? shape->xis : shape->xi1;
  const double det = (w2 * w2 - w1 * w1) / (w1 * w2);
  const double alpha = (shape->xi2 / w1 - xi1 / w2) / det;
  const double gamma = (w1 * shape->xi2 - w2 * xi1) / det;
  const double wr2 = gamma / alpha;
  if (!(alpha > 0) || !(wr2 > 0)) {
    return std::nullopt;
  }
  Parameters x;
  x.p = {std::sqrt(wr2) / kTwoPi, logarithm(rho * R), logarithm(alpha * R),
         logarithm(b / (kTwoPi * read.fs * R))};
  for (const double v : x.p) {
    if (!std::isfinite(v)) {
      return std::nullopt;
    }
  }
  return x;
}

// The -3 dB method's own picture: Rs from As, Ls from the band, Co from fp.
Parameters threeDbStart(const ExactReadings& read, double fixture) {
  const double Rs = 2 * fixture * (decibelsToRatio(read.As) - 1);
  const double Ls = (Rs + 2 * fixture) / (kTwoPi * (read.f2 - read.f1));
  const double ws = kTwoPi * read.fs;
  const double Cs = 1 / (ws * ws * Ls);
  const double Co = Cs * read.fs * read.fs / ((read.fp - read.fs) * (read.fp + read.fs));
  Parameters x;
  x.p = {read.fs, logarithm(Rs), logarithm(Ls), logarithm(Co)};
  return x;
}

// The steps of the differences: a thousandth of the model's own loaded band in fr (not the
// readings' f2 - f1, which is far wider where f1 lies down Co's skirt), a millionth in the
// logarithms.
std::array<double, 4> stepsAt(const Parameters& x, double fixture) {
  const double band = (exponential(x.p[1]) + 2 * fixture) / (kTwoPi * exponential(x.p[2]));
  return {1e-3 * band, 1e-6, 1e-6, 1e-6};
}

struct Search {
  Parameters x;
  Residuals r;
  Eigen::Matrix<double, kReadings, 4> J;
  double cost = 0;
  int iterations = 0;
};

// The Jacobian by central differences (one-sided where a side has no readings); false where
// neither side has them.
bool jacobianAt(Search& s, double fixture, const ExactReadings& read,
                const ReadingResolution& resolution, bool withoutF1) {
  const std::array<double, 4> steps = stepsAt(s.x, fixture);
  for (int j = 0; j < 4; ++j) {
    Parameters up = s.x;
    Parameters down = s.x;
    up.p[j] += steps[j];
    down.p[j] -= steps[j];
    const auto ru = residuals(up, fixture, read, resolution, withoutF1);
    const auto rd = residuals(down, fixture, read, resolution, withoutF1);
    if (ru && rd) {
      s.J.col(j) = (*ru - *rd) / (2 * steps[j]);
    } else if (ru) {
      s.J.col(j) = (*ru - s.r) / steps[j];
    } else if (rd) {
      s.J.col(j) = (s.r - *rd) / steps[j];
    } else {
      return false;
    }
  }
  return s.J.allFinite();
}

// Levenberg-Marquardt from `start` until no step lowers the cost (the sum of the squared weighted
// residuals); none when the start has no readings or the search leaves the crystals' curves.
std::optional<Search> search(const Parameters& start, double fixture, const ExactReadings& read,
                             const ReadingResolution& resolution, bool withoutF1 = false) {
  const std::optional<Residuals> r0 = residuals(start, fixture, read, resolution, withoutF1);
  if (!r0) {
    return std::nullopt;
  }
  Search s;
  s.x = start;
  s.r = *r0;
  s.cost = r0->squaredNorm();
  double lambda = 1e-3;
  bool converged = false;
  for (; s.iterations < 200 && !converged; ++s.iterations) {
    if (s.cost < 1e-24 || !jacobianAt(s, fixture, read, resolution, withoutF1)) {
      break;
    }
    const std::array<double, 4> steps = stepsAt(s.x, fixture);
    const Eigen::Vector4d scale = (s.J.colwise().norm().transpose().array() + 1e-30).matrix();
    bool stepped = false;
    while (!stepped && lambda < 1e12) {
      Eigen::Matrix<double, kReadings + 4, 4> A;
      Eigen::Matrix<double, kReadings + 4, 1> b;
      A.topRows<kReadings>() = s.J;
      A.bottomRows<4>() = (std::sqrt(lambda) * scale).asDiagonal();
      b.head<kReadings>() = -s.r;
      b.tail<4>().setZero();
      Eigen::Vector4d delta = A.householderQr().solve(b);
      // No step larger than a factor e in a value, or ten bands in fr: the readings of a crystal
      // far off are no guide to the way back.
      double reach = 0;
      for (int j = 0; j < 4; ++j) {
        reach = std::max(reach, std::abs(delta[j]) / (j == 0 ? 1e4 * steps[0] : 1.0));
      }
      if (!(reach <= 1)) {
        delta /= reach > 1 ? reach : 1;
      }
      Parameters trial = s.x;
      for (int j = 0; j < 4; ++j) {
        trial.p[j] += delta[j];
      }
      const auto rt = delta.allFinite() ? residuals(trial, fixture, read, resolution, withoutF1)
                                        : std::optional<Residuals>();
      if (rt && rt->squaredNorm() < s.cost) {
        s.x = trial;
        s.r = *rt;
        s.cost = rt->squaredNorm();
        lambda = std::max(lambda / 10, 1e-12);
        stepped = true;
        double size = 0;
        for (int j = 0; j < 4; ++j) {
          const double relative = delta[j] / steps[j];
          size += relative * relative;
        }
        converged = size < 1e-14;
      } else {
        lambda *= 10;
      }
    }
    if (!stepped) {
      converged = true;  // no step lowers the cost: at its least
    }
  }
  if (!jacobianAt(s, fixture, read, resolution, withoutF1)) {
    return std::nullopt;
  }
  return s;
}

}  // namespace

Result<ExactReadings> modelReadings(const CrystalModel& m, double fixture) {
  const double fr = seriesResonanceHz(m);
  const double band = (m.Rs + 2 * fixture) / (kTwoPi * m.Ls);
  const double fa = fr * std::sqrt(1 + m.Cs / m.Co);
  if (!(fr > 0) || !(band > 0) || !(fa > fr) || !std::isfinite(fa)) {
    return problem("the model has no resonance");
  }
  const auto slope = [&](double hz) { return powerAt(m, fixture, hz).slope; };
  // The curve rises to its least loss, below fr (by at most half the loaded band at k 1), falls
  // to the notch above it and rises again past fa: the slope falls between fr and fa, and the
  // brackets widen by doubling until it has the sign it needs at their far ends.
  const double middle = fr + (fa - fr) / 2;
  double low = fr - 4 * band;
  for (double reach = 8 * band; low > 0 && slope(low) <= 0 && reach < fr; reach *= 2) {
    low = fr - reach;
  }
  const std::optional<double> fs = bisect(slope, std::max(low, fr / 2), middle);
  double high = fa + (fa - fr);
  for (double reach = 2 * (fa - fr); slope(high) <= 0 && reach < 64 * fa; reach *= 2) {
    high = fa + reach;
  }
  if (!fs) {
    return problem("the model's curve has no least loss");
  }
  const std::optional<double> fp = bisect(slope, middle, high);
  if (!fp || *fp <= *fs) {
    return problem("the model's curve has no notch above its least loss");
  }
  const double peak = powerAt(m, fixture, *fs).value;
  const double target = peak * threeDbRatio();
  const auto over = [&](double hz) { return powerAt(m, fixture, hz).value - target; };
  double below = *fs - band;
  for (double reach = 2 * band; below > 0 && over(below) >= 0 && reach < *fs; reach *= 2) {
    below = *fs - reach;
  }
  const std::optional<double> f1 = bisect(over, std::max(below, *fs / 2), *fs);
  const std::optional<double> f2 = bisect(over, *fs, *fp);
  if (!f1 || !f2) {
    return problem("the model's curve does not fall 3 dB about its least loss");
  }
  ExactReadings readings;
  readings.f1 = *f1;
  readings.f2 = *f2;
  readings.fs = *fs;
  readings.fp = *fp;
  readings.As = -powerDecibels(peak);
  return readings;
}

Result<CrystalFit> exactFromReadings(const ExactReadings& read, double fixture,
                                     const ReadingResolution& resolution) {
  if (!(read.f1 < read.fs && read.fs < read.f2 && read.f2 < read.fp && read.As > 0 && fixture > 0 &&
        resolution.hertz > 0 && resolution.dB > 0 && std::isfinite(read.fp) &&
        std::isfinite(read.As) && std::isfinite(fixture) && std::isfinite(resolution.hertz) &&
        std::isfinite(resolution.dB))) {
    return problem("the readings describe no crystal (f1 < fs < f2 < fp, As above 0)");
  }
  // The starts: the -3 dB method's, and the curve's shape for b = w Co 2 R0 from 10^-6 to 10 by
  // factors of 10^(1/8), the best of these refined by golden sections of ln b between its
  // neighbours; each searched from in turn, nearest the readings first. The least cost wins, and
  // readings met to well within their resolution end the search.
  const auto costOf = [&](const std::optional<Parameters>& x) {
    const std::optional<Residuals> r =
        x ? residuals(*x, fixture, read, resolution) : std::optional<Residuals>();
    return r ? r->squaredNorm() : std::numeric_limits<double>::infinity();
  };
  const double ln10 = logarithm(10.0);
  const double gridStep = ln10 / 8;
  std::vector<std::pair<double, Parameters>> starts;
  const Parameters threeDb = threeDbStart(read, fixture);
  starts.emplace_back(costOf(threeDb), threeDb);
  for (const bool fromPeak : {false, true}) {
    const auto shapeStart = [&](double lnB) {
      return startFor(exponential(lnB), fromPeak, read, fixture);
    };
    double bestLnB = 0;
    double bestGridCost = std::numeric_limits<double>::infinity();
    for (int i = 0; i <= 56; ++i) {
      const double lnB = -6 * ln10 + i * gridStep;
      const std::optional<Parameters> start = shapeStart(lnB);
      const double cost = costOf(start);
      if (start && cost < std::numeric_limits<double>::infinity()) {
        starts.emplace_back(cost, *start);
        if (cost < bestGridCost) {
          bestGridCost = cost;
          bestLnB = lnB;
        }
      }
    }
    if (!(bestGridCost < std::numeric_limits<double>::infinity())) {
      continue;
    }
    const double golden = (std::sqrt(5.0) - 1) / 2;
    double a = bestLnB - gridStep;
    double d = bestLnB + gridStep;
    double b = d - golden * (d - a);
    double c = a + golden * (d - a);
    double costB = costOf(shapeStart(b));
    double costC = costOf(shapeStart(c));
    for (int i = 0; i < 40; ++i) {
      if (costB <= costC) {
        d = c;
        c = b;
        costC = costB;
        b = d - golden * (d - a);
        costB = costOf(shapeStart(b));
      } else {
        a = b;
        b = c;
        costB = costC;
        c = a + golden * (d - a);
        costC = costOf(shapeStart(c));
      }
    }
    const std::optional<Parameters> refined = shapeStart(costB <= costC ? b : c);
    if (refined) {
      starts.emplace_back(costOf(refined), *refined);
    }
  }
  std::stable_sort(starts.begin(), starts.end(),
                   [](const auto& p, const auto& q) { return p.first < q.first; });
  std::optional<Search> best;
  for (std::size_t n = 0; n < starts.size() && n < 6; ++n) {
    if (!(starts[n].first < std::numeric_limits<double>::infinity())) {
      break;
    }
    const std::optional<Search> found = search(starts[n].second, fixture, read, resolution);
    if (found && (!best || found->cost < best->cost)) {
      best = found;
    }
    if (best && best->cost < 1e-6) {
      break;
    }
  }
  // Where f1 lies far down Co's skirt it moves a great deal for the least change of Co or As,
  // and the search from afar creeps along its valley: the crystal of the four other readings
  // (which fix it as well) is found first, and the search of all five goes on from there.
  for (std::size_t n = 0; n < starts.size() && n < 6 && !(best && best->cost < 1e-6); ++n) {
    if (!(starts[n].first < std::numeric_limits<double>::infinity())) {
      break;
    }
    const std::optional<Search> four = search(starts[n].second, fixture, read, resolution, true);
    const std::optional<Search> found =
        four ? search(four->x, fixture, read, resolution) : std::optional<Search>();
    if (found && (!best || found->cost < best->cost)) {
      best = found;
    }
  }
  if (!best) {
    return problem("the readings give no start for the exact solution");
  }
  const Parameters& x = best->x;
  const Eigen::Matrix<double, kReadings, 4>& J = best->J;
  const int iterations = best->iterations;
  // The covariance of readings each off by one resolution: (J^T J)^-1 from the QR factor.
  const Eigen::Matrix4d R =
      J.householderQr().matrixQR().topRows<4>().triangularView<Eigen::Upper>();
  const Eigen::Matrix4d Rinv = R.triangularView<Eigen::Upper>().solve(Eigen::Matrix4d::Identity());
  const Eigen::Matrix4d covariance = Rinv * Rinv.transpose();
  const auto spread = [&](const Eigen::Vector4d& g) { return std::sqrt(g.dot(covariance * g)); };
  const CrystalModel m = modelOf(x);
  CrystalFit fit;
  fit.model = m;
  fit.fr = {x.p[0], std::sqrt(covariance(0, 0))};
  fit.Rs = {m.Rs, m.Rs * std::sqrt(covariance(1, 1))};
  fit.Ls = {m.Ls, m.Ls * std::sqrt(covariance(2, 2))};
  fit.Co = {m.Co, m.Co * std::sqrt(covariance(3, 3))};
  fit.Cs = {m.Cs, m.Cs * spread(Eigen::Vector4d(-2 / x.p[0], 0, -1, 0))};
  const double Q = kTwoPi * x.p[0] * m.Ls / m.Rs;
  fit.Q = {Q, Q * spread(Eigen::Vector4d(1 / x.p[0], -1, 1, 0))};
  fit.points = kReadings;
  fit.iterations = iterations;
  // The loss the crystal has at the frequencies read, against the loss read there.
  const double f1Miss = -powerDecibels(powerAt(m, fixture, read.f1).value) - (read.As + 3);
  const double fsMiss = -powerDecibels(powerAt(m, fixture, read.fs).value) - read.As;
  const double f2Miss = -powerDecibels(powerAt(m, fixture, read.f2).value) - (read.As + 3);
  const double rms = std::sqrt((f1Miss * f1Miss + fsMiss * fsMiss + f2Miss * f2Miss) / 3);
  fit.misfit.rmsDb = rms;
  fit.misfit.bandRmsDb = rms;
  // Readings that leave a value undetermined (the factor singular) give it no definite
  // uncertainty: no crystal is told by them.
  for (const FittedValue& value : {fit.fr, fit.Rs, fit.Ls, fit.Co, fit.Cs, fit.Q}) {
    if (!std::isfinite(value.value) || !std::isfinite(value.u)) {
      return problem("the readings leave the crystal undetermined");
    }
  }
  if (!std::isfinite(rms)) {
    return problem("the readings leave the crystal undetermined");
  }
  return fit;
}

}  // namespace pizora
