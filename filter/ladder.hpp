// The lower-sideband crystal ladder and its exact AC analysis. The crystals stand in series, each
// with its own series capacitor (none where the mesh needs no raising), a coupling capacitor from
// each inner node to ground, the terminations at the ends; between the terminations and the
// system impedance an L network or a transformer, or nothing. The analysis is nodal: the node
// admittance matrix of the chain is tridiagonal, solved exactly in complex double precision at
// each frequency.
#pragma once

#include <complex>
#include <vector>

#include "filter/crystal.hpp"

namespace pizora::filter {

struct Ladder {
  std::vector<Crystal> crystals;  // in their order in the ladder
  std::vector<double> seriesC;    // F, one per crystal; 0 for none (a short)
  std::vector<double> couplingC;  // F, one per inner node (n - 1)
  double R1 = 50;                 // input termination, ohm
  double R2 = 50;                 // output termination, ohm
};

// An L network between the system and a termination: a series inductor on the side of the lower
// resistance, a shunt capacitor on the side of the higher one. `shuntAtFilter` says which side the
// capacitor is on.
struct LNetwork {
  double L = 0;  // H
  double C = 0;  // F
  bool shuntAtFilter = true;
};

enum class MatchingKind { None, LNetwork, Transformer };

struct Matching {
  MatchingKind kind = MatchingKind::None;
  double systemOhms = 50;
  // The inductors' loss: a series resistance of w0 L / Q, w0 at the design's centre f0.
  double inductorQ = 100;
  double f0 = 0;
  LNetwork input;
  LNetwork output;
  // Turns ratios, filter side to system side: the termination is systemOhms * ratio^2.
  double turnsIn = 1;
  double turnsOut = 1;
};

// What the analysis gives at one frequency: the transmission and the input reflection, both
// between the source and load resistances the circuit is meant for (the terminations without
// matching, the system impedance with it).
struct Point {
  double f = 0;
  std::complex<double> s21;
  std::complex<double> s11;
};

Point analyse(const Ladder& ladder, const Matching& matching, double f);

// The loss relative to the power available from the source, dB: -20 log10 |S21|.
double lossDb(const Point& point);

// The impedance of one crystal (its motional arm and Co) in series with its series capacitor.
std::complex<double> branchImpedance(const Crystal& crystal, double seriesC, double f);

}  // namespace pizora::filter
