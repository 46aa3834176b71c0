// The Monte-Carlo tolerance analysis of a built ladder: every capacitor off by up to its
// tolerance (uniformly), every crystal's fr, Rs, Ls and Co off by its own standard uncertainty
// (normally), the figures analysed for each trial; the spread as the 5th and 95th percentiles.
// The random numbers are the program's own from a fixed seed, so a run repeats on every platform.
#pragma once

#include "filter/figures.hpp"
#include "filter/ladder.hpp"

namespace pizora::filter {

struct Spread {
  double low = 0;   // the 5th percentile
  double high = 0;  // the 95th
};

struct Tolerances {
  Spread bandwidth;  // Hz
  // Hz. Where the parts' scatter lifts a Chebyshev design's ripple above the one asked, the
  // ripple bandwidth (the band within that ripple of the least loss) shrinks to the part round
  // one of its minima; the -3 dB bandwidth says how wide the filter still is.
  Spread bandwidth3;
  Spread rippleDb;
  Spread lossDb;
  int trials = 0;
};

Tolerances toleranceAnalysis(const Ladder& ladder, const Matching& matching,
                             const Prototype& prototype, const Span& span, double capTolerance,
                             int trials);

}  // namespace pizora::filter
