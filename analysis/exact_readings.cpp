#include "analysis/exact_readings.hpp"

#include <Eigen/Dense>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>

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

// The weighted residuals of the model's readings against those typed.
std::optional<Eigen::Matrix<double, kReadings, 1>> residuals(const Parameters& x, double fixture,
                                                             const ExactReadings& read,
                                                             const ReadingResolution& r) {
  if (!(x.p[0] > 0)) {
    return std::nullopt;
  }
  const Result<ExactReadings> got = modelReadings(modelOf(x), fixture);
  if (!got) {
    return std::nullopt;
  }
  Eigen::Matrix<double, kReadings, 1> v;
  v << (got->f1 - read.f1) / r.hertz, (got->f2 - read.f2) / r.hertz, (got->fs - read.fs) / r.hertz,
      (got->fp - read.fp) / r.hertz, (got->As - read.As) / r.dB;
  return v;
}

}  // namespace

Result<ExactReadings> modelReadings(const CrystalModel& m, double fixture) {
  const double fr = seriesResonanceHz(m);
  const double band = (m.Rs + 2 * fixture) / (kTwoPi * m.Ls);
  const double fa = fr * std::sqrt(1 + m.Cs / m.Co);
  if (!(fr > 0) || !(band > 0) || !(fa > fr)) {
    return problem("the model has no resonance");
  }
  const auto slope = [&](double hz) { return powerAt(m, fixture, hz).slope; };
  // The least loss lies below fr (by at most half the loaded band at k 1) and well below fa.
  double low = fr - 4 * band;
  while (low > 0 && slope(low) <= 0) {
    low -= 4 * band;
  }
  const std::optional<double> fs = bisect(slope, std::max(low, fr / 2), fr + (fa - fr) / 2);
  if (!fs) {
    return problem("the model's curve has no least loss");
  }
  const std::optional<double> fp = bisect(slope, fr + (fa - fr) / 2, fa + (fa - fr));
  if (!fp || *fp <= *fs) {
    return problem("the model's curve has no notch above its least loss");
  }
  const double peak = powerAt(m, fixture, *fs).value;
  const double target = peak * threeDbRatio();
  const auto over = [&](double hz) { return powerAt(m, fixture, hz).value - target; };
  double below = *fs - band;
  while (below > 0 && over(below) >= 0) {
    below -= band;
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
        resolution.hertz > 0 && resolution.dB > 0)) {
    return problem("the readings describe no crystal (f1 < fs < f2 < fp, As above 0)");
  }
  // The start: the -3 dB method's own picture, Rs from As, Ls from the band, Co from fp.
  const double Rs = 2 * fixture * (decibelsToRatio(read.As) - 1);
  const double Ls = (Rs + 2 * fixture) / (kTwoPi * (read.f2 - read.f1));
  const double ws = kTwoPi * read.fs;
  const double Cs = 1 / (ws * ws * Ls);
  const double Co = Cs * read.fs * read.fs / ((read.fp - read.fs) * (read.fp + read.fs));
  Parameters x;
  x.p = {read.fs, logarithm(Rs), logarithm(Ls), logarithm(Co)};
  std::optional<Eigen::Matrix<double, kReadings, 1>> r = residuals(x, fixture, read, resolution);
  if (!r) {
    return problem("the readings give no start for the exact solution");
  }
  const double bandHz = read.f2 - read.f1;
  const std::array<double, 4> steps{1e-3 * bandHz, 1e-6, 1e-6, 1e-6};
  double cost = r->squaredNorm();
  double lambda = 1e-3;
  Eigen::Matrix<double, kReadings, 4> J;
  int iterations = 0;
  bool converged = false;
  const auto jacobian = [&](const Parameters& at) -> bool {
    for (int j = 0; j < 4; ++j) {
      Parameters up = at;
      Parameters down = at;
      up.p[j] += steps[j];
      down.p[j] -= steps[j];
      const auto ru = residuals(up, fixture, read, resolution);
      const auto rd = residuals(down, fixture, read, resolution);
      if (!ru || !rd) {
        return false;
      }
      J.col(j) = (*ru - *rd) / (2 * steps[j]);
    }
    return true;
  };
  for (; iterations < 200 && !converged; ++iterations) {
    if (!jacobian(x)) {
      return problem("the exact solution left the crystals' curves");
    }
    const Eigen::Vector4d scale = J.colwise().norm().transpose();
    bool stepped = false;
    while (!stepped && lambda < 1e12) {
      Eigen::Matrix<double, kReadings + 4, 4> A;
      Eigen::Matrix<double, kReadings + 4, 1> b;
      A.topRows<kReadings>() = J;
      A.bottomRows<4>() = (std::sqrt(lambda) * scale).asDiagonal();
      b.head<kReadings>() = -*r;
      b.tail<4>().setZero();
      const Eigen::Vector4d delta = A.householderQr().solve(b);
      Parameters trial = x;
      for (int j = 0; j < 4; ++j) {
        trial.p[j] += delta[j];
      }
      const auto rt = residuals(trial, fixture, read, resolution);
      if (rt && rt->squaredNorm() <= cost) {
        const double before = cost;
        x = trial;
        r = rt;
        cost = rt->squaredNorm();
        lambda = std::max(lambda / 10, 1e-12);
        stepped = true;
        double size = 0;
        for (int j = 0; j < 4; ++j) {
          const double relative = delta[j] / steps[j];
          size += relative * relative;
        }
        converged = size < 1e-14 || before - cost <= 1e-15 * before || cost < 1e-24;
      } else {
        lambda *= 10;
      }
    }
    if (!stepped) {
      converged = true;  // no step lowers the cost: at its least
    }
  }
  if (!converged) {
    return problem("the exact solution did not converge");
  }
  if (!jacobian(x)) {
    return problem("the exact solution left the crystals' curves");
  }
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
