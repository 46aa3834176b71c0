#include "screen/picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fault.hpp"
#include "numbers/digit_string.hpp"

namespace pizora {

namespace {

constexpr std::size_t kMaxFieldWidth = 24;

// The steps of this module that can fault, each its own site.
namespace step {
constexpr std::uint16_t noField = 1;
constexpr std::uint16_t fieldTooWide = 2;
}  // namespace step

struct SplitPicture {
  std::string_view prefix;
  std::string_view suffix;
  int n = 0;  // integer positions
  int d = 0;  // decimal positions
  bool hasPoint = false;
};

// The field begins at the first "#", or at a point directly followed by "#"; any other point is
// literal text ("1. f1 =", "series res.").
SplitPicture splitPicture(std::string_view picture) {
  std::size_t start = 0;
  while (start < picture.size()) {
    const char c = picture[start];
    if (c == '#' || (c == '.' && start + 1 < picture.size() && picture[start + 1] == '#')) {
      break;
    }
    ++start;
  }
  if (start == picture.size()) {
    raiseFault(FaultCode::IllegalFunctionCall, site::picture + step::noField);
  }
  SplitPicture split;
  split.prefix = picture.substr(0, start);
  std::size_t position = start;
  while (position < picture.size() && picture[position] == '#') {
    ++split.n;
    ++position;
  }
  if (position < picture.size() && picture[position] == '.') {
    split.hasPoint = true;
    ++position;
    while (position < picture.size() && picture[position] == '#') {
      ++split.d;
      ++position;
    }
  }
  split.suffix = picture.substr(position);
  if (position - start > kMaxFieldWidth) {
    raiseFault(FaultCode::IllegalFunctionCall, site::picture + step::fieldTooWide);
  }
  return split;
}

// The digit of `number` at index `index` counted from its first digit; zeros on either side.
char digitAt(const DigitString& number, int index) {
  if (index < 0 || index >= static_cast<int>(number.digits.size())) {
    return '0';
  }
  return number.digits[static_cast<std::size_t>(index)];
}

// The sign, the integer digits and the point with its decimals of a value already rounded to
// the field, without the leading blanks and the leading zero.
std::string fixedDigits(const SplitPicture& split, const DigitString& number) {
  const int k = integerDigits(number);
  std::string text;
  if (number.negative) {
    text += '-';
  }
  for (int index = 0; index < k; ++index) {
    text += digitAt(number, index);
  }
  if (split.hasPoint) {
    text += '.';
    // The first decimal position holds the digit at index k (zeros while k is negative).
    for (int position = 0; position < split.d; ++position) {
      text += digitAt(number, k + position);
    }
  }
  return text;
}

std::string exponentialField(const SplitPicture& split, const DigitString& digits16,
                             NumberKind kind) {
  // One integer position stays free for the sign. Pictures narrower than the ones in use: with
  // no integer position the mantissa starts at the point, and a lone "#" keeps one digit so that
  // a digit is shown at all.
  int m = std::max(split.n - 1, 0);
  if (m + split.d < 1) {
    m = 1;
  }
  const DigitString mantissa = roundHalfUp(digits16, m + split.d);
  // The field is at least 5 characters too narrow for the fixed form, so x is always positive.
  const int x = integerDigits(mantissa) - m;
  const int s = mantissa.negative ? 1 : 0;

  std::string text = "%";
  text.append(static_cast<std::size_t>(std::max(split.n - m - s, 0)), ' ');
  if (mantissa.negative) {
    text += '-';
  }
  for (int index = 0; index < m; ++index) {
    text += digitAt(mantissa, index);
  }
  if (split.hasPoint) {
    text += '.';
    for (int position = 0; position < split.d; ++position) {
      text += digitAt(mantissa, m + position);
    }
  }
  text += kind == NumberKind::Single ? 'E' : 'D';
  text += '+';
  // Two exponent positions; from 100 up the first one shows "%" and the second the last digit.
  if (x >= 100) {
    text += '%';
  } else {
    text += static_cast<char>('0' + x / 10);
  }
  text += static_cast<char>('0' + x % 10);
  return text;
}

// Infinity and not-a-number never reach a picture (every such result is a fault first); should
// one arrive anyway it is shown marked like a value that does not fit.
std::string nonFiniteField(double value) {
  if (std::isnan(value)) {
    return "%NAN";
  }
  return value < 0 ? "%-INF" : "%INF";
}

std::string fieldText(const SplitPicture& split, double value, NumberKind kind) {
  if (!std::isfinite(value)) {
    return nonFiniteField(value);
  }
  const DigitString digits16 = toDigitString(value);

  // Round half up at the field's last position: t digits remain.
  const int t = integerDigits(digits16) + split.d;
  const DigitString rounded = roundHalfUp(digits16, t);

  const int k = integerDigits(rounded);
  const int s = rounded.negative ? 1 : 0;
  const int i = std::max(k, 0);
  const int excess = i + s - split.n;
  if (excess <= 0) {
    // The leading zero stands after the sign, and only when there is room for it.
    const int z = (i == 0 && split.n - i - s >= 1) ? 1 : 0;
    std::string text(static_cast<std::size_t>(split.n - i - s - z), ' ');
    std::string digits = fixedDigits(split, rounded);
    if (z == 1) {
      digits.insert(static_cast<std::size_t>(s), 1, '0');
    }
    return text + digits;
  }
  if (excess <= 4) {
    return "%" + fixedDigits(split, rounded);
  }
  return exponentialField(split, digits16, kind);
}

}  // namespace

std::string formatPicture(std::string_view picture, double value, NumberKind kind) {
  const SplitPicture split = splitPicture(picture);
  std::string text(split.prefix);
  text += fieldText(split, value, kind);
  text += split.suffix;
  return text;
}

void printPicture(Screen& screen, std::string_view picture, double value, NumberKind kind) {
  putText(screen, formatPicture(picture, value, kind));
  newLine(screen);
}

}  // namespace pizora
