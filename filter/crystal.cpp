/*
 * Computes a crystal's derived figures afresh from its stored elements on each call, the parallel
 * resonance by way of the motional capacitance.
 */
#include "filter/crystal.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace pizora::filter {

double motionalCs(const Crystal& crystal) {
  const double w = 2 * std::numbers::pi * crystal.fr;
  return 1 / (w * w * crystal.Ls);
}

double parallelResonance(const Crystal& crystal) {
  return crystal.fr * std::sqrt(1 + motionalCs(crystal) / crystal.Co);
}

double unloadedQ(const Crystal& crystal) {
  // A negative Rs counts as lossless too.
  if (crystal.Rs <= 0) {
    return std::numeric_limits<double>::infinity();
  }
  return 2 * std::numbers::pi * crystal.fr * crystal.Ls / crystal.Rs;
}

}  // namespace pizora::filter
