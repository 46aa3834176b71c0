#include "tools/batch/batch_numbers.hpp"

#include <array>
#include <charconv>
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
  // which in rare cases differs from the single nearest the text. Check, and give more digits
  // where the shortest single form does not survive that.
  const float single = static_cast<float>(value);
  auto result = std::to_chars(text.data(), text.data() + text.size(), single);
  for (int precision = 1; precision <= 17; ++precision) {
    double back = 0;
    std::from_chars(text.data(), result.ptr, back);
    if (static_cast<float>(back) == single) {
      break;
    }
    result = std::to_chars(text.data(), text.data() + text.size(), value,
                           std::chars_format::general, precision);
  }
  out.append(text.data(), result.ptr);
}

std::string shortestText(double value, NumberKind kind) {
  std::string text;
  appendShortestText(text, value, kind);
  return text;
}

}  // namespace pizora::batch
