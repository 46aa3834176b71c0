// The model crystals of the fit's tests and benchmark: a crystal given by what sizes its sweep
// (frequency, Q, the loss at resonance As, the loading factor k, the fixture), its sweep of 1601
// points over fs - 6 B_L to fp + 6 B_L (B_L = (Rs + 2 R0) / (2 pi Ls), the loaded bandwidth), or
// a narrow and a wide sweep of it, with seeded noise: multiplicative (0.01 dB, 0.1 degree) plus
// an additive floor of 1e-4 of full scale, as an analyser has near the fp notch. S21 comes from
// the tests' own model (tests/support/model_crystal.hpp), apart from the tool's.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "formats/sweep.hpp"
#include "tests/support/model_crystal.hpp"

namespace pizora::support {

struct FitCrystal {
  double MHz = 10;
  double Q = 1e5;
  double As = 1;  // dB
  double k = 0.1;
  double fixture = 50;
};

// Rs from As (the loss 2 R0 / (2 R0 + Rs) at resonance), Ls from Q, Co from k.
inline ModelCrystal fitModel(const FitCrystal& c) {
  const double hertz = c.MHz * 1e6;
  const double omega = 2 * std::numbers::pi * hertz;
  const double Rs = 2 * c.fixture * (std::pow(10.0, c.As / 20) - 1);
  const double Ls = c.Q * Rs / omega;
  const double Co = c.k / (omega * (Rs + 2 * c.fixture));
  return modelCrystal(hertz, Rs, Ls, Co);
}

// The loaded bandwidth B_L in Hz.
inline double loadedWidthHz(const ModelCrystal& m, double fixture) {
  return (m.Rs + 2 * fixture) / (2 * std::numbers::pi * m.Ls);
}

inline double resonanceHz(const ModelCrystal& m) {
  return 1 / (2 * std::numbers::pi * std::sqrt(m.Ls * m.Cs));
}

struct SweepNoise {
  double dB = 0.01;
  double degrees = 0.1;
  double floor = 1e-4;  // of full scale, each of the real and imaginary parts
};

// A sweep of `points` points from startHz to stopHz, noise from `seed` (none when seed is 0),
// with phase or as a level table (|S21| in dB alone).
inline Sweep fitSweep(const ModelCrystal& m, double fixture, double startHz, double stopHz,
                      int points, std::uint64_t seed, bool phase = true,
                      const SweepNoise& noise = {}) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> gaussian(0, 1);
  Sweep sweep;
  sweep.label = "model";
  sweep.hasPhase = phase;
  for (const ModelPoint& p : modelSweep(m, fixture, startHz, stopHz, points)) {
    std::complex<double> s = p.s21;
    if (seed != 0) {
      const double dB = noise.dB * gaussian(random);
      const double radians = noise.degrees * std::numbers::pi / 180 * gaussian(random);
      s *= std::polar(std::pow(10.0, dB / 20), radians);
      s += std::complex<double>(noise.floor * gaussian(random), noise.floor * gaussian(random));
    }
    sweep.kHz.push_back(p.hertz / 1000);
    sweep.dB.push_back(20 * std::log10(std::abs(s)));
    if (phase) {
      sweep.s21.push_back(s);
    }
  }
  return sweep;
}

// The single sweep: 1601 points over fs - 6 B_L to fp + 6 B_L.
inline Sweep singleSweep(const FitCrystal& c, std::uint64_t seed, bool phase = true) {
  const ModelCrystal m = fitModel(c);
  const double width = loadedWidthHz(m, c.fixture);
  const double fs = resonanceHz(m);
  return fitSweep(m, c.fixture, fs - 6 * width, modelParallelHz(m) + 6 * width, 1601, seed, phase);
}

// A pair: a narrow sweep of 401 points over fs +- 4 B_L and a wide one of 401 points over
// fs - 100 B_L to fp + 100 B_L, in whose band lie fewer than 20 points.
struct SweepPair {
  Sweep narrow;
  Sweep wide;
};

inline SweepPair pairSweeps(const FitCrystal& c, std::uint64_t seed, bool phase = true) {
  const ModelCrystal m = fitModel(c);
  const double width = loadedWidthHz(m, c.fixture);
  const double fs = resonanceHz(m);
  SweepPair pair;
  pair.narrow = fitSweep(m, c.fixture, fs - 4 * width, fs + 4 * width, 401, seed, phase);
  pair.wide = fitSweep(m, c.fixture, fs - 100 * width, modelParallelHz(m) + 100 * width, 401,
                       seed == 0 ? 0 : seed + 7919, phase);
  pair.narrow.label = "narrow";
  pair.wide.label = "wide";
  return pair;
}

}  // namespace pizora::support
