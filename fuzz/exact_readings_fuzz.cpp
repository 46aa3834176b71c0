// Fuzz target: typed readings solved for the crystal that reproduces them.
// Input: one option byte (bit 0: a model crystal's own readings, else readings the bytes give),
// then 16-bit fractions: for a model, the crystal (1 to 30 MHz, Q 10^4 to 10^6, As 0.4 to 15
// dB, k 0.001 to 1, the fixture 50 or 12.5 ohm); else f1, f2, fs and fp as offsets of up to
// 50 kHz from 9 MHz, As up to 40 dB and the fixture up to 200 ohm; then the resolution (0.01 to
// 100 Hz, 0.001 to 1 dB).
//
// Properties: it ends, with values or a problem that says why; values found are finite, Rs, Ls,
// Cs, Co, fr and Q above 0, every uncertainty finite and not negative, the misfit finite and not
// negative; readings the model gives itself are never refused and found again within a
// thousandth of its band.
#include <cmath>
#include <cstdint>

#include "analysis/exact_readings.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/model_crystal.hpp"

namespace pizora::fuzzing {
namespace {

// The frequency as this target's corpus was saved with it: the offset added last.
double hertzOf(double share) {
  return 1e6 + share * 29e6;
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora;
  using namespace pizora::fuzzing;
  ByteCursor cursor{data, size, 0};
  const std::uint8_t options = takeByte(cursor);
  ExactReadings readings;
  double fixture = 50;
  double band = 0;
  if ((options & 1) != 0) {
    const DrawnCrystal drawn = drawCrystal(cursor, hertzOf);
    fixture = drawn.fixture;
    const Result<ExactReadings> own = modelReadings(drawn.model, fixture);
    if (!own) {
      require(!own.error().message.empty(), "a model's readings refused without a reason");
      return 0;
    }
    readings = *own;
    band = drawn.bandHz;
  } else {
    readings.f1 = 9e6 + (fraction(cursor) - 0.5) * 1e5;
    readings.f2 = 9e6 + (fraction(cursor) - 0.5) * 1e5;
    readings.fs = 9e6 + (fraction(cursor) - 0.5) * 1e5;
    readings.fp = 9e6 + (fraction(cursor) - 0.5) * 1e5;
    readings.As = fraction(cursor) * 40;
    fixture = fraction(cursor) * 200;
  }
  const ReadingResolution resolution{0.01 * std::pow(1e4, fraction(cursor)),
                                     0.001 * std::pow(1e3, fraction(cursor))};
  const Result<CrystalFit> result = exactFromReadings(readings, fixture, resolution);
  require(result.has_value() || band == 0, "a model's own readings refused");
  if (!result) {
    require(!result.error().message.empty(), "readings refused without a reason");
    return 0;
  }
  checkValue(result->fr, "fr");
  checkValue(result->Rs, "Rs");
  checkValue(result->Ls, "Ls");
  checkValue(result->Cs, "Cs");
  checkValue(result->Co, "Co");
  checkValue(result->Q, "Q");
  require(std::isfinite(result->misfit.rmsDb) && result->misfit.rmsDb >= 0, "a misfit not finite");
  if (band > 0) {
    const Result<ExactReadings> back = modelReadings(result->model, fixture);
    require(back.has_value(), "the crystal found has no readings");
    require(std::abs(back->fs - readings.fs) < 1e-3 * band &&
                std::abs(back->f1 - readings.f1) < 1e-3 * band &&
                std::abs(back->f2 - readings.f2) < 1e-3 * band,
            "a model's own readings not found again");
  }
  return 0;
}
