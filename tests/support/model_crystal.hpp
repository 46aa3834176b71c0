// The model crystal of the sweep tests: the four-element circuit (Rs, Ls and Cs in series, Co
// across them) between two fixture resistors, and a linear sweep of it. Its S21 is worked here
// from the admittances of the two branches, apart from the batch tool's own evaluation (which
// works from their impedances), so that a sweep made of it checks the tool instead of repeating
// it.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace pizora::support {

// Rs in ohm, Ls in H, Cs and Co in F.
struct ModelCrystal {
  double Rs = 0;
  double Ls = 0;
  double Cs = 0;
  double Co = 0;
};

// The crystal of series resonance `fsHz` with these Rs, Ls and Co: Cs = 1 / (w^2 Ls).
inline ModelCrystal modelCrystal(double fsHz, double Rs, double LsHenry, double CoFarad) {
  const double omega = 2 * std::numbers::pi * fsHz;
  return {Rs, LsHenry, 1 / (omega * omega * LsHenry), CoFarad};
}

// The frequency of parallel resonance of `model` (any struct with Rs, Ls, Cs and Co in those
// units): Ls against Cs and Co in series.
template <class Model>
double modelParallelHz(const Model& model) {
  return 1 /
         (2 * std::numbers::pi * std::sqrt(model.Ls * model.Cs * model.Co / (model.Cs + model.Co)));
}

// S21 of `model` in series between two resistors of `fixtureOhm`: S21 = 2 R0 Y / (2 R0 Y + 1),
// Y the admittance of the motional arm plus that of Co.
template <class Model>
std::complex<double> modelS21(const Model& model, double fixtureOhm, double hertz) {
  const double omega = 2 * std::numbers::pi * hertz;
  const std::complex<double> arm =
      1.0 / std::complex<double>(model.Rs, omega * model.Ls - 1 / (omega * model.Cs));
  const std::complex<double> Y = arm + std::complex<double>(0, omega * model.Co);
  return 2 * fixtureOhm * Y / (2 * fixtureOhm * Y + 1.0);
}

// One point of a sweep: the frequency in Hz and S21 there.
struct ModelPoint {
  double hertz = 0;
  std::complex<double> s21;
};

// `points` points from startHz to stopHz, evenly spaced, both ends included.
template <class Model>
std::vector<ModelPoint> modelSweep(const Model& model, double fixtureOhm, double startHz,
                                   double stopHz, int points) {
  std::vector<ModelPoint> sweep;
  sweep.reserve(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i) {
    const double hertz = startHz + (stopHz - startHz) * i / (points - 1);
    sweep.push_back({hertz, modelS21(model, fixtureOhm, hertz)});
  }
  return sweep;
}

// The readings a typed set holds, found on `model`'s own curve by brute force: fs the greatest
// |S21| and fp the least above it, each first by grids of 41 points zoomed on the best point
// until they span no more than a few bits, and then, because an extreme is flat and the grid
// stops where its values no longer differ (some 1e-8 of the band off), as the middle of the two
// frequencies either side where the power is a fraction d off the extreme's, for d 1e-6 and
// 2e-6, extrapolated to d = 0 (the middle moves in proportion to d); f1 and f2 where the loss is
// 3 dB more than at fs (As), by grids zoomed on the crossing. Hz and dB.
struct ModelReadings {
  double f1 = 0;
  double f2 = 0;
  double fs = 0;
  double fp = 0;
  double As = 0;
};

template <class F>
double zoomedBest(F value, double low, double high) {
  for (int round = 0; round < 40 && high - low > 4e-16 * high; ++round) {
    const double step = (high - low) / 40;
    int best = 0;
    for (int i = 1; i <= 40; ++i) {
      if (value(low + step * i) > value(low + step * best)) {
        best = i;
      }
    }
    const double centre = low + step * best;
    low = centre - step;
    high = centre + step;
  }
  return (low + high) / 2;
}

// `above(low)` false and `above(high)` true: the crossing between, by zoomed grids.
template <class F>
double zoomedCrossing(F above, double low, double high) {
  for (int round = 0; round < 40 && high - low > 4e-16 * high; ++round) {
    const double step = (high - low) / 40;
    int i = 1;
    while (i < 40 && !above(low + step * i)) {
      ++i;
    }
    high = low + step * i;
    low = low + step * (i - 1);
  }
  return (low + high) / 2;
}

// The extreme of `value` near `rough` (a maximum), the level crossings searched within `reach`
// on either side.
template <class F>
double extrapolatedBest(F value, double rough, double reach) {
  const double best = value(rough);
  const auto middle = [&](double fraction) {
    const double level = best - std::abs(best) * fraction;
    const double low =
        zoomedCrossing([&](double hz) { return value(hz) > level; }, rough - reach, rough);
    const double high =
        zoomedCrossing([&](double hz) { return value(hz) < level; }, rough, rough + reach);
    return (low + high) / 2;
  };
  return 2 * middle(1e-6) - middle(2e-6);
}

template <class Model>
ModelReadings modelReadingsBruteForce(const Model& model, double fixtureOhm) {
  const double fr = 1 / (2 * std::numbers::pi * std::sqrt(model.Ls * model.Cs));
  const double band = (model.Rs + 2 * fixtureOhm) / (2 * std::numbers::pi * model.Ls);
  const double fa = modelParallelHz(model);
  const auto power = [&](double hz) { return std::norm(modelS21(model, fixtureOhm, hz)); };
  ModelReadings r;
  const double roughFs = zoomedBest(power, fr - 10 * band, std::min(fr + 10 * band, (fr + fa) / 2));
  const auto notch = [&](double hz) { return -power(hz); };
  const double roughFp = zoomedBest(notch, roughFs, fa + 2 * (fa - fr));
  const double reach = std::min(band, (roughFp - roughFs) / 4);
  r.fs = extrapolatedBest(power, roughFs, reach);
  r.fp = extrapolatedBest(notch, roughFp, reach);
  const double peak = power(r.fs);
  r.As = -10 * std::log10(peak);
  const double target = peak * std::pow(10.0, -0.3);
  r.f1 = zoomedCrossing([&](double hz) { return power(hz) > target; }, r.fs - 20 * band, r.fs);
  r.f2 = zoomedCrossing([&](double hz) { return power(hz) < target; }, r.fs, r.fp);
  return r;
}

}  // namespace pizora::support
