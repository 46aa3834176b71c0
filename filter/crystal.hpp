// A crystal as the filter designer takes it: the four elements of its equivalent circuit, each
// crystal's own, with their standard uncertainties where the solution gave them, and how they
// were found. SI units throughout (Hz, ohm, H, F), in double precision.
#pragma once

#include <optional>
#include <string>

namespace pizora::filter {

// How the values were found. The -3 dB method's fs is the minimum of the loss, not the arm's
// resonance, and its Ls carries the method's error: a design with them is only as good.
enum class Method { Exact, Fit, ThreeDb, Unknown };

// Standard uncertainties (one sigma) of fr, Rs, Ls and Co, in their own units.
struct Uncertainty {
  double fr = 0;
  double Rs = 0;
  double Ls = 0;
  double Co = 0;
};

struct Crystal {
  std::string name;
  double fr = 0;  // the motional arm's resonance, Hz
  double Rs = 0;  // ohm
  double Ls = 0;  // H
  double Co = 0;  // F
  std::optional<Uncertainty> uncertainty;
  Method method = Method::Unknown;
};

// The motional capacitance, from fr and Ls: Cs = 1 / ((2 pi fr)^2 Ls), F. The two are taken as
// the pair that fixes the arm, since fr is known far better than a rounded Cs.
double motionalCs(const Crystal& crystal);

// The parallel resonance of the lossless crystal, fp = fr sqrt(1 + Cs / Co), Hz.
double parallelResonance(const Crystal& crystal);

// The unloaded Q, 2 pi fr Ls / Rs (infinite for a lossless crystal).
double unloadedQ(const Crystal& crystal);

}  // namespace pizora::filter
