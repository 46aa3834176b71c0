// Sweep files of a model crystal as an analyser saves them, for whole runs of the tools:
// Touchstone 1.x in MHz and RI (R 50 whatever the fixture; S12 and S22 unlike S21 and S11), a
// level table in dBm, and a flat through sweep to take off it.
#pragma once

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "tests/support/model_crystal.hpp"

namespace pizora::support {

inline std::string modelTouchstone(const ModelCrystal& model, double fixture, double startHz,
                                   double stopHz, int points) {
  std::string text = "! model crystal\n# MHz S RI R 50\n";
  for (const ModelPoint& point : modelSweep(model, fixture, startHz, stopHz, points)) {
    const std::complex<double> s21 = point.s21;
    const std::complex<double> s11 = 1.0 - s21;
    char line[256];
    std::snprintf(line, sizeof line, "%.12f %.12e %.12e %.12e %.12e 0.5 0.1 0.2 -0.3\n",
                  point.hertz / 1e6, s11.real(), s11.imag(), s21.real(), s21.imag());
    text += line;
  }
  return text;
}

// A level table in dBm, `throughDbm` above S21.
inline std::string modelLevelTable(const ModelCrystal& model, double fixture, double startHz,
                                   double stopHz, int points, double throughDbm) {
  std::string text = "Frequency (Hz);Level (dBm)\n";
  for (const ModelPoint& point : modelSweep(model, fixture, startHz, stopHz, points)) {
    char line[128];
    std::snprintf(line, sizeof line, "%.4f;%.8f\n", point.hertz,
                  20 * std::log10(std::abs(point.s21)) + throughDbm);
    text += line;
  }
  return text;
}

// A through sweep at `dBm` from 9.9 to 10.1 MHz, five points.
inline std::string flatThrough(double dBm) {
  std::string through = "Frequency (MHz) Level (dBm)\n";
  for (int i = 0; i <= 4; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%.6f %.3f\n", 9.9 + 0.05 * i, dBm);
    through += line;
  }
  return through;
}

}  // namespace pizora::support
