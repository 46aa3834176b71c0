// The equivalent-circuit solution and the resonating values at f. Each step evaluates its
// right-hand side in extended precision, in the order written, from the stored fields (doubles
// for the frequencies and dF, singles for the rest) and rounds only when it stores; a later step
// reads the rounded field. A fault stops at its step with the earlier fields already stored.
#include "calc/circuit.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "calc/arith.hpp"
#include "core/fault.hpp"

namespace pizora {

namespace {

// One unit in the last place above the single nearest pi (0x40490FDB), kept on purpose: the
// shown digits follow it.
constexpr float kPi = std::bit_cast<float>(std::uint32_t{0x40490FDC});

// The loop resistance: the source and the load in series with the crystal, 2 R0 (100 ohm on the
// interactive program's 50 ohm line). Doubling a finite double is exact in extended precision and
// cannot overflow, so it needs no check.
Extended loopResistance(const BenchConditions& bench) {
  return Extended{2} * bench.fixture;
}

// With frequencies in kHz, X / (2 pi f) is in mH; -1000 turns it into uH with the sign of a
// resonating inductance.
constexpr Extended kMilliToMicroNegated = -1000;

// 2 pi is always pi times 2, formed where it is used.
Extended twoPi(std::uint16_t step) {
  return multiply(kPi, 2, step);
}

// Converts kHz with pF or mH into consistent units; formed by the power operation each time.
Extended giga(std::uint16_t step) {
  return power(10, 9, step);
}

// pi * 2 * L * f - giga / (C * (pi * 2) * f): the reactance of the series arm at f.
Extended armReactance(float L, float C, double f, std::uint16_t step) {
  const Extended inductive = multiply(multiply(twoPi(step), L, step), f, step);
  const Extended gigaValue = giga(step);
  const Extended capacitive =
      divide(gigaValue, multiply(multiply(C, twoPi(step), step), f, step), step);
  return subtract(inductive, capacitive, step);
}

}  // namespace

void solveEquivalentCircuit(const MeasurementSet& set, EquivalentCircuit& circuit,
                            const BenchConditions& bench) {
  const Extended twoR0 = loopResistance(bench);
  // 1. dF = |f2 - f1|, kept in double.
  {
    const std::uint16_t step = site::solve + 1;
    circuit.dF = storeDouble(std::fabs(subtract(set.f2, set.f1, step)), step);
  }
  // 2. Rs = (10 ^ (As / 20) - 1) * 2 R0: an insertion loss of As dB at fs means
  //    (2 R0 + Rs) / (2 R0) = 10 ^ (As / 20).
  {
    const std::uint16_t step = site::solve + 2;
    const Extended ratio = power(10, divide(set.As, 20, step), step);
    circuit.Rs = storeSingle(multiply(subtract(ratio, 1, step), twoR0, step), step);
  }
  // 3. XL = (Rs + 2 R0) * fs / dF: the loaded Q fs / dF times the whole loop resistance.
  {
    const std::uint16_t step = site::solve + 3;
    const Extended loop = add(circuit.Rs, twoR0, step);
    circuit.XL = storeSingle(divide(multiply(loop, set.fs, step), circuit.dF, step), step);
  }
  // 4. Cs = giga / (XL * (pi * 2) * fs), pF.
  {
    const std::uint16_t step = site::solve + 4;
    const Extended gigaValue = giga(step);
    const Extended denominator = multiply(multiply(circuit.XL, twoPi(step), step), set.fs, step);
    circuit.Cs = storeSingle(divide(gigaValue, denominator, step), step);
  }
  // 5. Ls = XL / (pi * 2 * fs), mH.
  {
    const std::uint16_t step = site::solve + 5;
    circuit.Ls = storeSingle(divide(circuit.XL, multiply(twoPi(step), set.fs, step), step), step);
  }
  // 6. Q = ((Rs + 2 R0) / (Rs * dF)) * fs.
  {
    const std::uint16_t step = site::solve + 6;
    const Extended loop = add(circuit.Rs, twoR0, step);
    const Extended ratio = divide(loop, multiply(circuit.Rs, circuit.dF, step), step);
    circuit.Q = storeSingle(multiply(ratio, set.fs, step), step);
  }
  // 7. Xp = pi * 2 * Ls * fp - giga / (Cs * (pi * 2) * fp), ohm.
  if (bench.fpRead) {
    const std::uint16_t step = site::solve + 7;
    circuit.Xp = storeSingle(armReactance(circuit.Ls, circuit.Cs, set.fp, step), step);
  }
  // 8. Co = giga / (Xp * (pi * 2) * fp), pF: Co resonates the inductive arm at fp. A measured Co
  //    is already a single and is stored as it is.
  if (bench.measuredCo) {
    circuit.Co = *bench.measuredCo;
  } else {
    const std::uint16_t step = site::solve + 8;
    const Extended gigaValue = giga(step);
    const Extended denominator = multiply(multiply(circuit.Xp, twoPi(step), step), set.fp, step);
    circuit.Co = storeSingle(divide(gigaValue, denominator, step), step);
  }
  // 9. B = fs / Q, kHz.
  {
    const std::uint16_t step = site::solve + 9;
    circuit.B = storeSingle(divide(set.fs, circuit.Q, step), step);
  }
}

bool resonateAt(const EquivalentCircuit& circuit, double f, ResonatingValues& values) {
  // 1. Xs = pi * 2 * Ls * f - giga / (Cs * (pi * 2) * f).
  {
    const std::uint16_t step = site::resonate + 1;
    values.Xs = storeSingle(armReactance(circuit.Ls, circuit.Cs, f, step), step);
  }
  // 2. Xco = -giga / (Co * (pi * 2) * f): the sign goes on giga before the division.
  {
    const std::uint16_t step = site::resonate + 2;
    const Extended minusGiga = -giga(step);
    const Extended denominator = multiply(multiply(circuit.Co, twoPi(step), step), f, step);
    values.Xco = storeSingle(divide(minusGiga, denominator, step), step);
  }
  // 3. Parallel resonance: 1 / Xs equal to -1 / Xco, compared exactly in extended precision.
  {
    const std::uint16_t step = site::resonate + 3;
    const Extended inverseXs = divide(1, values.Xs, step);
    const Extended minusInverseXco = divide(-1, values.Xco, step);
    if (equalExactly(inverseXs, minusInverseXco, step)) {
      return false;
    }
  }
  // 4. X = 1 / (1 / Xs + 1 / Xco): the arm and Co in parallel.
  {
    const std::uint16_t step = site::resonate + 4;
    const Extended inverseXs = divide(1, values.Xs, step);
    const Extended inverseXco = divide(1, values.Xco, step);
    values.X = storeSingle(divide(1, add(inverseXs, inverseXco, step), step), step);
  }
  // 5. Cres = giga / (X * (pi * 2) * f), pF.
  {
    const std::uint16_t step = site::resonate + 5;
    const Extended gigaValue = giga(step);
    const Extended denominator = multiply(multiply(values.X, twoPi(step), step), f, step);
    values.Cres = storeSingle(divide(gigaValue, denominator, step), step);
  }
  // 6. Lres = X * (-1000) / (pi * 2 * f), uH.
  {
    const std::uint16_t step = site::resonate + 6;
    const Extended numerator = multiply(values.X, kMilliToMicroNegated, step);
    values.Lres = storeSingle(divide(numerator, multiply(twoPi(step), f, step), step), step);
  }
  return true;
}

}  // namespace pizora
