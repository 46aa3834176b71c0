// A sweep of a crystal in series between the fixture's resistors, as a network analyser or a
// spectrum analyser with a tracking generator saves it: |S21| in dB at rising frequencies, and
// the complex S21 where the file has phase.
#pragma once

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

namespace pizora {

struct Sweep {
  std::string label;                      // the file it came from, for the messages and output
  std::vector<double> kHz;                // strictly rising
  std::vector<double> dB;                 // 20 log10 |S21|: 0 or below for a passive fixture
  std::vector<std::complex<double>> s21;  // the same points, only when hasPhase
  bool hasPhase = false;
  // A Touchstone file without an option line, read with the format's defaults (GHz S MA R 50):
  // said with its readings, since a file written in other units then reads as nonsense.
  bool defaultOptions = false;
  // The step the values were rounded to, where a comment says so (pizora-batch's saved sweeps of
  // an analyser's text scans: "values in text to 6 decimals"); 0 where not known.
  double resolution = 0;
};

// The most points a sweep may hold: an analyser saves a few thousand, and this many take 32 MB.
inline constexpr std::size_t kMostSweepPoints = 1000000;

}  // namespace pizora
