// The figures of an analysed response, every dB figure measured from the least loss in the
// passband: the design band (within the ripple for Chebyshev, within 3 dB for Butterworth), its
// ripple, the -3, -6 and -60 dB bandwidths, the shape factor, the ultimate attenuation within the
// span, the group delay and the return loss. Double precision.
#pragma once

#include <functional>

#include "filter/ladder.hpp"
#include "filter/prototype.hpp"

namespace pizora::filter {

struct Figures {
  double centre = 0;  // Hz, the middle of the design band
  double lossDb = 0;  // the least loss in the passband
  double lower = 0;   // Hz, the design band's edges
  double upper = 0;
  double bandwidth = 0;   // Hz, upper - lower
  double rippleDb = 0;    // the highest loss between the outermost minima, above the least
  double bandwidth3 = 0;  // Hz; NaN where the level is not reached within the span
  double bandwidth6 = 0;
  double bandwidth60 = 0;
  double shapeFactor = 0;  // bandwidth60 / bandwidth6
  double ultimateDb = 0;   // the least attenuation beyond the -60 dB points (or at the span's ends)
  double delayCentre = 0;  // s, the group delay at the centre
  double delayPeak = 0;    // s, its largest value in the design band
  double returnLossDb = 0;  // the least in the design band
};

// The band the figures look at: `low` to `high`, Hz, with the design band expected near
// `centre` +- `bandwidth` / 2.
struct Span {
  double low = 0;
  double high = 0;
  double centre = 0;
  double bandwidth = 0;
};

// A span of a few bandwidths that holds the prototype's -60 dB points with room to spare.
Span spanFor(const Prototype& prototype, double centre, double bandwidth);

using Analysis = std::function<Point(double f)>;

Figures measureFigures(const Analysis& at, const Prototype& prototype, const Span& span);

// The loss in dB at `points` frequencies evenly over the span, for plots.
struct Curve {
  std::vector<double> f;
  std::vector<double> lossDb;
  std::vector<double> delay;  // s
};
Curve sampleCurve(const Analysis& at, double low, double high, int points);

}  // namespace pizora::filter
