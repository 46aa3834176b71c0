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

// The general reading: the field checked and rebuilt as text for Pizora's conversion.
StrictNumber readThroughConversion(std::string_view field, NumberKind kind, DecimalMark mark,
                                   int powerOfTen) {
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

// 10^0 to 10^22, all exact in a double.
constexpr std::array<double, 23> kExactPowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The field as a whole number of digits times a power of ten, when it is a number the quick
// reading below can take: at most 19 significant digits and an exponent of a few digits.
struct PlainDecimal {
  bool negative = false;
  std::uint64_t digits = 0;
  int scale = 0;  // the power of ten the last digit stands at
};

// The same field grammar as readThroughConversion's; false when the field is not a number or
// does not fit PlainDecimal (the general reading then decides).
bool scanPlainDecimal(std::string_view field, DecimalMark mark, int powerOfTen,
                      PlainDecimal& number) {
  const char* pos = field.data();
  const char* const end = pos + field.size();
  if (pos != end && (*pos == '+' || *pos == '-')) {
    number.negative = *pos == '-';
    ++pos;
  }
  bool point = false;
  int written = 0;      // digits written
  int significant = 0;  // digits from the first nonzero one on
  int afterPoint = 0;
  for (; pos != end; ++pos) {
    const char c = *pos;
    if (isDigit(c)) {
      ++written;
      afterPoint += point ? 1 : 0;
      if (significant > 0 || c != '0') {
        if (++significant > 19) {
          return false;
        }
        number.digits = number.digits * 10 + static_cast<unsigned>(c - '0');
      }
    } else if (!point && (c == '.' || (c == ',' && mark == DecimalMark::PointOrComma))) {
      point = true;
    } else {
      break;
    }
  }
  if (written == 0) {
    return false;
  }
  int exponent = 0;
  if (pos != end && (*pos == 'e' || *pos == 'E')) {
    ++pos;
    bool negative = false;
    if (pos != end && (*pos == '+' || *pos == '-')) {
      negative = *pos == '-';
      ++pos;
    }
    const char* const first = pos;
    for (; pos != end && isDigit(*pos); ++pos) {
      if (pos - first >= 4) {
        return false;
      }
      exponent = exponent * 10 + (*pos - '0');
    }
    if (pos == first) {
      return false;
    }
    exponent = negative ? -exponent : exponent;
  }
  number.scale = exponent + powerOfTen - afterPoint;
  return pos == end;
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
  // Digits below 2^53 times a power of ten of at most 22 (the readings a bench gives): both
  // factors are exact doubles, so one multiplication or division rounds the decimal value
  // correctly, as Pizora's conversion does. A single is that double rounded once more, as
  // there. Everything else takes the general reading.
  PlainDecimal number;
  if (powerOfTen >= -100 && powerOfTen <= 100 &&
      scanPlainDecimal(field, mark, powerOfTen, number) && number.digits <= (1ULL << 53) &&
      number.scale >= -22 && number.scale <= 22) {
    const auto digits = static_cast<double>(number.digits);
    double value = number.scale >= 0 ? digits * kExactPowersOfTen[number.scale]
                                     : digits / kExactPowersOfTen[-number.scale];
    // Zero has no sign, as the conversion gives it.
    value = number.negative && value != 0 ? -value : value;
    if (kind == NumberKind::Single) {
      value = static_cast<float>(value);
    }
    return {.ok = true, .value = value, .reason = {}};
  }
  return readThroughConversion(field, kind, mark, powerOfTen);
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
