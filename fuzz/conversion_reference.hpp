// The reference for the number conversion, written apart from it: the text read by the rules of
// the entry and the file (blanks and tabs anywhere in a decimal number, signs, exponent letters
// E e D d, "&H" and "&O" numbers, the type marks, trailing text), at most 19 significant digits
// kept, then the double nearest to the kept digits found by big-integer arithmetic (ties to
// even), a single being that double rounded once more. The conversion sweep test and the
// conversion fuzz target compare convertNumber with it.
#pragma once

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "numbers/number_conversion.hpp"

namespace pizora::reference {

// ---- Big naturals in base 2^32 ----

struct Big {
  std::vector<std::uint32_t> limbs;  // least significant first, no leading zero limbs
};

inline void trim(Big& a) {
  while (!a.limbs.empty() && a.limbs.back() == 0) {
    a.limbs.pop_back();
  }
}

inline void multiplySmall(Big& a, std::uint32_t factor, std::uint32_t add = 0) {
  std::uint64_t carry = add;
  for (std::uint32_t& limb : a.limbs) {
    const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) {
    a.limbs.push_back(static_cast<std::uint32_t>(carry));
  }
}

inline Big fromDigits(const std::string& digits) {
  Big a;
  for (const char c : digits) {
    multiplySmall(a, 10, static_cast<std::uint32_t>(c - '0'));
  }
  trim(a);
  return a;
}

inline void multiplyByPowerOfTen(Big& a, int power) {
  for (; power >= 9; power -= 9) {
    multiplySmall(a, 1'000'000'000);
  }
  for (; power > 0; --power) {
    multiplySmall(a, 10);
  }
}

inline Big shiftedLeft(const Big& a, int bits) {
  if (a.limbs.empty()) {
    return a;
  }
  Big shifted;
  shifted.limbs.assign(static_cast<std::size_t>(bits / 32), 0);
  const int rest = bits % 32;
  std::uint32_t carry = 0;
  for (const std::uint32_t limb : a.limbs) {
    shifted.limbs.push_back(rest == 0 ? limb : (limb << rest) | carry);
    carry = rest == 0 ? 0 : limb >> (32 - rest);
  }
  if (carry != 0) {
    shifted.limbs.push_back(carry);
  }
  return shifted;
}

inline void shiftRightOne(Big& a) {
  for (std::size_t i = 0; i < a.limbs.size(); ++i) {
    const std::uint32_t high = i + 1 < a.limbs.size() ? a.limbs[i + 1] << 31 : 0;
    a.limbs[i] = (a.limbs[i] >> 1) | high;
  }
  trim(a);
}

inline int compare(const Big& a, const Big& b) {
  if (a.limbs.size() != b.limbs.size()) {
    return a.limbs.size() < b.limbs.size() ? -1 : 1;
  }
  for (std::size_t i = a.limbs.size(); i-- > 0;) {
    if (a.limbs[i] != b.limbs[i]) {
      return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
  }
  return 0;
}

// a -= b, for a >= b.
inline void subtract(Big& a, const Big& b) {
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.limbs.size(); ++i) {
    std::int64_t difference = static_cast<std::int64_t>(a.limbs[i]) - borrow -
                              (i < b.limbs.size() ? static_cast<std::int64_t>(b.limbs[i]) : 0);
    borrow = difference < 0 ? 1 : 0;
    a.limbs[i] = static_cast<std::uint32_t>(difference + (borrow << 32));
  }
  trim(a);
}

inline int bitLength(const Big& a) {
  if (a.limbs.empty()) {
    return 0;
  }
  return static_cast<int>(a.limbs.size() - 1) * 32 + std::bit_width(a.limbs.back());
}

// ---- The nearest double ----

struct Nearest {
  bool overflow = false;
  double value = 0;
};

// The double nearest to digits * 10^power (digits without leading zeros), ties to even; a result
// of the largest finite magnitude or beyond is an overflow.
inline Nearest nearestDouble(const std::string& digits, long long power) {
  if (digits.empty()) {
    return Nearest{};
  }
  const long long top = static_cast<long long>(digits.size()) - 1 + power;
  if (top >= 309) {
    return Nearest{true, 0};
  }
  if (top <= -325) {  // below 10^-324, under half the smallest denormal
    return Nearest{};
  }
  Big numerator = fromDigits(digits);
  Big denominator = fromDigits("1");
  if (power >= 0) {
    multiplyByPowerOfTen(numerator, static_cast<int>(power));
  } else {
    multiplyByPowerOfTen(denominator, static_cast<int>(-power));
  }
  // The value lies in [2^e, 2^(e+1)).
  int e = bitLength(numerator) - bitLength(denominator);
  const auto atLeastPowerOfTwo = [&](int p) {
    return compare(p >= 0 ? numerator : shiftedLeft(numerator, -p),
                   p >= 0 ? shiftedLeft(denominator, p) : denominator) >= 0;
  };
  if (!atLeastPowerOfTwo(e)) {
    --e;
  }
  if (e >= 1024) {
    return Nearest{true, 0};
  }
  // The unit of the last place: 2^(e-52) for a normal double, 2^-1074 for a denormal.
  const int last = std::max(e - 52, -1074);
  Big remainder = last >= 0 ? numerator : shiftedLeft(numerator, -last);
  const Big divisor = last >= 0 ? shiftedLeft(denominator, last) : denominator;
  // The quotient is below 2^53 (2^52 or more for a normal double): long division bit by bit.
  Big shifted = shiftedLeft(divisor, 53);
  std::uint64_t quotient = 0;
  for (int bit = 53; bit >= 0; --bit) {
    if (compare(remainder, shifted) >= 0) {
      subtract(remainder, shifted);
      quotient |= std::uint64_t{1} << bit;
    }
    shiftRightOne(shifted);
  }
  const int half = compare(shiftedLeft(remainder, 1), divisor);
  if (half > 0 || (half == 0 && (quotient & 1) != 0)) {
    ++quotient;
  }
  const double value = std::ldexp(static_cast<double>(quotient), last);
  return Nearest{value >= DBL_MAX, value};
}

// ---- Reading the text ----

// A tab counts as a blank: the program passes over both in a number ("1", tab, "2" in the file
// reads as 12).
inline bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

inline std::size_t skipBlanks(const std::string& text, std::size_t position) {
  while (position < text.size() && isBlank(text[position])) {
    ++position;
  }
  return position;
}

inline Conversion valueResult(double value) {
  return Conversion{ConversionStatus::Value, value == 0 ? 0.0 : value, FaultCode::None};
}

inline Conversion faultResult(FaultCode code) {
  return Conversion{ConversionStatus::Fault, 0, code};
}

// The type mark at `position`, if any: whether it fits (the number's form and value decide).
struct Mark {
  bool present = false;
  bool fits = true;
};

inline Mark readMark(const std::string& text, std::size_t position, bool pointOrExponent,
                     bool exponent, long long digitsAfterPoint, double value) {
  if (position >= text.size()) {
    return Mark{};
  }
  switch (text[position]) {
    case '#':
    case '!':
      return Mark{true, true};
    case '%':
      return Mark{true, !pointOrExponent && value >= -32768 && value <= 32767};
    case '&':
      return Mark{true, !pointOrExponent && value >= -2147483648.0 && value <= 2147483647.0};
    case '@': {
      // value * 10000 is exact in extended precision (53 + 10 significant bits).
      const long double scaled = static_cast<long double>(value) * 10000;
      const long double limit = 9223372036854775808.0L;
      return Mark{true, !exponent && digitsAfterPoint <= 4 && scaled >= -limit && scaled < limit};
    }
    default:
      return Mark{};
  }
}

// After the number: the type mark, the text that follows, and the rounding to a single.
inline Conversion finish(const std::string& text, std::size_t position, double value, Mark mark,
                         NumberKind kind, TrailingText trailing) {
  if (mark.present && !mark.fits) {
    return faultResult(FaultCode::TypeMismatch);
  }
  position += mark.present ? 1 : 0;
  if (trailing == TrailingText::Refuse && skipBlanks(text, position) != text.size()) {
    return Conversion{ConversionStatus::NotANumber, 0, FaultCode::None};
  }
  if (kind == NumberKind::Single) {
    // The cast is left undefined by the language only far beyond the singles.
    const float single = std::fabs(value) >= 2.0 * FLT_MAX ? INFINITY : static_cast<float>(value);
    if (std::isinf(single)) {
      return faultResult(FaultCode::Overflow);
    }
    value = single;
  }
  return valueResult(value);
}

// "&H", "&O" or a lone "&", then digits of the base with nothing between them: a 32-bit quantity
// (more is an overflow, the program's choice), read as a signed 16-bit number below 65536.
inline Conversion referenceBased(const std::string& text, std::size_t position, NumberKind kind,
                                 TrailingText trailing) {
  ++position;  // the "&"
  unsigned base = 8;
  if (position < text.size() && (text[position] == 'H' || text[position] == 'h')) {
    base = 16;
    ++position;
  } else if (position < text.size() && (text[position] == 'O' || text[position] == 'o')) {
    ++position;
  }
  std::uint64_t quantity = 0;
  bool tooWide = false;
  for (; position < text.size(); ++position) {
    const char c = text[position];
    unsigned digit = 99;
    if (isDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    }
    if (digit >= base) {
      break;
    }
    quantity = tooWide ? quantity : quantity * base + digit;
    tooWide = tooWide || quantity > 0xFFFFFFFFu;
  }
  if (tooWide) {
    return faultResult(FaultCode::Overflow);
  }
  const double value =
      quantity < 65536 ? static_cast<std::int16_t>(quantity) : static_cast<std::int32_t>(quantity);
  return finish(text, position, value, readMark(text, position, false, false, 0, value), kind,
                trailing);
}

// The whole conversion. Its checks come in the order of the rules: the double's range, the type
// mark, the text after the number (refused only by the entry's rule), the single's range.
inline Conversion convertByReference(const std::string& text, NumberKind kind,
                                     TrailingText trailing) {
  std::size_t position = skipBlanks(text, 0);
  if (position < text.size() && text[position] == '&') {
    return referenceBased(text, position, kind, trailing);
  }
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    position = skipBlanks(text, position + 1);
  }
  std::string mantissa;
  long long afterPoint = 0;
  bool point = false;
  while (position < text.size()) {
    const char c = text[position];
    if (isDigit(c)) {
      mantissa += c;
      afterPoint += point ? 1 : 0;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    position = skipBlanks(text, position + 1);
  }
  bool exponent = false;
  long long written = 0;
  if (position < text.size() && std::string("EeDd").find(text[position]) != std::string::npos) {
    exponent = true;
    position = skipBlanks(text, position + 1);
    bool exponentNegative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
      exponentNegative = text[position] == '-';
      position = skipBlanks(text, position + 1);
    }
    while (position < text.size() && isDigit(text[position])) {
      written = std::min(written * 10 + (text[position] - '0'), 1'000'000'000'000LL);
      position = skipBlanks(text, position + 1);
    }
    written = exponentNegative ? -written : written;
  }

  // The significant digits: leading zeros go, at most 19 stay, the rest are cut off but still
  // count for the magnitude.
  const std::size_t first = mantissa.find_first_not_of('0');
  const std::string significant = first == std::string::npos ? "" : mantissa.substr(first);
  const std::string kept = significant.substr(0, 19);
  const long long power =
      static_cast<long long>(significant.size() - kept.size()) - afterPoint + written;
  const Nearest nearest = nearestDouble(kept, power);
  if (nearest.overflow) {
    return faultResult(FaultCode::Overflow);
  }
  const double value = negative ? -nearest.value : nearest.value;
  return finish(text, position, value,
                readMark(text, position, point || exponent, exponent, afterPoint, value), kind,
                trailing);
}

}  // namespace pizora::reference
