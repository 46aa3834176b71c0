// The model crystal the targets of the solutions draw from their input bytes (1 to 30 MHz, Q
// 10^4 to 10^6, As 0.4 to 15 dB, k 0.001 to 1, the fixture 50 or 12.5 ohm), and what every
// fitted value must be.
#pragma once

#include <cmath>
#include <numbers>
#include <string>

#include "analysis/crystal_fit.hpp"
#include "calc/crystal_model.hpp"
#include "fuzz/fuzz_support.hpp"

namespace pizora::fuzzing {

struct DrawnCrystal {
  CrystalModel model;
  double fixture = 50;  // ohm on either side
  double hertz = 0;     // fs, where the motional arm's reactance is nought
  double bandHz = 0;    // the -3 dB bandwidth of the motional arm in the fixture
};

// Nine bytes: the frequency, Q, As and k as fractions, then a byte whose lowest bit picks the
// fixture. `hertzOf` turns the first fraction into the frequency; the targets round that scale
// differently (an offset added last, or a factor applied last), and each keeps its own, so that
// the inputs saved in its corpus still draw the crystals they were saved for.
template <typename HertzOf>
DrawnCrystal drawCrystal(ByteCursor& cursor, HertzOf hertzOf) {
  DrawnCrystal drawn;
  drawn.hertz = hertzOf(fraction(cursor));
  const double Q = 1e4 * std::pow(100.0, fraction(cursor));
  const double As = 0.4 + 14.6 * fraction(cursor);
  const double k = 0.001 * std::pow(1000.0, fraction(cursor));
  drawn.fixture = (takeByte(cursor) & 1) != 0 ? 12.5 : 50;
  // Rs gives As in the fixture; Ls the Q of the motional arm alone; Cs resonates with it at the
  // frequency; Co the figure of merit k = w Co (Rs + 2 R0).
  const double w = 2 * std::numbers::pi * drawn.hertz;
  CrystalModel& m = drawn.model;
  m.Rs = 2 * drawn.fixture * (std::pow(10.0, As / 20) - 1);
  m.Ls = Q * m.Rs / w;
  m.Cs = 1 / (w * w * m.Ls);
  m.Co = k / (w * (m.Rs + 2 * drawn.fixture));
  drawn.bandHz = (m.Rs + 2 * drawn.fixture) / (2 * std::numbers::pi * m.Ls);
  return drawn;
}

// A value fitted or solved: finite and above 0, its uncertainty finite and not negative.
inline void checkValue(const FittedValue& v, const char* name) {
  require(std::isfinite(v.value) && v.value > 0, std::string(name) + " not finite and above 0");
  require(std::isfinite(v.u) && v.u >= 0, std::string("u(") + name + ") not finite");
}

}  // namespace pizora::fuzzing
