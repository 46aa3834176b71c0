#include "tools/batch/batch_numbers.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "numbers/number_conversion.hpp"

namespace pizora::batch {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Exponents beyond this are clamped: far outside any value, and small enough that adding a
// unit's prefix cannot overflow.
constexpr std::int64_t kExponentClamp = 1'000'000'000;

// Whether the shortest single text `text` of `value` reads back through the double without a
// check. The double rounding goes wrong only when the text d lies within half a double's unit
// of a midpoint m between two singles without being m (m = M 2^q, M < 2^25). With D the text's
// digits as a whole number (D < 10^9) and d = D 10^e: for e >= 0 and d < 2^53 both are apart by
// at least 2^q or 1, far more than m 2^-53; for -12 <= e < 0 the distance d - m is a whole
// number over 10^-e 2^-q that is not 0, at least m 2^-53 as long as 5^-e M < 2^53, which holds
// for 5^12 < 2^28. Outside these (tiny or huge values) the text is checked.
bool surelyReadsBack(std::string_view text, double value) {
  if (!(std::fabs(value) < 0x1p53)) {
    return false;
  }
  int afterPoint = 0;
  bool point = false;
  std::size_t pos = 0;
  for (; pos < text.size() && text[pos] != 'e'; ++pos) {
    if (text[pos] == '.') {
      point = true;
    } else if (point) {
      ++afterPoint;
    }
  }
  int exponent = 0;
  if (pos < text.size()) {
    const char* begin = text.data() + pos + 1;
    if (*begin == '+') {
      ++begin;
    }
    std::from_chars(begin, text.data() + text.size(), exponent);
  }
  return exponent - afterPoint >= -12;
}

}  // namespace

StrictNumber readStrictNumber(std::string_view text, NumberKind kind, DecimalMark mark,
                              int powerOfTen) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) {
    ++begin;
  }
  while (end > begin && isBlank(text[end - 1])) {
    --end;
  }
  const std::string_view field = text.substr(begin, end - begin);

  // The checked text goes to the conversion rebuilt with a point, so a decimal comma never
  // reaches it (the conversion would stop there) and a prefix can move the exponent.
  std::string checked;
  checked.reserve(field.size() + 8);
  std::size_t pos = 0;
  if (pos < field.size() && (field[pos] == '+' || field[pos] == '-')) {
    checked += field[pos];
    ++pos;
  }
  bool point = false;
  int digits = 0;
  for (; pos < field.size(); ++pos) {
    const char c = field[pos];
    if (isDigit(c)) {
      checked += c;
      ++digits;
    } else if (!point && (c == '.' || (c == ',' && mark == DecimalMark::PointOrComma))) {
      checked += '.';
      point = true;
    } else {
      break;
    }
  }
  std::int64_t exponent = 0;
  bool exponentWritten = false;
  if (digits > 0 && pos < field.size() && (field[pos] == 'e' || field[pos] == 'E')) {
    ++pos;
    bool negative = false;
    if (pos < field.size() && (field[pos] == '+' || field[pos] == '-')) {
      negative = field[pos] == '-';
      ++pos;
    }
    int exponentDigits = 0;
    for (; pos < field.size() && isDigit(field[pos]); ++pos) {
      if (exponent < kExponentClamp) {
        exponent = exponent * 10 + (field[pos] - '0');
      }
      ++exponentDigits;
    }
    if (exponentDigits == 0) {
      return {.ok = false, .value = 0, .reason = "is not a number"};
    }
    exponentWritten = true;
    if (negative) {
      exponent = -exponent;
    }
  }
  if (digits == 0 || pos != field.size()) {
    return {.ok = false, .value = 0, .reason = "is not a number"};
  }
  exponent += powerOfTen;
  if (exponentWritten || exponent != 0) {
    checked += 'E';
    checked += std::to_string(exponent);
  }

  const Conversion conversion = convertNumber(checked, kind, TrailingText::Refuse);
  if (conversion.status != ConversionStatus::Value) {
    return {.ok = false, .value = 0, .reason = "is too large"};
  }
  return {.ok = true, .value = conversion.value, .reason = {}};
}

void appendShortestText(std::string& out, double value, NumberKind kind) {
  std::array<char, 64> text{};
  if (kind == NumberKind::Double) {
    // The conversion is correctly rounded for the at most 17 digits of the shortest form, so the
    // text that reads back under correct rounding reads back through it as well.
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), result.ptr);
    return;
  }
  // A single is read as the double nearest the text, then rounded to single: twice rounded,
  // which in rare cases differs from the single nearest the text. Where it cannot, no check is
  // needed; elsewhere the text is read back and given more digits until it survives.
  const float single = static_cast<float>(value);
  auto result = std::to_chars(text.data(), text.data() + text.size(), single);
  if (!surelyReadsBack(std::string_view(text.data(), result.ptr - text.data()), value)) {
    for (int precision = 1; precision <= 17; ++precision) {
      double back = 0;
      std::from_chars(text.data(), result.ptr, back);
      if (static_cast<float>(back) == single) {
        break;
      }
      result = std::to_chars(text.data(), text.data() + text.size(), value,
                             std::chars_format::general, precision);
    }
  }
  out.append(text.data(), result.ptr);
}

std::string shortestText(double value, NumberKind kind) {
  std::string text;
  appendShortestText(text, value, kind);
  return text;
}

}  // namespace pizora::batch
