#include "analysis/crystal_fit.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "analysis/solution.hpp"
#include "analysis/sweep_input.hpp"
#include "core/fault.hpp"
#include "numbers/elementary.hpp"
#include "numbers/strict_numbers.hpp"

namespace pizora {
namespace {

using Complex = std::complex<double>;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kDbPerNeper = 8.685889638065035;  // 20 / ln 10
constexpr double kDegreesPerRadian = 180 / std::numbers::pi;

// Complex products and quotients written out, so that no library routine with its own scaling
// stands between the platforms.
Complex times(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
Complex over(Complex a, Complex b) {
  const double d = b.real() * b.real() + b.imag() * b.imag();
  return {(a.real() * b.real() + a.imag() * b.imag()) / d,
          (a.imag() * b.real() - a.real() * b.imag()) / d};
}
double magnitude(Complex a) {
  return std::sqrt(a.real() * a.real() + a.imag() * a.imag());
}

// One measured point.
struct Point {
  double hertz = 0;
  Complex s;             // measured S21 (magnitude only: real, the amplitude)
  double inverseSquare;  // 1 / |S|^2: the weight of the additive noise floor
  // The reference the residual is taken relative to: the model's S21 of the round before (the
  // measured S21 at first), as its inverse. (S_measured - S_model) times it is, near the fit,
  // S_measured / S_model - 1, but it stays bounded where the model dips into the floor.
  Complex reference;
  double t = 0;        // (f - centre) / span, for the gain slope
  double omegaOffset;  // 2 pi (f - centre), for the delay
  std::size_t sweep = 0;
  bool used = true;  // magnitude only: false where the floor's noise is no longer normal
};

// The noise of one sweep's residual: relative variances of the magnitude (real part) and the
// phase (imaginary part), and of an additive floor, which weighs 1 / |S|^2 relative.
struct Noise {
  double magnitude = 1e-6;
  double phase = 1e-6;
  double floor = 1e-8;
};

struct Parameters {
  double fr = 0;  // Hz
  double Rs = 0;
  double Ls = 0;
  double Co = 0;
  double a = 0;    // gain offset, nepers
  double b = 0;    // phase offset, rad
  double s = 0;    // gain slope over the span, nepers
  double tau = 0;  // delay, s
};

// Which parameters are free, in the order of the Jacobian's columns after the four of the model.
struct Layout {
  bool phase = false;
  bool gain = false;
  bool phaseOffset = false;
  bool slope = false;
  bool delay = false;
  int count() const { return 4 + gain + phaseOffset + slope + delay; }
};

Parameters stepped(const Parameters& p, const Eigen::VectorXd& delta, const Layout& layout) {
  Parameters n = p;
  n.fr = p.fr + delta(0);
  n.Rs = p.Rs * exponential(delta(1));
  n.Ls = p.Ls * exponential(delta(2));
  n.Co = p.Co * exponential(delta(3));
  int column = 4;
  if (layout.gain) {
    n.a = p.a + delta(column++);
  }
  if (layout.phaseOffset) {
    n.b = p.b + delta(column++);
  }
  if (layout.slope) {
    n.s = p.s + delta(column++);
  }
  if (layout.delay) {
    n.tau = p.tau + delta(column++);
  }
  return n;
}

// The model's S21 at one point and, on request, the derivatives of ln S21 by the parameters.
struct ModelPoint {
  Complex s;
  Complex derivative[4];  // d ln S / d(fr, ln Rs, ln Ls, ln Co)
};

ModelPoint modelAt(const Parameters& p, double fixture, double hertz, bool derivatives) {
  const double omega = kTwoPi * hertz;
  const double omegaR = kTwoPi * p.fr;
  // X = Ls (w^2 - wr^2) / w, as a product so that it keeps its digits at resonance.
  const double X = p.Ls * (omega - omegaR) * (omega + omegaR) / omega;
  const double armSquare = p.Rs * p.Rs + X * X;
  const Complex Ya(p.Rs / armSquare, -X / armSquare);
  const Complex Y = Ya + Complex(0, omega * p.Co);
  const Complex twoR0Y = 2 * fixture * Y;
  const Complex denominator = 1.0 + twoR0Y;
  ModelPoint point;
  point.s = over(twoR0Y, denominator);
  if (derivatives) {
    // d ln S = dY / (Y (1 + 2 R0 Y)); dYa = -Ya^2 dZa.
    const Complex K = over(1.0, times(Y, denominator));
    const Complex Ya2 = times(Ya, Ya);
    point.derivative[0] = times(K, times(Complex(0, p.Ls * 2 * omegaR * kTwoPi / omega), Ya2));
    point.derivative[1] = times(K, -p.Rs * Ya2);
    point.derivative[2] = times(K, times(Complex(0, -X), Ya2));
    point.derivative[3] = times(K, Complex(0, omega * p.Co));
  }
  return point;
}

// The calibration factor c = g e^(j phi): g = e^(a + s t), phi = b - w' tau. The gain is
// exponential in a and s, so that a slope even in dB over the span, as a cable's loss is, is
// the model's own. A gain linear in t misses a 0.2 dB slope by a few thousandths of a percent
// of the amplitude, which a crystal of small k, where the gain all but trades against Rs and Ls,
// took into Rs: 0.06 % at k 0.01, 0.3 % at k 0.003, on sweeps without noise.
struct Factor {
  Complex c;
  double g = 1;
};

Factor factorAt(const Parameters& p, const Point& point, const Layout& layout) {
  Factor f;
  f.g = layout.gain ? exponential(p.a + p.s * point.t) : 1;
  const double phi = p.b - point.omegaOffset * p.tau;
  if (layout.phase && phi != 0) {
    const SineCosine turn = sinCosDegrees(phi * kDegreesPerRadian);
    f.c = {f.g * turn.cosine, f.g * turn.sine};
  } else {
    f.c = {f.g, 0};
  }
  return f;
}

// The variances of a point's two residuals.
struct Variance {
  double re = 0;
  double im = 0;
};

Variance varianceOf(const Noise& noise, const Point& point) {
  const double floor = noise.floor * point.inverseSquare;
  return {noise.magnitude + floor, noise.phase + floor};
}

struct Evaluation {
  Eigen::VectorXd residual;  // weighted
  Eigen::MatrixXd jacobian;  // weighted
  std::vector<Complex> raw;  // unweighted: q - 1 (magnitude only: |q| - 1 in the real part)
  std::vector<double> modelMagnitude;
  double cost = 0;
};

int rowsPerPoint(const Layout& layout) {
  return layout.phase ? 2 : 1;
}

bool evaluate(const Parameters& p, const std::vector<Point>& points,
              const std::vector<Noise>& noises, const Layout& layout, double fixture, bool jacobian,
              Evaluation& out) {
  const int per = rowsPerPoint(layout);
  const Eigen::Index rows = static_cast<Eigen::Index>(points.size()) * per;
  out.residual.resize(rows);
  if (jacobian) {
    out.jacobian.resize(rows, layout.count());
  }
  out.raw.resize(points.size());
  out.modelMagnitude.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& point = points[i];
    const ModelPoint m = modelAt(p, fixture, point.hertz, jacobian);
    if (!point.used) {
      const Eigen::Index row = static_cast<Eigen::Index>(i) * rowsPerPoint(layout);
      out.residual.segment(row, rowsPerPoint(layout)).setZero();
      if (jacobian) {
        out.jacobian.middleRows(row, rowsPerPoint(layout)).setZero();
      }
      out.raw[i] = 0;
      out.modelMagnitude[i] = magnitude(m.s);
      continue;
    }
    const Factor f = factorAt(p, point, layout);
    const Variance v = varianceOf(noises[point.sweep], point);
    out.modelMagnitude[i] = magnitude(m.s);
    const Eigen::Index row = static_cast<Eigen::Index>(i) * per;
    // d ln c by the nuisance parameters, in column order.
    Complex nuisance[4];
    int count = 0;
    if (layout.gain) {
      nuisance[count++] = 1;
    }
    if (layout.phaseOffset) {
      nuisance[count++] = Complex(0, 1);
    }
    if (layout.slope) {
      nuisance[count++] = point.t;
    }
    if (layout.delay) {
      nuisance[count++] = Complex(0, -point.omegaOffset);
    }
    if (layout.phase) {
      // The relative residual against the reference, held through a round: real part the
      // magnitude's error (nepers), imaginary part the phase's (radians).
      const Complex modelled = times(m.s, f.c);
      const Complex r = times(point.s - modelled, point.reference);
      out.raw[i] = r;
      const double wRe = 1 / std::sqrt(v.re);
      const double wIm = 1 / std::sqrt(v.im);
      out.residual(row) = r.real() * wRe;
      out.residual(row + 1) = r.imag() * wIm;
      if (jacobian) {
        const Complex scale = times(modelled, point.reference);
        for (int j = 0; j < 4 + count; ++j) {
          const Complex d = -times(scale, j < 4 ? m.derivative[j] : nuisance[j - 4]);
          out.jacobian(row, j) = d.real() * wRe;
          out.jacobian(row + 1, j) = d.imag() * wIm;
        }
      }
    } else {
      // |S_measured| - |S_model| relative to the reference's magnitude.
      const double reference = magnitude(point.reference);
      const double modelled = out.modelMagnitude[i] * f.g;
      const double r = (point.s.real() - modelled) * reference;
      out.raw[i] = {r, 0};
      const double w = 1 / std::sqrt(v.re);
      out.residual(row) = r * w;
      if (jacobian) {
        for (int j = 0; j < 4 + count; ++j) {
          const double d =
              -modelled * reference * (j < 4 ? m.derivative[j] : nuisance[j - 4]).real();
          out.jacobian(row, j) = d * w;
        }
      }
    }
  }
  out.cost = out.residual.squaredNorm();
  return std::isfinite(out.cost);
}

// Levenberg-Marquardt: each step the least-squares solution of [J; sqrt(lambda) D] delta =
// [-r; 0] through the QR factor of J, D the columns' norms (never shrinking, as MINPACK
// keeps them), lambda raised on a step that fails and lowered on one that gains as predicted.
// The number of accepted steps, or -1 when the cost never became finite.
int minimise(Parameters& p, const std::vector<Point>& points, const std::vector<Noise>& noises,
             const Layout& layout, double fixture) {
  Evaluation current;
  if (!evaluate(p, points, noises, layout, fixture, true, current)) {
    return -1;
  }
  const int n = layout.count();
  Eigen::VectorXd D = Eigen::VectorXd::Zero(n);
  double lambda = 1e-3;
  double nu = 2;
  int accepted = 0;
  Evaluation trial;
  for (int evaluations = 0; evaluations < 400 && accepted < 200;) {
    for (int j = 0; j < n; ++j) {
      D(j) = std::max(D(j), current.jacobian.col(j).norm());
      if (!(D(j) > 0)) {
        D(j) = 1;
      }
    }
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(current.jacobian);
    const Eigen::MatrixXd R = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
    const Eigen::VectorXd z = (qr.householderQ().transpose() * current.residual).head(n);
    bool improved = false;
    while (evaluations < 400) {
      Eigen::MatrixXd A = Eigen::MatrixXd::Zero(2 * n, n);
      A.topRows(n) = R;
      const double root = std::sqrt(lambda);
      for (int j = 0; j < n; ++j) {
        A(n + j, j) = root * D(j);
      }
      Eigen::VectorXd rhs = Eigen::VectorXd::Zero(2 * n);
      rhs.head(n) = -z;
      const Eigen::VectorXd delta = A.householderQr().solve(rhs);
      const double predicted = z.squaredNorm() - (z + R * delta).squaredNorm();
      const Parameters candidate = stepped(p, delta, layout);
      ++evaluations;
      const bool finite = delta.allFinite() && candidate.fr > 0 &&
                          evaluate(candidate, points, noises, layout, fixture, true, trial);
      const double gain = finite ? current.cost - trial.cost : -1;
      if (finite && predicted > 0 && gain > 1e-4 * predicted) {
        const double rho = gain / predicted;
        const double cube = (2 * rho - 1) * (2 * rho - 1) * (2 * rho - 1);
        lambda *= std::max(1.0 / 3, 1 - cube);
        nu = 2;
        p = candidate;
        std::swap(current, trial);
        ++accepted;
        improved = true;
        // Converged: the step moves the residual by a fraction of itself too small to matter.
        const double moved = (D.array() * delta.array()).matrix().norm();
        if (gain <= 1e-12 * current.cost || moved <= 1e-10 * std::sqrt(current.cost)) {
          return accepted;
        }
        break;
      }
      // Nothing left to gain: the prediction itself is within rounding of the cost.
      if (!(predicted > 1e-15 * current.cost) && finite) {
        return accepted;
      }
      lambda *= nu;
      nu *= 2;
      if (lambda > 1e30) {
        return accepted;
      }
    }
    if (!improved) {
      break;
    }
  }
  return accepted;
}

// The noise variances of each sweep, estimated from the residuals by maximum likelihood: each
// residual's variance is a relative part (magnitude or phase) plus an additive floor weighing
// 1 / |S|^2, linear in the three variances, so Fisher scoring is a weighted least-squares fit of
// the squared residuals, each weighted by its variance squared, repeated. A fixed fraction of
// noise so weighs the same at -1 and at -60 dB, and phase noise need not equal magnitude noise.
// The floor never goes below `leastFloor`, the variance of the values' known rounding.
// The squares are not corrected for the parameters fitted (each residual's expected square is
// its variance times 1 - h, h its leverage): with 4 to 8 parameters among 800 to 3200 residuals
// the variances come out 0.1 to 0.5 % low, the uncertainties half that; dividing by 1 - h moved
// the coverage of the 95 % intervals over 30000 trials by 0.03 %, from 94.9 % to 95.0 %.
void estimateNoise(const std::vector<Point>& points, const std::vector<Complex>& raw,
                   const Layout& layout, double leastFloor, std::vector<Noise>& noises) {
  for (std::size_t s = 0; s < noises.size(); ++s) {
    double leastSquare = INFINITY;
    std::size_t count = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (points[i].sweep == s && points[i].used) {
        leastSquare = std::min(leastSquare, 1 / points[i].inverseSquare);
        ++count;
      }
    }
    if (count == 0) {
      continue;
    }
    constexpr double kLeast = 1e-32;
    // theta = (magnitude, phase, floor); without phase the phase's is the magnitude's. The
    // scoring starts from the sweep's noise of the round before (a typical analyser's at first):
    // from the mean square of the residuals, a sweep of a small k (most of its points a few times
    // the floor, the notch's deep below it) led it to a relative noise of 30 % and no floor, and
    // the fit after it to the wrong notch.
    const double floorLeast = std::max(kLeast * leastSquare, leastFloor);
    Eigen::Vector3d theta(std::max(noises[s].magnitude, kLeast),
                          layout.phase ? std::max(noises[s].phase, kLeast) : 0,
                          std::max(noises[s].floor, floorLeast));
    for (int round = 0; round < 20; ++round) {
      // The normal equations of the weighted fit, the features (1, 0, w) and (0, 1, w) summed
      // term by term.
      Eigen::Matrix3d M = Eigen::Matrix3d::Zero();
      Eigen::Vector3d b = Eigen::Vector3d::Zero();
      for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].sweep != s || !points[i].used) {
          continue;
        }
        const double w = points[i].inverseSquare;
        const int parts = layout.phase ? 2 : 1;
        for (int part = 0; part < parts; ++part) {
          const double r = part == 0 ? raw[i].real() : raw[i].imag();
          const double v = theta(part) + theta(2) * w;
          const double g = 1 / (v * v);
          const double gw = g * w;
          M(part, part) += g;
          M(part, 2) += gw;
          M(2, 2) += gw * w;
          b(part) += g * r * r;
          b(2) += gw * r * r;
        }
      }
      M(2, 0) = M(0, 2);
      M(2, 1) = M(1, 2);
      if (!layout.phase) {
        M(1, 1) = 1;  // the phase's variance stays 0: no equation for it
      }
      const Eigen::Vector3d next = M.ldlt().solve(b);
      if (!next.allFinite()) {
        break;
      }
      // A step never takes a variance below a tenth of what it was: a negative solution, where
      // one part is small against the other, would otherwise throw its points' weights away.
      const Eigen::Vector3d before = theta;
      theta(0) = std::max({next(0), theta(0) / 10, kLeast});
      theta(1) = layout.phase ? std::max({next(1), theta(1) / 10, kLeast}) : 0;
      theta(2) = std::max({next(2), theta(2) / 10, floorLeast});
      if (((theta - before).array().abs() <= 1e-6 * before.array().abs()).all()) {
        break;
      }
    }
    Noise noise;
    noise.magnitude = theta(0);
    noise.phase = layout.phase ? theta(1) : theta(0);
    noise.floor = theta(2);
    noises[s] = noise;
  }
}

// A short text of `value` to three significant digits, written out from the rounded digits.
std::string roundedText(double value) {
  if (value == 0 || !std::isfinite(value)) {
    return "0";
  }
  double scaled = std::fabs(value);
  int exponent = 0;
  while (scaled >= 1000) {
    scaled /= 10;
    ++exponent;
  }
  while (scaled < 100) {
    scaled *= 10;
    --exponent;
  }
  long long digits = static_cast<long long>(scaled + 0.5);
  if (digits == 1000) {
    digits = 100;
    ++exponent;
  }
  std::string text = std::to_string(digits);
  if (exponent >= 0) {
    text += std::string(static_cast<std::size_t>(exponent), '0');
  } else if (exponent > -3) {
    text.insert(text.size() - static_cast<std::size_t>(-exponent), ".");
  } else {
    text = "0." + std::string(static_cast<std::size_t>(-exponent - 3), '0') + text;
  }
  while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
    text.pop_back();
  }
  return value < 0 ? "-" + text : text;
}

// The smoothing widths (points) of the misfit's judgement, each with the run of neighbouring
// smoothed residuals beyond three times their noise that is taken for a systematic misfit:
// a narrow spurious mode shows on a few points, a slope over hundreds.
struct Scale {
  int width;
  int run;
};
constexpr Scale kScales[] = {{1, 3}, {3, 6}, {9, 18}, {27, 54}};
// The width over which the RMS of the smoothed residual is judged.
constexpr int kRmsWidth = 9;

// The judgement on one sequence of normalised residuals (unit variance where the model fits),
// in order of frequency: empty, or what was found, with the index of its centre.
struct Finding {
  bool found = false;
  std::size_t centre = 0;
  std::size_t run = 0;
  double times = 0;  // the smoothed misfit against its noise
  double size = 0;   // the smoothed misfit itself, relative (nepers or radians)
  bool rms = false;
};

// The least misfit worth a warning, relative: a ten-millionth (1e-6 dB, 6e-6 degrees). Below it
// are the rounding of a sweep's numbers (a model sweep's frequencies to 1e-6 Hz move |S21| by
// 1e-9 on the flanks) and the model's own arithmetic, whose pattern is no noise; no analyser
// resolves it.
constexpr double kLeastMisfit = 1e-7;

Finding judge(const std::vector<double>& z, const std::vector<double>& raw) {
  Finding finding;
  const std::size_t n = z.size();
  if (n < 4) {
    return finding;
  }
  // The noise from neighbouring differences, which a misfit smooth over a few points leaves
  // out: for white noise of variance s^2, each difference has variance 2 s^2.
  double differences = 0;
  for (std::size_t i = 1; i < n; ++i) {
    differences += (z[i] - z[i - 1]) * (z[i] - z[i - 1]);
  }
  const double noise = std::sqrt(differences / (2 * static_cast<double>(n - 1)));
  if (!(noise > 0)) {
    return finding;
  }
  std::vector<double> prefix(n + 1, 0);
  std::vector<double> rawPrefix(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    prefix[i + 1] = prefix[i] + z[i];
    rawPrefix[i + 1] = rawPrefix[i] + raw[i];
  }
  for (const Scale& scale : kScales) {
    const std::size_t width = static_cast<std::size_t>(scale.width);
    if (n < width + static_cast<std::size_t>(scale.run)) {
      continue;
    }
    const double limit = 3 * noise / std::sqrt(static_cast<double>(width));
    std::size_t run = 0;
    int sign = 0;
    double largest = 0;
    double largestRaw = 0;
    for (std::size_t i = 0; i + width <= n; ++i) {
      const double mean = (prefix[i + width] - prefix[i]) / static_cast<double>(width);
      const double rawMean = (rawPrefix[i + width] - rawPrefix[i]) / static_cast<double>(width);
      const int now = mean > limit ? 1 : (mean < -limit ? -1 : 0);
      if (now != 0 && now == sign) {
        ++run;
      } else {
        run = now != 0 ? 1 : 0;
        largest = 0;
        largestRaw = 0;
      }
      sign = now;
      largest = std::max(largest, std::fabs(mean));
      largestRaw = std::max(largestRaw, std::fabs(rawMean));
      if (run >= static_cast<std::size_t>(scale.run) && run > finding.run &&
          largestRaw >= kLeastMisfit) {
        finding.found = true;
        finding.run = run;
        finding.centre = i + width / 2 - run / 2;
        finding.times = largest / limit * 3;
        finding.size = largestRaw;
      }
    }
  }
  if (!finding.found && n >= static_cast<std::size_t>(kRmsWidth)) {
    double sum = 0;
    double rawSum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i + kRmsWidth <= n; ++i) {
      const double mean = (prefix[i + kRmsWidth] - prefix[i]) / kRmsWidth;
      const double rawMean = (rawPrefix[i + kRmsWidth] - rawPrefix[i]) / kRmsWidth;
      sum += mean * mean;
      rawSum += rawMean * rawMean;
      ++count;
    }
    const double rms = std::sqrt(sum / static_cast<double>(count));
    const double limit = 3 * noise / std::sqrt(static_cast<double>(kRmsWidth));
    finding.size = std::sqrt(rawSum / static_cast<double>(count));
    if (rms > limit && finding.size >= kLeastMisfit) {
      finding.found = true;
      finding.rms = true;
      finding.times = rms / limit * 3;
    }
  }
  return finding;
}

double rootMeanSquare(double sum, std::size_t count) {
  return count == 0 ? 0 : std::sqrt(sum / static_cast<double>(count));
}

Misfit judgeMisfit(const std::vector<Point>& points, const Evaluation& fit,
                   const std::vector<Noise>& noises, const Layout& layout,
                   const std::vector<const Sweep*>& sweeps) {
  Misfit misfit;
  double sumRe = 0;
  double sumIm = 0;
  double bandRe = 0;
  double bandIm = 0;
  double diffRe = 0;
  double diffIm = 0;
  std::size_t diffs = 0;
  std::size_t band = 0;
  for (std::size_t s = 0; s < sweeps.size(); ++s) {
    double peak = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (points[i].sweep == s) {
        peak = std::max(peak, fit.modelMagnitude[i]);
      }
    }
    std::vector<double> zRe;
    std::vector<double> zIm;
    std::vector<double> rawRe;
    std::vector<double> rawIm;
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (points[i].sweep != s || !points[i].used) {
        continue;
      }
      const Complex r = fit.raw[i];
      sumRe += r.real() * r.real();
      sumIm += r.imag() * r.imag();
      // Within the -3 dB band: the model's power at least half its peak.
      if (2 * fit.modelMagnitude[i] * fit.modelMagnitude[i] >= peak * peak) {
        bandRe += r.real() * r.real();
        bandIm += r.imag() * r.imag();
        ++band;
      }
      if (!index.empty()) {
        const Complex previous = fit.raw[index.back()];
        diffRe += (r.real() - previous.real()) * (r.real() - previous.real());
        diffIm += (r.imag() - previous.imag()) * (r.imag() - previous.imag());
        ++diffs;
      }
      // The points lost in the analyser's floor (its noise more than the relative noise there)
      // stay out of the judgement: their magnitude's noise is not normal.
      const Variance v = varianceOf(noises[s], points[i]);
      if (noises[s].floor * points[i].inverseSquare <= noises[s].magnitude) {
        zRe.push_back(r.real() / std::sqrt(v.re));
        zIm.push_back(r.imag() / std::sqrt(v.im));
        rawRe.push_back(r.real());
        rawIm.push_back(r.imag());
        index.push_back(i);
      }
    }
    // A model sweep without noise fits to the rounding of its numbers: nothing to judge.
    double largest = 0;
    for (std::size_t i : index) {
      largest = std::max(largest, magnitude(fit.raw[i]));
    }
    const bool rounding = largest < 1e-9;
    // Nor a sweep with fewer than three smoothing widths of points above its floor (a pair's wide
    // sweep at k 0.003 has some 13, all on the flanks that the narrow sweep fits): its residuals
    // there are the fitted values' own error more than the sweep's noise.
    if (index.size() < static_cast<std::size_t>(3 * kRmsWidth)) {
      continue;
    }
    for (int part = 0; part < (layout.phase ? 2 : 1) && !misfit.flagged && !rounding; ++part) {
      const Finding finding = part == 0 ? judge(zRe, rawRe) : judge(zIm, rawIm);
      if (!finding.found) {
        continue;
      }
      misfit.flagged = true;
      const std::string what = part == 0 ? "magnitude" : "phase";
      const std::string where = sweeps.size() > 1 ? " of " + sweeps[s]->label : "";
      if (finding.rms) {
        misfit.finding = "the model misses the " + what + where + " over the sweep by " +
                         roundedText(finding.times) + " times the noise";
      } else {
        const double kHz = points[index[finding.centre]].hertz / 1000;
        misfit.finding = "the model misses the " + what + where + " on " +
                         std::to_string(finding.run) + " points near " +
                         shortestText(kHz, NumberKind::Double) + " kHz by " +
                         roundedText(finding.times) + " times the noise";
      }
    }
  }
  misfit.rmsDb = kDbPerNeper * rootMeanSquare(sumRe, points.size());
  misfit.bandRmsDb = kDbPerNeper * rootMeanSquare(bandRe, band);
  misfit.noiseDb = kDbPerNeper * rootMeanSquare(diffRe / 2, diffs);
  if (layout.phase) {
    misfit.rmsDegrees = kDegreesPerRadian * rootMeanSquare(sumIm, points.size());
    misfit.bandRmsDegrees = kDegreesPerRadian * rootMeanSquare(bandIm, band);
    misfit.noiseDegrees = kDegreesPerRadian * rootMeanSquare(diffIm / 2, diffs);
  }
  return misfit;
}

// sqrt(g^T C g) for a gradient over the four model parameters.
double propagated(const Eigen::MatrixXd& C, const double (&g)[4]) {
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      sum += g[i] * C(i, j) * g[j];
    }
  }
  return std::sqrt(std::max(sum, 0.0));
}

}  // namespace

namespace {

// The arm from the admittance around the peak, Co starting from `Co`. Near the peak the arm's
// impedance Za = 1 / (Y - j w Co) is Rs + j (w Ls - 1 / (w Cs)): its real part Rs, and w Im Za
// linear in w^2 with slope Ls and intercept -1 / Cs. Co then from the points above the peak,
// Co = (Im Y - Im Ya) / w, by their median (the notch's points, lost in the analyser's floor,
// stay out); twice more with that Co taken off.
std::optional<CrystalModel> circleStart(const Sweep& sweep, const std::vector<Complex>& Y,
                                        std::size_t peak, double fixture, double Co) {
  const std::size_t n = Y.size();
  const double peakMagnitude = magnitude(sweep.s21[peak]);
  CrystalModel model;
  model.Co = Co;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::size_t> near;
    const Complex Za0 = over(1.0, Y[peak] - Complex(0, kTwoPi * sweep.kHz[peak] * 1000 * model.Co));
    const double reach = 4 * (std::fabs(Za0.real()) + 2 * fixture);
    for (std::size_t i = 0; i < n; ++i) {
      const double omega = kTwoPi * sweep.kHz[i] * 1000;
      const Complex Za = over(1.0, Y[i] - Complex(0, omega * model.Co));
      if (std::fabs(Za.imag()) <= reach && magnitude(sweep.s21[i]) >= peakMagnitude / 4) {
        near.push_back(i);
      }
    }
    if (near.size() < 2) {
      return std::nullopt;
    }
    double sx = 0;
    double sy = 0;
    double sxx = 0;
    double sxy = 0;
    double rs = 0;
    const double omegaPeak = kTwoPi * sweep.kHz[peak] * 1000;
    for (std::size_t i : near) {
      const double omega = kTwoPi * sweep.kHz[i] * 1000;
      const Complex Za = over(1.0, Y[i] - Complex(0, omega * model.Co));
      // w^2 as its offset from the peak's, to keep the sums' digits.
      const double x = (omega - omegaPeak) * (omega + omegaPeak);
      const double y = omega * Za.imag();
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
      rs += Za.real();
    }
    const double count = static_cast<double>(near.size());
    const double mx = sx / count;
    const double varianceX = sxx / count - mx * mx;
    if (!(varianceX > 0)) {
      return std::nullopt;
    }
    const double slope = (sxy / count - mx * sy / count) / varianceX;
    // w Im Za = Ls (w^2 - wp^2) + (Ls wp^2 - 1 / Cs).
    const double intercept = sy / count - slope * mx - slope * omegaPeak * omegaPeak;
    model.Rs = rs / count;
    model.Ls = slope;
    model.Cs = -1 / intercept;
    if (!(model.Rs > 0 && model.Ls > 0 && model.Cs > 0)) {
      return std::nullopt;
    }
    std::vector<double> shunt;
    const double farReach = 10 * (model.Rs + 2 * fixture);
    for (std::size_t i = peak + 1; i < n; ++i) {
      const double omega = kTwoPi * sweep.kHz[i] * 1000;
      const double X = model.Ls * omega - 1 / (omega * model.Cs);
      if (X >= farReach && magnitude(sweep.s21[i]) >= 3e-3 * peakMagnitude) {
        const Complex Ya = over(1.0, Complex(model.Rs, X));
        shunt.push_back((Y[i].imag() - Ya.imag()) / omega);
      }
    }
    if (shunt.empty()) {
      return std::nullopt;
    }
    std::sort(shunt.begin(), shunt.end());
    model.Co = shunt[shunt.size() / 2];
    if (!(model.Co > 0)) {
      return std::nullopt;
    }
  }
  return model;
}

}  // namespace

std::optional<CrystalModel> admittanceStart(const Sweep& sweep, double fixture) {
  const std::size_t n = sweep.kHz.size();
  if (!sweep.hasPhase || sweep.s21.size() != n || n < 5) {
    return std::nullopt;
  }
  // Y = S / (2 R0 (1 - S)): the crystal between the two resistors.
  std::vector<Complex> Y(n);
  std::size_t peak = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Complex s = sweep.s21[i];
    Y[i] = over(s, 2 * fixture * (1.0 - s));
    if (!std::isfinite(Y[i].real()) || !std::isfinite(Y[i].imag())) {
      return std::nullopt;
    }
    if (magnitude(s) > magnitude(sweep.s21[peak])) {
      peak = i;
    }
  }
  // Taken first with no Co: where Co is small against the arm's admittance around the peak
  // (k well below 1) that gives the arm. Where it does not, Co from the sweep's two ends, where
  // the arm's admittance, far from resonance, is small against w Co and of opposite signs.
  if (const std::optional<CrystalModel> model = circleStart(sweep, Y, peak, fixture, 0)) {
    return model;
  }
  const double first = kTwoPi * sweep.kHz.front() * 1000;
  const double last = kTwoPi * sweep.kHz.back() * 1000;
  const double Co = (Y.front().imag() / first + Y.back().imag() / last) / 2;
  if (!(Co > 0)) {
    return std::nullopt;
  }
  return circleStart(sweep, Y, peak, fixture, Co);
}

std::optional<CrystalModel> threeDbStart(const Sweep& narrow, const Sweep* wide, double fixture) {
  const Result<Readings> found = sweepReadings(narrow, wide, fixture);
  if (!found || !checkReadings(*found).empty()) {
    return std::nullopt;
  }
  const Readings& readings = *found;
  Solution solution;
  try {
    solveReadings(readings, std::nullopt, solution);
  } catch (const Fault&) {
    return std::nullopt;
  }
  CrystalModel model;
  model.Rs = solution.circuit.Rs;
  model.Ls = static_cast<double>(solution.circuit.Ls) * 1e-3;
  model.Cs = static_cast<double>(solution.circuit.Cs) * 1e-12;
  model.Co = static_cast<double>(solution.circuit.Co) * 1e-12;
  if (!(model.Rs > 0 && model.Ls > 0 && model.Cs > 0 && model.Co > 0)) {
    return std::nullopt;
  }
  return model;
}

namespace {

// |S21| at a sweep's point: from the complex value where there is one, else from the level.
double amplitudeAt(const Sweep& sweep, std::size_t i) {
  return sweep.hasPhase && sweep.s21.size() == sweep.kHz.size() ? magnitude(sweep.s21[i])
                                                                : decibelsToRatio(sweep.dB[i]);
}

// A pair's start from its magnitudes where the -3 dB readings are not found because the wide
// sweep's notch is lost in the floor's noise, its least point at an end (k 0.001 at As 8 dB, the
// level off resonance four times the floor): the arm from the narrow sweep's peak (Rs from its
// loss) and its -3 dB width (the loaded width), and fp where the wide sweep's mean square over
// nine points above the narrow's span is least; Co then from fp. Nothing where either is not
// found.
std::optional<CrystalModel> pairMagnitudeStart(const Sweep& narrow, const Sweep& wide,
                                               double fixture) {
  const std::size_t n = narrow.kHz.size();
  constexpr std::size_t kWindow = 9;
  if (n < 5 || narrow.dB.size() != n || wide.dB.size() != wide.kHz.size() ||
      wide.kHz.size() < kWindow) {
    return std::nullopt;
  }
  std::vector<double> amplitude(n);
  std::size_t peak = 0;
  for (std::size_t i = 0; i < n; ++i) {
    amplitude[i] = amplitudeAt(narrow, i);
    if (!std::isfinite(amplitude[i])) {
      return std::nullopt;
    }
    if (amplitude[i] > amplitude[peak]) {
      peak = i;
    }
  }
  // Half the peak's power, crossed on either side, by linear interpolation.
  const double half = amplitude[peak] / std::sqrt(2.0);
  double lowKHz = 0;
  double highKHz = 0;
  for (std::size_t i = peak; i > 0 && lowKHz == 0; --i) {
    if (amplitude[i - 1] < half) {
      const double share = (amplitude[i] - half) / (amplitude[i] - amplitude[i - 1]);
      lowKHz = narrow.kHz[i] - share * (narrow.kHz[i] - narrow.kHz[i - 1]);
    }
  }
  for (std::size_t i = peak; i + 1 < n && highKHz == 0; ++i) {
    if (amplitude[i + 1] < half) {
      const double share = (amplitude[i] - half) / (amplitude[i] - amplitude[i + 1]);
      highKHz = narrow.kHz[i] + share * (narrow.kHz[i + 1] - narrow.kHz[i]);
    }
  }
  CrystalModel model;
  model.Rs = 2 * fixture * (1 / amplitude[peak] - 1);
  const double widthHz = (highKHz - lowKHz) * 1000;
  if (!(lowKHz > 0 && widthHz > 0 && model.Rs > 0)) {
    return std::nullopt;
  }
  model.Ls = (model.Rs + 2 * fixture) / (kTwoPi * widthHz);
  const double omegaR = kTwoPi * narrow.kHz[peak] * 1000;
  model.Cs = 1 / (omegaR * omegaR * model.Ls);
  double least = INFINITY;
  double fpKHz = 0;
  for (std::size_t i = 0; i + kWindow <= wide.kHz.size(); ++i) {
    if (!(wide.kHz[i] > narrow.kHz.back())) {
      continue;
    }
    double sum = 0;
    for (std::size_t j = i; j < i + kWindow; ++j) {
      const double a = amplitudeAt(wide, j);
      sum += a * a;
    }
    if (sum < least) {
      least = sum;
      fpKHz = wide.kHz[i + kWindow / 2];
    }
  }
  const double ratio = fpKHz * 1000 * kTwoPi / omegaR;
  model.Co = model.Cs / (ratio * ratio - 1);
  if (!(ratio > 1 && model.Co > 0 && std::isfinite(model.Co))) {
    return std::nullopt;
  }
  return model;
}

}  // namespace

Result<CrystalFit> fitCrystal(const std::vector<const Sweep*>& sweeps,
                              const std::optional<CrystalModel>& start, const FitOptions& options) {
  if (sweeps.empty()) {
    return problem("no sweep to fit");
  }
  Layout layout;
  layout.phase = !options.magnitudeOnly;
  for (const Sweep* sweep : sweeps) {
    layout.phase = layout.phase && sweep->hasPhase && sweep->s21.size() == sweep->kHz.size();
  }
  layout.gain = options.calibration != Calibration::None;
  layout.phaseOffset = layout.gain && layout.phase;
  layout.slope = options.calibration == Calibration::Slope;
  layout.delay = layout.slope && layout.phase;

  std::optional<CrystalModel> begin = start;
  // A pair's narrow sweep may not reach far enough above the peak for Co: then the wide one.
  for (std::size_t s = 0; s < sweeps.size() && !begin && layout.phase; ++s) {
    begin = admittanceStart(*sweeps[s], options.fixture);
  }
  if (!begin && !layout.phase && sweeps.size() == 2) {
    begin = pairMagnitudeStart(*sweeps[0], *sweeps[1], options.fixture);
  }
  if (!begin) {
    return problem(layout.phase ? "no start for the fit: neither the -3 dB readings nor the "
                                  "crystal's admittance around its peak and above it are on "
                                  "the sweep"
                                : "no start for the fit: the -3 dB readings are not on the sweep, "
                                  "and without phase there is no other start");
  }
  const double startFr = seriesResonanceHz(*begin);
  const double startK = loadingFactor(*begin, options.fixture, startFr);
  // The -3 dB start overstates k (0.71 for 0.6 at As 15 dB, up to 1.0 at 0.4 dB): the start is
  // tried up to 1.1, the fit's own k then decides.
  if (!layout.phase && !(startK <= 1.1)) {
    return problem("k is " + roundedText(startK) +
                   ": above 0.6 the magnitude alone gives the fit no start it can trust; fit a "
                   "sweep with phase");
  }

  // The points: those with a magnitude above 0 (and finite) only.
  std::vector<Point> points;
  double low = INFINITY;
  double high = -INFINITY;
  for (const Sweep* sweep : sweeps) {
    for (double kHz : sweep->kHz) {
      low = std::min(low, kHz * 1000);
      high = std::max(high, kHz * 1000);
    }
  }
  const double centre = (low + high) / 2;
  const double span = high > low ? high - low : 1;
  for (std::size_t s = 0; s < sweeps.size(); ++s) {
    const Sweep& sweep = *sweeps[s];
    for (std::size_t i = 0; i < sweep.kHz.size(); ++i) {
      Point point;
      point.hertz = sweep.kHz[i] * 1000;
      point.sweep = s;
      point.t = (point.hertz - centre) / span;
      point.omegaOffset = kTwoPi * (point.hertz - centre);
      double amplitude = 0;
      if (layout.phase) {
        point.s = sweep.s21[i];
        amplitude = magnitude(point.s);
      } else {
        amplitude = sweep.hasPhase && sweep.s21.size() == sweep.kHz.size()
                        ? magnitude(sweep.s21[i])
                        : decibelsToRatio(sweep.dB[i]);
        point.s = {amplitude, 0};
      }
      if (!(amplitude > 1e-15) || !std::isfinite(amplitude) || !(point.hertz > 0)) {
        continue;
      }
      point.inverseSquare = 1 / (amplitude * amplitude);
      point.reference = over(1.0, point.s);
      points.push_back(point);
    }
  }
  if (points.size() < static_cast<std::size_t>(2 * layout.count())) {
    return problem("too few points to fit: " + std::to_string(points.size()));
  }

  Parameters p;
  p.fr = startFr;
  p.Rs = begin->Rs;
  p.Ls = begin->Ls;
  p.Co = begin->Co;
  std::vector<Noise> noises(sweeps.size());
  Evaluation fit;
  int iterations = 0;
  // Fitted first with the weights of a typical analyser (0.1 % of relative noise, a floor of
  // 1e-4), then again with each sweep's noise estimated from the residuals of the fit before,
  // until the estimates settle (a change below 1 % in each) or after six rounds.
  constexpr int kRounds = 6;
  for (int round = 0; round < kRounds; ++round) {
    const int steps = minimise(p, points, noises, layout, options.fixture);
    if (steps < 0) {
      return problem("the fit found no finite residual from its start");
    }
    iterations += steps;
    if (!evaluate(p, points, noises, layout, options.fixture, true, fit)) {
      return problem("the fit ended on values with no finite residual");
    }
    if (round + 1 == kRounds) {
      break;
    }
    // The floor's weight from the model's |S| rather than the measured one, which the floor's
    // own noise scatters where it matters, at the notch.
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double model = std::max(fit.modelMagnitude[i], 1e-15);
      points[i].inverseSquare = 1 / (model * model);
      points[i].reference = over(1.0, modelAt(p, options.fixture, points[i].hertz, false).s);
      if (!layout.phase) {
        points[i].reference = {1 / model, 0};
      }
    }
    const std::vector<Noise> before = noises;
    estimateNoise(points, fit.raw, layout, options.resolution * options.resolution / 12, noises);
    // Without phase, a point within a few times the floor's noise reads high (the magnitude of
    // a signal plus noise is biased): such points are left out.
    if (!layout.phase) {
      for (Point& point : points) {
        point.used = noises[point.sweep].floor * point.inverseSquare * 25 <= 1;
      }
    }
    bool settled = round > 0;
    for (std::size_t s = 0; s < noises.size(); ++s) {
      auto close = [](double a, double b) { return std::fabs(a - b) <= 0.02 * b; };
      settled = settled && close(noises[s].magnitude, before[s].magnitude) &&
                close(noises[s].phase, before[s].phase) && close(noises[s].floor, before[s].floor);
    }
    if (!evaluate(p, points, noises, layout, options.fixture, true, fit)) {
      return problem("the fit ended on values with no finite residual");
    }
    if (settled) {
      break;
    }
  }

  // The covariance (J^T W J)^-1 = R^-1 R^-T from the QR factor of the weighted Jacobian.
  const int n = layout.count();
  const Eigen::HouseholderQR<Eigen::MatrixXd> qr(fit.jacobian);
  const Eigen::MatrixXd R = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
  const Eigen::MatrixXd inverse =
      R.triangularView<Eigen::Upper>().solve(Eigen::MatrixXd::Identity(n, n));
  const Eigen::MatrixXd C = inverse * inverse.transpose();
  if (!C.allFinite()) {
    return problem(
        "the fit cannot tell the values apart: the sweep holds too little of the "
        "crystal's response");
  }

  CrystalFit result;
  result.model.Rs = p.Rs;
  result.model.Ls = p.Ls;
  result.model.Co = p.Co;
  const double omegaR = kTwoPi * p.fr;
  result.model.Cs = 1 / (omegaR * omegaR * p.Ls);
  result.fr = {p.fr, std::sqrt(std::max(C(0, 0), 0.0))};
  result.Rs = {p.Rs, p.Rs * std::sqrt(std::max(C(1, 1), 0.0))};
  result.Ls = {p.Ls, p.Ls * std::sqrt(std::max(C(2, 2), 0.0))};
  result.Co = {p.Co - options.strayFarad, p.Co * std::sqrt(std::max(C(3, 3), 0.0))};
  // ln Cs = -2 ln wr - ln Ls, ln Q = ln wr + ln Ls - ln Rs.
  const double cs[4] = {-2 / p.fr, 0, -1, 0};
  const double q[4] = {1 / p.fr, -1, 1, 0};
  result.Cs = {result.model.Cs, result.model.Cs * propagated(C, cs)};
  const double Q = omegaR * p.Ls / p.Rs;
  result.Q = {Q, Q * propagated(C, q)};
  result.phase = layout.phase;
  result.points = points.size();
  result.iterations = iterations;
  result.gain = layout.gain ? exponential(p.a) - 1 : 0;
  result.phaseOffset = p.b;
  result.slope = layout.slope ? exponential(p.s) - 1 : 0;
  result.delaySeconds = p.tau;
  result.misfit = judgeMisfit(points, fit, noises, layout, sweeps);

  const bool finite = std::isfinite(result.fr.value) && std::isfinite(result.Rs.value) &&
                      std::isfinite(result.Ls.value) && std::isfinite(result.Co.value) &&
                      std::isfinite(Q) && std::isfinite(result.fr.u) && std::isfinite(result.Q.u);
  if (!finite) {
    return problem("the fit ended on values that are not finite");
  }
  if (!(result.Co.value > 0)) {
    return problem("the fit is no crystal: Co less the stray is " +
                   roundedText(result.Co.value * 1e12) + " pF");
  }
  const double k = loadingFactor(result.model, options.fixture, p.fr);
  // A crystal of k 0.6 fits to 0.6 within its noise: the limit allows for that.
  if (!layout.phase && !(k <= kMostMagnitudeOnlyK + 0.02)) {
    return problem("k is " + roundedText(k) +
                   ": above 0.6 the magnitude alone gives the fit no start it can trust; fit a "
                   "sweep with phase");
  }
  if (!(Q >= kLeastCrystalQ)) {
    return problem("the fit is no crystal: Q " + roundedText(Q) + ", below " +
                   roundedText(kLeastCrystalQ));
  }
  return result;
}

}  // namespace pizora
