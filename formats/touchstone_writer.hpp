// Two-port Touchstone 1.1 text (# Hz S RI R 50) of a crystal's sweep in its series fixture: S11
// and S21 as measured, S12 and S22 written as S21 and S11, since the fixture is symmetric (the
// file says so in a comment). Values in 9 significant digits: a float's every bit, and more
// than the six or nine decimals an analyser's text gives.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pizora {

struct TwoPortPoint {
  std::uint64_t hz = 0;
  std::complex<double> s11;
  std::complex<double> s21;
};

// `comments`: lines said first, each after "! ".
std::string twoPortTouchstone(const std::vector<TwoPortPoint>& points,
                              const std::vector<std::string>& comments, double referenceOhm = 50);

}  // namespace pizora
