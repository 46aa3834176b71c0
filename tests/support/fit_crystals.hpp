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
#include <utility>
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

// The Cramer-Rao bound of a crystal's values from its sweeps: the least standard deviation any
// unbiased fit of them can reach, from the Fisher information of the sweeps' noise (each point's
// ln S21 with a real part of variance (dB noise)^2 + floor^2 / |S|^2 and an imaginary part of
// (phase noise)^2 + floor^2 / |S|^2; without phase the real part alone, of the points at least
// five times the floor, where the magnitude of signal and noise is still normal), worked by
// central differences of the tests' own model, apart from the fit's analytic Jacobian. Relative
// for Rs, Ls, Cs, Co and Q, in loaded widths for fr.
struct Bound {
  double relative[5] = {};  // Rs, Ls, Cs, Co, Q
  double frWidths = 0;
};

inline Bound cramerRaoBound(const FitCrystal& c, const std::vector<const Sweep*>& sweeps,
                            bool phase, const SweepNoise& noise = {}) {
  const ModelCrystal truth = fitModel(c);
  const double fr = resonanceHz(truth);
  const double width = loadedWidthHz(truth, c.fixture);
  // The parameters (fr, ln Rs, ln Ls, ln Co) and their steps.
  const double steps[4] = {1e-4 * width, 1e-5, 1e-5, 1e-5};
  auto model = [&](int j, double step) {
    double values[4] = {fr, std::log(truth.Rs), std::log(truth.Ls), std::log(truth.Co)};
    values[j] += step;
    return modelCrystal(values[0], std::exp(values[1]), std::exp(values[2]), std::exp(values[3]));
  };
  const double dB = noise.dB / (20 / std::log(10.0));
  const double radians = noise.degrees * std::numbers::pi / 180;
  double fisher[4][4] = {};
  for (const Sweep* sweep : sweeps) {
    for (double kHz : sweep->kHz) {
      const double hertz = kHz * 1000;
      const std::complex<double> s = modelS21(truth, c.fixture, hertz);
      std::complex<double> d[4];
      for (int j = 0; j < 4; ++j) {
        d[j] = (modelS21(model(j, steps[j]), c.fixture, hertz) -
                modelS21(model(j, -steps[j]), c.fixture, hertz)) /
               (2 * steps[j] * s);
      }
      if (!phase && std::abs(s) < 5 * noise.floor) {
        continue;
      }
      const double floor = noise.floor * noise.floor / std::norm(s);
      const double re = dB * dB + floor;
      const double im = radians * radians + floor;
      for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
          fisher[a][b] += d[a].real() * d[b].real() / re;
          if (phase) {
            fisher[a][b] += d[a].imag() * d[b].imag() / im;
          }
        }
      }
    }
  }
  // The covariance: the inverse of the Fisher matrix, by Gauss-Jordan with partial pivoting.
  double a[4][8] = {};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      a[i][j] = fisher[i][j];
    }
    a[i][4 + i] = 1;
  }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int row = col + 1; row < 4; ++row) {
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) {
        pivot = row;
      }
    }
    for (int j = 0; j < 8; ++j) {
      std::swap(a[col][j], a[pivot][j]);
    }
    for (int row = 0; row < 4; ++row) {
      if (row != col) {
        const double factor = a[row][col] / a[col][col];
        for (int j = 0; j < 8; ++j) {
          a[row][j] -= factor * a[col][j];
        }
      }
    }
  }
  double C[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      C[i][j] = a[i][4 + j] / a[i][i];
    }
  }
  // ln Cs = -2 ln fr - ln Ls, ln Q = ln fr + ln Ls - ln Rs.
  auto spread = [&](const double(&g)[4]) {
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        sum += g[i] * C[i][j] * g[j];
      }
    }
    return std::sqrt(sum);
  };
  Bound bound;
  bound.relative[0] = std::sqrt(C[1][1]);
  bound.relative[1] = std::sqrt(C[2][2]);
  bound.relative[2] = spread({-2 / fr, 0, -1, 0});
  bound.relative[3] = std::sqrt(C[3][3]);
  bound.relative[4] = spread({1 / fr, -1, 1, 0});
  bound.frWidths = std::sqrt(C[0][0]) / width;
  return bound;
}

}  // namespace pizora::support
