#include "numbers/number_text.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

#include "numbers/digit_string.hpp"

namespace pizora {

std::string numberText(double value, NumberKind kind) {
  // Infinity and not-a-number are never stored in the measurement set; should one arrive, it
  // gets a text that reads back as 0 rather than a misleading number.
  if (std::isnan(value)) {
    return "NAN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-INF" : "INF";
  }
  if (value == 0) {
    return "0";
  }
  const int P = kind == NumberKind::Single ? 7 : 15;

  // 16 digits first, then half up to P: the 16th digit decides, not the exact value.
  const DigitString digits = roundHalfUp(toDigitString(value), P);
  const int n = static_cast<int>(digits.digits.size());
  const int e = digits.exponent;  // the power of the last digit
  const int x = e + n - 1;        // the power of the first digit
  const int p = x + 1;            // digits before the decimal point

  std::string text = digits.negative ? "-" : "";
  if (std::abs(e) <= P && p <= P) {
    if (p <= 0) {
      text += '.';
      text.append(static_cast<std::size_t>(-p), '0');
      text += digits.digits;
    } else if (p < n) {
      text += digits.digits.substr(0, static_cast<std::size_t>(p));
      text += '.';
      text += digits.digits.substr(static_cast<std::size_t>(p));
    } else {
      text += digits.digits;
      text.append(static_cast<std::size_t>(p - n), '0');
    }
    return text;
  }

  text += digits.digits[0];
  if (n > 1) {
    text += '.';
    text += digits.digits.substr(1);
  }
  text += kind == NumberKind::Single ? 'E' : 'D';
  text += x < 0 ? '-' : '+';
  const std::string power = std::to_string(std::abs(x));
  if (power.size() < 2) {
    text += '0';
  }
  text += power;
  return text;
}

}  // namespace pizora
