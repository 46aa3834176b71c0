// The design of a lower-sideband crystal ladder from the crystals of one set: which crystals and
// in what order, the classical design by coupling coefficients (the holder capacitance taken into
// account), its refinement against the analysed response of the real circuit, and the limits the
// crystals set (the widest bandwidth their Co / Cs allows, the least q0 their loss allows).
// Double precision.
#pragma once

#include <string>
#include <vector>

#include "filter/crystal.hpp"
#include "filter/ladder.hpp"
#include "filter/prototype.hpp"
#include "formats/problem.hpp"

namespace pizora::filter {

// The n crystals whose fr lie closest together (the narrowest window of n in fr), in the order
// given.
std::vector<Crystal> closestCrystals(const std::vector<Crystal>& crystals, int n);

// The order in the ladder: the highest fr at the two ends, then inward by falling fr, taking the
// ends' side in turn. An end mesh has one coupling capacitor raising it, an inner mesh two, so
// the ends need the most series capacitance; the highest crystals there need the least.
std::vector<Crystal> ladderOrder(std::vector<Crystal> crystals);

struct Classical {
  Ladder ladder;
  double f0 = 0;          // Hz, the meshes' common frequency: the passband's centre
  std::vector<double> g;  // the prototype's g0 .. g(n+1)
  double qIn = 0;         // normalised end q: g0 g1 and g(n) g(n+1)
  double qOut = 0;
  std::vector<double> k;  // normalised couplings 1 / sqrt(g_i g_(i+1))
};

// The classical design: terminations R = 2 pi L BW / q, coupling capacitors
// C = 1 / (w0^2 sqrt(L_i L_j) k BW / f0), and each mesh raised to the highest one by a series
// capacitor. L and C are each crystal's effective arm over the passband: the series LC whose
// reactance equals the crystal's (its motional arm with Co across it) at both band edges, which
// is how the holder capacitance enters. The crystals' loss is not taken into account. Refused
// when the passband reaches a crystal's parallel resonance.
Result<Classical> classicalDesign(const std::vector<Crystal>& ordered, const Prototype& prototype,
                                  double bandwidth);

// The widest bandwidth the classical design allows these crystals, Hz (where the passband's upper
// edge reaches the lowest parallel resonance).
double widestBandwidth(const std::vector<Crystal>& ordered, const Prototype& prototype);

// The ladder with every crystal's Rs set to zero.
Ladder lossless(Ladder ladder);

// q0 = Qu BW / f0 with the worst (lowest) Qu of the crystals.
double normalisedQ(const std::vector<Crystal>& crystals, double bandwidth, double f0);

// The least loss at the centre of an exact compensation (predistortion) of a loss that gives every
// resonator the normalised q0, dB: 20 log10 (min |P(jw)| / min |P(jw - 1 / q0)|) with P the
// product of (s - p_k) over the prototype's poles. Grows without bound as q0 nears
// predistortionLimit; meaningless below it.
double compensationLossDb(const Prototype& prototype, double q0);

// The selectivity a lossless design of the response asked for has, to which the refined design's
// skirts are held. A classical design that misses its ripple (with crystals whose Co differ
// widely, several times the ripple asked) has skirts steeper than any design of the ripple asked
// can have: then the reference is the wider of its -60 dB bandwidth and that of the ideal
// response (the prototype over the reactance of a crystal of the set's mean values, on the
// design band around the classical centre).
enum class SkirtReference { LosslessDesign, IdealResponse };

struct Skirts {
  SkirtReference reference = SkirtReference::LosslessDesign;
  double bandwidth60 = 0;  // Hz; NaN where the lossless design does not reach -60 dB in its span
  double below = 0;        // Hz from the centre to the -60 dB points (NaN where not reached)
  double above = 0;
};

// The ripple up to which the classical lossless design counts as meeting the one asked, dB: the
// one asked and 0.005 dB (a Butterworth response: 0.05 dB).
double rippleWithin(const Prototype& prototype);

Skirts referenceSkirts(const Classical& classical, const Prototype& prototype, double bandwidth);

struct Refined {
  Ladder ladder;
  double f0 = 0;          // Hz, the centre the refinement aimed at
  double lossDb = 0;      // the flat loss of the response it aimed at
  double residualDb = 0;  // the rms difference from that response in the passband
};

// The refinement: the coupling and series capacitors, the two terminations and the centre, from
// the classical design, fitted by Levenberg-Marquardt so that the analysed loss of the real
// circuit (every crystal with its own four elements and loss) is the prototype's response plus a
// flat loss, over the passband and, with less weight, down to -10 dB; the -60 dB points bound to
// lie at most 4 % beyond the reference's (referenceSkirts); then the least flat loss for which that
// fit still holds the shape, the ripple and the bandwidth asked. From up to three starts: of the
// designs that meet the response asked for, the one of least loss; where none does, the one that
// falls least short of it, the classical design among them.
Refined refine(const Classical& classical, const Prototype& prototype, double bandwidth);

}  // namespace pizora::filter
