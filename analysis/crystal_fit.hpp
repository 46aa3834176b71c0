// The crystal fitted to every point of a sweep, or of a pair of sweeps at once: weighted
// non-linear least squares of the four-element model in the fixture, each value with its
// standard uncertainty, and a judgement of how well the model fits against the sweep's own
// noise. Double precision throughout, from + - * / and square roots and the project's own
// exponential, sine and cosine, so that every platform finds the same bits.
//
// The parameters are (fr, ln Rs, ln Ls, ln Co), fr the motional arm's series resonance: raw
// (Rs, Ls, Cs, Co) are nearly collinear (Ls against Cs) and their Jacobian's condition grows
// with Q. The minimiser is a Levenberg-Marquardt loop of our own on Eigen's Householder QR (the
// normal equations would square the condition number), with an analytic Jacobian.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "calc/crystal_model.hpp"
#include "formats/problem.hpp"
#include "formats/sweep.hpp"

namespace pizora {

// Bench errors fitted out as nuisance parameters: a gain (and, with phase, a phase) offset;
// besides, a gain slope over the span and an electrical delay (with phase).
enum class Calibration { None, Gain, Slope };

struct FitOptions {
  double fixture = 50;  // R0 on each side, ohm
  // |S21| alone, though the file has phase; a level table has only it.
  bool magnitudeOnly = false;
  Calibration calibration = Calibration::None;
  // The fixture's parallel stray capacitance (F), measured empty, taken off the fitted Co: no
  // fit can tell a stray across the crystal from Co.
  double strayFarad = 0;
  // The known resolution of the complex values: the step an analyser's text rounds the real and
  // imaginary parts to (1e-6 for 6 decimals), 0 where none is known (binary floats). Uniform
  // rounding adds a variance of step^2 / 12 to each part, the least the additive floor can be:
  // near a notch the levels are a few steps, and a floor estimated from the residuals alone
  // there would take the rounding for signal.
  double resolution = 0;
};

// A value with its standard uncertainty (one standard deviation).
struct FittedValue {
  double value = 0;
  double u = 0;
};

// How far the model misses the points: RMS of the residual in dB and degrees (0 without
// phase), over all points and within the -3 dB band; the noise found from neighbouring
// residuals; and whether the misfit is more than noise, with what was found.
struct Misfit {
  double rmsDb = 0;
  double rmsDegrees = 0;
  double bandRmsDb = 0;
  double bandRmsDegrees = 0;
  double noiseDb = 0;
  double noiseDegrees = 0;
  bool flagged = false;
  std::string finding;  // when flagged: what, and where
};

struct CrystalFit {
  FittedValue fr;      // Hz: the motional arm's series resonance
  FittedValue Rs;      // ohm
  FittedValue Ls;      // H
  FittedValue Cs;      // F
  FittedValue Co;      // F, less the stray
  FittedValue Q;       // 2 pi fr Ls / Rs
  CrystalModel model;  // as fitted, Co with the stray
  Misfit misfit;
  bool phase = false;  // fitted to complex S21
  std::size_t points = 0;
  int iterations = 0;
  // The nuisance parameters as fitted (0 when not asked for): the gain offset and slope as
  // fractions of the amplitude (the slope from the lowest frequency to the highest), the phase
  // offset in radians, the delay in seconds.
  double gain = 0;
  double phaseOffset = 0;
  double slope = 0;
  double delaySeconds = 0;
};

// The loading factor above which a magnitude-only fit is refused: without phase nothing places
// the start well enough.
inline constexpr double kMostMagnitudeOnlyK = 0.6;

// The least Q a fit may find and still be taken for a crystal.
inline constexpr double kLeastCrystalQ = 1000;

// Fits the model to every point of `sweeps` (one sweep, or the two of a pair), started from
// `start` (the -3 dB solution of the same sweeps) or, without one, from the admittance circle of
// the sweep with phase. A problem says why there is no fit: no start, magnitude alone above
// k 0.6, no convergence, values that cannot be a crystal.
Result<CrystalFit> fitCrystal(const std::vector<const Sweep*>& sweeps,
                              const std::optional<CrystalModel>& start, const FitOptions& options);

// The start where the -3 dB readings cannot be found: from the admittance Y of the crystal seen
// by the fixture, whose real part is that of the motional arm alone (Rs |Y - j w Co|^2 = Re Y).
// Around the peak of |S21| the arm's impedance 1 / (Y - j w Co) gives Rs (its real part), Ls
// and Cs (w times its imaginary part is linear in w^2); above it, Im Y less the arm's gives Co.
// Nothing without phase, or where those points are not on the sweep.
std::optional<CrystalModel> admittanceStart(const Sweep& sweep, double fixture);

// The -3 dB solution of the sweeps as a start: the readings found on them and solved as Pizora
// solves typed ones; nothing when they cannot be found or solved.
std::optional<CrystalModel> threeDbStart(const Sweep& narrow, const Sweep* wide, double fixture);

}  // namespace pizora
