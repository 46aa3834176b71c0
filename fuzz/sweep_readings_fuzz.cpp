// Fuzz target: the five readings found on a sweep, from one sweep or a narrow and a wide one.
// Input: one option byte (bit 0: a model crystal's sweep, else points given by the bytes; bit 1:
// a pair of sweeps; bit 2: noise on a model's levels), then:
// - for a model, 16-bit fractions choosing the crystal (fs 1 to 100 MHz, Q 10^4 to 10^6, Rs 5 to
//   100 ohm, the loading factor k 0.005 to 0.1) and the sweeps (points, span, offset of the
//   grid), then the noise, 0.01 dB at most, a byte per point;
// - else three bytes per point, a frequency step (1 to 256 Hz) and a level (a signed 16-bit
//   number of 1/512 dB), the first half of the points the narrow sweep of a pair.
//
// Properties: readings found are finite, f1 <= fs <= f2 < fp, As above 0 and the peak's loss,
// at least kFewestBandPoints points within the band, f1, fs and f2 within the narrow sweep's
// span and fp within the one it came from; stored as Pizora stores typed readings they are the
// same values (As rounded to a single), and the crystal's readings pass the checks before
// solving. On a model crystal without noise, every reading lies within one point spacing (and a
// hundredth of the bandwidth for fs, f1 and f2, where the peak's fit leaves its mark) of the
// model's own: the highest and the deepest point of its exact response, found by golden-section
// search, and the -3 dB points, found by bisection; As within 0.01 dB and 2 k^2 of the power. A
// sweep refused says why.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/readings.hpp"
#include "analysis/sweep_input.hpp"
#include "analysis/sweep_readings.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/sweep_checks.hpp"

namespace pizora::fuzzing {
namespace {

// A crystal between two fixture resistors of R0: S21 = 2 R0 / (2 R0 + Z), Z the motional arm
// (Rs, Ls, Cs) with Co across it.
struct Crystal {
  double fsKHz = 0;  // the motional arm's resonance
  double Rs = 0;     // ohm
  double Ls = 0;     // H
  double Cs = 0;     // F
  double Co = 0;     // F
  double R0 = 50;    // ohm
};

double levelDb(const Crystal& crystal, long double kHz) {
  const long double w = 2 * std::numbers::pi_v<long double> * kHz * 1000;
  const std::complex<long double> arm(crystal.Rs, w * crystal.Ls - 1 / (w * crystal.Cs));
  const std::complex<long double> shunt(0, -1 / (w * crystal.Co));
  const std::complex<long double> z = arm * shunt / (arm + shunt);
  const long double loop = 2 * static_cast<long double>(crystal.R0);
  const std::complex<long double> s21 = loop / (loop + z);
  return static_cast<double>(20 * std::log10(std::abs(s21)));
}

// The frequency in [low, high] where `sign` times the level is greatest (a single peak there).
double goldenSection(const Crystal& crystal, double low, double high, double sign) {
  const long double ratio = (std::sqrt(5.0L) - 1) / 2;
  long double a = low;
  long double b = high;
  for (int step = 0; step < 200 && b - a > 1e-13L * b; ++step) {
    const long double c = b - ratio * (b - a);
    const long double d = a + ratio * (b - a);
    if (sign * levelDb(crystal, c) > sign * levelDb(crystal, d)) {
      b = d;
    } else {
      a = c;
    }
  }
  return static_cast<double>((a + b) / 2);
}

// Where the level crosses `level` between `inside` (above it) and `outside` (below it).
double bisection(const Crystal& crystal, double inside, double outside, double level) {
  long double a = inside;
  long double b = outside;
  for (int step = 0; step < 200; ++step) {
    const long double middle = (a + b) / 2;
    (levelDb(crystal, middle) >= level ? a : b) = middle;
  }
  return static_cast<double>((a + b) / 2);
}

Sweep sampled(const Crystal& crystal, double low, double high, std::size_t points, double offset,
              const std::string& label) {
  Sweep sweep;
  sweep.label = label;
  const double spacing = (high - low) / static_cast<double>(points - 1);
  for (std::size_t i = 0; i < points; ++i) {
    const double kHz = low + (static_cast<double>(i) + offset) * spacing;
    sweep.kHz.push_back(kHz);
    sweep.dB.push_back(levelDb(crystal, kHz));
  }
  return sweep;
}

struct Model {
  Crystal crystal;
  Sweep narrow;
  Sweep wide;
  bool pair = false;
  bool exact = true;  // no noise
};

Model modelOf(ByteCursor& cursor, bool pair, bool noise) {
  Model model;
  model.pair = pair;
  model.exact = !noise;
  Crystal& c = model.crystal;
  c.fsKHz = 1000 * std::pow(100.0, fraction(cursor));
  const double Q = 1e4 * std::pow(100.0, fraction(cursor));
  c.Rs = 5 * std::pow(20.0, fraction(cursor));
  const double k = 0.005 * std::pow(20.0, fraction(cursor));
  const double w = 2 * std::numbers::pi * c.fsKHz * 1000;
  c.Ls = Q * c.Rs / w;
  c.Cs = 1 / (w * w * c.Ls);
  c.Co = k / (w * (c.Rs + 2 * c.R0));
  const double bandKHz = (c.Rs + 2 * c.R0) / (2 * std::numbers::pi * c.Ls) / 1000;
  const double fpKHz = c.fsKHz * std::sqrt(1 + c.Cs / c.Co);

  // The narrow sweep spans 2 to 40 bandwidths around fs; alone it must reach past fp.
  const std::size_t narrowPoints = 7 + static_cast<std::size_t>(fraction(cursor) * 3000);
  const double below = (1 + 19 * fraction(cursor)) * bandKHz;
  const double above = (1 + 19 * fraction(cursor)) * bandKHz;
  const double offset = fraction(cursor);
  const double past = (0.02 + 0.5 * fraction(cursor)) * (fpKHz - c.fsKHz);
  model.narrow = sampled(c, c.fsKHz - below, pair ? c.fsKHz + above : fpKHz + past, narrowPoints,
                         offset, "dir/narrow.s2p");
  if (pair) {
    const std::size_t widePoints = 7 + static_cast<std::size_t>(fraction(cursor) * 3000);
    model.wide =
        sampled(c, c.fsKHz - below, fpKHz + past, widePoints, fraction(cursor), "wide.s2p");
  }
  if (noise) {
    for (Sweep* sweep : {&model.narrow, &model.wide}) {
      for (double& dB : sweep->dB) {
        dB += (static_cast<double>(takeByte(cursor)) - 127.5) / 127.5 * 0.01;
      }
    }
  }
  return model;
}

Sweep pointsOf(ByteCursor& cursor, std::size_t count, const std::string& label) {
  Sweep sweep;
  sweep.label = label;
  double kHz = 1000;
  for (std::size_t i = 0; i < count; ++i) {
    kHz += (1 + takeByte(cursor)) / 1000.0;
    const unsigned high = takeByte(cursor);
    const unsigned low = takeByte(cursor);
    sweep.kHz.push_back(kHz);
    sweep.dB.push_back(static_cast<std::int16_t>(high << 8 | low) / 512.0);
  }
  return sweep;
}

std::string text(const char* name, double value) {
  char out[96];
  std::snprintf(out, sizeof out, "%s %.17g", name, value);
  return out;
}

double spacing(const Sweep& sweep) {
  return (sweep.kHz.back() - sweep.kHz.front()) / static_cast<double>(sweep.kHz.size() - 1);
}

void checkFound(const FoundReadings& found, const Sweep& narrow, const Sweep& parallel) {
  const std::string all = text("f1", found.f1) + text(" fs", found.fs) + text(" f2", found.f2) +
                          text(" fp", found.fp) + text(" As", found.As);
  for (const double value : {found.f1, found.f2, found.fs, found.fp, found.As, found.peakDb}) {
    require(std::isfinite(value), "a reading that is not finite: " + all);
  }
  require(found.f1 <= found.fs && found.fs <= found.f2 && found.f2 < found.fp,
          "not f1 <= fs <= f2 < fp: " + all);
  require(found.As > 0 && found.As == -found.peakDb, "As is not the peak's loss: " + all);
  require(found.bandPoints >= kFewestBandPoints, "too few points within the band");
  require(narrow.kHz.front() <= found.f1 && found.f2 <= narrow.kHz.back(),
          "f1 or f2 outside the sweep: " + all);
  require(parallel.kHz.front() <= found.fp && found.fp <= parallel.kHz.back(),
          "fp outside its sweep: " + all);

  MeasurementSet set;
  storeFoundReadings(found, set);
  require(sameBits(set.f1, found.f1) && sameBits(set.f2, found.f2) && sameBits(set.fs, found.fs) &&
              sameBits(set.fp, found.fp) && set.As == static_cast<float>(found.As),
          "stored, the readings change: " + all);
}

void checkAgainstModel(const Model& model, const FoundReadings& found) {
  const Crystal& c = model.crystal;
  const Sweep& parallel = model.pair ? model.wide : model.narrow;
  const double h = spacing(model.narrow);
  const double hParallel = spacing(parallel);
  const double bandKHz = (c.Rs + 2 * c.R0) / (2 * std::numbers::pi * c.Ls) / 1000;
  const double fs = goldenSection(c, c.fsKHz - bandKHz, c.fsKHz + bandKHz, 1);
  const double peak = levelDb(c, fs);
  const double f1 = bisection(c, fs, fs - 5 * bandKHz, peak - 3);
  const double f2 = bisection(c, fs, fs + 5 * bandKHz, peak - 3);
  // The true notch lies within a spacing of the deepest point of its sweep.
  std::size_t deepest = 0;
  for (std::size_t i = 0; i < parallel.kHz.size(); ++i) {
    if (parallel.kHz[i] > f2 && parallel.dB[i] < parallel.dB[deepest]) {
      deepest = i;
    }
  }
  const double fp =
      goldenSection(c, parallel.kHz[deepest] - hParallel, parallel.kHz[deepest] + hParallel, -1);
  const std::string all = text("model: fs", fs) + text(" f1", f1) + text(" f2", f2) +
                          text(" fp", fp) + text(" As", -peak) + text(", found: fs", found.fs) +
                          text(" f1", found.f1) + text(" f2", found.f2) + text(" fp", found.fp) +
                          text(" As", found.As) + text(", spacing", h) + text(" B", bandKHz) +
                          text(" fp's spacing", hParallel);
  const double tolerance = h + 0.01 * bandKHz;
  require(std::fabs(found.fs - fs) <= tolerance, "fs off the model's: " + all);
  require(std::fabs(found.f1 - f1) <= tolerance, "f1 off the model's: " + all);
  require(std::fabs(found.f2 - f2) <= tolerance, "f2 off the model's: " + all);
  require(std::fabs(found.fp - fp) <= hParallel, "fp off the model's: " + all);
  // The fit through the whole band is a cubic in 1 / |S21|^2 (a parabola with the fewest
  // points), which the current Co takes bends away from: its peak comes off the true one by up
  // to about 2 k^2 of the power (2 k^2 4.34 dB).
  const double k = 2 * std::numbers::pi * c.fsKHz * 1000 * c.Co * (c.Rs + 2 * c.R0);
  require(std::fabs(found.As + peak) <= 0.01 + 8.7 * k * k,
          "As off the model's: " + all + text(" k", k));
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora;
  using namespace pizora::fuzzing;
  ByteCursor cursor{data, size};
  const std::uint8_t options = takeByte(cursor);
  const bool pair = (options & 2) != 0;
  Model model;
  if ((options & 1) != 0) {
    model = modelOf(cursor, pair, (options & 4) != 0);
  } else {
    const std::size_t points = (size - cursor.position) / 3;
    model.exact = false;
    model.pair = pair;
    model.narrow = pointsOf(cursor, pair ? points / 2 : points, "dir/narrow.csv");
    if (pair) {
      model.wide = pointsOf(cursor, points - points / 2, "wide.csv");
    }
  }
  const Sweep* wide = pair ? &model.wide : nullptr;

  const Result<FoundReadings> result = findReadings(model.narrow, wide);
  if (!result) {
    require(!result.error().message.empty(), "a sweep refused without a reason");
    require(result.error().file.empty() && result.error().line == 0,
            "a sweep refused at a file or line, where it is about the sweep as a whole");
    return 0;
  }
  const FoundReadings& found = *result;
  const Sweep& parallel = pair ? model.wide : model.narrow;
  checkFound(found, model.narrow, parallel);
  if (model.exact) {
    checkAgainstModel(model, found);
  }

  const Result<Readings> stored = sweepReadings(model.narrow, wide, 50);
  require(stored.has_value(),
          "found, but the crystal's readings refused: " + (stored ? "" : stored.error().message));
  const Readings& readings = *stored;
  require(readings.name == "narrow", "the crystal is named " + readings.name);
  require(checkReadings(readings).empty(),
          "the readings found fail the checks before solving: " + checkReadings(readings));
  return 0;
}
