/*
 * Builds a Solution in one of two ways: from the -3 dB readings, through solveEquivalentCircuit
 * and then k, fL and RL in extended precision, or from a fitted model, whose values are converted
 * and stored in the same fields. Both give frequencies in kHz, inductance in mH and capacitance in
 * pF. The readings path passes a step number with its checked arithmetic, and stepName turns such
 * a number back into a name for messages.
 */
#include "analysis/solution.hpp"

#include <cmath>
#include <numbers>

#include "calc/arith.hpp"
#include "core/extended.hpp"
#include "core/fault.hpp"

namespace pizora {

// Writes the circuit, k, fL and RL only; `method` and `fit` stay as the caller left them.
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
    // The loop is Rs plus the fixture on both sides. With Rs 20, fixture 50, fs 8000 and Co 5 it
    // is 120 ohm, and k is about 0.030.
    const Extended loop = add(c.Rs, multiply(readings.fixture, 2, site), site);
    const Extended product =
        multiply(multiply(multiply(twoPi, readings.set.fs, site), c.Co, site), loop, site);
    solution.k = storeSingle(divide(product, 1e9L, site), site);
  }
  // Zeros are written, not skipped, so a Solution used again does not keep the last load's
  // figures.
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
    // All three are in pF, so the ratio needs no scaling: Cs 0.02, Co 5 and CL 15 give 0.001,
    // which lifts an fs of 8000 kHz by about 4 kHz.
    const Extended ratio = divide(c.Cs, add(c.Co, CL, site), site);
    const Extended root = std::sqrt(add(1, ratio, site));
    solution.fL = storeDouble(multiply(readings.set.fs, root, site), site);
  }
  // RL = Rs (1 + Co / CL)^2.
  {
    const std::uint16_t site = step::RL;
    // With Co 5 and CL 15 the factor is 4/3, so an Rs of 20 ohm becomes about 35.6 ohm.
    const Extended factor = add(1, divide(c.Co, CL, site), site);
    solution.RL = storeSingle(multiply(c.Rs, multiply(factor, factor, site), site), site);
  }
}

Solution fittedSolution(const CrystalFit& fit, const Readings& readings,
                        std::optional<float> loadCapacitance) {
  // Double precision throughout, from + - * / and square roots alone.
  constexpr double twoPi = 2 * std::numbers::pi;
  // The fit's values come in Hz, H and F and are scaled here once; the formulas below rely on kHz,
  // mH and pF.
  const double frKHz = fit.fr.value / 1000;
  const double LsMh = fit.Ls.value * 1e3;
  const double CsPf = fit.Cs.value * 1e12;
  const double CoPf = fit.Co.value * 1e12;
  const double Rs = fit.Rs.value;
  Solution solution;
  solution.method = SolvedBy::Fit;
  EquivalentCircuit& c = solution.circuit;
  c.dF = readings.set.f2 > readings.set.f1 ? readings.set.f2 - readings.set.f1
                                           : readings.set.f1 - readings.set.f2;
  c.Rs = static_cast<float>(Rs);
  // kHz times mH gives ohm directly, as 10^3 and 10^-3 cancel.
  c.XL = static_cast<float>(twoPi * frKHz * LsMh);
  c.Cs = static_cast<float>(CsPf);
  c.Ls = static_cast<float>(LsMh);
  c.Q = static_cast<float>(fit.Q.value);
  // Xp = 2 pi fp Ls - 1 / (2 pi fp Cs): kHz, mH, pF give ohm with 10^9 on the second.
  const double fp = readings.set.fp;
  // An fp of 0 stands for one not read; Xp is then 0, which also avoids dividing by zero.
  c.Xp = fp > 0 ? static_cast<float>(twoPi * fp * LsMh - 1e9 / (twoPi * fp * CsPf)) : 0.0F;
  c.Co = static_cast<float>(CoPf);
  c.B = static_cast<float>(frKHz / fit.Q.value);
  solution.k = static_cast<float>(twoPi * frKHz * CoPf * (Rs + 2 * readings.fixture) / 1e9);
  if (loadCapacitance) {
    const double CL = *loadCapacitance;
    solution.fL = frKHz * std::sqrt(1 + CsPf / (CoPf + CL));
    const double factor = 1 + CoPf / CL;
    solution.RL = static_cast<float>(Rs * factor * factor);
  }
  FitFigures figures;
  figures.fr = frKHz;
  // Each uncertainty takes the same factor as its value above; Q has no unit and takes none.
  figures.uFr = fit.fr.u / 1000;
  figures.uRs = fit.Rs.u;
  figures.uLs = fit.Ls.u * 1e3;
  figures.uCs = fit.Cs.u * 1e12;
  figures.uCo = fit.Co.u * 1e12;
  figures.uQ = fit.Q.u;
  figures.misfitDb = fit.misfit.rmsDb;
  figures.misfitDegrees = fit.misfit.rmsDegrees;
  figures.bandMisfitDb = fit.misfit.bandRmsDb;
  figures.bandMisfitDegrees = fit.misfit.bandRmsDegrees;
  solution.fit = figures;
  return solution;
}

std::string stepName(std::uint16_t site) {
  static const char* const kSolveSteps[] = {"dF", "Rs", "XL", "Cs", "Ls", "Q", "Xp", "Co", "B"};
  if (site > site::solve && site <= site::solve + 9) {
    // The names follow the solver's step numbers, which start at site::solve + 1: that one is "dF"
    // and site::solve + 9 is "B". A step added to the solver must be added here in the same place,
    // and to the bound above.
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
