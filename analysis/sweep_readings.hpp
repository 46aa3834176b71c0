// The five readings found on a sweep, as a person reads them off the trace, but from every
// point: fs and As from a fit to the points within the -3 dB band, f1 and f2 interpolated where
// the response is 3 dB below that peak, fp at the deepest loss above fs refined between points.
// A sweep that does not hold them is an error that says what is missing and what to change.
#pragma once

#include <cstddef>
#include <string>

#include "analysis/readings.hpp"
#include "formats/problem.hpp"
#include "formats/sweep.hpp"

namespace pizora {

struct FoundReadings {
  double f1 = 0;  // kHz
  double f2 = 0;
  double fs = 0;
  double fp = 0;
  double As = 0;               // dB, the loss at fs: positive
  double peakDb = 0;           // the fitted peak of |S21|, -As
  std::size_t bandPoints = 0;  // the points within the -3 dB band
};

// The fewest points within the -3 dB band that the fit is trusted with.
inline constexpr std::size_t kFewestBandPoints = 5;

// From one sweep, or fs, As, f1 and f2 from `narrow` and fp from `wide` (two sweeps of one
// crystal: a fine one around fs, a wide one that reaches fp); `wide` may be null. Or the problem
// (about the sweep as a whole: no file, no line) saying what is missing and what to change.
Result<FoundReadings> findReadings(const Sweep& narrow, const Sweep* wide);

// The readings as Pizora stores typed readings: each value's shortest text read back by
// Pizora's own conversion (As as a single).
void storeFoundReadings(const FoundReadings& found, MeasurementSet& set);

}  // namespace pizora
