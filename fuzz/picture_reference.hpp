// The reference for the number pictures, written apart from the formatter: the exact decimal
// expansion of a value by big-integer arithmetic on its mantissa, its 16 significant digits
// correctly rounded (a half rounding up), and the field laid out from the rules of the pictures.
// The picture sweep test and the picture fuzz target compare formatPicture with it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/pictures_in_use.hpp"
#include "numbers/number_kind.hpp"

namespace pizora::reference {

// ---- Exact decimal expansion ----

// A natural number in base 10^9 limbs, least significant first.
struct Natural {
  std::vector<std::uint32_t> limbs;
};

inline constexpr std::uint32_t kLimbBase = 1'000'000'000;

inline Natural naturalOf(std::uint64_t value) {
  Natural n;
  while (value > 0) {
    n.limbs.push_back(static_cast<std::uint32_t>(value % kLimbBase));
    value /= kLimbBase;
  }
  return n;
}

inline void multiplyBy(Natural& n, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : n.limbs) {
    const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
    limb = static_cast<std::uint32_t>(product % kLimbBase);
    carry = product / kLimbBase;
  }
  while (carry > 0) {
    n.limbs.push_back(static_cast<std::uint32_t>(carry % kLimbBase));
    carry /= kLimbBase;
  }
}

// n times base^count, in steps of base^chunk (each step fits 32 bits).
inline void multiplyByPower(Natural& n, std::uint32_t base, int count, int chunk) {
  std::uint32_t step = 1;
  for (int i = 0; i < chunk; ++i) {
    step *= base;
  }
  for (; count >= chunk; count -= chunk) {
    multiplyBy(n, step);
  }
  for (; count > 0; --count) {
    multiplyBy(n, base);
  }
}

inline std::string decimalText(const Natural& n) {
  if (n.limbs.empty()) {
    return "";
  }
  std::string text = std::to_string(n.limbs.back());
  for (std::size_t i = n.limbs.size() - 1; i-- > 0;) {
    const std::string limb = std::to_string(n.limbs[i]);
    text += std::string(9 - limb.size(), '0') + limb;
  }
  return text;
}

// A magnitude: digits (no leading zero; empty for zero) times 10 to the power exponent.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The exact value of a finite double's magnitude: mantissa M times 2^e is M * 2^e for e >= 0,
// and M * 5^-e times 10^e below.
inline Decimal exactDecimal(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int power = -1074;
  if (field != 0) {
    mantissa |= std::uint64_t{1} << 52;
    power = field - 1075;
  }
  if (mantissa == 0) {
    return Decimal{};
  }
  while ((mantissa & 1) == 0) {
    mantissa >>= 1;
    ++power;
  }
  Natural n = naturalOf(mantissa);
  Decimal exact;
  if (power >= 0) {
    multiplyByPower(n, 2, power, 29);
  } else {
    multiplyByPower(n, 5, -power, 13);
    exact.exponent = power;
  }
  exact.digits = decimalText(n);
  while (exact.digits.back() == '0') {
    exact.digits.pop_back();
    ++exact.exponent;
  }
  return exact;
}

// One added to a string of decimal digits (which may grow by a digit).
inline std::string increment(std::string digits) {
  std::size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') {
    digits[--i] = '0';
  }
  if (i == 0) {
    return "1" + digits;
  }
  ++digits[i - 1];
  return digits;
}

// Keeps `keep` significant digits, the first dropped digit deciding (5 or more rounds up); the
// result has exactly `keep` digits (a carry past the first digit moves the exponent instead).
inline Decimal keepDigits(const Decimal& number, int keep) {
  Decimal kept = number;
  const int length = static_cast<int>(number.digits.size());
  if (length <= keep) {
    kept.digits += std::string(static_cast<std::size_t>(keep - length), '0');
    kept.exponent -= keep - length;
    return kept;
  }
  kept.digits = number.digits.substr(0, static_cast<std::size_t>(keep));
  kept.exponent = number.exponent + length - keep;
  if (number.digits[static_cast<std::size_t>(keep)] >= '5') {
    kept.digits = increment(kept.digits);
    if (static_cast<int>(kept.digits.size()) > keep) {
      kept.digits.pop_back();
      ++kept.exponent;
    }
  }
  return kept;
}

// The 16 significant digits of the exact value, trailing zeros dropped. The expansion is exact,
// so "the first dropped digit is 5 or more" is correct rounding with a half going up.
inline Decimal sixteenDigits(double value) {
  const Decimal exact = exactDecimal(value);
  if (exact.digits.empty() || exact.digits.size() <= 16) {
    return exact;
  }
  Decimal rounded = keepDigits(exact, 16);
  while (rounded.digits.back() == '0') {
    rounded.digits.pop_back();
    ++rounded.exponent;
  }
  return rounded;
}

// ---- The field, from the rules of the pictures ----

// digits * 10^shift rounded half up to a whole number, as a decimal string ("" for zero).
inline std::string roundedWhole(const Decimal& number, int shift) {
  if (number.digits.empty()) {
    return "";
  }
  if (shift >= 0) {
    return number.digits + std::string(static_cast<std::size_t>(shift), '0');
  }
  const int cut = static_cast<int>(number.digits.size()) + shift;
  if (cut < 0) {
    return "";
  }
  std::string whole = number.digits.substr(0, static_cast<std::size_t>(cut));
  if (number.digits[static_cast<std::size_t>(cut)] >= '5') {
    whole = increment(whole.empty() ? "0" : whole);
  }
  return whole;
}

// The field text of a finite value: the fixed form (blanks, sign, leading zero, digits, point and
// decimals) while the whole part and the sign fit the n positions; "%" and the whole number when
// they need 1 to 4 more; beyond that the exponential form, rounded again from the 16 digits.
inline std::string referenceField(const PictureParts& parts, double value, NumberKind kind) {
  const Decimal digits16 = sixteenDigits(value);
  const bool negative = value < 0;
  const std::size_t d = static_cast<std::size_t>(parts.d);

  // The value in units of the field's last position.
  const std::string units = roundedWhole(digits16, digits16.exponent + parts.d);
  const std::string integerPart = units.size() > d ? units.substr(0, units.size() - d) : "";
  const std::string decimals = units.size() >= d ? units.substr(units.size() - d)
                                                 : std::string(d - units.size(), '0') + units;
  const int i = static_cast<int>(integerPart.size());
  const int s = negative ? 1 : 0;
  const std::string point = parts.hasPoint ? "." + decimals : "";

  if (i + s <= parts.n) {
    const int z = i == 0 && parts.n - s >= 1 ? 1 : 0;
    return std::string(static_cast<std::size_t>(parts.n - i - s - z), ' ') + (negative ? "-" : "") +
           (z == 1 ? "0" : "") + integerPart + point;
  }
  if (i + s - parts.n <= 4) {
    return "%" + std::string(negative ? "-" : "") + integerPart + point;
  }
  const int m = parts.n - 1;
  const Decimal mantissa = keepDigits(digits16, m + parts.d);
  // The mantissa's m + d digits stand at 10^exponent, so the value has m + d + exponent integer
  // digits; x is how many of them the m shown fall short of.
  const int x = m + parts.d + mantissa.exponent - m;
  std::string field = "%";
  field += negative ? "-" : " ";
  field += mantissa.digits.substr(0, static_cast<std::size_t>(m));
  if (parts.hasPoint) {
    field += "." + mantissa.digits.substr(static_cast<std::size_t>(m));
  }
  field += kind == NumberKind::Single ? "E+" : "D+";
  field += x >= 100 ? '%' : static_cast<char>('0' + x / 10);
  field += static_cast<char>('0' + x % 10);
  return field;
}

inline std::string referenceText(std::string_view picture, double value, NumberKind kind) {
  const PictureParts parts = partsOf(picture);
  return std::string(parts.prefix) + referenceField(parts, value, kind) + std::string(parts.suffix);
}

}  // namespace pizora::reference
