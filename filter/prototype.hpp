// The lowpass prototypes of the designer's filters, in closed form for any order from 2 to 12:
// the element values g0 .. g(n+1), the normalised poles and the response. Frequencies are
// normalised to the edge of the design band (Omega = 1): the -3 dB point of a Butterworth
// response, the edge of the ripple band of a Chebyshev one. Double precision.
#pragma once

#include <complex>
#include <vector>

namespace pizora::filter {

enum class Response { Butterworth, Chebyshev };

struct Prototype {
  Response response = Response::Chebyshev;
  int order = 2;
  double rippleDb = 0.1;  // Chebyshev only
};

constexpr int kMinOrder = 2;
constexpr int kMaxOrder = 12;

// g0 .. g(n+1) of the doubly terminated ladder (g0 = 1).
std::vector<double> prototypeG(const Prototype& prototype);

// The n poles in the left half plane.
std::vector<std::complex<double>> prototypePoles(const Prototype& prototype);

// The loss at Omega above the least loss, dB: 10 log10(1 + eps^2 T_n(Omega)^2) or
// 10 log10(1 + Omega^2n).
double prototypeLossDb(const Prototype& prototype, double omega);

// The Omega (>= 1) beyond which the loss exceeds `lossDb` (more than the ripple).
double prototypeOmegaAt(const Prototype& prototype, double lossDb);

// The least q0 = Qu BW / f0 whose loss an exact compensation can undo: 1 / min |Re p_k|. Each
// resonator's loss shifts every pole right by 1 / q0; a pole on the axis is the end.
double predistortionLimit(const Prototype& prototype);

}  // namespace pizora::filter
