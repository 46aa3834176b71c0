// A sweep of a crystal in series between the fixture's resistors, as a network analyser or a
// spectrum analyser with a tracking generator saves it: |S21| in dB at rising frequencies, and
// the complex S21 where the file has phase.
#pragma once

#include <complex>
#include <string>
#include <vector>

namespace pizora::batch {

struct Sweep {
  std::string label;                      // the file it came from, for the messages and output
  std::vector<double> kHz;                // strictly rising
  std::vector<double> dB;                 // 20 log10 |S21|: 0 or below for a passive fixture
  std::vector<std::complex<double>> s21;  // the same points, only when hasPhase
  bool hasPhase = false;
};

// Why a sweep file cannot be read: the line it stands on (0: the file as a whole) and what is
// wrong, in words that say what to change.
struct SweepError {
  int line = 0;
  std::string message;
};

}  // namespace pizora::batch
