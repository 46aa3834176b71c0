// The parts a designed ladder is built with: capacitors of a standard series (E12 to E96), a
// parallel pair where the nearest single value is too far off; the ladder with them; the L
// network or transformer that matches the terminations to the system. Double precision.
#pragma once

#include <string>
#include <vector>

#include "filter/ladder.hpp"

namespace pizora::filter {

enum class Series { None, E12, E24, E48, E96 };

// The values of a series in one decade, from 1 up (1.0, 1.2, 1.5, ... for E12).
std::vector<double> seriesValues(Series series);

// One capacitor as built: a standard value, or two in parallel.
struct Part {
  double first = 0;   // F
  double second = 0;  // F, 0 when a single value serves
  double value() const { return first + second; }
};

// The nearest standard value to `farads`; where it is off by more than `pairAbove` (a fraction,
// as 0.025), the closest parallel pair of two standard values, if it is nearer. None keeps the
// value as it is.
Part standardPart(double farads, Series series, double pairAbove);

// The ladder with each capacitor as its standard part (0, no capacitor, stays none).
struct Built {
  Ladder ladder;
  std::vector<Part> seriesC;
  std::vector<Part> couplingC;
};
Built withStandardParts(const Ladder& ladder, Series series, double pairAbove);

// The L network between `systemOhms` and `filterOhms` at f0: the shunt capacitor on the side of
// the higher resistance, the series inductor on the other, Q = sqrt(high / low - 1), with the
// inductor's own loss (w0 L / inductorQ) counted, so that the filter sees its termination exactly
// at f0.
LNetwork lNetwork(double systemOhms, double filterOhms, double f0, double inductorQ);

// The matching of a ladder to the system: an L network at each end, or a transformer of turns
// ratio sqrt(R / system) (filter side to system side).
Matching matchingFor(const Ladder& ladder, MatchingKind kind, double systemOhms, double inductorQ,
                     double f0);

}  // namespace pizora::filter
