// A crystal's solution: Pizora's equivalent circuit from its readings on the fixture, the
// loading factor k that says how far the -3 dB method can be trusted, and the load resonance
// for a load capacitance; and the model's exact S21 between the fixture's resistors, which the
// tests and the SPICE check compare with.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/readings.hpp"
#include "calc/circuit.hpp"

namespace pizora {

struct Solution {
  EquivalentCircuit circuit;
  // k = 2 pi fs Co (Rs + 2 R0): the -3 dB method neglects the current Co takes, and its errors
  // grow with k (k^2 for the motional values, k times the bandwidth for fs).
  float k = 0;
  // For a load capacitance CL: fL in kHz, RL in ohm.
  double fL = 0;
  float RL = 0;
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

// The name of the step a fault's site stands for ("Rs", "fL").
std::string stepName(std::uint16_t site);

// The model Rs, Ls, Cs with Co across them, in SI units.
struct CrystalModel {
  double Rs = 0;  // ohm
  double Ls = 0;  // H
  double Cs = 0;  // F
  double Co = 0;  // F
};

// S21 of the model in series between a source and a load of `fixture` ohm each, at `hertz`:
// 2 R0 / (2 R0 + Z).
std::complex<double> seriesS21(const CrystalModel& model, double fixture, double hertz);

}  // namespace pizora
