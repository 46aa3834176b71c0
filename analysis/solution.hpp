// A crystal's solution: Pizora's equivalent circuit from its readings on the fixture, the
// loading factor k that says how far the -3 dB method can be trusted, and the load resonance
// for a load capacitance. The model's own evaluations are in calc/crystal_model.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/readings.hpp"
#include "calc/circuit.hpp"
#include "calc/crystal_model.hpp"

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

}  // namespace pizora
