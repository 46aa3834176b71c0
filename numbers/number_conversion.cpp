// Turns typed text (or a field of the measurement file) into a single or double value: the
// "&H"/"&O" whole numbers, the decimal numbers with blanks ignored inside, the type marks, and
// the Overflow and Type mismatch faults that the caller reports.
#include "numbers/number_conversion.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "core/extended.hpp"

namespace pizora {

namespace {

// Characters the decimal number passes over wherever they stand: the blank, and the tab that can
// reach us from the measurement file ("1", tab, "2" reads as 12).
bool isIgnorable(char c) {
  return c == ' ' || c == '\t';
}

bool isDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// The digit's value in `base` (8 or 16), or -1 when it is not a digit of that base.
int digitIn(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') {
    digit = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    digit = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    digit = c - 'a' + 10;
  }
  return digit < base ? digit : -1;
}

// At most this many significant mantissa digits take part in the value; the rest are dropped
// without rounding. 19 digits always fit an unsigned 64-bit integer.
constexpr int kKeptDigits = 19;

// Exponents written in the text are clamped here, far beyond any that matters, so that adding
// the digit counts of even an absurdly long field cannot overflow.
constexpr std::int64_t kExponentClamp = 1'000'000'000'000'000;

// What the scan of one number found, before its value is formed.
struct ScannedNumber {
  bool negative = false;
  bool hasPoint = false;
  bool hasExponent = false;           // an exponent letter was written, digits or not
  std::int64_t digitsAfterPoint = 0;  // every digit after the point, zeros included
  // Decimal: the kept digits as an integer, their count, and the power of ten they stand at.
  std::uint64_t keptValue = 0;
  int keptCount = 0;
  std::int64_t scale = 0;
  // Based: the digits as an unsigned quantity; `tooWide` once it passes 32 bits.
  std::uint64_t basedValue = 0;
  bool tooWide = false;
};

std::size_t skipIgnorable(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isIgnorable(text[pos])) {
    ++pos;
  }
  return pos;
}

// Reads "&H..." or "&O..." / "&..." from `pos` (standing on the "&"); the digits follow with
// nothing between them. Returns the position after the last digit.
std::size_t scanBased(std::string_view text, std::size_t pos, ScannedNumber& number) {
  ++pos;
  int base = 8;
  if (pos < text.size() && (text[pos] == 'H' || text[pos] == 'h')) {
    base = 16;
    ++pos;
  } else if (pos < text.size() && (text[pos] == 'O' || text[pos] == 'o')) {
    ++pos;
  }
  for (; pos < text.size(); ++pos) {
    const int digit = digitIn(text[pos], base);
    if (digit < 0) {
      break;
    }
    if (!number.tooWide) {
      number.basedValue =
          number.basedValue * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
      number.tooWide = number.basedValue > 0xFFFF'FFFFu;
    }
  }
  return pos;
}

// Reads a decimal number from `pos`, passing over ignorable characters anywhere in it. Returns
// the position of the first character that cannot continue it (ignorables before it skipped).
std::size_t scanDecimal(std::string_view text, std::size_t pos, ScannedNumber& number) {
  pos = skipIgnorable(text, pos);
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    number.negative = text[pos] == '-';
    pos = skipIgnorable(text, pos + 1);
  }

  for (; pos < text.size(); pos = skipIgnorable(text, pos + 1)) {
    const char c = text[pos];
    if (c == '.' && !number.hasPoint) {
      number.hasPoint = true;
      continue;
    }
    if (!isDecimalDigit(c)) {
      break;
    }
    const int digit = c - '0';
    if (number.hasPoint) {
      ++number.digitsAfterPoint;
    }
    if (digit == 0 && number.keptCount == 0) {
      // A leading zero: no significant digit, but after the point it still moves the scale.
      if (number.hasPoint) {
        --number.scale;
      }
    } else if (number.keptCount < kKeptDigits) {
      number.keptValue = number.keptValue * 10 + static_cast<unsigned>(digit);
      ++number.keptCount;
      if (number.hasPoint) {
        --number.scale;
      }
    } else if (!number.hasPoint) {
      // A dropped digit before the point still counts for the magnitude.
      ++number.scale;
    }
  }

  if (pos < text.size() &&
      (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
    number.hasExponent = true;
    pos = skipIgnorable(text, pos + 1);
    bool exponentNegative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exponentNegative = text[pos] == '-';
      pos = skipIgnorable(text, pos + 1);
    }
    std::int64_t exponent = 0;
    for (; pos < text.size() && isDecimalDigit(text[pos]); pos = skipIgnorable(text, pos + 1)) {
      if (exponent < kExponentClamp) {
        exponent = exponent * 10 + (text[pos] - '0');
      }
    }
    exponent = std::min(exponent, kExponentClamp);
    number.scale += exponentNegative ? -exponent : exponent;
  }
  return pos;
}

// The 32-bit quantity of a based number: below 65536 it reads as a signed 16-bit number, from
// there on as a signed 32-bit number.
double basedValue(const ScannedNumber& number) {
  const auto bits = static_cast<std::uint32_t>(number.basedValue);
  if (bits < 0x1'0000u) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
  }
  return static_cast<std::int32_t>(bits);
}

// The double nearest to keptValue * 10^scale (correctly rounded), or false when its magnitude
// reaches the largest finite double. A magnitude too small gives zero or a denormal.
bool decimalValue(const ScannedNumber& number, double& value) {
  value = 0;
  if (number.keptCount == 0) {
    return true;
  }
  // The number lies in [10^top, 10^(top + 1)).
  const std::int64_t top = number.keptCount - 1 + number.scale;
  if (top > std::numeric_limits<double>::max_exponent10) {
    return false;
  }
  // Below 10^-326 the number is under half the smallest denormal and rounds to zero.
  if (top < -326) {
    return true;
  }
  const std::string digits = std::to_string(number.keptValue) + 'e' + std::to_string(number.scale);
  double magnitude = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (result.ec == std::errc::result_out_of_range) {
    // Out of range on the small side is an underflow to zero, on the large side an overflow.
    return top < 0;
  }
  if (magnitude >= std::numeric_limits<double>::max()) {
    return false;
  }
  value = number.negative ? -magnitude : magnitude;
  return true;
}

// Whether the type mark `mark` fits the number and its value; the caller has made sure `mark`
// is one of the five marks.
bool typeMarkFits(char mark, const ScannedNumber& number, double value) {
  const bool wholeNumberForm = !number.hasPoint && !number.hasExponent;
  switch (mark) {
    case '%':
      return wholeNumberForm && value >= -32768.0 && value <= 32767.0;
    case '&':
      return wholeNumberForm && value >= -2147483648.0 && value <= 2147483647.0;
    case '@': {
      if (number.hasExponent || number.digitsAfterPoint > 4) {
        return false;
      }
      // A double times 10000 (625 * 16) needs at most 53 + 10 significant bits, so the
      // extended product is exact; at 2^63 the extended spacing is 1, so no product lies
      // between the largest signed 64-bit integer and 2^63.
      const Extended scaled = static_cast<Extended>(value) * 10000;
      const Extended limit = std::ldexp(Extended{1}, 63);
      return scaled >= -limit && scaled < limit;
    }
    default:  // '#' and '!'
      return true;
  }
}

bool isTypeMark(char c) {
  return c == '#' || c == '!' || c == '%' || c == '&' || c == '@';
}

// A single rounds to infinity from FLT_MAX plus half its last place on (the tie included: the
// last bit of FLT_MAX is odd, so ties to even go up).
constexpr double kSingleOverflowEdge = 0x1.ffffffp127;

Conversion fault(FaultCode code) {
  return Conversion{.status = ConversionStatus::Fault, .value = 0, .fault = code};
}

}  // namespace

Conversion convertNumber(std::string_view text, NumberKind kind, TrailingText trailing) {
  ScannedNumber number;
  std::size_t pos = skipIgnorable(text, 0);
  double value = 0;

  if (pos < text.size() && text[pos] == '&') {
    pos = scanBased(text, pos, number);
    if (number.tooWide) {
      return fault(FaultCode::Overflow);
    }
    value = basedValue(number);
  } else {
    pos = scanDecimal(text, pos, number);
    if (!decimalValue(number, value)) {
      return fault(FaultCode::Overflow);
    }
  }

  // The type mark stands directly after a based number; after a decimal number the scan has
  // already passed the blanks before it.
  if (pos < text.size() && isTypeMark(text[pos])) {
    if (!typeMarkFits(text[pos], number, value)) {
      return fault(FaultCode::TypeMismatch);
    }
    ++pos;
  }

  if (trailing == TrailingText::Refuse && skipIgnorable(text, pos) != text.size()) {
    return Conversion{.status = ConversionStatus::NotANumber, .value = 0, .fault = FaultCode::None};
  }

  if (kind == NumberKind::Single) {
    if (std::fabs(value) >= kSingleOverflowEdge) {
      return fault(FaultCode::Overflow);
    }
    value = static_cast<float>(value);
  }
  // A magnitude that underflows to zero gives zero without a sign.
  if (value == 0) {
    value = 0;
  }
  return Conversion{.status = ConversionStatus::Value, .value = value, .fault = FaultCode::None};
}

}  // namespace pizora
