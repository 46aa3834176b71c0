#include "numbers/digit_string.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace pizora {

namespace {

// A double's exact decimal expansion has at most 767 significant digits, so with 770 digits
// after the point std::to_chars writes it without rounding; the 17th digit then decides the
// rounding to 16 exactly.
constexpr int kExactPrecision = 770;

void dropTrailingZeros(DigitString& number) {
  const std::size_t last = number.digits.find_last_not_of('0');
  if (last == std::string::npos) {
    number.digits = "0";
    number.exponent = 0;
    return;
  }
  number.exponent += static_cast<int>(number.digits.size() - 1 - last);
  number.digits.erase(last + 1);
}

DigitString zeroWithSign(bool negative) {
  DigitString zero;
  zero.negative = negative;
  return zero;
}

}  // namespace

bool isZero(const DigitString& number) {
  return number.digits == "0";
}

int integerDigits(const DigitString& number) {
  if (isZero(number)) {
    return 0;
  }
  return static_cast<int>(number.digits.size()) + number.exponent;
}

DigitString toDigitString(double value) {
  if (value == 0) {
    return DigitString{};
  }
  std::array<char, kExactPrecision + 16> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                    std::chars_format::scientific, kExactPrecision);
  (void)error;  // the buffer always suffices for a finite value
  const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

  // text is "d.ddd...e+XX": the first digit stands at the power XX.
  const std::size_t letter = text.find('e');
  int firstPower = 0;
  const char* exponentStart = text.data() + letter + 1;
  if (*exponentStart == '+') {
    ++exponentStart;
  }
  std::from_chars(exponentStart, text.data() + text.size(), firstPower);

  // The first 17 digits, truncated (the expansion is exact, so nothing has been rounded yet).
  DigitString exact;
  exact.negative = std::signbit(value);
  exact.digits.assign(1, text[0]);
  exact.digits.append(text.substr(2, kSignificantDigits));
  exact.exponent = firstPower - kSignificantDigits;
  dropTrailingZeros(exact);
  return roundHalfUp(exact, kSignificantDigits);
}

DigitString roundHalfUp(const DigitString& number, int keep) {
  const int length = static_cast<int>(number.digits.size());
  if (isZero(number) || keep >= length) {
    return number;
  }
  if (keep < 0) {
    return zeroWithSign(number.negative);
  }
  DigitString rounded;
  rounded.negative = number.negative;
  rounded.exponent = number.exponent + (length - keep);
  rounded.digits = number.digits.substr(0, static_cast<std::size_t>(keep));
  if (number.digits[static_cast<std::size_t>(keep)] >= '5') {
    int position = keep - 1;
    while (position >= 0 && rounded.digits[static_cast<std::size_t>(position)] == '9') {
      rounded.digits[static_cast<std::size_t>(position)] = '0';
      --position;
    }
    if (position >= 0) {
      ++rounded.digits[static_cast<std::size_t>(position)];
    } else {
      // A carry out of the leading digit (or keep 0): one unit of the next higher place.
      rounded.digits = "1";
      rounded.exponent = number.exponent + length;
    }
  } else if (keep == 0) {
    return zeroWithSign(number.negative);
  }
  dropTrailingZeros(rounded);
  return rounded;
}

}  // namespace pizora
