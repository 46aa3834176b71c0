// The four-element model that reproduces five typed readings, where the -3 dB method only
// approximates them: f1 and f2 where the loss is As + 3 dB, fs the least loss, fp the greatest
// loss above it and As the loss at fs, all read off the model's own curve in the fixture. Five
// equations for four unknowns, solved by least squares with each reading weighted by its
// resolution; what remains says how far the readings disagree with any crystal. Double
// precision throughout, from + - * / and square roots and the project's own exponential and
// logarithm, so that every platform finds the same bits.
#pragma once

#include "analysis/crystal_fit.hpp"
#include "calc/crystal_model.hpp"
#include "formats/problem.hpp"

namespace pizora {

// The readings in Hz and dB (As the least loss, a positive number).
struct ExactReadings {
  double f1 = 0;
  double f2 = 0;
  double fs = 0;
  double fp = 0;
  double As = 0;
};

// How finely the readings were taken: the weights of the least squares.
struct ReadingResolution {
  double hertz = 1;
  double dB = 0.01;
};

// The readings `model` gives in a fixture of `fixture` ohm on each side: each frequency found
// to the last bit by bisection on the model's exact |S21|^2 or its derivative. A problem when
// the curve has no such points (no 3 dB below the least loss, no notch above it).
Result<ExactReadings> modelReadings(const CrystalModel& model, double fixture);

// The crystal whose readings come nearest `readings` (weighted by `resolution`), searched for
// from several starts (the -3 dB solution of the same readings, and the curve's shape for a
// range of Co), the least cost kept. The values' uncertainties are those of readings
// each one resolution off; the misfit in dB is the RMS, over f1, fs and f2, of the loss the
// fitted model has at the frequency read less the loss read there (As + 3 dB, As, As + 3 dB),
// the same within the band; no degrees. A problem when the readings describe no start or the
// search does not converge.
Result<CrystalFit> exactFromReadings(const ExactReadings& readings, double fixture,
                                     const ReadingResolution& resolution);

}  // namespace pizora
