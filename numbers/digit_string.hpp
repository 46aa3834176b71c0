// Digit strings: a value as a sign, up to 16 significant decimal digits and a power of ten. The
// number pictures and the measurement file both take their digits from this form, and both
// shorten it with the same half-up rounding.
#pragma once

#include <string>

namespace pizora {

inline constexpr int kSignificantDigits = 16;

// The magnitude is `digits` times 10 to the power `exponent`. `digits` holds 1 to 16 decimal
// digits, the first not 0 and no trailing zeros; zero is the single digit "0" with exponent 0.
// A value rounded to zero keeps its sign flag (a picture shows it as "-0.00").
struct DigitString {
  bool negative = false;
  std::string digits = "0";
  int exponent = 0;
};

bool isZero(const DigitString& number);

// The number of digits before the decimal point: 0 for zero, zero or negative below 1.
int integerDigits(const DigitString& number);

// The magnitude of `value` correctly rounded to 16 significant digits, an exact half at the 17th
// digit rounding up. A single is passed as its exact value widened to double, so its digits are
// those of the stored single. Zero of either sign gives "0" without a sign. `value` must be
// finite.
DigitString toDigitString(double value);

// Keeps the first `keep` significant digits, rounding half up on the decimal digits with a carry
// leftwards (all nines become "1" one place higher). With keep 0 the result is zero or one unit
// of the place just above the first digit; with keep below 0 it is zero. The sign is kept.
DigitString roundHalfUp(const DigitString& number, int keep);

}  // namespace pizora
