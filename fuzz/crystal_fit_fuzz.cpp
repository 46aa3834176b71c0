// Fuzz target: the fit of the crystal's model to a sweep, or to a pair jointly.
// Input: one option byte (bit 0: a model crystal's sweep, else points given by the bytes; bit 1:
// a pair; bit 2: magnitude only; bits 3 and 4: the calibration, none, gain or slope; bit 5: no
// -3 dB start, so the admittance circle starts), then:
// - for a model, 16-bit fractions choosing the crystal (1 to 30 MHz, Q 10^4 to 10^6, As 0.4 to
//   15 dB, k 0.001 to 1, the fixture 50 or 12.5 ohm) and the sweep (points, span), then a byte
//   of noise per point (at most 0.05 dB and 0.5 degree);
// - else four bytes per point: a frequency step (1 to 256 Hz), and the real and imaginary parts
//   of S21 as signed bytes over 127, the first half of the points the narrow sweep of a pair.
//
// Properties: the fit ends, with values or a problem that says why; values fitted are finite,
// Rs, Ls, Cs, Co and fr above 0, Q at least the least a crystal has, every uncertainty finite
// and not negative, the misfit's figures finite and not negative, a misfit flagged says what.
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "analysis/crystal_fit.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/model_crystal.hpp"

namespace pizora::fuzzing {
namespace {

// The frequency as this target's corpus was saved with it: the factor applied last.
double hertzOf(double share) {
  return 1e6 * (1 + 29 * share);
}

// S21 of the model, from the branches' admittances.
std::complex<double> modelS21(const CrystalModel& m, double fixture, double hertz) {
  const double w = 2 * std::numbers::pi * hertz;
  const std::complex<double> Y = 1.0 / std::complex<double>(m.Rs, w * m.Ls - 1 / (w * m.Cs)) +
                                 std::complex<double>(0, w * m.Co);
  return 2 * fixture * Y / (2 * fixture * Y + 1.0);
}

Sweep modelSweep(const CrystalModel& m, double fixture, double startHz, double stopHz,
                 std::size_t points, bool phase, ByteCursor& cursor) {
  Sweep sweep;
  sweep.label = "model";
  sweep.hasPhase = phase;
  for (std::size_t i = 0; i < points; ++i) {
    const double hertz =
        startHz + (stopHz - startHz) * static_cast<double>(i) / static_cast<double>(points - 1);
    const int noise = static_cast<int>(takeByte(cursor)) - 128;
    std::complex<double> s = modelS21(m, fixture, hertz);
    s *= std::polar(std::pow(10.0, 0.05 * noise / 128 / 20), 0.5 * noise / 128 / 57.3);
    sweep.kHz.push_back(hertz / 1000);
    sweep.dB.push_back(20 * std::log10(std::abs(s)));
    if (phase) {
      sweep.s21.push_back(s);
    }
  }
  return sweep;
}

Sweep pointsOf(ByteCursor& cursor, std::size_t points, bool phase) {
  Sweep sweep;
  sweep.label = "points";
  sweep.hasPhase = phase;
  double hertz = 1e6;
  for (std::size_t i = 0; i < points; ++i) {
    hertz += 1 + takeByte(cursor);
    const double re = static_cast<std::int8_t>(takeByte(cursor)) / 127.0;
    const double im = static_cast<std::int8_t>(takeByte(cursor)) / 127.0;
    std::complex<double> s(re, im);
    if (std::abs(s) == 0) {
      s = 1e-3;  // the readers refuse a zero S21
    }
    sweep.kHz.push_back(hertz / 1000);
    sweep.dB.push_back(20 * std::log10(std::abs(s)));
    if (phase) {
      sweep.s21.push_back(s);
    }
  }
  return sweep;
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora;
  using namespace pizora::fuzzing;
  ByteCursor cursor{data, size, 0};
  const std::uint8_t options = takeByte(cursor);
  const bool model = options & 1;
  const bool pair = options & 2;
  FitOptions fit;
  fit.magnitudeOnly = options & 4;
  fit.calibration = static_cast<Calibration>(((options >> 3) & 3) % 3);
  const bool noStart = options & 32;
  Sweep narrow;
  Sweep wide;
  if (model) {
    const DrawnCrystal drawn = drawCrystal(cursor, hertzOf);
    const CrystalModel& m = drawn.model;
    const double hertz = drawn.hertz;
    const double width = drawn.bandHz;
    fit.fixture = drawn.fixture;
    const std::size_t points = 20 + static_cast<std::size_t>(1581 * fraction(cursor));
    const double reach = 1 + 100 * fraction(cursor);
    const double fp = hertz * std::sqrt(1 + m.Cs / m.Co);
    narrow = modelSweep(m, fit.fixture, hertz - reach * width, (pair ? hertz : fp) + reach * width,
                        points, true, cursor);
    if (pair) {
      wide = modelSweep(m, fit.fixture, hertz - 100 * width, fp + 100 * width, points / 2 + 5, true,
                        cursor);
    }
  } else {
    const std::size_t points = (size - cursor.position) / 3;
    narrow = pointsOf(cursor, pair ? points / 2 : points, true);
    if (pair) {
      wide = pointsOf(cursor, points - points / 2, true);
    }
  }
  if (fit.magnitudeOnly && (options & 64)) {
    // A level table: no phase at all.
    narrow.hasPhase = false;
    narrow.s21.clear();
  }
  std::vector<const Sweep*> sweeps{&narrow};
  if (pair && !wide.kHz.empty()) {
    sweeps.push_back(&wide);
  }
  if (narrow.kHz.size() < 2) {
    return 0;
  }
  const std::optional<CrystalModel> start =
      noStart ? std::nullopt
              : threeDbStart(narrow, sweeps.size() > 1 ? &wide : nullptr, fit.fixture);
  const Result<CrystalFit> result = fitCrystal(sweeps, start, fit);
  if (!result) {
    require(!result.error().message.empty(), "a fit refused without a reason");
    return 0;
  }
  checkValue(result->fr, "fr");
  checkValue(result->Rs, "Rs");
  checkValue(result->Ls, "Ls");
  checkValue(result->Cs, "Cs");
  checkValue(result->Co, "Co");
  checkValue(result->Q, "Q");
  require(result->Q.value >= kLeastCrystalQ, "a fit below the least Q taken for a crystal");
  const Misfit& misfit = result->misfit;
  for (double figure : {misfit.rmsDb, misfit.rmsDegrees, misfit.bandRmsDb, misfit.bandRmsDegrees,
                        misfit.noiseDb, misfit.noiseDegrees}) {
    require(std::isfinite(figure) && figure >= 0, "a misfit figure not finite");
  }
  require(!misfit.flagged || !misfit.finding.empty(), "a misfit flagged without a finding");
  return 0;
}
