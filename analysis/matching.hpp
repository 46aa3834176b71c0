// Matched sets for a ladder filter: from the crystals' frequencies (fs, or fL for a load
// capacitance), as many disjoint sets of N as possible whose highest frequency minus the lowest
// is within the tolerance, and among those the sets of least total spread.
#pragma once

#include <cstddef>
#include <vector>

namespace pizora {

struct MatchedSet {
  std::vector<std::size_t> members;  // indices into the frequencies, lowest frequency first
  long double spreadHz = 0;
};

struct Matching {
  std::vector<MatchedSet> sets;       // lowest frequencies first
  std::vector<std::size_t> leftOver;  // lowest frequency first
};

// Whether crystals at `lowKHz` and `highKHz` may share a set: their spread in Hz is at most the
// tolerance. The stored frequencies stand within half a unit in the last place of the readings'
// decimal text, so a spread of exactly the tolerance in the readings (9000.030 - 9000.020 kHz
// against 10 Hz) may come out a hair above it: one unit in the last place is let through.
bool withinTolerance(double lowKHz, double highKHz, double toleranceHz);

// `kHz` holds one frequency per crystal; `size` >= 1, `toleranceHz` >= 0.
Matching matchSets(const std::vector<double>& kHz, std::size_t size, double toleranceHz);

}  // namespace pizora
