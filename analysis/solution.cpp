#include "analysis/solution.hpp"

#include <cmath>
#include <numbers>

#include "calc/arith.hpp"
#include "core/extended.hpp"
#include "core/fault.hpp"

namespace pizora {

void solveReadings(const Readings& readings, std::optional<float> loadCapacitance,
                   Solution& solution) {
  BenchConditions bench;
  bench.fixture = readings.fixture;
  bench.measuredCo = readings.measuredCo;
  bench.fpRead = readings.fpRead;
  solveEquivalentCircuit(readings.set, solution.circuit, bench);
  const EquivalentCircuit& c = solution.circuit;

  // k = 2 pi fs Co (Rs + 2 R0), with fs in kHz and Co in pF: 10^-9 of the plain product.
  {
    const std::uint16_t site = step::k;
    const Extended twoPi = 2 * std::numbers::pi_v<Extended>;
    const Extended loop = add(c.Rs, multiply(readings.fixture, 2, site), site);
    const Extended product =
        multiply(multiply(multiply(twoPi, readings.set.fs, site), c.Co, site), loop, site);
    solution.k = storeSingle(divide(product, 1e9L, site), site);
  }
  if (!loadCapacitance) {
    solution.fL = 0;
    solution.RL = 0;
    return;
  }
  const Extended CL = *loadCapacitance;
  // fL = fs sqrt(1 + Cs / (Co + CL)): the exact form; fs (1 + Cs / (2 (Co + CL))) is off by
  // the next term, about 9 Hz at 20 MHz.
  {
    const std::uint16_t site = step::fL;
    const Extended ratio = divide(c.Cs, add(c.Co, CL, site), site);
    const Extended root = std::sqrt(add(1, ratio, site));
    solution.fL = storeDouble(multiply(readings.set.fs, root, site), site);
  }
  // RL = Rs (1 + Co / CL)^2.
  {
    const std::uint16_t site = step::RL;
    const Extended factor = add(1, divide(c.Co, CL, site), site);
    solution.RL = storeSingle(multiply(c.Rs, multiply(factor, factor, site), site), site);
  }
}

std::string stepName(std::uint16_t site) {
  static const char* const kSolveSteps[] = {"dF", "Rs", "XL", "Cs", "Ls", "Q", "Xp", "Co", "B"};
  if (site > site::solve && site <= site::solve + 9) {
    return kSolveSteps[site - site::solve - 1];
  }
  switch (site) {
    case step::k:
      return "k";
    case step::fL:
      return "fL";
    case step::RL:
      return "RL";
    default:
      return "the solution";
  }
}

}  // namespace pizora
