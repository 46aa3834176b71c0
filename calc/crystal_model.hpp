// The crystal's four-element model in double precision: Rs, Ls and Cs in series (the motional
// arm) with Co across them, in SI units; its exact S21 in series between the fixture's two
// resistors, the arm's series resonance, the loading factor k and the load resonance. The batch
// tool's plots, SPICE check and fit all evaluate the model here.
#pragma once

#include <complex>

namespace pizora {

struct CrystalModel {
  double Rs = 0;  // ohm
  double Ls = 0;  // H
  double Cs = 0;  // F
  double Co = 0;  // F
};

// S21 of the model in series between a source and a load of `fixture` ohm each, at `hertz`:
// 2 R0 / (2 R0 + Z).
std::complex<double> seriesS21(const CrystalModel& model, double fixture, double hertz);

// The motional arm's series resonance 1 / (2 pi sqrt(Ls Cs)), Hz.
double seriesResonanceHz(const CrystalModel& model);

// k = 2 pi f Co (Rs + 2 R0) at `hertz` (the series resonance, say): how much of the current
// near resonance Co takes.
double loadingFactor(const CrystalModel& model, double fixture, double hertz);

// The resonance with a load capacitance `loadFarad` in series: fL = fr sqrt(1 + Cs / (Co + CL)),
// Hz, and the resistance there, RL = Rs (1 + Co / CL)^2, ohm.
double loadResonanceHz(const CrystalModel& model, double loadFarad);
double loadResistance(const CrystalModel& model, double loadFarad);

}  // namespace pizora
