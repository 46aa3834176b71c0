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

// The words of a comment that says the values were rounded to so many decimals, as an
// analyser's text scans are ("values in text to 6 decimals"): the Touchstone reader takes the
// step (1e-6) from them for the fit's noise floor.
inline constexpr std::string_view kTextDecimalsBefore = "values in text to ";
inline constexpr std::string_view kTextDecimalsAfter = " decimals";

inline std::string textDecimalsNote(int decimals) {
  return std::string(kTextDecimalsBefore) + std::to_string(decimals) +
         std::string(kTextDecimalsAfter);
}

// `comments`: lines said first, each after "! ".
std::string twoPortTouchstone(const std::vector<TwoPortPoint>& points,
                              const std::vector<std::string>& comments, double referenceOhm = 50);

}  // namespace pizora
