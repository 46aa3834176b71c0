// A crystal's solution: Pizora's equivalent circuit from its readings on the fixture, the
// loading factor k that says how far the -3 dB method can be trusted, and the load resonance
// for a load capacitance. The model's own evaluations are in calc/crystal_model.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/crystal_fit.hpp"
#include "analysis/readings.hpp"
#include "calc/circuit.hpp"
#include "calc/crystal_model.hpp"

namespace pizora {

// How a row was solved: the -3 dB readings (typed, or found on a sweep) by Pizora's maths, the
// four-element model fitted to a sweep's every point, or the model that reproduces typed
// readings (analysis/exact_readings.hpp).
enum class SolvedBy { ThreeDb, Fit, Exact };

// What a fit adds to its solution, in the units of the output: kHz, ohm, mH, pF. The misfit as
// RMS in dB and degrees over the sweep and within the -3 dB band (degrees 0 without phase).
struct FitFigures {
  double fr = 0;  // the motional arm's series resonance 1 / (2 pi sqrt(Ls Cs))
  double uFr = 0;
  double uRs = 0;
  double uLs = 0;
  double uCs = 0;
  double uCo = 0;
  double uQ = 0;
  double misfitDb = 0;
  double misfitDegrees = 0;
  double bandMisfitDb = 0;
  double bandMisfitDegrees = 0;
};

struct Solution {
  EquivalentCircuit circuit;
  // k = 2 pi fs Co (Rs + 2 R0): the -3 dB method neglects the current Co takes, and its errors
  // grow with k (k^2 for the motional values, k times the bandwidth for fs).
  float k = 0;
  // For a load capacitance CL: fL in kHz, RL in ohm.
  double fL = 0;
  float RL = 0;
  SolvedBy method = SolvedBy::ThreeDb;
  std::optional<FitFigures> fit;  // with SolvedBy::Fit and SolvedBy::Exact
};

// The steps of the batch tool's own quantities, for the fault's message.
namespace step {
inline constexpr std::uint16_t base = 0x6100;
inline constexpr std::uint16_t k = base + 1;
inline constexpr std::uint16_t fL = base + 2;
inline constexpr std::uint16_t RL = base + 3;
}  // namespace step

// Solves with the same code as the interactive program. `loadCapacitance` in pF (a single) adds
// fL and RL. Throws Fault as the solution does.
void solveReadings(const Readings& readings, std::optional<float> loadCapacitance,
                   Solution& solution);

// The solution a fit gives, in double precision until stored: Rs, Ls, Cs, Co and Q the fitted
// values, XL = 2 pi fr Ls, Xp the arm's reactance at the fp read, B = fr / Q, dF = |f2 - f1| as
// read, k = 2 pi fr Co (Rs + 2 R0), and for a load capacitance CL (pF) fL = fr sqrt(1 + Cs /
// (Co + CL)) and RL = Rs (1 + Co / CL)^2 from the fitted values.
Solution fittedSolution(const CrystalFit& fit, const Readings& readings,
                        std::optional<float> loadCapacitance);

// The name of the step a fault's site stands for ("Rs", "fL").
std::string stepName(std::uint16_t site);

}  // namespace pizora
