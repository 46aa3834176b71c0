// The equivalent-circuit calculation: from a measurement set to Rs, Cs, Ls, Co, Q and B, and the
// reactance and resonating values at a frequency of interest.
#pragma once

#include <optional>

#include "calc/measurement.hpp"

namespace pizora {

// Cs and Co in pF, Ls in mH, resistances and reactances in ohm, dF and B in kHz.
struct EquivalentCircuit {
  double dF = 0;
  float Rs = 0;
  float XL = 0;
  float Cs = 0;
  float Ls = 0;
  float Q = 0;
  float Xp = 0;
  float Co = 0;
  float B = 0;
};

// Reactances in ohm, Cres in pF, Lres in uH.
struct ResonatingValues {
  float Xs = 0;
  float Xco = 0;
  float X = 0;
  float Cres = 0;
  float Lres = 0;
};

// How the readings were taken, beyond the five of the measurement set. The defaults are the
// interactive program's bench: a 50 ohm line, Co solved from fp.
struct BenchConditions {
  // Ohm: the source and the load resistance, each, on either side of the crystal; the loop
  // resistance is twice this.
  double fixture = 50;
  // pF, from a capacitance meter well away from resonance: stored as Co in place of step 8.
  std::optional<float> measuredCo;
  // False only with a measured Co when fp was not read: then Xp (step 7) is not solved and keeps
  // its previous value.
  bool fpRead = true;
};

// Solves in place, step by step: a fault (thrown as Fault) leaves the fields stored by earlier
// steps with their new values.
void solveEquivalentCircuit(const MeasurementSet& set, EquivalentCircuit& circuit,
                            const BenchConditions& bench = {});

// Returns false at parallel resonance; then X, Cres and Lres keep their previous values
// (Xs and Xco are stored). Faults as solveEquivalentCircuit.
bool resonateAt(const EquivalentCircuit& circuit, double f, ResonatingValues& values);

}  // namespace pizora
